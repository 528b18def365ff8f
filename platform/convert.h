// Text <-> number conversions, clock readings, file-name parts and command-line splitting.
// Free of Qt and of the C locale: "." is the only decimal point, whatever the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A text that does not convert to a number. what() names the text:
// "'abc' is not a valid integer value", "'' is not a valid floating point value".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict: the whole text must be an optional sign and decimal digits (no blanks), within 32 bits.
int str_to_int(std::string_view text);
// Strict: optional sign, digits with at most one ".", optional exponent (e/E, sign, digits);
// no blanks, no "inf"/"nan", no ","; overflow is an error, underflow gives 0.
double str_to_float(std::string_view text);
// Whether the whole text has the form str_to_float takes, whatever its size: str_to_float then
// fails only by overflow.
bool is_number_text(std::string_view text);

// Lenient: leading blanks skipped, then an optional sign and the digits up to the first other
// character; text that does not begin so gives 0. Saturates at the 32-bit limits.
int leading_int(std::string_view text);
// Lenient: leading blanks skipped, then the longest prefix that forms a decimal number
// (as str_to_float accepts); none gives 0. Never inf or NaN: an overflowing prefix gives
// +-DBL_MAX.
double leading_float(std::string_view text);

// The framework's general format: rounded to `digits` significant digits (1..18); fixed form
// unless the rounded value has more than `digits` integer digits or its magnitude is below 1e-5,
// then exponent form "1.23457E6", "1E-6"; trailing zeros and a bare point dropped; "." always.
// NaN gives "NAN", infinities "INF" and "-INF".
std::string float_to_str_general(double value, int digits);
// Plain decimal integer text.
std::string int_to_str(long long value);

// Clock. Calendar readings come from the system clock, spans are whole units between two
// readings (truncated toward zero, negative when `to` is before `from`).
using TimePoint = std::chrono::system_clock::time_point;
TimePoint now();
std::int64_t whole_hours_between(TimePoint from, TimePoint to);
std::int64_t whole_minutes_between(TimePoint from, TimePoint to);
std::int64_t whole_seconds_between(TimePoint from, TimePoint to);
// Milliseconds since the program started (steady clock; first call of any clock function
// in the process at the latest).
std::int64_t milliseconds_since_start();
// Calendar time in whole seconds since 1970.
std::int64_t calendar_seconds();

// File names. The separator is "/".
// The extension with its dot in lower case: "/a/B.FST" -> ".fst"; "" when the name has none.
std::string lower_extension(std::string_view path);
// folder + name, with a "/" put after a non-empty folder that does not end in one.
std::string join_folder(std::string_view folder, std::string_view name);
// The folder text with a final "/" (empty stays empty).
std::string with_final_slash(std::string_view folder);
// What a reader says of a named pipe, a device or a socket, which it does not read (opening a
// pipe blocks until a writer comes, and a device need not end; open_for_reading in files.h tells
// them): "<path> is not a regular file (a named pipe, a device or a socket); it was not opened."
std::string special_file_message(const std::string& path);

// Text of a file or a path as a message shows it: a control character is shown as \xNN, so that
// the text put raw on a terminal cannot drive it. Control characters are the bytes below 0x20,
// DEL (0x7F), a byte 0x80..0x9F that is no part of a UTF-8 character, and U+0080..U+009F in UTF-8,
// shown as its two bytes ("\xC2\x9B"). Everything else stays as it is: UTF-8 text such as "é" or
// "²", and other bytes 0xA0..0xFF.
std::string escape_controls(std::string_view text);

// One character of a text as escape_controls shows it.
struct ShownCharacter {
    std::size_t bytes = 0; // of the text: 1, or those of a whole UTF-8 character
    bool escaped = false;  // shown as escapes, which a cut of the text must not split
};
// Appends the character of `text` that starts at `pos` (< text.size()) to `out` as shown.
ShownCharacter append_shown_character(std::string& out, std::string_view text, std::size_t pos);

// Command-line text split by the Windows rules: blanks (space, tab) separate arguments,
// double quotes group characters and are removed, an empty pair of quotes gives no argument.
std::vector<std::string> split_command_line(std::string_view text);

} // namespace platform
