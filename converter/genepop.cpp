#include "converter/genepop.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>

#include "platform/convert.h"
#include "platform/files.h"

namespace {

constexpr long long max_count = std::numeric_limits<std::int32_t>::max();
// Every individual adds at most two to a count, so this keeps every count within 32 bits.
constexpr long long max_individuals_per_population = max_count / 2;
// Names and lines quoted in messages are cut to this many characters.
constexpr std::size_t max_quoted = 40;

bool is_blank_char(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank_char(s[i])) ++i;
    return s.substr(i);
}

std::string_view trim(std::string_view s) {
    s = trim_left(s);
    std::size_t n = s.size();
    while (n > 0 && is_blank_char(s[n - 1])) --n;
    return s.substr(0, n);
}

bool is_blank(std::string_view s) { return trim_left(s).empty(); }

// Hand-edited files often indent the keyword or put a blank line before it; neither hides it.
bool starts_population(std::string_view line) { return is_pop_keyword(trim_left(line)); }

// Control characters of a file or a path show as \xNN (platform::escape_controls): text put raw
// on the terminal could drive it.
std::string quoted_path(std::string_view s) { return "\"" + platform::escape_controls(s) + "\""; }

bool is_c1_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0x9F;
}

// Cut to max_quoted characters as shown; an escape is never split.
std::string quoted(std::string_view s) {
    std::string shown;
    std::size_t i = 0;
    for (std::string piece; i < s.size();) {
        piece.clear();
        const platform::ShownCharacter c = platform::append_shown_character(piece, s, i);
        if (shown.size() + piece.size() > max_quoted) {
            // Text shown as it stands is cut at the limit byte by byte, inside a UTF-8 character
            // too; a byte 0x80..0x9F that the cut leaves alone would be a control character.
            if (!c.escaped) {
                std::size_t keep = 0;
                while (keep < max_quoted - shown.size() && !is_c1_byte(piece[keep])) ++keep;
                shown.append(piece, 0, keep);
                i += keep;
            }
            break;
        }
        shown += piece;
        i += c.bytes;
    }
    return "\"" + shown + (i < s.size() ? "...\"" : "\"");
}

// Splits the text at LF; a CR before the LF belongs to the line end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }

    // Skips blank lines; false when the input ends first.
    bool next_non_blank(std::string_view& line) {
        while (next(line)) {
            if (!is_blank(line)) return true;
        }
        return false;
    }

    long long number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    long long number_ = 0;
};

// Takes the next white-space separated token of `rest`; false when none is left.
bool next_token(std::string_view& rest, std::string_view& token) {
    rest = trim_left(rest);
    if (rest.empty()) return false;
    std::size_t n = 0;
    while (n < rest.size() && !is_blank_char(rest[n])) ++n;
    token = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
}

GenepopReading& fail(GenepopReading& reading, GenepopFailure failure, std::string message) {
    reading.failure = failure;
    reading.message = std::move(message);
    reading.counts = GenepopCounts{};
    reading.warnings.clear();
    return reading;
}

GenepopReading& fail_missing_keyword(GenepopReading& reading) {
    return fail(reading, GenepopFailure::missing_pop_keyword, std::string(missing_pop_keyword_message));
}

std::string where(long long population, std::string_view name, long long locus) {
    return "error: population " + std::to_string(population) + ", individual " + quoted(name) +
           ", locus " + std::to_string(locus) + ": ";
}

std::string list_numbers(const std::vector<long long>& numbers) {
    constexpr std::size_t shown = 20;
    std::string s;
    for (std::size_t i = 0; i < numbers.size() && i < shown; ++i) {
        if (i > 0) s += ", ";
        s += std::to_string(numbers[i]);
    }
    if (numbers.size() > shown) s += " and " + std::to_string(numbers.size() - shown) + " more";
    return s;
}

void add_warnings(GenepopReading& reading, const std::vector<long long>& individuals) {
    const std::string held_fixed = "the estimation program holds such a locus fixed, and it adds nothing to the estimate";
    // K = 0: every allele is missing, more often a shifted or empty column than a real locus.
    std::vector<long long> no_genotype;
    std::vector<long long> one_code;
    for (std::size_t l = 0; l < reading.counts.max_allele.size(); ++l) {
        const int k = reading.counts.max_allele[l];
        if (k < 2) (k == 0 ? no_genotype : one_code).push_back(static_cast<long long>(l) + 1);
    }
    if (!no_genotype.empty()) {
        const bool one = no_genotype.size() == 1;
        reading.warnings.push_back(std::string("warning: ") + (one ? "locus " : "loci ") + list_numbers(no_genotype) +
                                   (one ? " has" : " have") +
                                   " no genotype in any individual (every allele missing, K = 0): check the file for "
                                   "a shifted or empty column; " +
                                   held_fixed);
    }
    if (!one_code.empty()) {
        reading.warnings.push_back(std::string("warning: fewer than two allele codes (K < 2) at ") +
                                   (one_code.size() == 1 ? "locus " : "loci ") + list_numbers(one_code) + "; " +
                                   held_fixed);
    }
    std::vector<long long> empty;
    for (std::size_t p = 0; p < individuals.size(); ++p) {
        if (individuals[p] == 0) empty.push_back(static_cast<long long>(p) + 1);
    }
    if (!empty.empty()) {
        reading.warnings.push_back(std::string("warning: no individual in ") +
                                   (empty.size() == 1 ? "population " : "populations ") + list_numbers(empty));
    }
}

void append_right(std::string& buf, long long value, int width) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    int n = static_cast<int>(result.ptr - digits);
    if (n < width) buf.append(static_cast<std::size_t>(width - n), ' ');
    buf.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

bool is_pop_keyword(std::string_view text) {
    if (text.size() < 3) return false;
    std::string_view head = text.substr(0, 3);
    return head == "pop" || head == "Pop" || head == "POP";
}

GenotypeStatus split_genotype(std::string_view token, GenotypeCodes& codes) {
    if (token.empty()) return GenotypeStatus::not_a_number;
    long long g = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return GenotypeStatus::not_a_number;
        // Saturates: anything this large has a code above the limit anyway.
        if (g < 100'000'000) g = g * 10 + (c - '0');
    }
    if (token.size() == 6 || g >= 10000) {
        codes = {static_cast<int>(g / 1000), static_cast<int>(g % 1000)};
    } else {
        codes = {static_cast<int>(g / 100), static_cast<int>(g % 100)};
    }
    if (codes.first > max_allele_code || codes.second > max_allele_code) {
        return GenotypeStatus::code_too_large;
    }
    return GenotypeStatus::ok;
}

GenepopReading read_genepop(std::string_view text) {
    GenepopReading reading;
    LineReader lines(text);
    std::string_view line;

    if (!lines.next(line)) return fail_missing_keyword(reading);  // the title, ignored

    // Locus declaration: one line with commas, or one name per line up to the first keyword.
    // Blank lines are not loci.
    if (!lines.next_non_blank(line)) return fail_missing_keyword(reading);
    long long nb_loci = 0;
    // A comma at the end of a one-line declaration counts one more locus, which no genotype
    // line is likely to fill: the message of a line one genotype short then names it.
    std::string trailing_comma_note;
    if (line.find(',') != std::string_view::npos) {
        nb_loci = static_cast<long long>(std::count(line.begin(), line.end(), ',')) + 1;
        if (trim(line).back() == ',') {
            trailing_comma_note = "; the locus line (line " + std::to_string(lines.number()) +
                                  ") ends with a comma, which counts as one more locus";
        }
        if (!lines.next_non_blank(line) || !starts_population(line)) {
            return fail_missing_keyword(reading);
        }
    } else {
        while (!starts_population(line)) {
            ++nb_loci;
            if (!lines.next_non_blank(line)) return fail_missing_keyword(reading);
        }
    }
    if (nb_loci > max_count) {
        return fail(reading, GenepopFailure::too_large,
                    "error: " + std::to_string(nb_loci) + " loci are more than the allele-count file holds\n");
    }

    GenepopCounts& counts = reading.counts;
    const auto nb = static_cast<std::size_t>(nb_loci);
    counts.nb_loci = static_cast<int>(nb_loci);
    counts.max_allele.assign(nb, 0);
    counts.allele_counts.emplace_back(nb);  // population 1 begins at the first keyword line
    std::vector<long long> individuals(1, 0);
    bool keyword_pending = false;
    // Lines without a comma are refused only once an individual follows them, the name they would
    // run into: at the end of the file they are no individual and are only reported.
    std::string no_comma_refusal;
    std::string no_comma_text;
    std::vector<long long> no_comma_lines;

    while (lines.next(line)) {
        if (is_blank(line)) continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            if (starts_population(line)) {
                // The population begins with its first individual: a keyword at the end of the
                // file, or several in a row, add one population at most.
                keyword_pending = true;
                continue;
            }
            if (no_comma_lines.empty()) {
                no_comma_text = quoted(trim(line));
                // After a keyword the line belongs to the population that the keyword begins.
                const std::size_t population = counts.allele_counts.size() + (keyword_pending ? 1 : 0);
                no_comma_refusal = "error: population " + std::to_string(population) + ": line " +
                                   std::to_string(lines.number()) + " " + no_comma_text +
                                   " has no comma after the individual's name\n";
            }
            no_comma_lines.push_back(lines.number());
            continue;
        }
        if (!no_comma_lines.empty()) return fail(reading, GenepopFailure::missing_comma, no_comma_refusal);

        const std::string_view chunk = line.substr(0, comma);
        if (keyword_pending || starts_population(chunk)) {
            if (static_cast<long long>(counts.allele_counts.size()) >= max_count) {
                return fail(reading, GenepopFailure::too_large,
                            "error: more populations than the allele-count file holds\n");
            }
            counts.allele_counts.emplace_back(nb);
            individuals.push_back(0);
            keyword_pending = false;
        }
        const long long population = static_cast<long long>(counts.allele_counts.size());
        const std::string_view name = trim(chunk);
        if (++individuals.back() > max_individuals_per_population) {
            return fail(reading, GenepopFailure::too_large,
                        "error: population " + std::to_string(population) +
                            " has more individuals than the allele-count file holds\n");
        }

        auto& population_counts = counts.allele_counts.back();
        std::string_view rest = line.substr(comma + 1);
        for (std::size_t l = 0; l < nb; ++l) {
            const auto locus = static_cast<long long>(l) + 1;
            std::string_view token;
            if (!next_token(rest, token)) {
                return fail(reading, GenepopFailure::missing_genotype,
                            where(population, name, locus) + "missing genotype, the line has " +
                                std::to_string(l) + " genotype" + (l == 1 ? "" : "s") + " for " +
                                std::to_string(nb_loci) + (nb_loci == 1 ? " locus (line " : " loci (line ") + std::to_string(lines.number()) +
                                ")" + (l + 1 == nb ? trailing_comma_note : std::string()) + "\n");
            }
            GenotypeCodes codes;
            switch (split_genotype(token, codes)) {
            case GenotypeStatus::ok:
                break;
            case GenotypeStatus::not_a_number:
                return fail(reading, GenepopFailure::bad_genotype,
                            where(population, name, locus) + "genotype " + quoted(token) +
                                " is not a whole number (line " + std::to_string(lines.number()) + ")\n");
            case GenotypeStatus::code_too_large:
                return fail(reading, GenepopFailure::code_too_large,
                            where(population, name, locus) + "genotype " + quoted(token) +
                                " has an allele code above " + std::to_string(max_allele_code) + " (line " +
                                std::to_string(lines.number()) + ")\n");
            }
            auto& table = population_counts[l];
            for (int code : {codes.first, codes.second}) {
                if (code == 0) continue;  // missing allele
                counts.max_allele[l] = std::max(counts.max_allele[l], code);
                if (table.size() < static_cast<std::size_t>(code)) table.resize(static_cast<std::size_t>(code), 0);
                ++table[static_cast<std::size_t>(code) - 1];
            }
        }
        // Genotypes beyond the last locus are ignored.
    }

    if (no_comma_lines.size() == 1) {
        reading.warnings.push_back("warning: line " + std::to_string(no_comma_lines[0]) + " " + no_comma_text +
                                   " has no comma after a name; at the end of the file it is not counted as an "
                                   "individual");
    } else if (!no_comma_lines.empty()) {
        reading.warnings.push_back("warning: lines " + list_numbers(no_comma_lines) +
                                   " have no comma after a name; at the end of the file they are not counted as "
                                   "individuals");
    }
    add_warnings(reading, individuals);
    return reading;
}

namespace {

// Writes the allele-count layout in blocks; `put` writes one block and says whether it could.
template <class Put>
bool write_allele_blocks(const GenepopCounts& counts, Put&& put) {
    std::string buf;
    constexpr std::size_t flush_at = 1 << 16;
    buf.reserve(flush_at + 8192);
    auto flush = [&] {
        const bool written = put(std::string_view(buf));
        buf.clear();
        return written;
    };

    buf += "[loci]=";
    append_right(buf, counts.nb_loci, 0);
    buf += "\n\n[populations]=";
    append_right(buf, counts.nb_populations(), 0);
    buf += "\n\n";
    for (std::size_t p = 0; p < counts.allele_counts.size(); ++p) {
        buf += "[pop]=";
        append_right(buf, static_cast<long long>(p) + 1, 0);
        buf += '\n';
        const auto& population = counts.allele_counts[p];
        for (std::size_t l = 0; l < population.size(); ++l) {
            const auto& table = population[l];
            long long genes = 0;
            for (std::int32_t c : table) genes += c;
            const int k_codes = counts.max_allele[l];
            append_right(buf, static_cast<long long>(l) + 1, 3);
            buf += "  ";
            append_right(buf, genes, 0);
            buf += "  ";
            append_right(buf, k_codes, 3);
            buf += "  ";
            for (int k = 0; k < k_codes; ++k) {
                const auto index = static_cast<std::size_t>(k);
                append_right(buf, index < table.size() ? table[index] : 0, 3);
                buf += ' ';
            }
            buf += '\n';
            if (buf.size() >= flush_at && !flush()) return false;
        }
        buf += '\n';
    }
    return flush();
}

void say_cannot_create(std::ostream& out, const std::string& out_path, int error) {
    out << "error: cannot create output file " << quoted_path(out_path);
    if (error != 0) out << ": " << std::strerror(error);
    out << '\n' << std::flush;
}

// The result takes the place of an earlier file only once whole; a file the user may not write
// is refused and stays as it was.
int write_output(const GenepopCounts& counts, const std::string& out_path, std::ostream& out) {
    std::string text;
    write_allele_blocks(counts, [&](std::string_view block) {
        text += block;
        return true;
    });
    const platform::WriteResult written = platform::write_whole_file(out_path, text);
    switch (written.outcome) {
    case platform::WriteOutcome::written:
        return 0;
    case platform::WriteOutcome::special:
        out << "error: " << quoted_path(out_path)
            << " is a named pipe or a socket, not a file; nothing was written to it\n" << std::flush;
        return 1;
    case platform::WriteOutcome::cannot_open:
        say_cannot_create(out, out_path, written.error);
        return 1;
    case platform::WriteOutcome::cannot_write:
        break;
    }
    out << "error: could not write output file " << quoted_path(out_path) << '\n' << std::flush;
    return 1;
}

}  // namespace

bool write_allele_file(const GenepopCounts& counts, std::ostream& out) {
    return write_allele_blocks(counts, [&](std::string_view block) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return static_cast<bool>(out);
    });
}

ConversionResult convert_genepop_text(std::string_view text) {
    GenepopReading reading = read_genepop(text);
    ConversionResult result;
    result.failure = reading.failure;
    result.message = std::move(reading.message);
    result.warnings = std::move(reading.warnings);
    if (reading.ok()) {
        std::ostringstream out;
        write_allele_file(reading.counts, out);
        result.output = std::move(out).str();
    }
    return result;
}

int convert_genepop(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2 || argv[1] == nullptr) {
        // No argument is an empty path, which cannot be opened.
        out << missing_pop_keyword_message << std::flush;
        err << "\nusage: tobir_convert GENEPOP_FILE\n"
               "  writes the allele-count file GENEPOP_FILE_allele.txt\n";
        return 1;
    }
    const std::string path = argv[1];
    const std::string out_path = path + "_allele.txt";
    // A named pipe would wait for a writer, and a device need not end: neither is read. The open
    // does not wait, and tells what it opened.
    platform::ReadingFile input = platform::open_for_reading(path);
    if (input.opened() == platform::Opened::special) {
        out << "error: " << quoted_path(path)
            << " is not a regular file (a named pipe, a device or a socket); it was not opened\n" << std::flush;
        return 1;
    }
    try {
        // A folder counts as a file that cannot be read.
        std::string text;
        if (platform::read_whole_file(input, text) != platform::WholeRead::read) {
            out << missing_pop_keyword_message << std::flush;
            err << "\ntobir_convert: cannot read " << quoted_path(path) << '\n';
            return 1;
        }
        input = {};
        GenepopReading reading = read_genepop(text);
        std::string().swap(text);
        if (!reading.ok()) {
            out << reading.message << std::flush;
            return 1;
        }

        // Everything is read and checked: only now is the output written.
        if (const int code = write_output(reading.counts, out_path, out); code != 0) return code;
        for (const auto& w : reading.warnings) err << w << '\n';
        return 0;
    } catch (const std::bad_alloc&) {
        out << "error: not enough memory to convert " << quoted_path(path) << '\n' << std::flush;
        return 1;
    }
}
