// Conversions, general number format, clock spans, file names and command-line splitting.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/convert.h"

using namespace platform;

// Each case pairs a text with the int str_to_int must return. A leading '+' and leading zeros are
// accepted. Both ends of the 32-bit range are read exactly, so "2147483647" gives INT32_MAX and
// "-2147483648" gives INT32_MIN.
TEST(StrToInt, AcceptsSignedDecimalDigits)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"0", 0},       {"12", 12},         {"-7", -7},         {"+5", 5},
                          {"007", 7},     {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}};
    for (const auto& c : cases) {
        // Puts the text being checked into any failure message, so a failing entry in the table
        // can be found.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str_to_int(c.text), c.value);
    }
}

// The whole text must be a plain decimal integer. Blanks at either end, a decimal point, an
// exponent, a hex prefix, a lone or doubled sign, and values one past the 32-bit range are all
// refused with ConversionError. Its message quotes the text exactly as given.
TEST(StrToInt, RefusesEverythingElseNamingTheText)
{
    const char* cases[] = {"", " ", " 12", "12 ", "1,5", "1.5", "1e3", "abc", "12abc", "-", "+",
                           "0x10", "2147483648", "-2147483649", "99999999999999999999", "--1", "nan"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            str_to_int(text);
            // Reached only when str_to_int returned instead of throwing. ADD_FAILURE records the
            // failure without leaving the loop, so the remaining texts are still checked.
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// The point may lead or trail, as in ".5" and "5.". An exponent may use 'e' or 'E' with an
// optional sign. "1e-400" is too small for a double and is read as 0 rather than refused, unlike
// the overflowing texts in the next test.
TEST(StrToFloat, AcceptsDecimalNumbersWithPointOnly)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"0", 0},         {"0.5", 0.5},     {"-0.125", -0.125}, {"+2", 2},
                          {".5", 0.5},      {"5.", 5},        {"1e3", 1000},      {"1E-3", 0.001},
                          {"2.5e+2", 250},  {"1e-400", 0},    {"0.1", 0.1},       {"123456789012", 123456789012.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Doubles are compared exactly, and the expected values are the same literals. So "0.1"
        // must give the nearest double, not merely a close one.
        EXPECT_EQ(str_to_float(c.text), c.value);
    }
}

// Refused texts include malformed ones, the words nan and inf in any letter case, values beyond
// the double range such as "1e400", and hex floats such as "0x1p3". Every refusal must throw
// ConversionError quoting the text.
TEST(StrToFloat, RefusesMalformedNonFiniteAndOverflowingText)
{
    const char* cases[] = {"", " ", " 1", "1 ", "1,5", ".", "-", "e3", "1e", "1e+", "1.2.3", "abc",
                           "nan", "NaN", "inf", "-inf", "INF", "infinity", "1e400", "-1e999", "0x1p3", "1..2"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            str_to_float(text);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

TEST(StrToFloat, IgnoresTheEnvironmentLocale)
{
    // A locale with "," as decimal point must not change the reading of "0.5".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name returned by setlocale may live in storage that the next setlocale call overwrites.
    // It is copied into a std::string before the locale changes, so it can be restored at the end.
    std::string saved = old ? old : "C";
    // If neither locale is installed, nothing inside is checked and the test passes.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(str_to_float("0.5"), 0.5);
        // Under a locale whose decimal point is ",", "0,5" must still be refused.
        // float_to_str_general must still write a point.
        EXPECT_THROW(str_to_float("0,5"), ConversionError);
        EXPECT_EQ(float_to_str_general(0.5, 6), "0.5");
    }
    // Restores the earlier LC_NUMERIC, so later tests in the same process are not read under the
    // German or French locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// leading_int and leading_float read the longest number at the start of the text, after spaces or
// tabs, and give 0 when there is none. For example, "1.5" gives 1 as an int but 1.5 as a float.
// "2.5e2z" gives 2 and 250. "1e" gives 1, since an exponent with no digits is dropped. An int out
// of range saturates, so "99999999999" gives INT32_MAX.
TEST(LeadingNumbers, TakeTheLeadingNumberOrZero)
{
    struct Case {
        const char* text;
        int as_int;
        double as_float;
    };
    const Case cases[] = {
        {"", 0, 0},          {"abc", 0, 0},        {"12", 12, 12},         {"  12", 12, 12},
        {"12abc", 12, 12},   {"-3x", -3, -3},      {"+4", 4, 4},           {"1.5", 1, 1.5},
        {"2.5e2z", 2, 250},  {"1e", 1, 1},         {".5", 0, 0.5},         {"-", 0, 0},
        {".", 0, 0},         {"500", 500, 500},    {"99999999999", INT32_MAX, 99999999999.0},
        {"-99999999999", INT32_MIN, -99999999999.0}, {"1,5", 1, 1},        {"\t7", 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leading_int(c.text), c.as_int);
        EXPECT_EQ(leading_float(c.text), c.as_float);
    }
    // An overflowing float is clamped to plus or minus DBL_MAX rather than becoming infinite. The
    // words "inf" and "nan" count as no number, so these cases never yield a non-finite value.
    EXPECT_EQ(leading_float("1e999"), DBL_MAX);
    EXPECT_EQ(leading_float("-1e999"), -DBL_MAX);
    EXPECT_EQ(leading_float("inf"), 0);
    EXPECT_EQ(leading_float("nan"), 0);
}

TEST(GeneralFormat, Table)
{
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0, 6, "0"},
        {-0.0, 6, "0"},
        {1, 6, "1"},
        {-0.125, 6, "-0.125"},
        {0.5, 6, "0.5"},
        {1234567, 7, "1234567"},
        {1234567, 6, "1.23457E6"},
        {123456, 6, "123456"},
        {123456.4, 6, "123456"},
        {999999.5, 6, "1E6"},
        {999999.4, 6, "999999"},
        {1e-6, 6, "1E-6"},
        {0.00012345, 6, "0.00012345"},
        {0.00001, 6, "0.00001"},
        {0.0000099999, 4, "0.00001"},
        {0.0000099999, 6, "9.9999E-6"},
        {-0.000001234567, 4, "-1.235E-6"},
        {1.0 / 3, 6, "0.333333"},
        {2.0 / 3, 4, "0.6667"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {2.5, 1, "3"},
        {100, 6, "100"},
        {1e20, 15, "1E20"},
        {1.5e-300, 6, "1.5E-300"},
        {12.5, 6, "12.5"},
        {3.14159265358979, 4, "3.142"},
        {1.6487212707, 6, "1.64872"},
        {0.006737947, 6, "0.00673795"},
        {20.0855369, 6, "20.0855"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " digits " + std::to_string(c.digits));
        EXPECT_EQ(float_to_str_general(c.value, c.digits), c.text);
    }
    // Non-finite values come out as upper-case words whatever the digit count.
    EXPECT_EQ(float_to_str_general(std::nan(""), 6), "NAN");
    EXPECT_EQ(float_to_str_general(HUGE_VAL, 6), "INF");
    EXPECT_EQ(float_to_str_general(-HUGE_VAL, 6), "-INF");
}

// Whole numbers written with 15 digits carry no point or exponent. str_to_int, which refuses both,
// can therefore read them back, including the negative -40.
TEST(GeneralFormat, WholeNumbersReadBackAsIntegers)
{
    for (int v : {0, 1, 7, 98, 99, 200, 32767, -40})
        EXPECT_EQ(str_to_int(float_to_str_general(v, 15)), v);
}

// The whole_*_between functions truncate toward zero. A span of 2h 3m 4.999s gives 2 hours, 123
// minutes and 7384 seconds. The reversed span gives -7384, not the -7385 a floor would give.
TEST(Clock, WholeUnitsBetweenReadings)
{
    using namespace std::chrono;
    TimePoint a = now();
    TimePoint b = a + hours(2) + minutes(3) + seconds(4) + milliseconds(999);
    EXPECT_EQ(whole_hours_between(a, b), 2);
    EXPECT_EQ(whole_minutes_between(a, b), 123);
    EXPECT_EQ(whole_seconds_between(a, b), 7384);
    EXPECT_EQ(whole_seconds_between(a, a + milliseconds(999)), 0);
    EXPECT_EQ(whole_seconds_between(b, a), -7384);
    std::int64_t t0 = milliseconds_since_start();
    EXPECT_GE(t0, 0);
    // Two successive readings of milliseconds_since_start must never go backward.
    EXPECT_GE(milliseconds_since_start(), t0);
    EXPECT_GT(calendar_seconds(), 1600000000);
}

// lower_extension keeps only the last extension, with its dot, in lower case. A dot in a folder
// name does not count, so "/a.b/run" gives "". A name made only of a dot and letters, such as
// ".frq", is itself taken as the extension.
TEST(FileNames, ExtensionAndFolderJoin)
{
    struct Ext {
        const char* path;
        const char* ext;
    };
    const Ext exts[] = {{"/a/b/run.FST", ".fst"}, {"run.fst", ".fst"}, {"/a.b/run", ""},
                        {"run", ""},              {"/x/y.tar.Gz", ".gz"}, {"", ""}, {"/a/.frq", ".frq"}};
    for (const auto& c : exts) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lower_extension(c.path), c.ext);
    }
    // join_folder adds a slash only when the folder lacks one. An empty folder leaves the name as
    // it is, and with_final_slash leaves an empty text empty.
    EXPECT_EQ(join_folder("/runs", "output"), "/runs/output");
    EXPECT_EQ(join_folder("/runs/", "output"), "/runs/output");
    EXPECT_EQ(join_folder("", "output"), "output");
    EXPECT_EQ(with_final_slash("/runs"), "/runs/");
    EXPECT_EQ(with_final_slash("/runs/"), "/runs/");
    EXPECT_EQ(with_final_slash(""), "");
}

TEST(FileNames, TheMessageOfASpecialFileNamesIt)
{
    // The path starts the message as written, with no quotes.
    EXPECT_EQ(special_file_message("/tmp/p"),
              "/tmp/p is not a regular file (a named pipe, a device or a socket); it was not opened.");
}

// What a message shows of a file's text or a path: control characters escaped, text kept.
TEST(EscapeControls, ShowsControlCharactersAsEscapesAndKeepsText)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // C0 bytes and DEL are shown as \x with two upper-case hex digits. A C1 character is escaped
    // whether it stands as a lone byte or as a two-byte UTF-8 sequence, and both bytes are escaped
    // in the latter case. Valid UTF-8 and stray bytes 0xA0..0xFF are kept. In a malformed
    // sequence, a byte from 0x80..0x9F that cannot continue the character is escaped alone, while
    // the lead byte is kept.
    const Case cases[] = {
        {"plain text", "allele 12, pop=3", "allele 12, pop=3"},
        {"C0 bytes", std::string("a\0b\x01\t\n\r\x1B[31m", 12), "a\\x00b\\x01\\x09\\x0A\\x0D\\x1B[31m"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"lone C1 bytes", "\x80x\x9B" "1m\x9F", "\\x80x\\x9B1m\\x9F"},
        {"C1 characters in UTF-8", "a\xC2\x80" "b\xC2\x9B" "31m\xC2\x9F", "a\\xC2\\x80b\\xC2\\x9B31m\\xC2\\x9F"},
        {"UTF-8 text", "\xC3\xA9t\xC3\xA9 \xC2\xB2 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9t\xC3\xA9 \xC2\xB2 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"other bytes 0xA0..0xFF", "caf\xE9 \xA0\xFF", "caf\xE9 \xA0\xFF"},
        {"a UTF-8 character cut after a lead byte", "\xE2\x82", "\xE2\\x82"},
        {"a lead byte before a C1 character", "\xE2\xC2\x9B", "\xE2\\xC2\\x9B"},
        {"an overlong form of ESC", "\xC0\x9B", "\xC0\\x9B"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\xE0\\x80\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\xED\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\\x90\\x80\\x80"},
        {"a C1 character cut short", "a\xC2", "a\xC2"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escape_controls(c.text), c.shown);
    }
}

// append_shown_character shows the one character that starts at the given offset. It returns how
// many input bytes that character took and whether it was shown as an escape, so a caller can step
// through a text one character at a time.
TEST(EscapeControls, TellsEachCharacterItsBytesAndWhetherItIsAnEscape)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown; // of the first character
        std::size_t bytes;
        bool escaped;
    };
    const Case cases[] = {
        {"a letter", "ab", "a", 1, false},
        {"ESC", "\x1B[", "\\x1B", 1, true},
        {"a lone C1 byte", "\x9B[", "\\x9B", 1, true},
        {"a C1 character in UTF-8", "\xC2\x9B[", "\\xC2\\x9B", 2, true},
        {"a two-byte character", "\xC3\xA9t", "\xC3\xA9", 2, false},
        {"a four-byte character", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80", 4, false},
        {"a byte of no character", "\xFF" "a", "\xFF", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts non-empty, so the check also proves that the call appends and keeps the
        // earlier text.
        std::string out = ">";
        const ShownCharacter shown = append_shown_character(out, c.text, 0);
        EXPECT_EQ(out, ">" + c.shown);
        EXPECT_EQ(shown.bytes, c.bytes);
        EXPECT_EQ(shown.escaped, c.escaped);
    }
}

// Spaces and tabs separate arguments, and runs of them give no empty arguments. Quotes group
// blanks and are removed, and they may open or close inside a word: ab"c d"e becomes one argument
// "abc de". An unclosed quote runs to the end of the text. A pair of empty quotes standing alone
// gives no argument.
TEST(CommandLine, SplitByTheWindowsRules)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"blanks only", "   \t ", {}},
        {"plain words", "a b  c", {"a", "b", "c"}},
        {"viewer line", "\"/runs/output.fst\"  \"factors.txt\" 1", {"/runs/output.fst", "factors.txt", "1"}},
        {"blank inside quotes", "\"/my runs/out.fst\"  \"f s.txt\" 0", {"/my runs/out.fst", "f s.txt", "0"}},
        {"empty quotes give no argument", "\"/runs/output.fst\"  \"\" 1", {"/runs/output.fst", "1"}},
        {"quotes inside a word", "ab\"c d\"e", {"abc de"}},
        {"unclosed quote", "\"a b", {"a b"}},
        {"adjacent quotes", "\"a\"\"b\"", {"ab"}},
        {"tabs", "a\tb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_command_line(c.text), c.args);
    }
}
