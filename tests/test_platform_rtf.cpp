// The small RTF reader behind the Help pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/convert.h"
#include "platform/rtf.h"

using namespace platform;

namespace {
std::string read_file(const std::string& path)
{
    // Binary mode gives the fixture's bytes unchanged, as the parser and the prefix loop below
    // expect.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// TOBIR_TEST_DATA is the test data folder, set at build time.
const std::string fixture = std::string(TOBIR_TEST_DATA) + "/platform/small.rtf";
} // namespace

TEST(Rtf, ReadsParagraphsStylesAndEscapes)
{
    RtfDocument doc = read_rtf_file(fixture);
    ASSERT_EQ(doc.paragraphs.size(), 4u);
    EXPECT_EQ(doc.paragraphs[0].plain_text(), "Help");
    EXPECT_EQ(doc.paragraphs[1].plain_text(), "Sample size: the number of rows kept.");
    // The paragraph combines hexadecimal escapes with the escaped brace and backslash, which come
    // out as plain characters.
    EXPECT_EQ(doc.paragraphs[2].plain_text(), "Sigma \u00b2 and caf\u00e9, a brace { } and a backslash \\.");
    EXPECT_EQ(doc.paragraphs[3].plain_text(), "Unicode \u20ac euro");

    const auto& title = doc.paragraphs[0].runs;
    ASSERT_EQ(title.size(), 1u);
    EXPECT_TRUE(title[0].bold);
    EXPECT_EQ(title[0].font_size_pt, 14);

    const auto& runs = doc.paragraphs[1].runs;
    // Runs are split where the style changes. The boolean fields of RtfRun are compared by
    // position, so "number" differs from "kept" in which flag is set, while both keep size 10.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1], (RtfRun{"number", false, true, false, 10}));
    EXPECT_EQ(runs[3], (RtfRun{"kept", false, false, true, 10}));
    EXPECT_FALSE(runs[0].bold);
    EXPECT_EQ(doc.paragraphs[3].runs[0].font_size_pt, 0); // \plain goes back to the default size
}

TEST(Rtf, FontTableColourTableAndIgnorableGroupsShowNothing)
{
    std::string text = parse_rtf(read_file(fixture)).plain_text();
    EXPECT_EQ(text.find("Arial"), std::string::npos);
    EXPECT_EQ(text.find("Riched"), std::string::npos);
    EXPECT_EQ(text.find("red"), std::string::npos);
}

TEST(Rtf, BrokenInputNeverFails)
{
    const std::string whole = read_file(fixture);
    // Every prefix of the fixture, from the empty one to the whole file, is parsed, so a cut
    // inside any group or escape is tried; none yields more than 5 paragraphs.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        RtfDocument doc = parse_rtf(std::string_view(whole).substr(0, n));
        EXPECT_LE(doc.paragraphs.size(), 5u);
    }
    // These cover unbalanced braces, escapes cut short, non-hexadecimal digits and numbers too
    // large for an int.
    const char* broken[] = {"", "{", "}", "}}}}{", "\\", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\'zz text}",
                            "{\\rtf1 \\u", "{\\rtf1 \\u-", "{\\rtf1 \\u99999999999 x}", "{\\rtf1 \\fs999999999999 big}",
                            "plain text without any group", "{\\rtf1 \\uc9999 \\u65 abc}"};
    for (const char* b : broken) {
        SCOPED_TRACE(b);
        EXPECT_NO_THROW(parse_rtf(b));
    }
    EXPECT_EQ(parse_rtf("plain text without any group").plain_text(), "plain text without any group");
    // The escape with non-hexadecimal digits produces no character, and the two letters after it
    // stay as text.
    EXPECT_EQ(parse_rtf("{\\rtf1 \\'zz text}").plain_text(), "zz text");
}

TEST(Rtf, MissingFileRaisesWithItsName)
{
    try {
        read_rtf_file("/nonexistent/help.rtf");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"/nonexistent/help.rtf\".");
    }
}

// A file that is no page is refused unread: a named pipe or a device, and a file beyond the
// limit, told by its size (a sparse file costs nothing to make). A file at the limit is read.
TEST(Rtf, ReadsNoSpecialFileAndNoFileBeyondTheLimit)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("rtf_files_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string pipe = (dir / "pipe.rtf").string(), big = (dir / "big.rtf").string(),
                      limit = (dir / "limit.rtf").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(big) << "{\\rtf1 big}";
    // Resizing adds zero bytes without writing them, so the file is one byte past the limit while
    // taking almost no disk.
    fs::resize_file(big, max_rtf_file_bytes + 1);
    std::ofstream(limit) << "{\\rtf1 at the limit\\par}";
    // The zero bytes after the closing brace pad the file to exactly the limit, and its text is
    // still read.
    fs::resize_file(limit, max_rtf_file_bytes);
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"a named pipe", pipe, special_file_message(pipe)},
        {"a device", "/dev/zero", special_file_message("/dev/zero")},
        {"beyond the limit", big, "Cannot read file \"" + big + "\": it is larger than 16 MiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_rtf_file(c.path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // 16 << 20 is 16777216 bytes, the 16 MiB named in the error message.
    EXPECT_EQ(max_rtf_file_bytes, std::uint64_t{16} << 20);
    EXPECT_EQ(read_rtf_file(limit).paragraphs.at(0).plain_text(), "at the limit");
    EXPECT_TRUE(read_rtf_file(dir.string()).paragraphs.empty()); // a folder, as always
    fs::remove_all(dir);
}
