/*
 * Converts between text and numbers without the C locale, reads clocks, splits file names and
 * command lines, and shows text with control characters escaped. Number parsing runs through
 * number_prefix, which measures the decimal form that str_to_float, is_number_text and
 * leading_float all accept. convert_number then hands that text, minus its sign, to
 * std::from_chars and settles out-of-range results with overflows. float_to_str_general formats
 * from an 18-digit snprintf reading that it rounds itself. escape_controls walks a text one
 * character at a time through append_shown_character, which sizes each UTF-8 character with
 * utf8_length.
 */
#include "platform/convert.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the longest prefix of s that is a decimal number: [sign] digits [. digits]
// [(e|E) [sign] digits], with at least one mantissa digit. 0 when there is none.
std::size_t number_prefix(std::string_view s)
{
    // The sign is consumed before looking for digits, so a lone "+" or "-" still ends with no
    // digits and gives 0.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++digits;
    }
    // A point is taken only when digits stand on at least one side of it: "5." and ".5" match
    // whole, while a bare "." does not and the index stays before it.
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        std::size_t frac = 0;
        while (j < s.size() && is_digit(s[j])) {
            ++j;
            ++frac;
        }
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0)
        return 0;
    // The exponent counts only when it has at least one digit, otherwise the "e" stays outside the
    // match: "1e" and "1e+" give 1, and "12.5e3x" gives 6.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t exp_digits = 0;
        while (j < s.size() && is_digit(s[j])) {
            ++j;
            ++exp_digits;
        }
        if (exp_digits > 0)
            i = j;
    }
    return i;
}

// Whether a number text (a full number_prefix match) whose conversion is out of range is
// too large (true) or too small (false): compares its decimal magnitude with 0.
bool overflows(std::string_view s)
{
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-')
        ++i;
    long long magnitude = 0; // position of the first non-zero digit relative to the point
    bool seen_nonzero = false, after_point = false;
    long long int_digits = 0, leading_frac_zeros = 0;
    for (; i < s.size() && (is_digit(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            after_point = true;
            continue;
        }
        if (!seen_nonzero && s[i] != '0') {
            seen_nonzero = true;
        }
        // Integer digits are counted from the first non-zero one, so leading zeros do not raise
        // the magnitude; in the fraction only the zeros before the first non-zero digit are
        // counted.
        if (!after_point) {
            if (seen_nonzero)
                ++int_digits;
        } else if (!seen_nonzero) {
            ++leading_frac_zeros;
        }
    }
    // An all-zero mantissa is zero whatever its exponent, so it never counts as too large.
    if (!seen_nonzero)
        return false;
    // "1e309" gives magnitude 1 and exponent 309, sum 310, too large; "0.001e-330" gives -2 and
    // -330, too small.
    magnitude = int_digits > 0 ? int_digits : -leading_frac_zeros;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            neg = s[i++] == '-';
        for (; i < s.size() && is_digit(s[i]); ++i)
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1000000000LL);
        if (neg)
            exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

// Converts a text that is exactly a number_prefix match.
double convert_number(std::string_view s)
{
    bool negative = false;
    std::string_view body = s;
    // std::from_chars takes no leading "+", so either sign is removed here and put back on the
    // result.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double value = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // On result_out_of_range from_chars leaves value unmodified, so overflows picks infinity or
    // zero from the text itself.
    if (res.ec == std::errc::result_out_of_range)
        value = overflows(body) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

std::string quoted(std::string_view text)
{
    std::string out = "'";
    out.append(text);
    out += "'";
    return out;
}

} // namespace

int str_to_int(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // An empty text, or a sign alone, has no digits and is rejected.
    if (i == text.size())
        throw ConversionError(quoted(text) + " is not a valid integer value");
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i]))
            throw ConversionError(quoted(text) + " is not a valid integer value");
        value = value * 10 + (text[i] - '0');
        // Accumulation stops once the value passes 2147483648, the magnitude of INT_MIN, so a long
        // digit run cannot overflow the long long; "-2147483648" passes here and becomes INT_MIN,
        // while "2147483648" fails the range check below.
        if (value > 2147483648LL)
            throw ConversionError(quoted(text) + " is not a valid integer value");
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        throw ConversionError(quoted(text) + " is not a valid integer value");
    return static_cast<int>(value);
}

double str_to_float(std::string_view text)
{
    std::size_t n = number_prefix(text);
    // n == 0 covers the empty text; n != text.size() rejects trailing characters such as blanks or
    // a dangling exponent ("1e" matches only its first byte).
    if (n == 0 || n != text.size())
        throw ConversionError(quoted(text) + " is not a valid floating point value");
    double v = convert_number(text);
    // Overflow arrives as HUGE_VAL from convert_number; underflow arrives as zero and is kept.
    if (!std::isfinite(v))
        throw ConversionError(quoted(text) + " is not a valid floating point value");
    return v;
}

bool is_number_text(std::string_view text)
{
    // The empty check is needed because number_prefix of "" is 0, which equals its size.
    return !text.empty() && number_prefix(text) == text.size();
}

int leading_int(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double leading_float(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    text.remove_prefix(i);
    std::size_t n = number_prefix(text);
    // Text that does not start, after blanks, with a number (letters, a bare point) gives 0.
    if (n == 0)
        return 0.0;
    double v = convert_number(text.substr(0, n));
    // An overflowing prefix comes back as plus or minus HUGE_VAL and is turned into the matching
    // DBL_MAX, so callers never see infinity.
    if (std::isinf(v))
        return v > 0 ? DBL_MAX : -DBL_MAX;
    return v;
}

std::string float_to_str_general(double value, int digits)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (digits < 1)
        digits = 1;
    if (digits > 18)
        digits = 18;
    // Zero of either sign has no leading significant digit to work from and is written "0".
    if (value == 0)
        return "0";
    // 18 significant digits of the binary value, then rounded half away from zero to `digits`,
    // as the framework's conversion does (0.125 with 2 digits gives 0.13).
    char buf[64];
    // "%.17e" writes one digit, a point, 17 more digits and the exponent: 18 significant digits in
    // all.
    std::snprintf(buf, sizeof buf, "%.17e", value);
    std::string s = buf;
    bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    std::size_t e = s.find('e');
    // atoi reads the signed exponent after the "e".
    int exponent = std::atoi(s.c_str() + e + 1);
    std::string mant; // the significant digits, without the point
    for (std::size_t i = 0; i < e; ++i)
        if (is_digit(s[i]))
            mant += s[i];
    if (static_cast<int>(mant.size()) > digits) {
        // Only the first dropped digit decides, and the sign was removed above, so a tie is
        // rounded away from zero.
        bool up = mant[static_cast<std::size_t>(digits)] >= '5';
        mant.resize(static_cast<std::size_t>(digits));
        if (up) {
            int i = digits - 1;
            // A carry turns trailing 9s into 0s; when every digit was 9 the value gains a digit:
            // 99.75 with 2 digits gives "99", then "00", then "100" cut back to "10" with exponent
            // 2 instead of 1.
            while (i >= 0 && mant[static_cast<std::size_t>(i)] == '9') {
                mant[static_cast<std::size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++mant[static_cast<std::size_t>(i)];
            } else {
                mant.insert(mant.begin(), '1');
                mant.pop_back();
                ++exponent;
            }
        }
    }
    // Trailing zeros go, at least one digit stays: the 99.75 example ends as "1".
    while (mant.size() > 1 && mant.back() == '0')
        mant.pop_back();

    std::string out = negative ? "-" : "";
    // Integer digits of the rounded value: exponent + 1. Below 1e-5: exponent < -5.
    if (exponent + 1 > digits || exponent < -5) {
        // 99.75 with 2 digits has exponent 2, so its 3 integer digits exceed 2 and it gives "1E2";
        // 1e-6 has exponent -6 and gives "1E-6", while 1e-5 stays fixed as "0.00001".
        out += mant[0];
        if (mant.size() > 1) {
            out += '.';
            out.append(mant, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent >= 0) {
        std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
        // With fewer digits than integer places the rest is padded with zeros and no point is
        // written: 99.75 with 3 digits gives "100"; 123.45 with 6 digits splits as "123" and
        // ".45".
        if (mant.size() <= int_len) {
            out += mant;
            out.append(int_len - mant.size(), '0');
        } else {
            out.append(mant, 0, int_len);
            out += '.';
            out.append(mant, int_len, std::string::npos);
        }
    } else {
        // A magnitude below 1 gets -exponent-1 zeros after the point: 0.0125 has exponent -2 and
        // gives "0.0125".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += mant;
    }
    return out;
}

std::string int_to_str(long long value) { return std::to_string(value); }

namespace {
const std::chrono::steady_clock::time_point& start_reading()
{
    // Initialised on the first call only, so every later call returns that same reading.
    static const std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
    return t;
}
// Taken during static initialisation, so "since start" means since the program started.
[[maybe_unused]] const auto& g_start = start_reading();
} // namespace

TimePoint now() { return std::chrono::system_clock::now(); }

std::int64_t whole_hours_between(TimePoint from, TimePoint to)
{
    return std::chrono::duration_cast<std::chrono::hours>(to - from).count();
}

std::int64_t whole_minutes_between(TimePoint from, TimePoint to)
{
    return std::chrono::duration_cast<std::chrono::minutes>(to - from).count();
}

std::int64_t whole_seconds_between(TimePoint from, TimePoint to)
{
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::int64_t milliseconds_since_start()
{
    // Both readings come from the steady clock, so changes to the calendar clock do not shift the
    // result.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_reading())
        .count();
}

std::int64_t calendar_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lower_extension(std::string_view path)
{
    // Only the part after the last "/" is searched for a dot, so "a.b/c" has no extension and a
    // path ending in "/" gives "".
    std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return "";
    std::string ext(name.substr(dot));
    // Only ASCII letters are lowered; other bytes, UTF-8 ones included, are kept as they are.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string with_final_slash(std::string_view folder)
{
    std::string out(folder);
    // An empty folder stays empty, so join_folder of "" and a name gives the name alone.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string join_folder(std::string_view folder, std::string_view name)
{
    std::string out = with_final_slash(folder);
    out.append(name);
    return out;
}

std::string special_file_message(const std::string& path)
{
    return path + " is not a regular file (a named pipe, a device or a socket); it was not opened.";
}

namespace {

// The bytes of the UTF-8 character that starts at text[pos], or 0 when none starts there (a
// continuation byte, a byte that no UTF-8 text holds, an overlong or cut sequence, a surrogate).
std::size_t utf8_length(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must be below text.size(): the lead byte is read without a check.
    const unsigned lead = byte(pos);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they only start overlong forms; continuation bytes
    // 0x80..0xBF and 0xF5 and above fall to the else and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any of its later bytes is read.
    if (text.size() - pos < length || byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF)
            return 0;
    return length;
}

void append_escape(std::string& out, unsigned char byte)
{
    // Upper-case hex: byte 0x1B becomes "\x1B".
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

} // namespace

ShownCharacter append_shown_character(std::string& out, std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_length(text, pos);
    if (length == 1) {
        // Bytes below 0x20 and DEL are the ASCII controls; every other byte below 0x80 is copied.
        if (lead < 0x20 || lead == 0x7F) {
            append_escape(out, lead);
            return {1, true};
        }
        out += text[pos];
        return {1, false};
    }
    if (length == 0) {
        // A lone C1 byte is read as a control by terminals that take 8-bit controls.
        if (lead >= 0x80 && lead <= 0x9F) {
            append_escape(out, lead);
            return {1, true};
        }
        // Other bytes that start no character, such as 0xA0..0xFF or a 0xC2 with a bad follower,
        // are copied unchanged.
        out += text[pos];
        return {1, false};
    }
    // U+0080..U+009F: a terminal reads U+009B as the control sequence introducer.
    if (lead == 0xC2 && static_cast<unsigned char>(text[pos + 1]) <= 0x9F) {
        append_escape(out, lead);
        append_escape(out, static_cast<unsigned char>(text[pos + 1]));
        return {2, true};
    }
    out.append(text.substr(pos, length));
    return {length, false};
}

std::string escape_controls(std::string_view text)
{
    std::string out;
    // Escapes only lengthen the text, so its size is a lower bound for the output.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        pos += append_shown_character(out, text, pos).bytes;
    return out;
}

std::vector<std::string> split_command_line(std::string_view text)
{
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, in_quotes = false;
    for (char c : text) {
        // A quote is dropped but marks an argument as started, and quotes can join blanks into one
        // argument: ab"c d"e gives "abc de".
        if (c == '"') {
            in_quotes = !in_quotes;
            in_arg = true;
            continue;
        }
        if (!in_quotes && is_blank(c)) {
            // An argument made only of quotes is empty and is not pushed, so a "" b gives "a" and
            // "b".
            if (in_arg && !current.empty())
                args.push_back(current);
            current.clear();
            in_arg = false;
            continue;
        }
        current += c;
        in_arg = true;
    }
    // The last argument has no blank after it and is pushed here.
    if (in_arg && !current.empty())
        args.push_back(current);
    return args;
}

} // namespace platform
