#include "data_loader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/types.h>

#include "platform/convert.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace number_text {

std::size_t skip_space(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    return pos;
}

std::size_t skip_line(std::string_view text, std::size_t pos)
{
    const std::size_t nl = text.find('\n', pos);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
bool parse_real(std::string_view text, std::size_t& pos, T& out)
{
    const char* const begin = text.data();
    const char* const last = begin + text.size();
    const char* p = begin + pos;
    if (p < last && *p == '+')
        ++p; // from_chars takes no plus sign; stream extraction does
    const char* q = p;
    if (q < last && *q == '-' && p == begin + pos)
        ++q;
    // A digit or a point must follow the sign: "inf" and "nan" are no numbers here.
    if (q >= last || !(is_digit(*q) || *q == '.'))
        return false;
    T value{};
    auto [end, ec] = std::from_chars(p, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument)
        return false;
    if (ec == std::errc::result_out_of_range) {
        long double wide = 0;
        auto [wend, wec] = std::from_chars(p, last, wide, std::chars_format::general);
        (void)wend;
        bool underflow = false;
        if (wec == std::errc{})
            underflow = std::fabs(wide) < 1.0L;
        else
            for (const char* e = p; e + 1 < end; ++e)
                if ((*e == 'e' || *e == 'E') && e[1] == '-')
                    underflow = true;
        if (!underflow)
            return false;
        value = *p == '-' ? -T(0) : T(0);
    }
    // "1e" or "1e+" without exponent digits fails stream extraction as a whole.
    if (end < last && (*end == 'e' || *end == 'E')) {
        bool has_exponent = false;
        for (const char* e = p; e < end; ++e)
            has_exponent = has_exponent || *e == 'e' || *e == 'E';
        if (!has_exponent)
            return false;
    }
    out = value;
    pos = static_cast<std::size_t>(end - begin);
    return true;
}

} // namespace

bool parse_number(std::string_view text, std::size_t& pos, float& out)
{
    return parse_real(text, pos, out);
}

bool parse_number(std::string_view text, std::size_t& pos, double& out)
{
    return parse_real(text, pos, out);
}

} // namespace number_text

std::optional<std::string> read_whole_file(const std::string& path, bool* special)
{
    // A named pipe would hold the open until a writer comes, a device need not end: the open
    // does not wait, and neither is read.
    const platform::ReadingFile file = platform::open_for_reading(path);
    if (file.opened() == platform::Opened::special && special)
        *special = true;
    std::string text;
    if (platform::read_whole_file(file, text) != platform::WholeRead::read)
        return std::nullopt; // also a folder, or a read error
    return text;
}

std::string lower_extension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
}

FileKind kind_of_extension(const std::string& lower_ext)
{
    if (lower_ext == ".fst")
        return FileKind::Fst;
    if (lower_ext == ".frq")
        return FileKind::Frq;
    return FileKind::Plain;
}

namespace {

// A window over text that comes in blocks: rest() is the unread part held in memory.
class TextReader {
public:
    virtual ~TextReader() = default;
    std::string_view rest() const { return {data_ + cur_, len_ - cur_}; }
    void advance(std::size_t n) { cur_ += n; }
    bool at_end() const { return at_end_; }
    bool failed() const { return failed_; }
    // Bytes taken so far, from the start of the text.
    uint64_t consumed() const { return dropped_ + cur_; }
    // Brings more text into the window, keeping the unread part; false at the end.
    virtual bool fill() = 0;

protected:
    const char* data_ = nullptr;
    std::size_t cur_ = 0;
    std::size_t len_ = 0;
    uint64_t dropped_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
};

class StringReader final : public TextReader {
public:
    explicit StringReader(std::string_view text)
    {
        data_ = text.data();
        len_ = text.size();
        at_end_ = true;
    }
    bool fill() override { return false; }
};

// Reads an open file from its start in blocks of 1 MiB through one buffer, so a large file
// costs no memory of its own; the block grows only for a token longer than half of it.
class FileReader final : public TextReader {
public:
    // Reads the file's first `limit` bytes at most.
    bool open(const platform::ReadingFile& file, uint64_t limit)
    {
        if (!file.is_file())
            return false;
        file_ = &file;
        left_ = limit;
        block_.resize(std::size_t{1} << 20);
        data_ = block_.data();
        fill();
        return !failed_;
    }
    bool fill() override
    {
        if (at_end_)
            return false;
        const std::size_t keep = len_ - cur_;
        if (keep * 2 > block_.size())
            block_.resize(block_.size() * 2);
        std::memmove(block_.data(), block_.data() + cur_, keep);
        dropped_ += cur_;
        cur_ = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(block_.size() - keep, left_));
        const std::optional<std::size_t> got =
            want > 0 ? platform::read_at(*file_, offset_, block_.data() + keep, want) : std::optional<std::size_t>(0);
        const std::size_t n = got.value_or(0);
        left_ -= n;
        offset_ += n;
        data_ = block_.data();
        len_ = keep + n;
        if (n == 0) {
            at_end_ = true;
            failed_ = !got; // a read error
            return false;
        }
        return true;
    }

private:
    const platform::ReadingFile* file_ = nullptr;
    uint64_t offset_ = 0;
    std::vector<char> block_;
    uint64_t left_ = 0;
};

constexpr uint64_t whole_file = std::numeric_limits<uint64_t>::max();

// What the window takes for each row while it shows a table: the values of a column between the
// cuts and their sorted copy, the chart's points in its series and in the framework's
// container, and the columns that a Summary gathers.
constexpr std::size_t display_bytes_per_row = 64;

void skip_space(TextReader& r)
{
    for (;;) {
        const std::string_view s = r.rest();
        std::size_t i = 0;
        while (i < s.size() && number_text::is_space(s[i]))
            ++i;
        r.advance(i);
        if (i < s.size() || !r.fill())
            return;
    }
}

void skip_line(TextReader& r)
{
    for (;;) {
        const std::string_view s = r.rest();
        const std::size_t nl = s.find('\n');
        if (nl != std::string_view::npos) {
            r.advance(nl + 1);
            return;
        }
        r.advance(s.size());
        if (!r.fill())
            return;
    }
}

// Skips blanks without leaving the line; true when a token follows on the same line.
bool skip_blanks_on_line(TextReader& r)
{
    for (;;) {
        const std::string_view s = r.rest();
        std::size_t i = 0;
        while (i < s.size() && s[i] != '\n' && number_text::is_space(s[i]))
            ++i;
        r.advance(i);
        if (i < s.size())
            return s[i] != '\n';
        if (!r.fill())
            return false;
    }
}

// A number at the reader's position. The whole token (up to the next white space) is
// brought into the window first, so a block boundary never splits what is parsed. `exact`,
// when given, receives the same token in double precision.
template <class T>
bool read_number(TextReader& r, T& value, double* exact = nullptr)
{
    for (;;) {
        const std::string_view s = r.rest();
        std::size_t i = 0;
        while (i < s.size() && !number_text::is_space(s[i]))
            ++i;
        if (i == s.size() && !r.at_end() && r.fill())
            continue;
        std::size_t pos = 0;
        if (!number_text::parse_number(s, pos, value))
            return false;
        std::size_t exact_pos = 0;
        if (exact && !number_text::parse_number(s, exact_pos, *exact))
            *exact = value;
        r.advance(pos);
        return true;
    }
}

// The three passes over the text (rows, columns, values); `open` gives a fresh reader for
// each pass, or nothing when the text can no longer be opened.
template <class Open>
std::optional<ParsedTable> parse_passes(Open&& open, platform::MessagePump& pump, int32_t model_terms)
{
    ParsedTable t;

    // Pass 1, rows: lines whose first token is a number, up to the first that is not.
    int64_t rows = 0;
    uint64_t extent = 0;
    {
        std::unique_ptr<TextReader> r = open();
        if (!r)
            return std::nullopt;
        for (;;) {
            skip_space(*r);
            double first = 0;
            const bool ok = read_number(*r, first);
            pump.process_messages();
            if (!ok || rows == std::numeric_limits<int32_t>::max())
                break;
            ++rows;
            skip_line(*r);
        }
        if (r->failed())
            return std::nullopt;
        extent = r->consumed() + r->rest().size();
    }

    // Pass 2, columns: the numbers of the first non-blank line.
    int64_t cols = 0;
    {
        std::unique_ptr<TextReader> r = open();
        if (!r)
            return std::nullopt;
        skip_space(*r);
        for (double v = 0; rows > 0 && skip_blanks_on_line(*r) && read_number(*r, v);)
            ++cols;
        if (r->failed())
            return std::nullopt;
    }
    if (cols == 0 || rows == 0)
        return t;

    // Each number takes at least one character and a separator, so the text read by pass 1
    // holds no more than extent / 2 + 1 numbers: that bounds the rows a load can complete,
    // and its memory.
    const int64_t max_numbers = static_cast<int64_t>(extent / 2 + 1);
    const int64_t rows_alloc = std::min<int64_t>(rows, max_numbers / cols);
    t.columns.assign(static_cast<int32_t>(cols), static_cast<int32_t>(rows_alloc));
    const int64_t exact_col = model_terms >= 0 ? fst_model_column(static_cast<int32_t>(cols), model_terms) : -1;
    if (exact_col >= 0 && exact_col < cols)
        t.model_numbers.resize(static_cast<std::size_t>(rows_alloc));
    double* const exact_models = t.model_numbers.empty() ? nullptr : t.model_numbers.data();

    // Pass 3, values: each row takes cols numbers in reading order; a short row takes the
    // missing ones from the next line. A row that cannot be completed ends the table.
    int64_t row = 0;
    {
        std::unique_ptr<TextReader> r = open();
        if (!r)
            return std::nullopt;
        while (row < rows_alloc) {
            pump.process_messages();
            bool whole = true;
            for (int64_t c = 0; c < cols; ++c) {
                skip_space(*r);
                float v = 0;
                if (!read_number(*r, v, c == exact_col && exact_models ? exact_models + row : nullptr)) {
                    whole = false;
                    break;
                }
                t.columns[static_cast<int32_t>(c)][static_cast<std::size_t>(row)] = v;
            }
            if (!whole)
                break;
            ++row;
            skip_line(*r);
        }
        if (r->failed())
            return std::nullopt;
    }
    t.columns.keep_rows(static_cast<int32_t>(row));
    if (!t.model_numbers.empty())
        t.model_numbers.resize(static_cast<std::size_t>(row));
    t.nb_cols = row > 0 ? static_cast<int32_t>(cols) : 0;
    t.nb_rows = static_cast<int32_t>(row);
    if (row == 0) {
        t.columns.clear();
        t.model_numbers.clear();
    }
    return t;
}

} // namespace

ParsedTable parse_table(std::string_view text, platform::MessagePump& pump, int32_t model_terms)
{
    auto open = [text]() -> std::unique_ptr<TextReader> { return std::make_unique<StringReader>(text); };
    return *parse_passes(open, pump, model_terms);
}

int32_t fst_model_column(int32_t nb_cols, int32_t nb_terms)
{
    const int32_t K = std::clamp(nb_terms, 0, max_factor_terms);
    return 3 + std::max(nb_cols - K - 5, 0);
}

std::optional<ColumnSetup> load_data_file(ViewState& vs, const std::string& path,
                                          platform::MessagePump& pump, bool* special)
{
    if (is_busy(vs))
        return std::nullopt;
    // A named pipe would hold the open until a writer comes, a device need not end: the open
    // does not wait, and neither is read. A folder is no file to read either.
    const platform::ReadingFile file = platform::open_for_reading(path);
    if (file.opened() == platform::Opened::special && special)
        *special = true;
    if (!file.is_file())
        return std::nullopt;
    // The estimation program may still be writing a trace file: its last line is a row only
    // once the line end is there, since a row cut inside a number would read as a whole row
    // with a wrong value. Every pass reads the same bytes, however the file grows meanwhile.
    const FileKind kind = kind_of_extension(lower_extension(path));
    const uint64_t limit = kind == FileKind::Plain ? whole_file : platform::size_of_whole_lines(file).value_or(whole_file);
    auto open = [&file, limit]() -> std::unique_ptr<TextReader> {
        auto r = std::make_unique<FileReader>();
        if (!r->open(file, limit))
            return nullptr;
        return r;
    };
    std::optional<ParsedTable> table;
    {
        BusyGuard busy(vs);
        table = parse_passes(open, pump, kind == FileKind::Fst ? vs.nb_terms : -1);
    }
    // A file that cannot be read, in any pass, changes nothing.
    if (!table)
        return std::nullopt;
    // Nor does one that memory could not show: the window draws it through copies of a column,
    // some in containers of the framework's that do not say when memory is missing.
    platform::require_memory(static_cast<std::size_t>(table->nb_rows) * display_bytes_per_row);
    vs.data_columns = std::move(table->columns);
    vs.nb_cols = table->nb_cols;
    vs.nb_rows = table->nb_rows;
    ++vs.data_generation;
    return setup_columns(vs, path, std::move(table->model_numbers));
}

namespace {

std::vector<std::string> fst_column_names(int32_t P, int32_t K)
{
    std::vector<std::string> names{"Iteration", "Sigma \xC2\xB2", "Log likelihood"};
    for (int32_t p = 1; p <= P; ++p)
        names.push_back("Fst" + std::to_string(p));
    names.push_back("Model");
    for (int32_t f = 0; f <= K; ++f)
        names.push_back("alpha" + std::to_string(f));
    return names;
}

} // namespace

ColumnSetup setup_columns(ViewState& vs, const std::string& path, std::vector<double> exact_models)
{
    ColumnSetup s;
    vs.model_filter = 0;
    vs.data_ext = lower_extension(path);
    s.kind = kind_of_extension(vs.data_ext);
    vs.model_numbers.clear();

    switch (s.kind) {
    case FileKind::Fst: {
        const int32_t K = std::clamp(vs.nb_terms, 0, max_factor_terms);
        // Fewer than K + 5 columns: no population column rather than a negative count.
        const int32_t P = std::max(vs.nb_cols - K - 5, 0);
        s.column_items = fst_column_names(P, K);
        // Only columns the file has are offered.
        if (static_cast<int32_t>(s.column_items.size()) > vs.nb_cols)
            s.column_items.resize(static_cast<std::size_t>(vs.nb_cols));
        const int32_t items = static_cast<int32_t>(s.column_items.size());
        if (vs.reloading && vs.saved_column >= 0 && vs.saved_column < items)
            s.column_index = vs.saved_column;
        else
            s.column_index = items > 1 ? 1 : items - 1;
        vs.nb_fst_cols = P;
        vs.fst_stats.assign(static_cast<std::size_t>(P));
        std::fill(vs.fst_stats.mean.begin(), vs.fst_stats.mean.end(), 0.0);
        vs.coef_stats.assign(static_cast<std::size_t>(K) + 1);
        vs.factor_table.assign(static_cast<std::size_t>(P),
                               std::vector<float>(static_cast<std::size_t>(K) + 1, unset_factor));
        const int32_t model_col = fst_model_column(vs.nb_cols, K);
        if (exact_models.size() == static_cast<std::size_t>(vs.nb_rows)) {
            vs.model_numbers = std::move(exact_models);
        } else if (model_col < vs.nb_cols && model_col < vs.data_columns.cols()) {
            const auto models = vs.data_columns[model_col];
            vs.model_numbers.assign(models.begin(), models.end());
        }
        s.details_column = s.column_index >= 0 ? s.column_index + 1 : 0;
        break;
    }
    case FileKind::Frq: {
        vs.locus_alleles.clear();
        // Walk the first row: each locus is its allele count followed by that many columns.
        // A locus that no gene carries has the count 0 and no column after it. A negative
        // count, a fraction below 1, or a count running past the last column ends the walk.
        int32_t i = 1;
        while (vs.nb_rows > 0 && i >= 1 && i < vs.nb_cols) {
            const float v = vs.data_columns[i][0];
            if (!(v == 0.0f || v >= 1.0f) || v >= static_cast<float>(vs.nb_cols))
                break;
            const int32_t n = static_cast<int32_t>(v);
            if (n >= vs.nb_cols - i)
                break;
            vs.locus_alleles.push_back(n);
            s.locus_items.push_back(std::to_string(vs.locus_alleles.size()));
            i += n + 1;
        }
        s.allele_items = allele_items(vs, 0);
        s.locus_index = s.locus_items.empty() ? -1 : 0;
        s.details_column = allele_column(vs, 0, 0);
        break;
    }
    case FileKind::Plain:
        for (int32_t c = 1; c <= vs.nb_cols; ++c)
            s.column_items.push_back(std::to_string(c));
        s.column_index = vs.nb_cols > 0 ? 0 : -1;
        s.details_column = vs.nb_cols > 0 ? 1 : 0;
        break;
    }
    return s;
}

int32_t allele_column(const ViewState& vs, int32_t locus_index, int32_t allele_index)
{
    if (locus_index < 0 || static_cast<std::size_t>(locus_index) >= vs.locus_alleles.size())
        return 0;
    if (allele_index < 0 || allele_index >= vs.locus_alleles[static_cast<std::size_t>(locus_index)])
        return 0;
    int64_t col = 3 + allele_index;
    for (int32_t i = 0; i < locus_index; ++i)
        col += static_cast<int64_t>(vs.locus_alleles[static_cast<std::size_t>(i)]) + 1;
    if (col > vs.nb_cols)
        return 0;
    return static_cast<int32_t>(col);
}

std::vector<std::string> allele_items(const ViewState& vs, int32_t locus_index)
{
    std::vector<std::string> items;
    if (locus_index < 0 || static_cast<std::size_t>(locus_index) >= vs.locus_alleles.size())
        return items;
    const int32_t n = vs.locus_alleles[static_cast<std::size_t>(locus_index)];
    for (int32_t a = 1; a <= n; ++a)
        items.push_back(std::to_string(a));
    return items;
}

std::optional<int32_t> default_bandwidth_position(int32_t details_count, double details_sumsq)
{
    if (details_count < 2)
        return std::nullopt;
    const double v = details_sumsq / (details_count - 1);
    if (!(v > 0) || !std::isfinite(v))
        return std::nullopt;
    // The bandwidth in extended precision, its logarithm truncated toward zero.
    const long double h = std::sqrt(static_cast<long double>(v)) * 1.06L *
                          std::pow(static_cast<long double>(details_count), -0.2L);
    const long double pos = std::trunc(100.0L * std::log(h));
    return static_cast<int32_t>(std::clamp(pos, -1000.0L, 300.0L));
}

RowRange rows_in_range(int32_t nb_rows, int64_t cutin, int64_t cutout)
{
    const int64_t n = std::max<int32_t>(nb_rows, 0);
    RowRange r;
    r.begin = static_cast<int32_t>(std::clamp<int64_t>(cutin, 0, n));
    // Cuts come from edit texts: keep the subtraction away from overflow.
    const int64_t out = std::clamp<int64_t>(cutout, -n, n);
    r.end = static_cast<int32_t>(std::clamp<int64_t>(n - out, r.begin, n));
    return r;
}
