// The small RTF reader behind the Help pages.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/rtf.h"

using namespace platform;

namespace {
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
const std::string fixture = std::string(TOBIR_TEST_DATA) + "/platform/small.rtf";
} // namespace

TEST(Rtf, ReadsParagraphsStylesAndEscapes)
{
    RtfDocument doc = read_rtf_file(fixture);
    ASSERT_EQ(doc.paragraphs.size(), 4u);
    EXPECT_EQ(doc.paragraphs[0].plain_text(), "Help");
    EXPECT_EQ(doc.paragraphs[1].plain_text(), "Sample size: the number of rows kept.");
    EXPECT_EQ(doc.paragraphs[2].plain_text(), "Sigma \u00b2 and caf\u00e9, a brace { } and a backslash \\.");
    EXPECT_EQ(doc.paragraphs[3].plain_text(), "Unicode \u20ac euro");

    const auto& title = doc.paragraphs[0].runs;
    ASSERT_EQ(title.size(), 1u);
    EXPECT_TRUE(title[0].bold);
    EXPECT_EQ(title[0].font_size_pt, 14);

    const auto& runs = doc.paragraphs[1].runs;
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
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        RtfDocument doc = parse_rtf(std::string_view(whole).substr(0, n));
        EXPECT_LE(doc.paragraphs.size(), 5u);
    }
    const char* broken[] = {"", "{", "}", "}}}}{", "\\", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\'zz text}",
                            "{\\rtf1 \\u", "{\\rtf1 \\u-", "{\\rtf1 \\u99999999999 x}", "{\\rtf1 \\fs999999999999 big}",
                            "plain text without any group", "{\\rtf1 \\uc9999 \\u65 abc}"};
    for (const char* b : broken) {
        SCOPED_TRACE(b);
        EXPECT_NO_THROW(parse_rtf(b));
    }
    EXPECT_EQ(parse_rtf("plain text without any group").plain_text(), "plain text without any group");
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
