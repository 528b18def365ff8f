// Whole lines to the file: the pieces a file of many short lines goes out in, and the cut back to
// whole lines after a failed write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <streambuf>
#include <string>
#include <vector>

#include "estimator/text_output.h"

namespace fs = std::filesystem;

namespace {

// Records each piece that reaches it; takes at most `limit` bytes in all, like a disk that fills.
class PieceFile : public std::streambuf {
public:
    explicit PieceFile(size_t limit = SIZE_MAX) : limit_(limit) {}
    std::vector<std::string> pieces;
    std::string data() const
    {
        std::string all;
        for (const std::string& p : pieces) all += p;
        return all;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const size_t taken = std::min(static_cast<size_t>(n), limit_ - taken_);
        taken_ += taken;
        pieces.emplace_back(s, taken);
        return static_cast<std::streamsize>(taken);
    }

private:
    size_t limit_;
    size_t taken_ = 0;
};

std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(WholeLineBuffer, ManyShortLinesGoOutInPiecesThatEndAtALineEnd)
{
    PieceFile file;
    std::ostream target(&file);
    WholeLineBuffer lines(target, 64);
    std::ostream out(&lines);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        out << "Pop. " << i << " locus " << i % 7 << " : " << std::setw(3) << i << " \n";
        expected += "Pop. " + std::to_string(i) + " locus " + std::to_string(i % 7) + " : ";
        expected += (i < 10 ? "  " : i < 100 ? " " : "") + std::to_string(i) + " \n";
        if (i == 100) {
            // a line longer than a piece
            out << std::string(150, 'x') << '\n';
            expected += std::string(150, 'x') + '\n';
        }
    }
    out.flush();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(file.data(), expected);
    ASSERT_GT(file.pieces.size(), 10u);
    for (size_t i = 0; i < file.pieces.size(); ++i) {
        EXPECT_EQ(file.pieces[i].back(), '\n') << file.pieces[i];
        if (i + 1 < file.pieces.size()) {
            EXPECT_GE(file.pieces[i].size(), 64u);
        }
    }

    // A line not yet ended waits for its end, also at a flush.
    file.pieces.clear();
    out << "Allele counts:" << std::flush;
    EXPECT_TRUE(file.pieces.empty());
    out << "\n" << std::flush;
    EXPECT_EQ(file.pieces, std::vector<std::string>{"Allele counts:\n"});
}

TEST(WholeLineBuffer, AFailedWriteFailsTheStream)
{
    PieceFile file(100);
    std::ostream target(&file);
    WholeLineBuffer lines(target, 64);
    std::ostream out(&lines);
    for (int i = 0; i < 20 && out; ++i) out << "There are " << i << " loci.\n";
    EXPECT_FALSE(out);
    EXPECT_FALSE(target);
    EXPECT_EQ(file.data().size(), 100u);
}

TEST(WholeLines, AFileGoesBackToItsWholeLines)
{
    const fs::path dir = fs::temp_directory_path() / ("tobir_text_output_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "cut.txt";
    const std::string long_line(10000, 'y');
    const struct {
        const char* name;
        std::string text;
        size_t whole;
    } cases[] = {
        {"a line cut inside", "1 0.5\n2 0.25\n3 0.1", 13},
        {"whole lines", "1 0.5\n2 0.25\n", 13},
        {"no line end", "1 0.5", 0},
        {"empty", "", 0},
        {"the last line end blocks before the end", "1\n" + long_line, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EQ(size_of_whole_lines(path.string()), c.whole);
        cut_file_back(path.string(), size_of_whole_lines(path.string()));
        EXPECT_EQ(content_of(path), c.text.substr(0, c.whole));
    }
    EXPECT_EQ(size_of_whole_lines((dir / "missing.txt").string()), 0u);
    cut_file_back(dir.string(), 0); // a folder is left alone
    EXPECT_TRUE(fs::is_directory(dir));
    fs::remove_all(dir);
}
