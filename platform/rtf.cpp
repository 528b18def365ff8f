/*
 * Turns RTF text into a document of paragraphs, each a list of runs of UTF-8 text that share bold,
 * italic, underline and font size. read_rtf_file reads the whole file through the reading layer,
 * capped by max_rtf_file_bytes, and hands the text to parse_rtf, which runs one Parser over it.
 * The Parser walks the bytes once: braces save and restore the formatting State, control words
 * change it or emit characters, and plain bytes become text through the Windows-1252 mapping.
 * Characters join the last run while its style matches, and paragraph breaks close the current
 * paragraph.
 */
#include "platform/rtf.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/convert.h"
#include "platform/files.h"

namespace platform {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char32_t cp1252_high[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Encodes a code point as one to four UTF-8 bytes by its range; for example 0xE9 is below 0x800
// and becomes the two bytes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes 0x80 to 0x9F are looked up in the table; every other byte maps to the code point of the
// same value.
char32_t from_cp1252(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return cp1252_high[b - 0x80];
    return b;
}

// The value of one hex digit of either case, or -1 for any other character, which the caller takes
// as an invalid escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The formatting in force; run() copies it onto stack_ at each opening brace and restores it at
// the closing one, so changes made inside a group end with the group.
struct State {
    bool bold = false, italic = false, underline = false;
    int font_size_pt = 0;
    bool skip = false; // destination whose text is not shown (font table, pictures...)
    int uc = 1;        // characters to skip after \uN
};

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    // A single pass over the input; a closing brace with no matching opening one is ignored rather
    // than popping past the outermost state, and raw line ends are not content.
    RtfDocument run()
    {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '{') {
                ++pos_;
                // The state is saved before the \* test, so the skip flag it sets lasts only until
                // this group closes.
                stack_.push_back(state_);
                // an ignorable destination: {\* ...}
                if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == '*')
                    state_.skip = true;
            } else if (c == '}') {
                ++pos_;
                if (!stack_.empty()) {
                    state_ = stack_.back();
                    stack_.pop_back();
                }
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                // Bytes below 0x80 are taken as they are, higher bytes through the Windows-1252
                // mapping.
                put(static_cast<unsigned char>(c) < 0x80 ? char32_t(c)
                                                          : from_cp1252(static_cast<unsigned char>(c)));
            }
        }
        // A last paragraph is kept only when it holds text, so input ending with \par adds no
        // empty paragraph.
        end_paragraph(false);
        return std::move(doc_);
    }

private:
    void control()
    {
        ++pos_; // the backslash
        if (pos_ >= s_.size())
            return;
        char c = s_[pos_];
        // A control symbol: one non-letter after the backslash, consumed here whatever it is;
        // symbols not listed below are dropped.
        if (!is_alpha(c)) {
            ++pos_;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                put(char32_t(c));
                break;
            case '\'': {
                // A hex escape needs two hex digits; when either is missing or invalid, only the
                // backslash and quote are consumed and the characters after them are read as text.
                int hi = pos_ < s_.size() ? hex_value(s_[pos_]) : -1;
                int lo = pos_ + 1 < s_.size() ? hex_value(s_[pos_ + 1]) : -1;
                if (hi >= 0 && lo >= 0) {
                    pos_ += 2;
                    put(from_cp1252(static_cast<unsigned char>(hi * 16 + lo)));
                }
                break;
            }
            case '~':
                put(0x00A0);
                break;
            case '-':
                break; // optional hyphen
            case '_':
                put(0x2011);
                break;
            case '*':
                state_.skip = true;
                break;
            // A backslash before a line end breaks the paragraph as \par does.
            case '\r':
            case '\n':
                end_paragraph(true);
                break;
            default:
                break;
            }
            return;
        }
        std::size_t start = pos_;
        // A control word takes at most 32 letters; letters past the 32nd are then read as plain
        // text.
        while (pos_ < s_.size() && is_alpha(s_[pos_]) && pos_ - start < 32)
            ++pos_;
        std::string_view word = s_.substr(start, pos_ - start);
        bool has_param = false;
        long param = 0;
        bool negative = false;
        if (pos_ < s_.size() && s_[pos_] == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' &&
            s_[pos_ + 1] <= '9') {
            negative = true;
            ++pos_;
        }
        std::size_t digits = 0;
        // Digits past the ninth are consumed but not added, so the value stays within long:
        // 1234567890 reads as 123456789.
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            if (digits < 9)
                param = param * 10 + (s_[pos_] - '0');
            ++digits;
            ++pos_;
            has_param = true;
        }
        if (negative)
            param = -param;
        // One space after the word is its delimiter and is dropped; any further spaces are text.
        if (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_; // the delimiter belongs to the control word
        word_(word, has_param, param);
    }

    void word_(std::string_view w, bool has_param, long param)
    {
        // A toggle word without a parameter, or with a non-zero one, turns its style on: \b and
        // \b1 set bold, \b0 clears it.
        bool on = !has_param || param != 0;
        if (w == "par" || w == "line")
            end_paragraph(true);
        else if (w == "pard" || w == "plain") {
            if (w == "plain") {
                state_.bold = state_.italic = state_.underline = false;
                state_.font_size_pt = 0;
            }
        } else if (w == "b")
            state_.bold = on;
        else if (w == "i")
            state_.italic = on;
        else if (w == "ul")
            state_.underline = on;
        else if (w == "ulnone")
            state_.underline = false;
        else if (w == "fs")
            state_.font_size_pt = has_param && param > 0 && param < 2000 ? static_cast<int>(param / 2) : 0;
        else if (w == "tab")
            put('\t');
        else if (w == "uc")
            state_.uc = has_param && param >= 0 && param < 10 ? static_cast<int>(param) : 1;
        else if (w == "u") {
            if (has_param) {
                long v = param < 0 ? param + 65536 : param;
                if (v > 0 && v < 0x110000)
                    put(static_cast<char32_t>(v));
            }
            // The fallback characters are skipped even when the value was out of range and no
            // character was put.
            skip_fallback(state_.uc);
        } else if (w == "emdash")
            put(0x2014);
        else if (w == "endash")
            put(0x2013);
        else if (w == "bullet")
            put(0x2022);
        else if (w == "lquote")
            put(0x2018);
        else if (w == "rquote")
            put(0x2019);
        else if (w == "ldblquote")
            put(0x201C);
        else if (w == "rdblquote")
            put(0x201D);
        else if (w == "fonttbl" || w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict" ||
                 w == "header" || w == "footer" || w == "object" || w == "listtable" ||
                 w == "listoverridetable" || w == "generator" || w == "rsidtbl" || w == "themedata" ||
                 w == "datastore" || w == "latentstyles" || w == "xmlnstbl")
            state_.skip = true;
    }

    // Skips the fallback characters that follow \uN.
    void skip_fallback(int n)
    {
        // Each plain character or \'hh escape counts as one fallback character; a brace or any
        // other control stops the skipping early and is left for run().
        while (n > 0 && pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '{' || c == '}')
                return;
            if (c == '\\') {
                if (pos_ + 3 < s_.size() && s_[pos_ + 1] == '\'') {
                    pos_ += 4;
                } else {
                    return;
                }
            } else {
                ++pos_;
            }
            --n;
        }
    }

    void put(char32_t c)
    {
        // Text inside a skipped destination is dropped, while run() still tracks its braces.
        if (state_.skip)
            return;
        // A new run starts only when the style differs from the last run's, so consecutive
        // characters of one style share a run.
        if (current_.runs.empty() || !same_style(current_.runs.back())) {
            RtfRun run;
            run.bold = state_.bold;
            run.italic = state_.italic;
            run.underline = state_.underline;
            run.font_size_pt = state_.font_size_pt;
            current_.runs.push_back(std::move(run));
        }
        append_utf8(current_.runs.back().text, c);
        any_text_ = true;
    }

    bool same_style(const RtfRun& r) const
    {
        return r.bold == state_.bold && r.italic == state_.italic && r.underline == state_.underline &&
               r.font_size_pt == state_.font_size_pt;
    }

    void end_paragraph(bool explicit_par)
    {
        // A \par inside a skipped destination adds no paragraph; an explicit break outside one
        // keeps even an empty paragraph.
        if (state_.skip && explicit_par)
            return;
        if (explicit_par || !current_.runs.empty())
            doc_.paragraphs.push_back(std::move(current_));
        current_ = RtfParagraph{};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    State state_;
    std::vector<State> stack_;
    RtfDocument doc_;
    RtfParagraph current_;
    bool any_text_ = false;
};

} // namespace

// Concatenates the runs' text, dropping their formatting.
std::string RtfParagraph::plain_text() const
{
    std::string out;
    for (const auto& r : runs)
        out += r.text;
    return out;
}

std::string RtfDocument::plain_text() const
{
    // Paragraphs are joined with one newline between them and none at the end.
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += paragraphs[i].plain_text();
    }
    return out;
}

RtfDocument parse_rtf(std::string_view rtf) { return Parser(rtf).run(); }

RtfDocument read_rtf_file(const std::string& path)
{
    const ReadingFile file = open_for_reading(path);
    switch (file.opened()) {
    case Opened::failed:
        throw std::runtime_error("Cannot open file \"" + path + "\".");
    case Opened::special:
        throw std::runtime_error(special_file_message(path));
    // A folder yields an empty document rather than an error.
    case Opened::folder:
        return {};
    case Opened::file:
        break;
    }
    std::string text;
    switch (read_whole_file(file, text, max_rtf_file_bytes)) {
    case WholeRead::too_large:
        // Shifting by 20 gives the limit in whole MiB, rounded down.
        throw std::runtime_error("Cannot read file \"" + path + "\": it is larger than " +
                                 std::to_string(max_rtf_file_bytes >> 20) + " MiB.");
    case WholeRead::failed:
        throw std::runtime_error("Cannot read file \"" + path + "\".");
    case WholeRead::read:
        break;
    }
    return parse_rtf(text);
}

} // namespace platform
