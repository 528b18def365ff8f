/*
 * Tests the converter from Genepop text to the allele-count file at three levels. The first level
 * checks the keyword test and the genotype split. The second checks convert_genepop_text (and
 * read_genepop for huge inputs) against fixture files compared byte for byte, covering warnings,
 * refusals, escaped control bytes in quoted text, cuts at every byte and oversized data. The third
 * runs the built tobir_convert through spawn_program and run_program from program_run.h, inside a
 * scratch folder owned by the ConverterProgram fixture. It checks the exit code, both output
 * streams and what is left at the output path: links, modes, pipes, devices, full disks and
 * file-size limits.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/genepop.h"
#include "file_faults.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

// Each fixture NAME.gen here has a twin NAME.gen_allele.txt that holds the expected result byte
// for byte.
const fs::path data_dir = fs::path(TOBIR_TEST_DATA) / "converter";
// Kept as a std::string so it can be compared directly. The program prints this text on standard
// output for every input that has no keyword: an empty file, no argument, an unreadable path or a
// folder.
const std::string missing_keyword(missing_pop_keyword_message);

// Reads the whole file as bytes through rdbuf; binary mode keeps CR bytes, so line-end tests see
// them. A path that cannot be opened records a failure and gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Being an ASSERT inside a void helper, a failed write ends only this helper; the calling test
// goes on.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out) << "cannot write " << path;
}

// Puts a CR before each LF: "a\nb\n" becomes "a\r\nb\r\n". Text that already has CR LF would come
// out with CR CR LF, which is why callers strip CRs first.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Drops every CR, also a lone one inside a line, so the result has bare LF line ends.
std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

// One line of the allele-count file, built independently of the converter's writer.
std::string count_line(int locus, const std::vector<int>& counts) {
    // The line is the locus in width 3, the gene total, the count of allele codes K in width 3,
    // then each count in width 3 and a space. For example count_line(1, {1, 1}) gives "  1  2    2
    // 1   1 \n", and count_line(1, {}) gives "  1  0    0  \n".
    int genes = 0;
    for (int c : counts) genes += c;
    // 64 bytes hold the three numbers and their spaces with room to spare; each cell holds at most
    // a three-digit count and a space.
    char head[64];
    std::snprintf(head, sizeof head, "%3d  %d  %3d  ", locus, genes, static_cast<int>(counts.size()));
    std::string line = head;
    for (int c : counts) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "%3d ", c);
        line += cell;
    }
    return line + "\n";
}

// ---------------------------------------------------------------------------------------------
// Keyword test and genotype split

TEST(PopKeyword, FirstThreeCharactersDecide) {
    // The cases pin the rule: only "Pop", "pop" or "POP" as the first three characters make a
    // keyword. Longer words such as "Popeye" count, while mixed case, a short "Po", or leading
    // space or a line end do not.
    struct Case {
        const char* text;
        bool keyword;
    };
    const Case cases[] = {
        {"Pop", true},       {"pop", true},       {"POP", true},    {"Population 2", true},
        {"POP1", true},      {"Popeye", true},    {"pOp", false},   {"PoP", false},
        {"Po", false},       {"", false},         {" Pop", false},  {"\nPop", false},
        {"ind1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_pop_keyword(c.text), c.keyword);
    }
}

// The table pins how a token becomes two codes. Four digits give two-digit halves (1012 gives 10
// and 12); six digits give three-digit halves (098099 gives 98 and 99). A value of 1000000 or more
// is code_too_large. A sign, letter, point, exponent word or empty token is not_a_number.
TEST(SplitGenotype, TwoOrThreeDigitCodes) {
    struct Case {
        const char* token;
        GenotypeStatus status;
        int first;
        int second;
    };
    const Case cases[] = {
        {"0101", GenotypeStatus::ok, 1, 1},
        {"1012", GenotypeStatus::ok, 10, 12},
        {"098099", GenotypeStatus::ok, 98, 99},
        {"009010", GenotypeStatus::ok, 9, 10},
        {"0000", GenotypeStatus::ok, 0, 0},
        {"000000", GenotypeStatus::ok, 0, 0},
        {"0012", GenotypeStatus::ok, 0, 12},
        {"1200", GenotypeStatus::ok, 12, 0},
        {"999999", GenotypeStatus::ok, 999, 999},
        {"10999", GenotypeStatus::ok, 10, 999},  // five digits, value of 10000 or more
        {"9999", GenotypeStatus::ok, 99, 99},
        {"101", GenotypeStatus::ok, 1, 1},
        {"5", GenotypeStatus::ok, 0, 5},
        {"000000000101", GenotypeStatus::ok, 1, 1},  // leading zeros do not make the codes larger
        {"9999999", GenotypeStatus::code_too_large, 0, 0},
        {"1000000", GenotypeStatus::code_too_large, 0, 0},
        {"123456789012345678901234567890", GenotypeStatus::code_too_large, 0, 0},
        {"-101", GenotypeStatus::not_a_number, 0, 0},
        {"+101", GenotypeStatus::not_a_number, 0, 0},
        {"01a1", GenotypeStatus::not_a_number, 0, 0},
        {"1.5e2", GenotypeStatus::not_a_number, 0, 0},
        {"nan", GenotypeStatus::not_a_number, 0, 0},
        {"inf", GenotypeStatus::not_a_number, 0, 0},
        {"", GenotypeStatus::not_a_number, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // The codes are read only after the status matched; the ASSERT stops at a wrong status, so
        // codes left unset are never compared.
        GenotypeCodes codes;
        ASSERT_EQ(split_genotype(c.token, codes), c.status);
        if (c.status == GenotypeStatus::ok) {
            EXPECT_EQ(codes.first, c.first);
            EXPECT_EQ(codes.second, c.second);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fixtures with their expected allele-count files, byte for byte

const char* const fixtures[] = {
    "basic",                // loci on one line, two populations, a missing genotype
    "loci_trailing_comma",  // "a, b, c," declares four loci; a fifth genotype is ignored
    "loci_per_line",        // five locus lines then "POP"; a locus with only code 1 (K = 1)
    "three_digit",          // six-digit genotypes 098099, 009010, 000000
    "missing_codes",        // 0012, 0000, 000000; a locus with every allele missing (K = 0)
    "name_pop",             // an individual named "Popeye" starts a population
    "trailing_pop",         // a last "Pop" with no individual, then a blank line
    "trailing_blank",       // blank lines at the end
    "no_final_newline",     // the last individual line has no line end
    "blank_lines",          // blank and white-space lines after the title, after the loci, before keywords,
                            // between individuals; an indented keyword
    "blank_comma_loci",     // a blank line between a one-line locus declaration and "Pop"
    "realistic",            // 65 populations, ten loci, codes above 99, missing data, CR LF
    "last_line_no_comma",   // a last line without a comma is no individual
};

// Each fixture must convert with no message into its expected bytes in three forms: the file as it
// stands, with every CR removed, and with CR LF everywhere.
TEST(ConvertFixtures, OutputMatchesExpectedFileAndLineEndsDoNotMatter) {
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const std::string input = read_file(data_dir / (std::string(name) + ".gen"));
        const std::string expected = read_file(data_dir / (std::string(name) + ".gen_allele.txt"));
        // An empty expected file is caught here, so an unreadable pair cannot pass by comparing
        // two empty strings.
        ASSERT_FALSE(expected.empty());

        // The CRs are stripped before with_crlf, so a fixture that already has CR LF does not turn
        // into CR CR LF.
        for (const std::string& text : {input, without_cr(input), with_crlf(without_cr(input))}) {
            const ConversionResult result = convert_genepop_text(text);
            ASSERT_TRUE(result.ok()) << result.message;
            EXPECT_EQ(result.message, "");
            EXPECT_EQ(result.output, expected);
        }
    }
}

// The shared tail of every warning about a locus that adds nothing. one_code_at_1 is the K < 2
// warning that two fixtures give at locus 1.
const std::string held_fixed = "the estimation program holds such a locus fixed, and it adds nothing to the estimate";
const std::string one_code_at_1 = "warning: fewer than two allele codes (K < 2) at locus 1; " + held_fixed;
// Locus 2 of missing_codes.gen is missing in every individual, locus 3 has only code 1.
const std::vector<std::string> missing_codes_warnings = {
    "warning: locus 2 has no genotype in any individual (every allele missing, K = 0): check the file for a "
    "shifted or empty column; " + held_fixed,
    "warning: fewer than two allele codes (K < 2) at locus 3; " + held_fixed,
};

// The standard-error notes of each fixture, in order.
TEST(ConvertFixtures, WarningsOfEachFixture) {
    const std::map<std::string, std::vector<std::string>> warned = {
        {"loci_per_line", {one_code_at_1}},
        {"blank_comma_loci", {one_code_at_1}},
        {"last_line_no_comma",
         {"warning: line 8 \"notes 0101 0101\" has no comma after a name; at the end of the file it is not counted "
          "as an individual"}},
        {"missing_codes", missing_codes_warnings},
    };
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const ConversionResult result = convert_genepop_text(read_file(data_dir / (std::string(name) + ".gen")));
        ASSERT_TRUE(result.ok()) << result.message;
        const auto it = warned.find(name);
        // Compared as whole vectors, so the order and the count of warnings both matter.
        EXPECT_EQ(result.warnings, it == warned.end() ? std::vector<std::string>{} : it->second);
    }
}

// A locus missing in every individual is named as such, apart from a locus with one allele code.
// (The counts of both are pinned by the missing_codes fixture.)
TEST(ConvertFixtures, WarnsAboutLociTheEstimatorHoldsFixed) {
    // The text after "locus N has" or "loci N, M have", so a single check covers both the
    // one-locus and the many-loci wording.
    const std::string no_genotype_tail =
        " no genotype in any individual (every allele missing, K = 0): check the file for a shifted or empty "
        "column; " + held_fixed;
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> warnings;
    };
    // In the second case, loci 1 and 3 hold only missing codes (K = 0). Locus 2 sees codes 1 and
    // 0, and locus 4 sees codes 1 and 0, so each has only code 1 (K = 1). Locus 5 has codes 1 and
    // 2. Loci of one kind share one warning, and the empty-locus warning comes first.
    const std::vector<Case> cases = {
        {"one empty locus", "T\na, b, c\nPop\ni, 0101 0000 0102\nj, 0202 000000 0102\n",
         {"warning: locus 2 has" + no_genotype_tail}},
        {"empty loci and one-code loci",
         "T\na, b, c, d, e\nPop\ni, 0000 0101 0000 0100 0102\nPop\nj, 0000 0001 0 0101 0202\n",
         {"warning: loci 1, 3 have" + no_genotype_tail,
          "warning: fewer than two allele codes (K < 2) at loci 2, 4; " + held_fixed}},
        {"no individual at all", "T\nl\nPop\n",
         {"warning: locus 1 has" + no_genotype_tail, "warning: no individual in population 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult result = convert_genepop_text(c.input);
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.warnings, c.warnings);
    }

    // The large real-world fixture must give no warning at all, so the checks above do not fire on
    // sound data.
    const ConversionResult realistic = convert_genepop_text(read_file(data_dir / "realistic.gen"));
    ASSERT_TRUE(realistic.ok());
    EXPECT_TRUE(realistic.warnings.empty());

    // "Pop" right after the loci and again before the first individual leaves population 1 empty.
    const ConversionResult empty = convert_genepop_text("t\nl\nPop\nPop\na, 0102\n");
    ASSERT_TRUE(empty.ok());
    ASSERT_EQ(empty.warnings.size(), 1u);
    EXPECT_EQ(empty.warnings[0], "warning: no individual in population 1");
    // K is counted per locus over the whole file: population 2 has codes 1 and 2. So the empty
    // population 1 still shows two cells, count_line(1, {0, 0}), with zero genes. Every block ends
    // with a blank line.
    EXPECT_EQ(empty.output, "[loci]=1\n\n[populations]=2\n\n[pop]=1\n" + count_line(1, {0, 0}) +
                                "\n[pop]=2\n" + count_line(1, {1, 1}) + "\n");
}

// Text after the last individual without a comma cannot run into a next name: it is no individual,
// and a warning names its lines.
TEST(ConvertEndOfFile, LinesWithoutACommaAtTheEndAreReportedNotCounted) {
    // Two populations whose result is the target for every case; lines appended after them may
    // change the warnings only.
    const std::string kept = "T\nl1, l2\nPop\na, 0101 0102\nPop\nb, 0202 0000\n";
    // The target comes from the converter itself, so this test checks only that the trailing lines
    // leave the output unchanged.
    const std::string expected = convert_genepop_text(kept).output;
    ASSERT_FALSE(expected.empty());
    struct Case {
        const char* name;
        std::string input;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"no line end", kept + "last 0101 0101",
         "warning: line 7 \"last 0101 0101\" has no comma after a name; at the end of the file it is not counted "
         "as an individual"},
        {"blank lines after it", kept + "  last 0101\n\n \n",
         "warning: line 7 \"last 0101\" has no comma after a name; at the end of the file it is not counted as an "
         "individual"},
        {"a keyword after it", kept + "last\nPop\n",
         "warning: line 7 \"last\" has no comma after a name; at the end of the file it is not counted as an "
         "individual"},
        {"two such lines", kept + "x 0101\n\ny 0202\n",
         "warning: lines 7, 9 have no comma after a name; at the end of the file they are not counted as "
         "individuals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The CR LF form must give the same quote, so a CR never shows up in the quoted line.
        for (const std::string& text : {c.input, with_crlf(c.input)}) {
            const ConversionResult result = convert_genepop_text(text);
            ASSERT_TRUE(result.ok()) << result.message;
            EXPECT_EQ(result.output, expected);
            EXPECT_EQ(result.warnings, std::vector<std::string>{c.warning});
        }
    }
    // It comes before the warnings about the counts.
    const ConversionResult both = convert_genepop_text("T\nl\nPop\na, 0101\nend\n");
    ASSERT_TRUE(both.ok());
    ASSERT_EQ(both.warnings.size(), 2u);
    EXPECT_EQ(both.warnings[0].rfind("warning: line 5 \"end\" has no comma", 0), 0u) << both.warnings[0];
    EXPECT_EQ(both.warnings[1].rfind("warning: fewer than two allele codes (K < 2) at locus 1;", 0), 0u)
        << both.warnings[1];
}

// ---------------------------------------------------------------------------------------------
// Refused inputs: the message the user sees, and no output

TEST(ConvertFailures, MessageNamesWhatIsWrong) {
    // Each case is run as written and with CR LF. It must give the named failure, the exact
    // message with its final line end, and an empty output.
    struct Case {
        const char* name;
        std::string input;
        GenepopFailure failure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty input", "", GenepopFailure::missing_pop_keyword, missing_keyword},
        {"title only", "Title\n", GenepopFailure::missing_pop_keyword, missing_keyword},
        {"blank lines only", "Title\n\n  \n\n", GenepopFailure::missing_pop_keyword, missing_keyword},
        {"individual right after one-line loci", "T\nloc1, loc2\nind, 0101 0101\n",
         GenepopFailure::missing_pop_keyword, missing_keyword},
        {"one-line loci then the end", "T\nloc1, loc2\n\n", GenepopFailure::missing_pop_keyword,
         missing_keyword},
        {"loci per line without any keyword", "T\nloc1\nloc2\nind 0101\n", GenepopFailure::missing_pop_keyword,
         missing_keyword},
        {"genotype not a number", "T\nl1, l2\nPop\na, 0101 0202\nPop\nbob, 0101 01x2\n",
         GenepopFailure::bad_genotype,
         "error: population 2, individual \"bob\", locus 2: genotype \"01x2\" is not a whole number (line 6)\n"},
        {"negative genotype", "T\nl1\nPop\nneg, -101\n", GenepopFailure::bad_genotype,
         "error: population 1, individual \"neg\", locus 1: genotype \"-101\" is not a whole number (line 4)\n"},
        {"genotype with a decimal point", "T\nl1\nPop\nx, 01.1\n", GenepopFailure::bad_genotype,
         "error: population 1, individual \"x\", locus 1: genotype \"01.1\" is not a whole number (line 4)\n"},
        {"seven-digit genotype", "T\nl1\nPop\nbig, 9999999\n", GenepopFailure::code_too_large,
         "error: population 1, individual \"big\", locus 1: genotype \"9999999\" has an allele code above 999 "
         "(line 4)\n"},
        {"fewer genotypes than loci", "T\nl1, l2, l3\nPop\nshort, 0101 0202\nok, 0101 0101 0101\n",
         GenepopFailure::missing_genotype,
         "error: population 1, individual \"short\", locus 3: missing genotype, the line has 2 genotypes for 3 "
         "loci (line 4)\n"},
        {"one genotype for two loci", "T\nl1, l2\nPop\na, 0101 0101\nPop\nb, 0101\n",
         GenepopFailure::missing_genotype,
         "error: population 2, individual \"b\", locus 2: missing genotype, the line has 1 genotype for 2 loci "
         "(line 6)\n"},
        {"input ends after the comma", "T\nl1\nPop\nlast,", GenepopFailure::missing_genotype,
         "error: population 1, individual \"last\", locus 1: missing genotype, the line has 0 genotypes for 1 "
         "locus (line 4)\n"},
        {"individual line without a comma", "T\nl1\nPop\nind1 0101\nind2, 0202\n", GenepopFailure::missing_comma,
         "error: population 1: line 4 \"ind1 0101\" has no comma after the individual's name\n"},
        // Before an individual a line without a comma would run into its name, also across a keyword.
        {"line without a comma, then a keyword and an individual", "T\nl1\nPop\nind1, 0101\nind2 0202\nPop\nind3, 0303\n",
         GenepopFailure::missing_comma,
         "error: population 1: line 5 \"ind2 0202\" has no comma after the individual's name\n"},
        {"two lines without a comma before an individual", "T\nl1\nPop\na, 0101\nPop\nb 0202\nc 0303\nd, 0101\n",
         GenepopFailure::missing_comma,
         "error: population 2: line 6 \"b 0202\" has no comma after the individual's name\n"},
        {"line without a comma before a bad genotype", "T\nl1\nPop\nb 0202\nc, 01x1\n", GenepopFailure::missing_comma,
         "error: population 1: line 4 \"b 0202\" has no comma after the individual's name\n"},
        // "a, b, c," declares four loci: a line with three genotypes is told why it is short.
        {"trailing comma on the locus line", "T\na, b, c,\nPop\nind, 0101 0202 0303\n",
         GenepopFailure::missing_genotype,
         "error: population 1, individual \"ind\", locus 4: missing genotype, the line has 3 genotypes for 4 loci "
         "(line 4); the locus line (line 2) ends with a comma, which counts as one more locus\n"},
        {"trailing comma and blank after it, locus line after a blank line", "T\n\na, b, c, \t\nPop\nok, 01 01 01 01\nind, 0101 0202 0303\n",
         GenepopFailure::missing_genotype,
         "error: population 1, individual \"ind\", locus 4: missing genotype, the line has 3 genotypes for 4 loci "
         "(line 6); the locus line (line 3) ends with a comma, which counts as one more locus\n"},
        {"trailing comma, but a line short by more than one", "T\na, b, c,\nPop\nind, 0101 0202\n",
         GenepopFailure::missing_genotype,
         "error: population 1, individual \"ind\", locus 3: missing genotype, the line has 2 genotypes for 4 loci "
         "(line 4)\n"},
        {"long name is cut in the message", "T\nl1\nPop\n" + std::string(5000, 'n') + ", 01q1\n",
         GenepopFailure::bad_genotype,
         "error: population 1, individual \"" + std::string(40, 'n') +
             "...\", locus 1: genotype \"01q1\" is not a whole number (line 4)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& text : {c.input, with_crlf(c.input)}) {
            const ConversionResult result = convert_genepop_text(text);
            // The kind of failure is checked apart from the text, so a right message paired with
            // the wrong kind still fails.
            EXPECT_EQ(result.failure, c.failure);
            EXPECT_EQ(result.message, c.message);
            // A refused input gives no output at all, not a partial one.
            EXPECT_EQ(result.output, "");
        }
    }
}

// A control character that a message quotes (a byte below 0x20, 0x7F, a C1 control alone or in
// UTF-8) shows as \xNN; the cut of a long text counts the characters as shown and never splits an
// escape. Other text shows as it stands.
TEST(ConvertMessages, ControlBytesAreShownEscaped) {
    // Each case gives the expected message (empty for a success) and the expected warnings.
    struct Case {
        const char* name;
        std::string input;
        std::string message;
        std::vector<std::string> warnings;
    };
    // ESC and NUL are kept as strings of their own. A NUL inside a literal would end the text when
    // the literal becomes a std::string, and a hex-looking letter right after \x1B would join that
    // escape.
    const std::string esc = "\x1B";
    const std::string nul(1, '\0');
    // Worked cuts at 40 shown characters. 36 letters plus "\x1B" (4 characters) make 40, so the
    // second ESC gives way to "...". C2 9B shows as 8 characters: 32 + 8 = 40 fits, while 33 + 8 =
    // 41 drops the whole pair. With 39 letters, C3 is kept raw as the 40th character. With 38
    // letters, E2 is kept but the lone 82 that follows is not. Fifty bytes 0x01 show as ten
    // escapes.
    const std::vector<Case> cases = {
        {"ESC and NUL in a name and a genotype", read_file(data_dir / "control_bytes.gen"),
         "error: population 1, individual \"b\\x1B[31m\\x00x\", locus 2: genotype \"01\\x1B\\x002\" is not a whole "
         "number (line 5)\n",
         {}},
        {"DEL, tab and bell in a line without a comma", "T\nl\nPop\na" + std::string("\x7F\t\a") + "b 0101\nc, 0101\n",
         "error: population 1: line 4 \"a\\x7F\\x09\\x07b 0101\" has no comma after the individual's name\n", {}},
        {"a last line without a comma", "T\nl\nPop\na, 0102\n" + esc + "]0;title" + nul + "\n", "",
         {"warning: line 5 \"\\x1B]0;title\\x00\" has no comma after a name; at the end of the file it is not "
          "counted as an individual"}},
        {"a CR inside a name", "T\nl\nPop\na\rb, 0x\n",
         "error: population 1, individual \"a\\x0Db\", locus 1: genotype \"0x\" is not a whole number (line 4)\n",
         {}},
        // 36 letters and an escape fill 40 characters; the next escape does not fit.
        {"the cut keeps escapes whole", "T\nl\nPop\n" + std::string(36, 'n') + esc + esc + "tail, 0q\n",
         "error: population 1, individual \"" + std::string(36, 'n') +
             "\\x1B...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
        {"C1 controls, alone and in UTF-8", "T\nl\nPop\nb\xC2\x9B" "31m\x9B" "x, 01\x85\n",
         "error: population 1, individual \"b\\xC2\\x9B31m\\x9Bx\", locus 1: genotype \"01\\x85\" is not a whole "
         "number (line 4)\n",
         {}},
        {"UTF-8 text and other high bytes stay", "T\nl\nPop\nZo\xC3\xA9\xC2\xB2 caf\xE9, 0\xC3\xA9\n",
         "error: population 1, individual \"Zo\xC3\xA9\xC2\xB2 caf\xE9\", locus 1: genotype \"0\xC3\xA9\" is not a "
         "whole number (line 4)\n",
         {}},
        // A C1 control in UTF-8 shows as 8 characters: after 32 letters it fits, after 33 it does not.
        {"a two-byte escape that fills the cut", "T\nl\nPop\n" + std::string(32, 'n') + "\xC2\x9B" "tail, 0q\n",
         "error: population 1, individual \"" + std::string(32, 'n') +
             "\\xC2\\x9B...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
        {"the cut keeps a two-byte escape whole", "T\nl\nPop\n" + std::string(33, 'n') + "\xC2\x9B" "tail, 0q\n",
         "error: population 1, individual \"" + std::string(33, 'n') +
             "...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
        // Text is cut byte by byte, as it always was, but never leaves a byte 0x80..0x9F alone.
        {"the cut inside a UTF-8 character", "T\nl\nPop\n" + std::string(39, 'n') + "\xC3\xA9" "tail, 0q\n",
         "error: population 1, individual \"" + std::string(39, 'n') +
             "\xC3...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
        {"the cut before a continuation byte 0x80..0x9F", "T\nl\nPop\n" + std::string(38, 'n') + "\xE2\x82\xAC" "tail, 0q\n",
         "error: population 1, individual \"" + std::string(38, 'n') +
             "\xE2...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
        {"a name of control bytes only", "T\nl\nPop\n" + std::string(50, '\x01') + ", 0q\n",
         "error: population 1, individual \"" + [] {
             // Ten escapes of four characters fill the 40-character cut exactly: 10 x 4 = 40.
             std::string s;
             for (int i = 0; i < 10; ++i) s += "\\x01";
             return s;
         }() + "...\", locus 1: genotype \"0q\" is not a whole number (line 4)\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult result = convert_genepop_text(c.input);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.warnings, c.warnings);
        // A case with only warnings still counts as a success, so ok() must agree with an empty
        // message in every case.
        EXPECT_EQ(result.ok(), c.message.empty());
    }
}

// Every prefix of realistic.gen, from empty to whole, must either convert or be refused with a
// message and no output; substr on a string_view makes no copies.
TEST(ConvertFailures, TruncatedAtEveryOffsetIsConvertedOrRefusedCleanly) {
    const std::string full = read_file(data_dir / "realistic.gen");
    // The byte offset of the first individual's name, used as the boundary for the checks below.
    const std::size_t first_individual = full.find("S01_1");
    ASSERT_NE(first_individual, std::string::npos);
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const ConversionResult result = convert_genepop_text(std::string_view(full).substr(0, n));
        // In this CR LF fixture the two bytes before the first name end the keyword line. A cut
        // before them leaves the keyword incomplete, so such a prefix holds no keyword.
        if (n < first_individual - 2) {
            ASSERT_EQ(result.failure, GenepopFailure::missing_pop_keyword) << "cut at " << n;
        }
        if (result.ok()) {
            // A successful prefix still has the full locus header of ten loci, whatever number of
            // populations it reaches.
            ASSERT_EQ(result.output.rfind("[loci]=10\n\n[populations]=", 0), 0u) << "cut at " << n;
        } else {
            // A refused prefix must say why and must leave no partial output.
            ASSERT_FALSE(result.message.empty()) << "cut at " << n;
            ASSERT_TRUE(result.output.empty()) << "cut at " << n;
        }
        // A cut at a line end keeps every individual whole.
        if (n > first_individual && full[n - 1] == '\n') {
            ASSERT_TRUE(result.ok()) << "cut at " << n << ": " << result.message;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Data beyond the old fixed tables, and hostile sizes

TEST(ConvertSizes, ManyPopulationsManyLociAndCode999) {
    // 75 populations and 1200 loci. Every genotype is 001002 (codes 1 and 2), except the last
    // locus of the last population, which is 999001 (codes 999 and 1).
    const int nb_pop = 75;
    const int nb_loci = 1200;
    std::string text = "More than 60 populations and 1000 loci\n";
    for (int l = 1; l <= nb_loci; ++l) text += "loc" + std::to_string(l) + (l < nb_loci ? ", " : "\n");
    for (int p = 1; p <= nb_pop; ++p) {
        text += "Pop\nind" + std::to_string(p) + ",";
        for (int l = 1; l <= nb_loci; ++l) text += l == nb_loci && p == nb_pop ? " 999001" : " 001002";
        text += "\n";
    }
    const ConversionResult result = convert_genepop_text(text);
    ASSERT_TRUE(result.ok()) << result.message;

    // Code 999 at the last locus makes K = 999 there. Population 75 has one gene at code 1 (index
    // 0) and one at code 999 (index 998). The other populations have codes 1 and 2 but still 999
    // cells, since K is counted per locus across all populations.
    std::vector<int> last(999, 0);
    last[0] = 1;
    last[998] = 1;
    std::vector<int> last_elsewhere(999, 0);
    last_elsewhere[0] = 1;
    last_elsewhere[1] = 1;
    const std::string pop75 = "[pop]=75\n";
    const std::size_t at = result.output.find(pop75);
    ASSERT_NE(at, std::string::npos);
    // Locus 1 never sees code 999, so its K stays 2: the header and the first line must read
    // exactly this.
    EXPECT_EQ(result.output.rfind("[loci]=1200\n\n[populations]=75\n\n[pop]=1\n" + count_line(1, {1, 1}), 0), 0u);
    const std::string tail = count_line(nb_loci, last) + "\n";
    // The output ends with population 75's last locus line and the blank line that closes its
    // block.
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
    EXPECT_NE(result.output.find(count_line(nb_loci, last_elsewhere)), std::string::npos);
}

// read_genepop only reads, so no output is built for these huge inputs. The message and each
// warning must stay below 300 bytes, however long the lines or however many they are.
TEST(ConvertSizes, HostileInputsAreConvertedOrRefusedWithShortMessages) {
    struct Case {
        const char* name;
        std::string input;
        GenepopFailure failure;
    };
    const std::vector<Case> cases = {
        {"a million loci and no individual", "T\n" + std::string(1'000'000, ',') + "\nPop\n", GenepopFailure::none},
        {"a million loci, one short individual", "T\n" + std::string(1'000'000, ',') + "\nPop\na, 0101\n",
         GenepopFailure::missing_genotype},
        {"a line of ten million characters before an individual",
         "T\nl\nPop\n" + std::string(10'000'000, 'x') + "\na, 0101\n", GenepopFailure::missing_comma},
        {"a last line of ten million characters", "T\nl\nPop\n" + std::string(10'000'000, 'x') + "\n",
         GenepopFailure::none},
        {"a hundred thousand last lines without a comma", "T\nl\nPop\n" + [] {
             std::string s;
             for (int i = 0; i < 100'000; ++i) s += "x 0101\n";
             return s;
         }(), GenepopFailure::none},
        {"a genotype of a million digits", "T\nl\nPop\na, " + std::string(1'000'000, '9') + "\n",
         GenepopFailure::code_too_large},
        {"a hundred thousand populations", [] {
             std::string s = "T\nl\n";
             for (int i = 0; i < 100'000; ++i) s += "Pop\na, 0102\n";
             return s;
         }(), GenepopFailure::none},
        {"keywords only", [] {
             std::string s = "T\nl\n";
             for (int i = 0; i < 100'000; ++i) s += "Pop\n";
             return s;
         }(), GenepopFailure::none},
        {"NUL bytes", std::string("T\nl\nPop\na, 01\0" "1\n", 17), GenepopFailure::bad_genotype},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GenepopReading reading = read_genepop(c.input);
        EXPECT_EQ(reading.failure, c.failure) << reading.message;
        // The length is checked even for a success, whose message is empty.
        EXPECT_LT(reading.message.size(), 300u);
        for (const auto& w : reading.warnings) EXPECT_LT(w.size(), 300u) << w.substr(0, 300);
    }
    // The million loci without individuals still give one population of empty lines.
    const ConversionResult loci = convert_genepop_text("T\n" + std::string(1'000'000, ',') + "\nPop\n");
    ASSERT_TRUE(loci.ok());
    // With no individual, every locus has zero genes and K = 0, so its line has no cells: "  1  0
    // 0  ".
    EXPECT_EQ(loci.output.rfind("[loci]=1000001\n\n[populations]=1\n\n[pop]=1\n  1  0    0  \n", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// The real program: exit codes, standard output and the output file

class ConverterProgram : public ::testing::Test {
protected:
    // A fresh folder per test; a failed mkdtemp stops the test before its body runs.
    void SetUp() override {
        char pattern[] = "/tmp/tobir_convert_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Tmpfs mounts from small_disk are detached first, so remove_all never walks into a
        // mounted disk; MNT_DETACH also succeeds while the mount is busy.
        for (const fs::path& disk : disks_) umount2(disk.c_str(), MNT_DETACH);
        std::error_code ec;
        // Tests make folders 0555 and change owners; giving the owner full rights again lets
        // remove_all delete what is inside. Errors are ignored through ec.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Runs tobir_convert with an argument list (no shell), capturing both output streams.
    RunResult run(const std::vector<std::string>& args) {
        // run_program writes stdout.txt and stderr.txt in dir_ and removes both after reading, so
        // later names_in checks see only the test's own files.
        return run_program(std::string(TOBIR_BIN_DIR) + "/tobir_convert", args, dir_);
    }

    // The same for a run that may block: a child still running after a generous while is killed,
    // and the run counts as one that did not end.
    // Files it writes may grow to file_limit bytes (0: no limit).
    // `prepare` runs in the child before the program starts.
    RunResult run_or_kill(const std::vector<std::string>& args, rlim_t file_limit = 0,
                          const std::function<bool()>& prepare = {}) {
        // The same capture files as run uses; they are removed at the end for the same reason.
        const fs::path out_file = dir_ / "stdout.txt";
        const fs::path err_file = dir_ / "stderr.txt";
        const pid_t pid = spawn_program(std::string(TOBIR_BIN_DIR) + "/tobir_convert", args, out_file, err_file,
                                        file_limit, prepare);
        EXPECT_GT(pid, 0);
        RunResult result;
        int status = 0;
        pid_t done = 0;
        // WNOHANG returns 0 while the child runs: 2000 polls 10 ms apart allow about 20 seconds
        // before the kill.
        for (int i = 0; i < 2000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            // SIGKILL cannot be caught; the blocking waitpid then reaps the child. The result
            // returned keeps exit code -1 and empty streams.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "tobir_convert did not end";
            return result;
        }
        // A child ended by a signal counts as exit code -1, which no expected code matches.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out_file);
        result.err = read_file(err_file);
        fs::remove(out_file);
        fs::remove(err_file);
        return result;
    }

    // A folder of dir_ on a disk of `bytes` bytes, or an empty path where none can be mounted.
    fs::path small_disk(const std::string& name, std::size_t bytes) {
        // The folder is created in any case. Only root can mount here; otherwise, or when the
        // mount fails, the empty path tells callers to skip the disk cases. The size option is in
        // bytes.
        const fs::path disk = dir_ / name;
        fs::create_directory(disk);
        const std::string options = "size=" + std::to_string(bytes);
        if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) return {};
        // Recorded so TearDown unmounts the disk before removing dir_.
        disks_.push_back(disk);
        return disk;
    }

    fs::path dir_;
    // Every tmpfs mounted under dir_ during the test, unmounted in TearDown.
    std::vector<fs::path> disks_;
};

TEST_F(ConverterProgram, WritesTheFileNamedAfterItsArgument) {
    // Each fixture is copied into dir_, so the result lands beside the copy as the input path plus
    // "_allele.txt".
    for (const char* name : {"basic", "realistic"}) {
        SCOPED_TRACE(name);
        const fs::path input = dir_ / (std::string(name) + ".gen");
        fs::copy_file(data_dir / input.filename(), input);
        const RunResult r = run({input.string()});
        EXPECT_EQ(r.exit_code, 0);
        // A success prints nothing on standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir_ / (std::string(name) + ".gen_allele.txt")),
                  read_file(data_dir / (std::string(name) + ".gen_allele.txt")));
    }
    // A CR LF twin gives the same file.
    write_file(dir_ / "twin.gen", with_crlf(read_file(data_dir / "basic.gen")));
    // The CR LF twin lies in dir_ under another name but must give the same bytes as basic.gen.
    EXPECT_EQ(run({(dir_ / "twin.gen").string()}).exit_code, 0);
    EXPECT_EQ(read_file(dir_ / "twin.gen_allele.txt"), read_file(data_dir / "basic.gen_allele.txt"));
}

TEST_F(ConverterProgram, RefusedInputWritesNoFile) {
    struct Case {
        const char* name;
        std::string input;
        std::string out;
    };
    // The "short line" case mixes LF and CR LF line ends; its message shows no CR.
    const std::vector<Case> cases = {
        {"missing keyword", "T\nloc1, loc2\nind, 0101 0202\n", missing_keyword},
        {"empty file", "", missing_keyword},
        {"bad genotype after good data", "T\nl\nPop\na, 0101\nb, 01o1\nc, 0202\n",
         "error: population 1, individual \"b\", locus 1: genotype \"01o1\" is not a whole number (line 5)\n"},
        {"short line", "T\nl1, l2\r\nPop\r\na, 0101\r\n",
         "error: population 1, individual \"a\", locus 2: missing genotype, the line has 1 genotype for 2 loci "
         "(line 4)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir_ / "bad.gen";
        write_file(input, c.input);
        const RunResult r = run({input.string()});
        // Refusals exit with 1 and put the message on standard output; no result file may appear.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(fs::exists(dir_ / "bad.gen_allele.txt"));
    }
}

TEST_F(ConverterProgram, RefusedInputLeavesAnEarlierOutputAlone) {
    const fs::path input = dir_ / "data.gen";
    write_file(input, "T\nl\nPop\na, 0101\nb, 0x01\n");
    // An earlier result lies at the output path, and a refused conversion must leave its bytes
    // alone.
    write_file(dir_ / "data.gen_allele.txt", "earlier result\n");
    EXPECT_EQ(run({input.string()}).exit_code, 1);
    EXPECT_EQ(read_file(dir_ / "data.gen_allele.txt"), "earlier result\n");
}

TEST_F(ConverterProgram, NoArgumentOrUnreadableInput) {
    // No argument, an empty argument, an absent file and a folder all give exit code 1 and the
    // missing-keyword text on standard output. Standard error tells the usage or the path that
    // cannot be read.
    const RunResult none = run({});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, missing_keyword);
    EXPECT_NE(none.err.find("usage: tobir_convert GENEPOP_FILE"), std::string::npos);

    const RunResult empty = run({""});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, missing_keyword);

    const fs::path absent = dir_ / "absent.gen";
    const RunResult missing = run({absent.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, missing_keyword);
    EXPECT_NE(missing.err.find("cannot read \"" + absent.string() + "\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "absent.gen_allele.txt"));

    // A folder with a .gen name opens as no readable input and leaves no result beside it.
    fs::create_directory(dir_ / "folder.gen");
    const RunResult folder = run({(dir_ / "folder.gen").string()});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_EQ(folder.out, missing_keyword);
    EXPECT_FALSE(fs::exists(dir_ / "folder.gen_allele.txt"));
}

// What reaches the terminal holds no control character but the line end.
TEST_F(ConverterProgram, ControlBytesReachTheTerminalEscaped) {
    const fs::path input = dir_ / "control_bytes.gen";
    fs::copy_file(data_dir / input.filename(), input);
    // Standard output must carry every control byte as \xNN; only the final line end stays raw.
    const RunResult r = run({input.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "error: population 1, individual \"b\\x1B[31m\\x00x\", locus 2: genotype \"01\\x1B\\x002\" is not a "
              "whole number (line 5)\n");
    EXPECT_FALSE(fs::exists(dir_ / "control_bytes.gen_allele.txt"));

    // A path is shown the same way.
    const std::string absent = (dir_ / "a\x1B[2Jb.gen").string();
    // The path itself holds ESC [2J. Standard error starts with a line end and shows that byte as
    // \x1B.
    const RunResult missing = run({absent});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, missing_keyword);
    EXPECT_EQ(missing.err, "\ntobir_convert: cannot read \"" + (dir_ / "a\\x1B[2Jb.gen").string() + "\"\n");

    // C1 controls too, in UTF-8 and alone; other UTF-8 text of a path stays as it is.
    const RunResult c1 = run({(dir_ / "\xC3\xA9t\xC3\xA9\xC2\x9B" "2J\x9B" "c.gen").string()});
    // The raw é bytes of the path stay in the output, while C2 9B and the lone 9B are escaped.
    EXPECT_EQ(c1.exit_code, 1);
    EXPECT_EQ(c1.out, missing_keyword);
    EXPECT_EQ(c1.err, "\ntobir_convert: cannot read \"" + (dir_ / "\xC3\xA9t\xC3\xA9\\xC2\\x9B2J\\x9Bc.gen").string() +
                          "\"\n");
}

// A named pipe would block the open until a writer comes, and a device need not end: both are refused
// unopened, also behind a link; a folder is still an input that cannot be read.
TEST_F(ConverterProgram, SpecialFileIsRefusedUnopened) {
    const fs::path fifo = dir_ / "pipe.gen";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The link points at the FIFO, so the check must look through links, not just at the name
    // given.
    fs::create_symlink(fifo, dir_ / "link.gen");
    const fs::path socket_path = dir_ / "socket.gen";
    // A UNIX socket bound to a path leaves a socket file there for the converter to meet.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size; this check comes before strcpy copies the path into it.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    // /dev/zero never ends and a FIFO blocks its open. run_or_kill turns a hang into a failure
    // after about 20 seconds instead of stalling the suite.
    for (const fs::path& input : {fifo, dir_ / "link.gen", socket_path, fs::path("/dev/zero")}) {
        SCOPED_TRACE(input);
        const RunResult r = run_or_kill({input.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "error: \"" + input.string() +
                             "\" is not a regular file (a named pipe, a device or a socket); it was not opened\n");
        EXPECT_EQ(r.err, "");
        // No result file may appear beside the special file.
        EXPECT_FALSE(fs::exists(fs::path(input.string() + "_allele.txt")));
    }
    // Closing the descriptor leaves the socket file; TearDown removes it with dir_.
    close(sock);
}

TEST_F(ConverterProgram, OutputThatCannotBeCreatedFails) {
    const fs::path input = dir_ / "data.gen";
    fs::copy_file(data_dir / "basic.gen", input);
    // A folder in the place of the output file cannot be opened for writing, not even by root.
    fs::create_directory(dir_ / "data.gen_allele.txt");
    const RunResult r = run({input.string()});
    EXPECT_EQ(r.exit_code, 1);
    const std::string expected = "error: cannot create output file \"" + (dir_ / "data.gen_allele.txt").string() + "\"";
    // The message starts with this text and may go on with a reason; it must end with a line end.
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(fs::is_directory(dir_ / "data.gen_allele.txt"));
}

// A new file gets the mode of a plain create; an earlier file keeps its mode, and a link to a file
// stays a link to the file that now holds the result. Nothing else is left in the folder.
TEST_F(ConverterProgram, ReplacedFileKeepsItsModeAndALinkStaysALink) {
    const std::string expected = read_file(data_dir / "basic.gen_allele.txt");
    const fs::path input = dir_ / "data.gen";
    const fs::path output = dir_ / "data.gen_allele.txt";
    fs::copy_file(data_dir / "basic.gen", input);

    ASSERT_EQ(run({input.string()}).exit_code, 0);
    EXPECT_EQ(read_file(output), expected);
    // A new result has mode 0666 less the umask: with umask 022 that is 0644.
    EXPECT_EQ(fs::status(output).permissions(), static_cast<fs::perms>(0666 & ~current_umask()));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"data.gen", "data.gen_allele.txt"}));

    write_file(output, "earlier result\n");
    // The earlier result is made 0640 so the rewrite can be seen to keep that mode rather than set
    // a default one.
    fs::permissions(output, static_cast<fs::perms>(0640));
    ASSERT_EQ(run({input.string()}).exit_code, 0);
    EXPECT_EQ(read_file(output), expected);
    EXPECT_EQ(fs::status(output).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"data.gen", "data.gen_allele.txt"}));

    fs::remove(output);
    fs::create_directory(dir_ / "results");
    write_file(dir_ / "results" / "kept.txt", "earlier result\n");
    fs::permissions(dir_ / "results" / "kept.txt", static_cast<fs::perms>(0600));
    // A relative link into results; after the run it must still be a link, and the file it names
    // holds the result with mode 0600.
    fs::create_symlink(fs::path("results") / "kept.txt", output);
    ASSERT_EQ(run({input.string()}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_EQ(fs::read_symlink(output), fs::path("results") / "kept.txt");
    EXPECT_EQ(read_file(dir_ / "results" / "kept.txt"), expected);
    EXPECT_EQ(fs::status(dir_ / "results" / "kept.txt").permissions(), static_cast<fs::perms>(0600));
    EXPECT_EQ(names_in(dir_ / "results"), std::vector<std::string>{"kept.txt"});

    // A link to a file that does not exist yet creates that file.
    fs::remove(dir_ / "results" / "kept.txt");
    // The link now points at nothing; the run creates the missing file through it and leaves no
    // other file in results.
    ASSERT_EQ(run({input.string()}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_EQ(read_file(dir_ / "results" / "kept.txt"), expected);
    EXPECT_EQ(names_in(dir_ / "results"), std::vector<std::string>{"kept.txt"});
}

// As an ordinary user: an earlier result that the user may not write, or a named pipe in the
// result's place, is refused and stays as it was; one in a folder that takes no new file is
// written in place.
TEST_F(ConverterProgram, AnOutputThatMayNotBeWrittenOrIsAPipeIsRefusedAndStays) {
    const fs::path folder = dir_ / "user";
    fs::create_directories(folder);
    fs::copy_file(data_dir / "basic.gen", folder / "data.gen");
    const fs::path output = folder / "data.gen_allele.txt";
    const std::string expected = read_file(data_dir / "basic.gen_allele.txt");
    const std::string earlier = "earlier result\n";
    // The child goes on only when apply_child_setup(ChildSetup{}) returns an empty value;
    // otherwise spawn_program ends it with code 124.
    const auto as_user = [] { return apply_child_setup(ChildSetup{}).empty(); };
    // Run as root, the test first gives the path owner and group 65534; otherwise only the mode
    // changes.
    const auto hand_over = [&](const fs::path& path, mode_t mode) {
        if (geteuid() == 0) {
            EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        fs::permissions(path, static_cast<fs::perms>(mode));
    };
    hand_over(dir_, 0755);
    hand_over(folder, 0755);

    write_file(output, earlier);
    // The earlier result is read-only for everyone, so the run must fail to open it and leave it
    // as it was.
    hand_over(output, 0444);
    RunResult r = run_or_kill({(folder / "data.gen").string()}, 0, as_user);
    // 127 is spawn_program's code for a failed execv, taken here as the program not being runnable
    // under the child's setup.
    if (r.exit_code == 127) GTEST_SKIP() << "the ordinary user cannot run the build's programs here";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "error: cannot create output file \"" + output.string() + "\": Permission denied\n");
    EXPECT_EQ(read_file(output), earlier);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"data.gen", "data.gen_allele.txt"}));

    fs::remove(output);
    {
        // The pipe object lives only inside this block, so it is gone before the next case writes
        // a file at the same path.
        PipeWithReader pipe(output);
        r = run_or_kill({(folder / "data.gen").string()}, 0, as_user);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "error: \"" + output.string() +
                             "\" is a named pipe or a socket, not a file; nothing was written to it\n");
        // Nothing may go through the pipe: the refusal must come before any write.
        EXPECT_EQ(pipe.written(), "");
    }

    write_file(output, earlier);
    hand_over(output, 0644);
    // The folder takes no new file, yet the existing 0644 result can be written in place; the run
    // must succeed that way.
    hand_over(folder, 0555);
    r = run_or_kill({(folder / "data.gen").string()}, 0, as_user);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_file(output), expected);
    // Write rights on the folder come back, so TearDown can delete its entries as an ordinary
    // user.
    fs::permissions(folder, static_cast<fs::perms>(0755));
}

// A write that fails, under a file-size limit or on a full disk, is reported: no cut or empty file
// is left, nor the file written beside it, and an earlier result keeps its bytes and its mode.
TEST_F(ConverterProgram, FailedWriteLeavesNoCutFileAndKeepsTheEarlierOne) {
    // Every case must end with exit code 1 and the write message. Nothing is left where no result
    // existed, and an earlier result keeps both its bytes and its mode.
    const std::string earlier = "earlier result\n";
    struct Case {
        const char* name;
        fs::path folder;
        rlim_t file_limit;
        bool with_earlier;
    };
    std::vector<Case> cases = {
        {"file-size limit", dir_ / "limited", 4000, false},
        {"file-size limit, earlier result", dir_ / "limited_earlier", 4000, true},
    };
    // The realistic file's result is about 120 kB.
    const fs::path disk = small_disk("disk", 64 * 1024);
    // The full-disk cases are added only when small_disk could mount a tmpfs, which needs root.
    if (!disk.empty()) {
        cases.push_back({"full disk", disk / "new", 0, false});
        cases.push_back({"full disk, earlier result", disk / "earlier", 0, true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.folder);
        const fs::path input = c.folder / "data.gen";
        fs::copy_file(data_dir / "realistic.gen", input);
        const fs::path output = c.folder / "data.gen_allele.txt";
        if (c.with_earlier) {
            write_file(output, earlier);
            // The unusual mode 0604 shows whether a failed rewrite replaced the file or changed
            // its mode.
            fs::permissions(output, static_cast<fs::perms>(0604));
        }
        // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Exit code
        // 1 with this message means the program reports the failed write instead.
        const RunResult r = run_or_kill({input.string()}, c.file_limit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "error: could not write output file \"" + output.string() + "\"\n");
        EXPECT_EQ(r.err, "");
        if (c.with_earlier) {
            EXPECT_EQ(names_in(c.folder), (std::vector<std::string>{"data.gen", "data.gen_allele.txt"}));
            EXPECT_EQ(read_file(output), earlier);
            EXPECT_EQ(fs::status(output).permissions(), static_cast<fs::perms>(0604));
        } else {
            EXPECT_EQ(names_in(c.folder), std::vector<std::string>{"data.gen"});
        }
        // Each case's folder is removed, so the next full-disk case starts with the tmpfs empty
        // again.
        fs::remove_all(c.folder);
    }
    // The skip comes at the end, so the file-size limit cases have already run and been checked.
    if (disk.empty()) GTEST_SKIP() << "no small disk can be mounted here; the file-size limit cases ran";
}

// A device in the place of the output is written as it is: the failure is reported and the link
// that leads to it stays.
TEST_F(ConverterProgram, OutputOnAFullDevice) {
    // Writes to /dev/full fail as if the disk were full; without it this test cannot run.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path input = dir_ / "data.gen";
    fs::copy_file(data_dir / "basic.gen", input);
    const fs::path output = dir_ / "data.gen_allele.txt";
    // The output path is a link to the device, so the program writes through the link into the
    // device.
    fs::create_symlink("/dev/full", output);
    const RunResult r = run({input.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "error: could not write output file \"" + output.string() + "\"\n");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"data.gen", "data.gen_allele.txt"}));
    // After the failure the link still names /dev/full and nothing else appears in dir_.
    EXPECT_EQ(fs::read_symlink(output), fs::path("/dev/full"));

    // Written through the same way, a device that takes everything gives a success.
    fs::remove(output);
    // The same route through a link to /dev/null accepts every byte, so the run succeeds and the
    // link stays.
    fs::create_symlink("/dev/null", output);
    EXPECT_EQ(run({input.string()}).exit_code, 0);
    EXPECT_EQ(fs::read_symlink(output), fs::path("/dev/null"));
}

// Warnings go to standard error one per line, standard output stays empty, and the result file
// matches the fixture's expected bytes.
TEST_F(ConverterProgram, WarningsGoToStandardErrorAndTheFileIsWritten) {
    struct Case {
        const char* fixture;
        std::string err;
    };
    const Case cases[] = {
        {"missing_codes", missing_codes_warnings[0] + "\n" + missing_codes_warnings[1] + "\n"},
        {"last_line_no_comma",
         "warning: line 8 \"notes 0101 0101\" has no comma after a name; at the end of the file it is not "
         "counted as an individual\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string name = std::string(c.fixture) + ".gen";
        fs::copy_file(data_dir / name, dir_ / name);
        const RunResult r = run({(dir_ / name).string()});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir_ / (name + "_allele.txt")), read_file(data_dir / (name + "_allele.txt")));
    }
}

}  // namespace
