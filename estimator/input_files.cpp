#include "input_files.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <locale>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "model_state.h"
#include "text_output.h"
#include "platform/convert.h"
#include "platform/files.h"
#include "platform/services.h"

namespace {

// A refused input file; the message is shown once, at the top of read_input.
struct InputRefused {
    std::string message;
};

// A control character of the file shows as \xNN: a NUL would end the message box's text.
[[noreturn]] void refuse(const std::string& message) { throw InputRefused{platform::escape_controls(message)}; }

// Runs an allocation; a failure becomes "Not enough memory for <what><failure text>".
template <class Allocate>
void allocate(const std::string& what, Allocate&& run)
{
    try {
        run();
    } catch (const std::bad_alloc& e) {
        refuse("Not enough memory for " + what + e.what());
    } catch (const std::length_error& e) {
        refuse("Not enough memory for " + what + e.what());
    }
}

std::string str(long long v) { return std::to_string(v); }

std::string at(int32_t p, int32_t l) { return "population " + str(p) + " at locus " + str(l); }

// The white space of stream extraction in the classic locale.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(std::string_view& s)
{
    size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    s.remove_prefix(i);
}

enum class IntRead { Ok, Missing, NotWhole, TooLarge };

// Reads one integer as stream extraction does: blanks, an optional sign, digits up to the
// first other character. Nothing is taken unless the result is Ok.
IntRead read_int(std::string_view& s, int32_t& out)
{
    skip_blanks(s);
    if (s.empty()) return IntRead::Missing;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    const size_t first_digit = i;
    int64_t value = 0;
    bool too_large = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (value <= int64_t{1} << 32) value = value * 10 + (s[i] - '0');
        too_large = too_large || value > int64_t{1} << 32;
        ++i;
    }
    if (i == first_digit) return IntRead::NotWhole;
    if (negative) value = -value;
    if (too_large || value < INT32_MIN || value > INT32_MAX) return IntRead::TooLarge;
    out = static_cast<int32_t>(value);
    s.remove_prefix(i);
    return IntRead::Ok;
}

bool take_int(std::string_view& s, int32_t& out) { return read_int(s, out) == IntRead::Ok; }

enum class NumberRead { Ok, Missing, NotFinite, OutOfRange };

// Reads one decimal number with "." as the point.
NumberRead take_double(std::string_view& s, double& out)
{
    skip_blanks(s);
    size_t i = 0;
    if (i < s.size() && s[i] == '+') {
        ++i;
        if (i < s.size() && s[i] == '-') return NumberRead::Missing;
    }
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr == first) return NumberRead::Missing;
    if (ec == std::errc::result_out_of_range) return NumberRead::OutOfRange;
    if (ec != std::errc()) return NumberRead::Missing;
    if (!std::isfinite(value)) return NumberRead::NotFinite;
    out = value;
    s.remove_prefix(static_cast<size_t>(ptr - s.data()));
    return NumberRead::Ok;
}

// Whole text of a stream with CR LF line ends turned into LF.
std::string read_text(std::istream& in, const char* what)
{
    std::string text;
    allocate(what, [&] { text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()); });
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    text.resize(out);
    return text;
}

// Reading position in a file's text, with the three kinds of read the formats use.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : text_(text) {}

    // The text up to the next "=", which is consumed. False when no "=" is left:
    // trailing text without one cannot end in a key.
    bool next_chunk(std::string_view& chunk)
    {
        const size_t eq = text_.find('=', pos_);
        if (eq == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        chunk = text_.substr(pos_, eq - pos_);
        pos_ = eq + 1;
        return true;
    }

    // The rest of the current line, its line end consumed.
    std::string_view rest_of_line()
    {
        const size_t nl = text_.find('\n', pos_);
        const size_t end = nl == std::string_view::npos ? text_.size() : nl;
        const std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        return line;
    }

    // The next whole line; false at the end of the text.
    bool next_line(std::string_view& line)
    {
        if (pos_ >= text_.size()) return false;
        line = rest_of_line();
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool ends_with(std::string_view s, std::string_view key)
{
    return s.size() >= key.size() && s.substr(s.size() - key.size()) == key;
}

// The text of s from its first non-blank up to the next blank.
std::string token_at(std::string_view s)
{
    skip_blanks(s);
    size_t n = 0;
    while (n < s.size() && !is_blank(s[n])) ++n;
    return std::string(s.substr(0, n));
}

// The numbers of one allele-count line after its locus number, read as stream extraction reads
// them. A refusal names the field and the text found there: stream extraction stops inside
// "1.5" or "1,5", so text that fails right after a number belongs to that number.
class CountLine {
public:
    CountLine(std::string_view line, std::string where) : rest_(line), where_(std::move(where)) {}

    void take(int32_t& value, const std::string& field)
    {
        const std::string_view before = rest_;
        const bool attached = !rest_.empty() && !is_blank(rest_.front()) && !last_token_.empty();
        switch (read_int(rest_, value)) {
        case IntRead::Ok:
            last_token_ = before.substr(0, before.size() - rest_.size());
            while (is_blank(last_token_.front())) last_token_.remove_prefix(1);
            last_field_ = field;
            return;
        case IntRead::Missing:
            refuse("Allele count line too short for " + where_);
        case IntRead::TooLarge:
            refuse(field + " \"" + token_at(before) + "\" for " + where_ + " is too large (at most 2147483647)");
        case IntRead::NotWhole:
            if (attached) {
                refuse(last_field_ + " \"" + std::string(last_token_) + token_at(before) + "\" for " + where_ +
                       " is not a whole number");
            }
            refuse(field + " \"" + token_at(before) + "\" for " + where_ + " is not a whole number");
        }
    }

    // What follows the last number is ignored, but not a decimal part of it.
    void finish() const
    {
        if (rest_.size() >= 2 && (rest_[0] == '.' || rest_[0] == ',') && rest_[1] >= '0' && rest_[1] <= '9') {
            refuse(last_field_ + " \"" + std::string(last_token_) + token_at(rest_) + "\" for " + where_ +
                   " is not a whole number");
        }
    }

private:
    std::string_view rest_;
    std::string where_;
    std::string_view last_token_; // the text of the number read last
    std::string last_field_;
};

// The shortest allele-count line: locus, gene count and K = 0 (a locus held fixed), one digit
// each with a blank between.
constexpr int64_t min_allele_line = 5;

// Everything read_input builds, kept apart from model_state until the files are accepted.
struct RunInput {
    int32_t nb_loci = -1;   // -1 until "[loci]=" is read
    int32_t nb_pop = -1;    // -1 until "[populations]=" is read
    std::vector<pop_record> pop_data;
    std::vector<freq_record> freq_locus;
    std::vector<double> theta, mu, acc_theta;
    std::vector<int32_t> alpha_included;
    std::vector<double> alpha, acc_alpha, mean_alpha, var_alpha;
};

class AlleleFileReader {
public:
    AlleleFileReader(std::string_view text, RunInput& in, int32_t nb_fact, std::ostream* check)
        : cursor_(text), text_size_(static_cast<int64_t>(text.size())), in_(in), nb_fact_(nb_fact),
          check_(check)
    {
    }

    void read()
    {
        std::string_view chunk;
        while (cursor_.next_chunk(chunk)) {
            if (ends_with(chunk, "[loci]")) {
                read_nb_loci();
            } else if (ends_with(chunk, "[populations]")) {
                read_nb_pop();
            } else if (ends_with(chunk, "[pop]")) {
                read_block();
            }
        }
        if (in_.nb_loci < 0) refuse("Could not find number of loci ([loci]=) in allele count file");
        if (in_.nb_pop < 0) refuse("Could not find number of populations ([populations]=) in allele count file");
        for (int32_t j = 0; j < in_.nb_pop; ++j) {
            if (!block_seen_[j]) {
                refuse("Could not find allele counts of population " + str(j + 1) + " ([pop]=" + str(j + 1) + ")");
            }
        }
    }

private:
    // A block needs both sizes before it, so a size key after a block is a repeat.
    // Each locus and each population needs at least one allele-count line of the file:
    // larger sizes are refused before anything is allocated for them.
    void read_nb_loci()
    {
        if (in_.nb_loci >= 0) refuse("Number of loci ([loci]=) given twice");
        std::string_view rest = cursor_.rest_of_line();
        int32_t L = 0;
        if (!take_int(rest, L)) refuse("Could not find number of loci after [loci]=");
        if (check_) *check_ << "There are " << L << " loci.\n\n";
        if (L < 1) refuse("Number of loci must be at least 1, not " + str(L));
        if (L > text_size_ / min_allele_line) refuse("Too many loci for the size of allele count file: " + str(L));
        in_.nb_loci = L;
        allocate("allele_freq ", [&] { in_.freq_locus.resize(static_cast<size_t>(L)); });
        allocate("allele_freq ", [&] {
            first_k_.assign(static_cast<size_t>(L), -1);
            first_k_pop_.assign(static_cast<size_t>(L), 0);
        });
    }

    void read_nb_pop()
    {
        if (in_.nb_pop >= 0) refuse("Number of populations ([populations]=) given twice");
        std::string_view rest = cursor_.rest_of_line();
        int32_t P = 0;
        if (!take_int(rest, P)) refuse("Could not find number of populations after [populations]=");
        if (check_) *check_ << "There are " << P << " populations.\n\n";
        if (P < 1) refuse("Number of populations must be at least 1, not " + str(P));
        if (P > text_size_ / min_allele_line) refuse("Too many populations for the size of allele count file: " + str(P));
        in_.nb_pop = P;
        const auto n = static_cast<size_t>(P);
        allocate("pop_data ", [&] { in_.pop_data.resize(n); });
        allocate("theta ", [&] { in_.theta.assign(n, 0.0); });
        allocate("mu ", [&] { in_.mu.assign(n, 0.0); });
        allocate("acc_theta ", [&] { in_.acc_theta.assign(n, 0.0); });
        allocate("pop_data ", [&] { block_seen_.assign(n, 0); });
    }

    void read_block()
    {
        std::string_view rest = cursor_.rest_of_line();
        int32_t p = 0;
        if (!take_int(rest, p)) refuse("Could not find population number after [pop]=");
        if (in_.nb_loci < 0) refuse("Could not find number of loci ([loci]=) before the block of population " + str(p));
        if (in_.nb_pop < 0) {
            refuse("Could not find number of populations ([populations]=) before the block of population " + str(p));
        }
        if (p < 1 || p > in_.nb_pop) {
            refuse("Population number " + str(p) + " outside 1 to " + str(in_.nb_pop) + " in allele count file");
        }
        if (block_seen_[p - 1]) refuse("Two blocks of allele counts for population " + str(p));
        block_seen_[p - 1] = 1;

        const int32_t L = in_.nb_loci;
        pop_record& pop = in_.pop_data[p - 1];
        allocate("pop[" + str(p) + "].locus ", [&] { pop.locus.resize(static_cast<size_t>(L)); });
        if (nb_fact_ > 0) {
            allocate("pop[" + str(p) + "].factor ", [&] { pop.factor.assign(static_cast<size_t>(nb_fact_), 0.0); });
        }
        for (int32_t l = 0; l < L; ++l) read_allele_line(p, l, pop.locus[l]);
    }

    void read_allele_line(int32_t p, int32_t l, locus_data& ld)
    {
        const int32_t locus = l + 1;
        std::string_view line;
        int32_t number = 0;
        if (!cursor_.next_line(line) || !take_int(line, number) || number != locus) {
            refuse("Could not find allele count for population " + str(p) + " at locus " + str(locus));
        }
        CountLine fields(line, at(p, locus));
        int32_t genes = 0, K = 0;
        fields.take(genes, "Gene count");
        fields.take(K, "Number of alleles");
        if (K < 0) refuse("Negative number of alleles for " + at(p, locus));
        // each count takes a digit and a separator: a longer K cannot be on this line
        if (K > static_cast<int64_t>(line.size() + 1) / 2) refuse("Allele count line too short for " + at(p, locus));
        int32_t& k_first = first_k_[l];
        if (k_first >= 0 && K != k_first) {
            refuse("Number of alleles at locus " + str(locus) + " differs between population " + str(first_k_pop_[l]) +
                   " (" + str(k_first) + ") and population " + str(p) + " (" + str(K) + ")");
        }
        if (k_first < 0) {
            k_first = K;
            first_k_pop_[l] = p;
        }

        ld.nb_genes = genes;
        ld.nb_alleles = K;
        const auto k = static_cast<size_t>(K);
        allocate("pop[" + str(p) + "].locus[" + str(locus) + "].data_allele_count",
                 [&] { ld.data_allele_count.assign(k, 0); });
        freq_record& fr = in_.freq_locus[l];
        fr.nb_alleles = K;
        if (p == 1) allocate("freq_locus[" + str(locus) + "].allele", [&] { fr.allele.assign(k, 0.0); });

        int64_t sum = 0;
        bool negative = genes < 0;
        for (size_t i = 0; i < k; ++i) {
            fields.take(ld.data_allele_count[i], "Count of allele " + str(static_cast<long long>(i) + 1));
            negative = negative || ld.data_allele_count[i] < 0;
            sum += ld.data_allele_count[i];
        }
        fields.finish();
        if (negative) refuse("Negative count for " + at(p, locus));
        if (sum != genes) {
            refuse("Gene count " + str(genes) + " differs from the sum of allele counts " + str(sum) + " for " +
                   at(p, locus));
        }
    }

    TextCursor cursor_;
    int64_t text_size_;
    RunInput& in_;
    int32_t nb_fact_;
    std::ostream* check_;
    std::vector<char> block_seen_;       // per population: its block was read
    std::vector<int32_t> first_k_;       // per locus: K of the first block read, -1 before
    std::vector<int32_t> first_k_pop_;   // per locus: the population that block belongs to
};

// Stream extraction stops inside "1,5": text that fails right after a number belongs to it.
[[noreturn]] void refuse_not_a_number(const std::string& name, int32_t j, std::string_view last_value,
                                      std::string_view at)
{
    std::string token;
    if (!at.empty() && !is_blank(at.front()) && !last_value.empty()) {
        token = last_value;
        --j;
    }
    token += token_at(at);
    refuse("Value \"" + token + "\" of factor " + name + " for population " + str(j + 1) + " is not a number" +
           (token.find(',') != std::string::npos ? " (decimals are written with a point)" : ""));
}

void read_factors(std::string_view text, RunInput& in, int32_t F)
{
    TextCursor cursor(text);
    const int32_t P = in.nb_pop;
    int32_t i = 0;
    std::string_view chunk;
    while (i < F && cursor.next_chunk(chunk)) {
        if (chunk.size() < 4 || chunk.back() != ']') continue;
        std::string_view values = cursor.rest_of_line();
        const std::string name = "G" + str(i + 1);
        std::string_view last_value; // the text of the value read last
        for (int32_t j = 0; j < P; ++j) {
            const std::string_view before = values;
            double v = 0;
            switch (take_double(values, v)) {
            case NumberRead::Ok:
                in.pop_data[j].factor[i] = v;
                last_value = before.substr(0, before.size() - values.size());
                while (is_blank(last_value.front())) last_value.remove_prefix(1);
                break;
            case NumberRead::Missing: {
                std::string_view rest = before;
                skip_blanks(rest);
                if (rest.empty()) refuse("Could not find value of factor " + name + " for population " + str(j + 1));
                refuse_not_a_number(name, j, last_value, before);
            }
            case NumberRead::NotFinite:
                refuse("Value of factor " + name + " for population " + str(j + 1) + " is not a finite number");
            case NumberRead::OutOfRange:
                refuse("Value of factor " + name + " for population " + str(j + 1) + " is out of range");
            }
        }
        // what follows the last value is ignored, but not a decimal comma inside it
        if (values.size() >= 2 && values[0] == ',' && values[1] >= '0' && values[1] <= '9') {
            refuse_not_a_number(name, P, last_value, values);
        }
        ++i;
    }
    if (i < F) refuse("Factor(s) missing in factor file.");
}

void standardise_factors(RunInput& in, int32_t F)
{
    const int32_t P = in.nb_pop;
    std::vector<double> fact_norm;
    allocate("fact_norm ", [&] { fact_norm.assign(static_cast<size_t>(P), 0.0); });
    for (int32_t i = 0; i < F; ++i) {
        const std::string name = "G" + str(i + 1);
        bool all_equal = true;
        for (int32_t j = 0; j < P; ++j) {
            fact_norm[j] = in.pop_data[j].factor[i];
            all_equal = all_equal && fact_norm[j] == fact_norm[0];
        }
        if (all_equal) refuse("Factor " + name + " has the same value in every population and cannot be normalized");
        const double mean = mean_of(fact_norm.data(), P);
        const double var = variance_of(fact_norm.data(), mean, P);
        if (!std::isfinite(mean) || !std::isfinite(var) || !(var > 0.0)) {
            refuse("Factor " + name + " cannot be normalized: its values are too close together or too large");
        }
        normalize_factor(fact_norm.data(), P);
        for (int32_t j = 0; j < P; ++j) in.pop_data[j].factor[i] = fact_norm[j];
    }
}

void allocate_coefficients(RunInput& in, int32_t F)
{
    const auto slots = static_cast<size_t>(F < 0 ? 0 : F) + 1;
    allocate("alpha_included ", [&] { in.alpha_included.assign(slots, 0); });
    allocate("alpha ", [&] { in.alpha.assign(slots, 0.0); });
    if (F > 0) allocate("acc_alpha ", [&] { in.acc_alpha.assign(static_cast<size_t>(F), 0.0); });
    allocate("mean_alpha ", [&] { in.mean_alpha.assign(slots, 0.0); });
    allocate("var_alpha ", [&] { in.var_alpha.assign(slots, 0.0); });
}

// The alleles and loci that the chain holds fixed; nothing when there are none.
void write_held_alleles(std::ostream& out, const ModelState& m)
{
    std::string empty, fixed;
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        std::string alleles;
        for (int32_t k = 0; k < m.freq_locus[l].nb_alleles; ++k) {
            if (!allele_carried(l, k)) alleles += " " + str(k + 1);
        }
        if (!alleles.empty()) empty += "Locus " + str(l + 1) + ":" + alleles + "\n";
        if (locus_fixed(l)) fixed += " " + str(l + 1);
    }
    if (!empty.empty()) out << "Alleles that no population carries (held at frequency 0):\n" << empty << "\n";
    if (!fixed.empty()) {
        out << "Loci with fewer than two carried alleles (held fixed, they add nothing to the likelihood):"
            << fixed << "\n\n";
    }
}

// Lines 5 onwards of the input-check file, from the accepted state.
void write_check_summary(std::ostream& out, const ModelState& m)
{
    out << "Burn in: " << m.burnin << "\n";
    out << "Thining interval: " << m.interval << "\n";
    out << "Sample size: " << m.nr_out << "\n";
    out << "Resulting total number of iterations: " << m.nb_iter << "\n";
    out << "Nb of pilot runs: " << m.nb_pilot << "\n";
    out << "Length of each pilot run: " << m.pilot_length << "\n";
    out << "\n";
    out << "Factors included: " << m.nb_fact << (m.inter_enabled == 1 ? " and interaction" : "") << "\n";
    out << "\n";
    if (m.rj_enabled == 0) out << "Reversible Jump disabled (using only saturated model)\n\n";
    if (m.nb_fact > 0) {
        out << "Factors normalized: \n";
        for (int32_t f = 0; f < m.nb_fact; ++f) {
            out << "G" << f + 1 << ": \n";
            for (int32_t j = 0; j < m.nb_pop; ++j) {
                out << "Pop. " << j + 1 << ": " << platform::float_to_str_general(m.pop_data[j].factor[f], 6)
                    << "\n";
            }
            out << "\n";
        }
    }
    out << "Allele counts:\n";
    for (int32_t p = 0; p < m.nb_pop; ++p) {
        for (int32_t l = 0; l < m.nb_loci; ++l) {
            out << "Pop. " << p + 1 << " locus " << l + 1 << " : ";
            for (int32_t x : m.pop_data[p].locus[l].data_allele_count) out << std::setw(3) << x << " ";
            out << "\n";
        }
        out << "\n";
    }
    write_held_alleles(out, m);
}

// The input-check file: its many short lines go out a few kilobytes at a time, each piece up to
// a line end, so that a kill leaves whole lines; after a failed write it goes back to them.
class CheckFile {
public:
    explicit CheckFile(const std::string& path)
    {
        open_output(file_, path);
        out_.imbue(std::locale::classic());
    }
    ~CheckFile() { close(); }
    CheckFile(const CheckFile&) = delete;
    CheckFile& operator=(const CheckFile&) = delete;

    std::ostream& out() { return out_; }
    // False when a line could not be written (a full disk): the file then keeps its whole lines.
    bool close()
    {
        if (!file_.is_open()) return ok_;
        out_.flush();
        ok_ = !out_.fail() && !file_.fail();
        if (!ok_) file_.cut_back_to_whole_lines();
        file_.close();
        ok_ = ok_ && !file_.fail();
        return ok_;
    }

private:
    OutputFile file_;
    WholeLineBuffer lines_{file_};
    std::ostream out_{&lines_};
    bool ok_ = true;
};

} // namespace

void check_open_read(const std::ios& stream)
{
    if (stream.fail()) {
        platform::show_message("Could not open file");
        platform::end_program(1);
    }
}

void check_open_write(const std::ios& stream) { check_open_read(stream); }

void open_output(OutputFile& file, const std::string& path)
{
    file.open(path);
    if (file.special()) {
        platform::show_message(platform::special_output_message(path));
        platform::end_program(1);
    }
    check_open_write(file);
}

std::string write_failure_message(const std::string& kind, const std::string& path, const std::string& kept)
{
    return "Could not write to the " + kind + " " + path + " (is the disk full?). The run was stopped" +
           (kept.empty() ? "." : "; " + kept + ".");
}

void open_input(platform::FileInputStream& stream, const std::string& path)
{
    platform::ReadingFile file = platform::open_for_reading(path);
    if (file.opened() == platform::Opened::special) {
        platform::show_message(platform::special_file_message(path));
        platform::end_program(1);
    }
    // A folder, like a missing file, leaves the stream failed.
    stream.open(std::move(file));
}

double mean_of(const double* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return sum / n;
}

double variance_of(const double* x, double mean, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
    return sum / n;
}

void normalize_factor(double* x, int n)
{
    const double mean = mean_of(x, n);
    const double var = variance_of(x, mean, n);
    const double sd = std::sqrt(var);
    for (int i = 0; i < n; ++i) x[i] = (x[i] - mean) / sd;
}

int read_input(std::istream& allele_file, std::istream& factor_file, const std::string& check_path,
               bool check_flag)
{
    ModelState& m = model_state;
    std::optional<CheckFile> check;
    std::ostream* check_out = nullptr;
    if (check_flag) {
        check.emplace(check_path);
        check_out = &check->out();
        *check_out << "Summary of parameters and input files.\n"
                   << "Please check that all is correct while calculation is starting...\n"
                   << "\n";
    }

    const int32_t F = m.nb_fact;
    try {
        RunInput in;
        const std::string alleles = read_text(allele_file, "allele count file ");
        AlleleFileReader(alleles, in, F, check_out).read();
        if (F > 0) {
            const std::string factors = read_text(factor_file, "factor file ");
            read_factors(factors, in, F);
        }
        allocate_coefficients(in, F);
        standardise_factors(in, F);

        m.nb_loci = in.nb_loci;
        m.nb_pop = in.nb_pop;
        m.pop_data = std::move(in.pop_data);
        m.freq_locus = std::move(in.freq_locus);
        m.theta = std::move(in.theta);
        m.mu = std::move(in.mu);
        m.acc_theta = std::move(in.acc_theta);
        m.alpha_included = std::move(in.alpha_included);
        m.alpha = std::move(in.alpha);
        m.acc_alpha = std::move(in.acc_alpha);
        m.mean_alpha = std::move(in.mean_alpha);
        m.var_alpha = std::move(in.var_alpha);
    } catch (const InputRefused& refusal) {
        platform::show_message(refusal.message);
        return 1;
    }

    if (check_flag) write_check_summary(*check_out, m);
    if (auto* file = dynamic_cast<std::ifstream*>(&allele_file)) file->close();
    if (auto* file = dynamic_cast<platform::FileInputStream*>(&allele_file)) file->close();
    if (check_flag) {
        if (!check->close()) {
            platform::show_message(write_failure_message("input-check file", check_path));
            return 1;
        }
        // without an editor the user must be told where the file is; a box that does not hold
        // the run, which goes on behind it
        platform::open_in_text_editor(check_path, [check_path] {
            platform::show_notice("The input-check file " + check_path +
                                   " could not be opened in a text editor; open it by hand.");
        });
    }
    return 0;
}
