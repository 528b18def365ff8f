// Whole lines to the file: the pieces a file of many short lines goes out in, and a run's output
// file going back to its whole lines after a failed write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "estimator/text_output.h"
#include "file_faults.h"
#include "platform/files.h"
#include "program_run.h"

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

// The viewer reads a trace up to its last whole line.
TEST(WholeLines, TheSizeOfAFilesWholeLines)
{
    const fs::path dir = fs::temp_directory_path() / ("tobir_text_output_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "cut.txt";
    const std::string long_line(100000, 'y');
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
        EXPECT_EQ(platform::size_of_whole_lines(platform::open_for_reading(path.string())), c.whole);
    }
    EXPECT_EQ(platform::size_of_whole_lines(platform::open_for_reading((dir / "missing.txt").string())), std::nullopt);
    fs::remove_all(dir);
}

// After a failed write a run's file goes back to the bytes it took whole, through the descriptor
// it holds: also when its owner may not read it (umask 0477) or open it again (umask 0277).
TEST(OutputFile, AFailedWriteGoesBackToItsWholeLinesThroughItsDescriptor)
{
    ScratchFolder scratch("tobir_output_file_");
    hand_to_ordinary_user(scratch.path);
    const std::string row = "50020  0.2 -12345.679 0.25 0.33333333 2 1.5 -0.12345679 0 0\n";
    for (const mode_t mask : {mode_t{022}, mode_t{0277}, mode_t{0477}}) {
        SCOPED_TRACE(mask);
        const fs::path path = scratch.path / ("run" + std::to_string(mask) + ".fst");
        ChildSetup setup;
        setup.umask_bits = mask;
        setup.file_limit = 3000;
        const std::string said = in_child(setup, [&] {
            OutputFile file;
            file.open(path.string());
            if (!file.is_open()) return std::string("not opened");
            int rows = 0;
            while (write_whole_lines(file, row)) ++rows;
            const std::uint64_t whole = file.whole_bytes();
            file.cut_back_to_whole_lines();
            file.close();
            return std::to_string(rows) + " " + std::to_string(whole);
        });
        const size_t rows = 3000 / row.size();
        EXPECT_EQ(said, std::to_string(rows) + " " + std::to_string(rows * row.size()));
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        std::string expected;
        for (size_t i = 0; i < rows; ++i) expected += row;
        EXPECT_EQ(content_of(path), expected);
    }
}

// Lines that went out whole before a failed write stay, and so does what is cut back to a size
// that a caller kept (the Fst rows before a sample whose frequency row failed).
TEST(OutputFile, WholeBytesCountTheLinesThatWentOut)
{
    ScratchFolder scratch("tobir_output_file_");
    const fs::path path = scratch.path / "run_AccRte.txt";
    OutputFile file;
    file.open(path.string());
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.whole_bytes(), 0u);
    EXPECT_TRUE(write_whole_lines(file, "a\nbb\n"));
    EXPECT_EQ(file.whole_bytes(), 5u);
    EXPECT_TRUE(write_whole_lines(file, "ccc"));
    EXPECT_EQ(file.whole_bytes(), 5u);
    file.cut_back_to_whole_lines();
    EXPECT_TRUE(write_whole_lines(file, "dd\n"));
    file.cut_back(2);
    file.cut_back(4); // never longer again
    file.close();
    EXPECT_EQ(content_of(path), "a\n");
}

// A named pipe or a socket in an output's place is refused and nothing reaches it; a device is
// written.
TEST(OutputFile, ANamedPipeIsRefusedUnopenedAndADeviceIsWritten)
{
    ScratchFolder scratch("tobir_output_file_");
    {
        PipeWithReader pipe(scratch.path / "run.frq");
        OutputFile file;
        file.open((scratch.path / "run.frq").string());
        EXPECT_TRUE(file.special());
        EXPECT_FALSE(file.is_open());
        EXPECT_TRUE(file.fail());
        EXPECT_FALSE(write_whole_lines(file, "1 2\n"));
        EXPECT_EQ(pipe.written(), "");
    }
    {
        // without a reader the open would wait
        ASSERT_EQ(::mkfifo((scratch.path / "lonely.frq").c_str(), 0600), 0);
        OutputFile file;
        file.open((scratch.path / "lonely.frq").string());
        EXPECT_TRUE(file.special());
        EXPECT_FALSE(file.is_open());
    }
    OutputFile null;
    null.open("/dev/null");
    EXPECT_FALSE(null.special());
    EXPECT_TRUE(null.is_open());
    EXPECT_TRUE(write_whole_lines(null, "1 2\n"));
    OutputFile missing;
    missing.open((scratch.path / "no-folder" / "run.fst").string());
    EXPECT_FALSE(missing.special());
    EXPECT_TRUE(missing.fail());
}
