/*
 * Checks the Fst and frequency trace rows built from the global model_state, and how those rows
 * reach a stream. example_state fills model_state with one small, known run. format_fst_row and
 * format_frq_row turn that state into a whole row string, and write_whole_lines hands the string
 * to a stream in one call. Hand-made stream buffers record each flush or each piece handed over,
 * or refuse bytes past a limit, so the tests can see per-row flushing, one-piece delivery and
 * failure reporting. trace_write_message is checked only for its wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "estimator/model_state.h"
#include "estimator/updates.h"
#include "estimator/text_output.h"
#include "estimator/trace_files.h"

namespace {

// P = 2, F = 2 with the interaction allowed, model 2, two loci of 3 and 2 alleles.
void example_state()
{
    ModelState& m = model_state;
    // Assigning a fresh ModelState clears whatever an earlier test left in the global state.
    m = ModelState{};
    m.nb_pop = 2;
    m.nb_fact = 2;
    m.inter_enabled = 1;
    m.iteration = 50020;
    m.sigma2 = 0.2;
    m.log_lik = -12345.678901234L;
    // The Fst row shows 1/(1+theta) for each population: 3 gives 0.25 and 2 gives 0.33333333.
    m.theta = {3.0, 2.0};
    m.current_model = 2;
    m.a0 = 1.5;
    // Only the first nb_fact values go out, then a_inter while inter_enabled is set, which gives
    // -0.12345679 0 0 here.
    m.alpha = {-0.123456789, 0.0, 0.0};
    m.a_inter = 0.0;
    m.nb_loci = 2;
    // For each locus, the frequency row gives the allele count and then its frequencies to 6
    // significant digits, so 1/3 prints as 0.333333.
    m.freq_locus = {freq_record{3, {0.5, 0.25, 0.25}}, freq_record{2, {1.0 / 3.0, 2.0 / 3.0}}};
}

// Records the text at every flush.
class FlushRecorder : public std::stringbuf {
public:
    std::vector<std::string> at_flush;

protected:
    int sync() override
    {
        // str() is everything written so far, so each entry is the whole text at that flush, not
        // just the part since the last one.
        at_flush.push_back(str());
        return std::stringbuf::sync();
    }
};

// Takes at most limit characters, like a disk that fills up.
class FillingDisk : public std::streambuf {
public:
    explicit FillingDisk(size_t limit) : limit_(limit) {}
    std::string data;

protected:
    int_type overflow(int_type c) override
    {
        // An eof argument only asks for a flush, and there is nothing to flush, so it reports
        // success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // Returning eof once the limit is reached makes the ostream set badbit, as a disk error
        // would.
        if (data.size() >= limit_) return traits_type::eof();
        data.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // data never grows past limit_, so this difference cannot wrap.
        const std::streamsize room = static_cast<std::streamsize>(limit_ - data.size());
        // A short count tells the ostream that the write failed.
        const std::streamsize taken = std::min(n, room);
        data.append(s, static_cast<size_t>(taken));
        return taken;
    }

private:
    size_t limit_;
};

// A row as the run writes it: formed whole, then handed to the file in one write.
std::ostream& put_fst_row(std::ostream& out)
{
    // The row is formed whole before any byte reaches the stream, and the returned stream lets
    // callers test its state.
    std::string row;
    format_fst_row(row);
    return write_whole_lines(out, row);
}

std::ostream& put_frq_row(std::ostream& out)
{
    std::string row;
    format_frq_row(row);
    return write_whole_lines(out, row);
}

std::string fst_row()
{
    std::string row;
    format_fst_row(row);
    return row;
}

TEST(FstRow, ExampleByteForByte)
{
    example_state();
    EXPECT_EQ(fst_row(), "50020  0.2 -12345.679 0.25 0.33333333 2 1.5 -0.12345679 0 0\n");
}

TEST(FrqRow, ExampleByteForByte)
{
    example_state();
    std::string row;
    format_frq_row(row);
    EXPECT_EQ(row, "50020 3 0.5 0.25 0.25 2 0.333333 0.666667\n");
}

TEST(FstRow, ColumnsAndNumberForms)
{
    struct Case {
        const char* name;
        // Each change is applied to a fresh example_state, so it only needs to set what differs.
        void (*change)(ModelState&);
        const char* row;
    };
    const Case cases[] = {
        {"no factor: P + 5 values, model 1",
         [](ModelState& m) {
             m.nb_fact = 0;
             m.inter_enabled = 0;
             m.alpha = {0.0};
             m.current_model = 1;
             m.iteration = 249980;
         },
         "249980  0.2 -12345.679 0.25 0.33333333 1 1.5\n"},
        {"without the interaction the a_inter column is absent",
         [](ModelState& m) {
             m.inter_enabled = 0;
             m.alpha = {0.7, -2.0, 0.0};
             m.current_model = 4;
         },
         "50020  0.2 -12345.679 0.25 0.33333333 4 1.5 0.7 -2\n"},
        {"exponent form below 1e-4 and from 1e8 on",
         [](ModelState& m) {
             // 1/(1+1e5) is 9.9999e-06, which is below 1e-4, and the log likelihood is past 1e8,
             // so both take exponent form; sigma2, just above 1e-4, stays fixed with 8 significant
             // digits.
             m.theta = {1e5, 0.0001};
             m.log_lik = -123456789.5L;
             m.sigma2 = 0.000123456789;
         },
         "50020  0.00012345679 -1.2345679e+08 9.9999e-06 0.99990001 2 1.5 -0.12345679 0 0\n"},
        {"a first row's sigma2 with all its digits",
         [](ModelState& m) { m.sigma2 = 0.21234567891; },
         "50020  0.21234568 -12345.679 0.25 0.33333333 2 1.5 -0.12345679 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        example_state();
        c.change(model_state);
        EXPECT_EQ(fst_row(), c.row);
    }
}

TEST(TraceRows, EachRowIsFlushedWhenComplete)
{
    example_state();
    FlushRecorder buffer;
    std::ostream out(&buffer);
    put_fst_row(out);
    ASSERT_FALSE(buffer.at_flush.empty());
    // The last flush saw the whole row, so nothing of it waits in the buffer.
    EXPECT_EQ(buffer.at_flush.back(), buffer.str());
    const size_t flushes = buffer.at_flush.size();
    put_frq_row(out);
    ASSERT_GT(buffer.at_flush.size(), flushes);
    EXPECT_EQ(buffer.at_flush.back(), buffer.str());
    EXPECT_TRUE(out.good());
}

TEST(TraceRows, WriteFailureIsReportedAndEarlierRowsStay)
{
    example_state();
    const std::string row = fst_row();
    // The disk has room for one row and 10 bytes more, so the second row, of the same length, is
    // cut.
    FillingDisk disk(row.size() + 10);
    std::ostream out(&disk);
    EXPECT_TRUE(static_cast<bool>(put_fst_row(out)));
    // A new iteration number with the same digit count keeps the second row as long as the first.
    model_state.iteration = 50040;
    EXPECT_FALSE(static_cast<bool>(put_fst_row(out)));
    EXPECT_EQ(disk.data.substr(0, row.size()), row);

    // 12 bytes is shorter than the frequency row, so the row cannot go out.
    FillingDisk frq_disk(12);
    std::ostream frq(&frq_disk);
    EXPECT_FALSE(static_cast<bool>(put_frq_row(frq)));
}

TEST(TraceRows, FullDiskFailsTheStream)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    example_state();
    OutputFile file;
    file.open("/dev/full");
    ASSERT_TRUE(file.is_open());
    EXPECT_FALSE(static_cast<bool>(put_fst_row(file)));
    file.cut_back_to_whole_lines(); // a device is left alone
}

// Records what reaches the file: each piece handed over at once.
class PieceRecorder : public std::streambuf {
public:
    std::vector<std::string> pieces;

protected:
    int_type overflow(int_type c) override
    {
        // A single character becomes a piece of its own, so a row written byte by byte would show
        // up as many pieces.
        if (!traits_type::eq_int_type(c, traits_type::eof())) pieces.emplace_back(1, traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pieces.emplace_back(s, static_cast<size_t>(n));
        return n;
    }
};

// A frequency row far longer than a stream buffer (2000 loci of 10 alleles) reaches the file in
// one piece, as every row does, so that a kill cannot leave it cut inside.
TEST(TraceRows, ALongRowIsHandedToTheFileWhole)
{
    example_state();
    ModelState& m = model_state;
    m.nb_loci = 2000;
    // Each locus adds " 10" and ten " 0.0123457", which is 103 bytes, so 2000 loci make over
    // 206000 bytes.
    m.freq_locus.assign(2000, freq_record{10, std::vector<double>(10, 0.0123456789)});
    std::string expected = "50020";
    for (int l = 0; l < 2000; ++l) {
        expected += " 10";
        for (int k = 0; k < 10; ++k) expected += " 0.0123457";
    }
    expected += "\n";
    ASSERT_GT(expected.size(), 200000u);
    PieceRecorder file;
    std::ostream out(&file);
    put_frq_row(out);
    // The whole row must arrive in exactly one xsputn call.
    EXPECT_EQ(file.pieces, std::vector<std::string>{expected});
    std::string row;
    format_frq_row(row);
    EXPECT_EQ(row, expected);

    file.pieces.clear();
    put_fst_row(out);
    // The same string is reused, and the test expects format_fst_row to replace the frequency row
    // it held rather than append to it.
    format_fst_row(row);
    EXPECT_EQ(file.pieces, std::vector<std::string>{row});
}

// A value that is not finite is refused before anything of the row is formed.
TEST(TraceRows, ARowWithAValueThatIsNotFiniteIsNotFormed)
{
    example_state();
    // The bad value sits in the last locus, after loci that would format fine.
    model_state.freq_locus[1].allele[0] = std::nan("");
    std::string row = "kept";
    EXPECT_THROW(format_frq_row(row), ChainError);
    // The row is refused before any text is put into it, so the caller's string is left as it was.
    EXPECT_EQ(row, "kept");
}

TEST(TraceRows, MessageNamesTheFileAndWhatWasKept)
{
    const std::string start = "Could not write to the trace file /data/run.";
    const std::string stopped = " (is the disk full?). The run was stopped; ";
    const struct {
        const char* name;
        const char* file;
        // When the Fst file failed, -1 is passed for the frequency count, and the expected
        // messages then speak of Fst rows only.
        int64_t fst_rows, frq_rows;
        const char* kept;
    } cases[] = {
        {"an Fst row after others", "fst", 18, -1, "the rows written before are kept."},
        {"the first Fst row", "fst", 0, -1, "no row was kept."},
        {"a frequency row after others", "frq", 18, 18, "both trace files keep the 18 rows written before."},
        {"a frequency row after one", "frq", 1, 1, "both trace files keep the 1 row written before."},
        {"the first frequency row", "frq", 0, 0, "no row was kept."},
        {"a frequency row after rows without one", "frq", 18, 5,
         "the Fst trace file keeps the 18 rows written before, the frequency trace file 5 rows."},
    };
    // With 0 rows the message says no row was kept. Equal counts give one sentence for both files,
    // with "row" singular for 1. Unequal counts name each file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trace_write_message("/data/run." + std::string(c.file), c.fst_rows, c.frq_rows),
                  start + c.file + stopped + c.kept);
    }
}

} // namespace
