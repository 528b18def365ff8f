// Loading data files into view_state: the three kinds of file, broken and cut files, and files
// that are no regular files.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_loader.h"
#include "file_faults.h"
#include "test_view_util.h"
#include "view_state.h"

using view_test::CountingPump;
using view_test::write_file;

namespace {

platform::NullPump null_pump;

std::vector<std::vector<float>> rows_of(const ViewState& vs)
{
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(vs.nb_rows));
    for (int32_t r = 0; r < vs.nb_rows; ++r)
        for (int32_t c = 0; c < vs.nb_cols; ++c)
            rows[static_cast<std::size_t>(r)].push_back(vs.data_columns[c][static_cast<std::size_t>(r)]);
    return rows;
}

std::vector<std::vector<float>> parse_rows(const std::string& text)
{
    const ParsedTable t = parse_table(text, null_pump);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(t.nb_rows));
    for (int32_t r = 0; r < t.nb_rows; ++r)
        for (int32_t c = 0; c < t.nb_cols; ++c)
            rows[static_cast<std::size_t>(r)].push_back(t.columns[c][static_cast<std::size_t>(r)]);
    return rows;
}

using Rows = std::vector<std::vector<float>>;

} // namespace

TEST(ViewLoader, FstColumnNamesFollowTheFactorTerms)
{
    // Ten columns: with 2 terms there are 3 populations, with 3 terms 2.
    const std::string path = write_file("ten.fst", "10 0.5 -100 0.1 0.2 0.3 2 -1 0.4 0.6\n"
                                                    "20 0.6 -101 0.2 0.3 0.4 4 -1.1 0.5 0.7\n");
    struct Case {
        const char* name;
        int32_t terms;
        int32_t pops;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {"two terms", 2, 3,
         {"Iteration", "Sigma \xC2\xB2", "Log likelihood", "Fst1", "Fst2", "Fst3", "Model", "alpha0",
          "alpha1", "alpha2"}},
        {"three terms", 3, 2,
         {"Iteration", "Sigma \xC2\xB2", "Log likelihood", "Fst1", "Fst2", "Model", "alpha0", "alpha1",
          "alpha2", "alpha3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState vs;
        vs.nb_terms = c.terms;
        vs.model_filter = 3;
        const auto setup = load_data_file(vs, path, null_pump);
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->kind, FileKind::Fst);
        EXPECT_EQ(vs.nb_fst_cols, c.pops);
        EXPECT_EQ(setup->column_items, c.items);
        EXPECT_EQ(setup->column_index, 1); // "Sigma ²" first
        EXPECT_EQ(setup->details_column, 2);
        EXPECT_EQ(vs.model_filter, 0);
        EXPECT_EQ(vs.data_ext, ".fst");
        EXPECT_EQ(vs.fst_stats.size(), static_cast<std::size_t>(c.pops));
        EXPECT_EQ(vs.coef_stats.size(), static_cast<std::size_t>(c.terms + 1));
        ASSERT_EQ(vs.factor_table.size(), static_cast<std::size_t>(c.pops));
        EXPECT_EQ(vs.factor_table[0].size(), static_cast<std::size_t>(c.terms + 1));
        EXPECT_TRUE(std::isnan(vs.factor_table[0][0]));
        EXPECT_FALSE(fst_has_stats(vs, 1));
    }
}

TEST(ViewLoader, ReloadKeepsTheChosenColumnWhileItExists)
{
    const std::string path = write_file("reload.fst", "1 2 3 4 5 6 7 8\n2 3 4 5 6 7 8 9\n");
    ViewState vs;
    vs.reloading = true;
    vs.saved_column = 4;
    EXPECT_EQ(load_data_file(vs, path, null_pump)->column_index, 4);
    vs.saved_column = 40; // beyond the items of this file
    EXPECT_EQ(load_data_file(vs, path, null_pump)->column_index, 1);
}

TEST(ViewLoader, FstWithTooFewColumnsHasNoPopulation)
{
    // 4 columns with 2 terms: no population column, and only columns the file has are offered.
    const std::string path = write_file("narrow.fst", "1 0.5 -3 2\n2 0.6 -4 1\n");
    ViewState vs;
    vs.nb_terms = 2;
    const auto setup = load_data_file(vs, path, null_pump);
    ASSERT_TRUE(setup);
    EXPECT_EQ(vs.nb_fst_cols, 0);
    EXPECT_EQ(vs.fst_stats.size(), 0u);
    EXPECT_TRUE(vs.factor_table.empty());
    EXPECT_EQ(setup->column_items,
              (std::vector<std::string>{"Iteration", "Sigma \xC2\xB2", "Log likelihood", "Model"}));
}

TEST(ViewLoader, FrequencyFileListsLociFromTheFirstRow)
{
    ViewState vs;
    const std::string first = write_file("two.frq", "10 2 0.4 0.6 3 0.2 0.3 0.5\n20 2 0.5 0.5 3 0.1 0.1 0.8\n");
    auto setup = load_data_file(vs, first, null_pump);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->kind, FileKind::Frq);
    EXPECT_EQ(vs.locus_alleles, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(setup->locus_items, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(setup->allele_items, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(setup->details_column, 3); // locus 1, allele 1
    EXPECT_TRUE(setup->column_items.empty());
    EXPECT_EQ(allele_column(vs, 1, 2), 8);
    EXPECT_EQ(allele_column(vs, 1, 3), 0);
    EXPECT_EQ(allele_column(vs, 2, 0), 0);
    EXPECT_EQ(allele_items(vs, 1), (std::vector<std::string>{"1", "2", "3"}));

    const std::string second = write_file("one.frq", "10 4 0.1 0.2 0.3 0.4\n");
    setup = load_data_file(vs, second, null_pump);
    ASSERT_TRUE(setup);
    EXPECT_EQ(vs.locus_alleles, (std::vector<int32_t>{4}));
}

TEST(ViewLoader, BrokenFrequencyFirstRowsEndTheLocusWalk)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<int32_t> loci;
        int32_t column;
    };
    const std::vector<Case> cases = {
        {"single column", "10\n20\n", {}, 0},
        {"a fraction below 1 after a locus without allele", "10 0 0.5 0.5\n", {0}, 0},
        {"a fraction below 1", "10 2 0.5 0.5 0.25 0.1\n", {2}, 3},
        {"negative count", "10 2 0.5 0.5 -3 0.1\n", {2}, 3},
        {"count past the columns", "10 2 0.5 0.5 3 0.1 0.9\n", {2}, 3},
        {"huge count", "10 1e30 0.5\n", {}, 0},
        {"fractional count truncated", "10 2.7 0.4 0.6\n", {2}, 3},
        {"no rows", "locus\n", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState vs;
        vs.locus_alleles = {9, 9};
        const auto setup = load_data_file(vs, write_file("broken.frq", c.text), null_pump);
        ASSERT_TRUE(setup);
        EXPECT_EQ(vs.locus_alleles, c.loci);
        EXPECT_EQ(setup->details_column, c.column);
        EXPECT_EQ(setup->locus_items.size(), c.loci.size());
        EXPECT_EQ(setup->locus_index, c.loci.empty() ? -1 : 0);
        if (c.loci.empty()) {
            EXPECT_TRUE(setup->allele_items.empty());
        }
    }
}

TEST(ViewLoader, FrequencyLociWithoutAlleleAreSteppedOver)
{
    // A locus that no gene carries is written as the count 0 with no frequency after it: it is
    // listed with no allele, and the loci after it keep their columns.
    struct Case {
        const char* name;
        const char* row;
        std::vector<int32_t> loci;
    };
    const std::vector<Case> cases = {
        {"every locus with alleles", "11 2 0.404 0.596 3 0.2 0.3 0.5 2 0.628 0.372", {2, 3, 2}},
        {"the second of three", "11 2 0.404 0.596 0 2 0.628 0.372", {2, 0, 2}},
        {"the first", "11 0 3 0.2 0.3 0.5 2 0.628 0.372", {0, 3, 2}},
        {"the last", "11 2 0.404 0.596 2 0.628 0.372 0", {2, 2, 0}},
        {"two in a row", "11 2 0.404 0.596 0 0 1 1", {2, 0, 0, 1}},
        {"only such loci", "11 0 0 0", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts stand on every row; the frequencies of the second row are their column
        // numbers, so each column reached is named by the value it holds.
        std::string second = "12";
        std::istringstream words(c.row);
        std::string word;
        words >> word;
        for (int32_t col = 1, next_count = 1; words >> word; ++col) {
            if (col == next_count) {
                second += " " + word;
                next_count += std::stoi(word) + 1;
            } else {
                second += " " + std::to_string(col);
            }
        }
        ViewState vs;
        const auto setup =
            load_data_file(vs, write_file("held.frq", std::string(c.row) + "\n" + second + "\n"), null_pump);
        ASSERT_TRUE(setup);
        ASSERT_EQ(vs.locus_alleles, c.loci);
        std::vector<std::string> loci_items;
        for (std::size_t l = 1; l <= c.loci.size(); ++l)
            loci_items.push_back(std::to_string(l));
        EXPECT_EQ(setup->locus_items, loci_items);
        EXPECT_EQ(setup->locus_index, 0);
        EXPECT_EQ(setup->allele_items, allele_items(vs, 0));

        // Every allele reaches the column after its locus's count; a locus without allele
        // reaches none, and neither does an allele past the count.
        int32_t count_column = 1; // 0-based
        for (int32_t l = 0; l < static_cast<int32_t>(c.loci.size()); ++l) {
            SCOPED_TRACE("locus " + std::to_string(l + 1));
            const int32_t n = c.loci[static_cast<std::size_t>(l)];
            std::vector<std::string> alleles;
            for (int32_t a = 0; a < n; ++a) {
                const int32_t column = allele_column(vs, l, a);
                ASSERT_GE(column, 1);
                ASSERT_LE(column, vs.nb_cols);
                EXPECT_EQ(column - 1, count_column + 1 + a);
                EXPECT_EQ(vs.data_columns[column - 1][1], static_cast<float>(count_column + 1 + a));
                alleles.push_back(std::to_string(a + 1));
            }
            EXPECT_EQ(allele_items(vs, l), alleles);
            EXPECT_EQ(allele_column(vs, l, n), 0);
            EXPECT_EQ(allele_column(vs, l, -1), 0);
            count_column += n + 1;
        }
        EXPECT_EQ(count_column, vs.nb_cols);
        EXPECT_EQ(setup->details_column, allele_column(vs, 0, 0));
        EXPECT_TRUE(allele_items(vs, static_cast<int32_t>(c.loci.size())).empty());
    }
}

TEST(ViewLoader, PlainTableOffersNumberedColumns)
{
    ViewState vs;
    vs.nb_fst_cols = 3; // kept from an earlier Fst trace file
    const auto setup = load_data_file(vs, write_file("four.txt", "1 2 3 4\n5 6 7 8\n"), null_pump);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->kind, FileKind::Plain);
    EXPECT_EQ(setup->column_items, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(setup->column_index, 0);
    EXPECT_EQ(setup->details_column, 1);
    EXPECT_EQ(vs.nb_fst_cols, 3);
}

TEST(ViewLoader, KindComesFromTheExtensionInLowerCase)
{
    struct Case {
        const char* path;
        const char* ext;
        FileKind kind;
    };
    const std::vector<Case> cases = {
        {"/a/run.FST", ".fst", FileKind::Fst}, {"run.Frq", ".frq", FileKind::Frq},
        {"/a.b/run", "", FileKind::Plain},     {"table.txt", ".txt", FileKind::Plain},
        {"run.fst.bak", ".bak", FileKind::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lower_extension(c.path), c.ext);
        EXPECT_EQ(kind_of_extension(lower_extension(c.path)), c.kind);
    }
}

TEST(ViewLoader, TextLayoutsGiveTheirRows)
{
    struct Case {
        const char* name;
        const char* text;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"blank lines and trailing blanks", "\n\n  1 2 \t \n\n3 4\t\n\n", {{1, 2}, {3, 4}}},
        {"first line of words", "alpha beta gamma\n1 2 3\n", {}},
        {"a word ends the first row", "1 2 x 3\n4 5 6 7\n", {{1, 2}, {4, 5}}},
        {"empty file", "", {}},
        {"blanks only", " \n\t\n", {}},
        {"no final line end", "1 2\n3 4", {{1, 2}, {3, 4}}},
        {"short row takes from the next line", "1 2 3\n4\n5 6\n7 8 9\n", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"short last row is dropped", "1 2 3\n4 5 6\n7 8\n", {{1, 2, 3}, {4, 5, 6}}},
        {"file cut inside its last row", "1 2 3\n4 5 6\n7 8", {{1, 2, 3}, {4, 5, 6}}},
        {"rows end at the first line that is not a number", "1 2\n3 4\n# note\n5 6\n", {{1, 2}, {3, 4}}},
        {"a word inside a row ends the table", "1 2\n3 x\n5 6\n", {{1, 2}}},
        {"signs and exponents", "+1.5 -2e-1\n.5 3.\n", {{1.5f, -0.2f}, {0.5f, 3}}},
        {"nan and inf are not numbers", "1 2\nnan 3\n", {{1, 2}}},
        {"inf inside a row", "1 2\n3 inf\n", {{1, 2}}},
        {"beyond the float range", "1 2\n3 1e39\n", {{1, 2}}},
        {"below the float range reads as 0", "1 1e-50\n", {{1, 0}}},
        {"dangling exponent", "1 2\n3 4e\n", {{1, 2}}},
        {"hexadecimal stops at the x", "0x10 2\n", {{0}}},
        {"minus inside a token starts a number", "1-2\n", {{1, -2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_rows(c.text), c.rows);
    }
}

TEST(ViewLoader, NulInsideTextIsNotANumber)
{
    const std::string text("1 2\n3 \0 4\n5 6\n", 13);
    EXPECT_EQ(parse_rows(text), (Rows{{1, 2}}));
}

TEST(ViewLoader, CrLfFilesLoadLikeTheirLfTwins)
{
    for (const char* name : {"sample.fst", "sample.frq", "sample.txt"}) {
        SCOPED_TRACE(name);
        const std::string lf = view_test::read_file(view_test::data_path(name));
        ASSERT_FALSE(lf.empty());
        const std::string ext = lower_extension(name);
        ViewState a, b;
        a.nb_terms = b.nb_terms = 2;
        const auto sa = load_data_file(a, write_file(std::string("lf") + ext, lf), null_pump);
        const auto sb = load_data_file(b, write_file(std::string("crlf") + ext, view_test::crlf(lf)), null_pump);
        ASSERT_TRUE(sa && sb);
        EXPECT_GT(a.nb_rows, 10);
        EXPECT_EQ(rows_of(a), rows_of(b));
        EXPECT_EQ(sa->column_items, sb->column_items);
        EXPECT_EQ(sa->locus_items, sb->locus_items);
        EXPECT_EQ(a.locus_alleles, b.locus_alleles);
    }
}

TEST(ViewLoader, UnopenableFileChangesNothing)
{
    ViewState vs;
    vs.nb_terms = 2;
    ASSERT_TRUE(load_data_file(vs, view_test::data_path("sample.fst"), null_pump));
    const Rows before = rows_of(vs);
    vs.model_filter = 2;
    const uint64_t generation = vs.data_generation;
    for (const std::string& path : {std::string("/no/such/file.txt"), std::string(""),
                                   view_test::scratch_dir().string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(load_data_file(vs, path, null_pump));
        EXPECT_EQ(rows_of(vs), before);
        EXPECT_EQ(vs.data_ext, ".fst");
        EXPECT_EQ(vs.model_filter, 2);
        EXPECT_EQ(vs.data_generation, generation);
    }
}

TEST(ViewLoader, APipeOrADeviceIsNeverOpenedAndChangesNothing)
{
    ViewState vs;
    vs.nb_terms = 2;
    ASSERT_TRUE(load_data_file(vs, view_test::data_path("sample.fst"), null_pump));
    const Rows before = rows_of(vs);
    const uint64_t generation = vs.data_generation;
    for (const char* name : {"pipe.fst", "pipe.frq", "pipe.txt"}) {
        SCOPED_TRACE(name);
        WatchedPipe pipe(view_test::scratch_dir() / name);
        bool special_data = false, special_text = false;
        EXPECT_FALSE(load_data_file(vs, pipe.path(), null_pump, &special_data));
        EXPECT_FALSE(read_whole_file(pipe.path(), &special_text));
        EXPECT_TRUE(special_data);
        EXPECT_TRUE(special_text);
        EXPECT_FALSE(pipe.waited());
    }
    // A device that would read as an empty file is refused all the same.
    bool special_data = false, special_text = false;
    EXPECT_FALSE(load_data_file(vs, "/dev/null", null_pump, &special_data));
    EXPECT_FALSE(read_whole_file("/dev/null", &special_text));
    EXPECT_TRUE(special_data);
    EXPECT_TRUE(special_text);
    // A folder or a missing file cannot be read, and is no special file.
    for (const std::string& path : {view_test::scratch_dir().string(), (view_test::scratch_dir() / "missing.fst").string()}) {
        SCOPED_TRACE(path);
        bool special = false;
        EXPECT_FALSE(load_data_file(vs, path, null_pump, &special));
        EXPECT_FALSE(read_whole_file(path, &special));
        EXPECT_FALSE(special);
    }
    EXPECT_EQ(rows_of(vs), before);
    EXPECT_EQ(vs.data_ext, ".fst");
    EXPECT_EQ(vs.data_generation, generation);
}

TEST(ViewLoader, PumpsOncePerRowInTwoPassesAndRefusesNestedLoads)
{
    const std::string path = write_file("pump.txt", "1 2\n3 4\n5 6\n");
    const std::string other = write_file("other.txt", "7\n");
    ViewState vs;
    CountingPump pump;
    int nested_refused = 0;
    pump.on_pump = [&] {
        // A handler run by the pump tries to load another file: refused, the old data stay.
        if (!load_data_file(vs, other, pump))
            ++nested_refused;
        EXPECT_EQ(vs.nb_rows, 0);
    };
    ASSERT_TRUE(load_data_file(vs, path, pump));
    // Pass 1 and pass 3 each pump at least once per row.
    EXPECT_GE(pump.calls, 6);
    EXPECT_EQ(nested_refused, pump.calls);
    EXPECT_EQ(vs.nb_rows, 3);
    EXPECT_EQ(vs.nb_cols, 2);
    EXPECT_FALSE(is_busy(vs));
}

TEST(ViewLoader, LargeFilesReadInBlocksLikeTheirText)
{
    // Several blocks of text, with numbers of every length across the block boundaries, and a
    // token longer than a block.
    std::mt19937 gen(5);
    std::string text;
    while (text.size() < 3'500'000) {
        for (int c = 0; c < 7; ++c) {
            text += std::to_string(gen() % 100000);
            text += (gen() % 3 == 0) ? ".5e-3" : "";
            text += (gen() % 5 == 0) ? "\t" : " ";
        }
        text += (gen() % 7 == 0) ? "\r\n" : "\n";
    }
    text += "1 " + std::string(1'500'000, '0') + "5 2 3 4 5 6\n7 7 7 7 7 7 7\n";
    ViewState vs;
    ASSERT_TRUE(load_data_file(vs, write_file("large.txt", text), null_pump));
    const Rows from_text = parse_rows(text);
    EXPECT_GT(from_text.size(), 50000u);
    EXPECT_EQ(rows_of(vs), from_text);
    EXPECT_EQ(from_text[from_text.size() - 2][1], 5.0f);
}

TEST(ViewLoader, AFirstRowWiderThanTheFileCannotExhaustMemory)
{
    // 20000 numbers on the first row and 20000 one-number lines: each later row takes 20000
    // numbers, so the table holds 2 rows, allocated for that and not for 20001 x 20000.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "1 ";
    text += "\n";
    for (int i = 0; i < 20000; ++i)
        text += "2\n";
    const ParsedTable t = parse_table(text, null_pump);
    EXPECT_EQ(t.nb_cols, 20000);
    EXPECT_EQ(t.nb_rows, 2);
    EXPECT_EQ(t.columns.rows(), 2);
}

TEST(ViewLoader, TruncationAtEveryOffsetLoadsWholeRowsOnly)
{
    for (const char* name : {"sample.fst", "sample.frq", "sample.txt"}) {
        SCOPED_TRACE(name);
        const std::string full = view_test::read_file(view_test::data_path(name));
        const Rows whole = parse_rows(full);
        ASSERT_FALSE(whole.empty());
        for (std::size_t cut = 0; cut < full.find('\n'); ++cut)
            EXPECT_LE(parse_rows(full.substr(0, cut)).size(), 1u);
        // A cut inside the first row leaves fewer columns: the first row sets them.
        for (std::size_t cut = full.find('\n') + 1; cut <= full.size(); ++cut) {
            const Rows part = parse_rows(full.substr(0, cut));
            ASSERT_LE(part.size(), whole.size()) << cut;
            for (std::size_t r = 0; r < part.size(); ++r) {
                ASSERT_EQ(part[r].size(), whole[r].size()) << cut;
                // Only the last number before the cut can be shorter than written.
                if (r + 1 < part.size()) {
                    ASSERT_EQ(part[r], whole[r]) << cut;
                }
            }
        }
    }
}

TEST(ViewLoader, RandomBytesNeverBreakTheParser)
{
    std::mt19937 gen(12345);
    const std::string alphabet = "0123456789 .-+eE\n\r\tx";
    const std::string base = view_test::read_file(view_test::data_path("sample.fst"));
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            const std::size_t len = gen() % 200;
            for (std::size_t i = 0; i < len; ++i)
                text += round % 4 == 0 ? static_cast<char>(gen() & 0xFF) : alphabet[gen() % alphabet.size()];
        } else {
            text = base.substr(0, gen() % base.size());
            for (int k = 0; k < 5; ++k)
                if (!text.empty())
                    text[gen() % text.size()] = alphabet[gen() % alphabet.size()];
        }
        const ParsedTable t = parse_table(text, null_pump);
        ASSERT_EQ(t.columns.cols(), t.nb_rows > 0 ? t.nb_cols : 0);
        ASSERT_EQ(t.columns.rows(), t.nb_rows);
        for (int32_t c = 0; c < t.nb_cols; ++c)
            for (const float v : t.columns[c])
                ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ViewLoader, DefaultBandwidthPosition)
{
    struct Case {
        const char* name;
        double sd;
        int32_t n;
        std::optional<int32_t> position;
    };
    const std::vector<Case> cases = {
        {"sd 0.01 over 9999", 0.01, 9999, -638},
        {"sd 1 over 100", 1.0, 100, -86},
        {"sd 100 over 100 is kept at 300", 100.0, 100, 300},
        {"constant column", 0.0, 100, std::nullopt},
        {"single value", 1.0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double sumsq = c.sd * c.sd * (c.n - 1);
        EXPECT_EQ(default_bandwidth_position(c.n, sumsq), c.position);
    }
}

TEST(ViewLoader, RowsInRangeStayInsideTheTable)
{
    struct Case {
        int64_t cutin, cutout;
        int32_t begin, end;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 10},   {3, 2, 3, 8},    {-5, 0, 0, 10},        {0, -5, 0, 10},
        {20, 0, 10, 10}, {0, 20, 0, 0},   {6, 6, 6, 6},          {INT64_MAX, INT64_MIN, 10, 10},
        {INT64_MIN, INT64_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cutin) + " " + std::to_string(c.cutout));
        const RowRange r = rows_in_range(10, c.cutin, c.cutout);
        EXPECT_EQ(r.begin, c.begin);
        EXPECT_EQ(r.end, c.end);
    }
    EXPECT_EQ(rows_in_range(0, 5, 5).size(), 0);
}
