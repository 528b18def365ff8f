// The result report, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data_loader.h"
#include "file_faults.h"
#include "factor_file.h"
#include "model_summary.h"
#include "report.h"
#include "test_view_util.h"
#include "view_state.h"

using view_test::write_file;

namespace {

// One pump object is shared by every call below that takes a pump argument.
platform::NullPump null_pump;

// A state as the Summary computation leaves it, with the statistics given directly.
ViewState summarised(int32_t pops, int32_t terms, bool inter, std::vector<double> counts, int32_t best)
{
    // Built from a default state, so every field the helper leaves alone keeps its default; the
    // tests then overwrite single statistics and tables on the returned copy.
    ViewState vs;
    vs.data_ext = ".fst";
    // Equal generations tie the summary to the loaded data; the refusal tests break this by
    // incrementing data_generation, which makes report_refusal speak of a Summary not computed.
    vs.data_generation = vs.summary_generation = 1;
    set_factor_terms(vs, terms, inter);
    vs.nb_fst_cols = pops;
    vs.fst_stats.assign(static_cast<std::size_t>(pops));
    // Each population row holds terms + 1 entries, all unset_factor. In TwoFactors the row {12.5,
    // 5000, unset} prints 12.5 and 5.00e+03 under G1 and G2, and the last slot never appears.
    vs.factor_table.assign(static_cast<std::size_t>(pops), std::vector<float>(static_cast<std::size_t>(terms) + 1, unset_factor));
    double total = 0;
    // Model numbers start at 1, so counts[0] becomes the count of model 1. For {1, 2, 3, 4},
    // model_total is 10 and P(model=3) prints as 0.300.
    for (std::size_t m = 0; m < counts.size(); ++m) {
        vs.model_counts[static_cast<int32_t>(m) + 1] = counts[m];
        total += counts[m];
    }
    vs.model_total = total;
    // nb_rows equals the summed counts, so the row-count and cut checks see as many rows as were
    // counted; the cut tests change it afterwards to make rows fall outside the counts.
    vs.nb_rows = static_cast<int32_t>(total);
    vs.best_model = best;
    // Only the constant a0 gets statistics here; each tuple is mean, mode, low, high, printed as
    // "-1.50   -1.40   [-2.00  ; -1.00 ]". Tests that need a1 and above set them themselves.
    vs.coef_stats.set(0, {-1.5, -1.4, -2.0, -1.0});
    vs.sigma_stats = {0.5, 0.45, 0.25, 1.0};
    return vs;
}

} // namespace

// The cases show three significant digits in a field of at least six characters. The true flag
// pads on the right and false pads on the left. 999.6 rounds to 1000 and switches to exponent
// form, as 5000 and 1e-05 do, while 0.000123 stays fixed and runs to eight characters. unset_stat
// prints as n/a.
TEST(ViewReport, NumberField)
{
    struct Case {
        double x;
        const char* left;
        const char* right;
    };
    const std::vector<Case> cases = {
        {2.0, "2.00  ", "  2.00"},         {100.0, "100.  ", "  100."},        {5000.0, "5.00e+03", "5.00e+03"},
        {-0.125, "-0.125", "-0.125"},      {0.0625, "0.0625", "0.0625"},       {0.0, "0.00  ", "  0.00"},
        {0.00012345, "0.000123", "0.000123"}, {0.00001, "1.00e-05", "1.00e-05"}, {999.6, "1.00e+03", "1.00e+03"},
        {12.5, "12.5  ", "  12.5"},        {-1.0, "-1.00 ", " -1.00"},         {unset_stat, "n/a   ", "   n/a"},
    };
    for (const auto& c : cases) {
        // The value is traced, so a failing case names the number that broke.
        SCOPED_TRACE(c.x);
        EXPECT_EQ(report_number(c.x, true), c.left);
        EXPECT_EQ(report_number(c.x, false), c.right);
    }
}

TEST(ViewReport, NoFactorTerms)
{
    // Two populations, no factor terms and one model holding all 10 rows. The header names no
    // factor column, the model list has only the constant model at 1.00, and no P(G) lines appear,
    // which leaves two blank lines.
    ViewState vs = summarised(2, 0, false, {10}, 1);
    vs.fst_stats.set(0, {0.125, 0.12, 0.0625, 0.25});
    vs.fst_stats.set(1, {0.2, 0.19, 0.15, 0.3});
    const std::string expected =
        "       Fst statistics:                    Factors: \n"
        "       mean    mode        95% HPDI       \n"
        "Pop1   0.125   0.120   [0.0625 ; 0.250 ]  \n"
        "Pop2   0.200   0.190   [0.150  ; 0.300 ]  \n"
        "\n"
        "P(model=1)= 1.00   (Constant)\n"
        "\n"
        "\n"
        "Highest probaility model: 1 (Constant)\n"
        "\n"
        "       mean    mode        95% HPDI \n"
        "a0     -1.50   -1.40   [-2.00  ; -1.00 ]  (Constant)\n"
        "sigma\xC2\xB2 0.500   0.450   [0.250  ; 1.00  ]\n";
    EXPECT_EQ(format_report(vs, 0, 0), expected);
}

TEST(ViewReport, TwoFactors)
{
    // Counts 1 to 4 over 10 rows. Model numbers minus one act as bit sets of the terms: model 2 is
    // G1, model 3 is G2 and model 4 both, listed highest term first. P(G1) sums models 2 and 4,
    // which gives 0.2 + 0.4 = 0.600, and P(G2) sums models 3 and 4, which gives 0.700.
    ViewState vs = summarised(1, 2, false, {1, 2, 3, 4}, 4);
    vs.fst_stats.set(0, {0.125, 0.12, 0.0625, 0.25});
    // Each factor cell is the left-aligned number followed by two spaces, so "12.5    " and
    // "5.00e+03  " take different widths.
    vs.factor_table[0] = {12.5f, 5000.0f, unset_factor};
    vs.coef_stats.set(1, {-0.125, -0.1, -0.2, 0.01});
    vs.coef_stats.set(2, {0.3, 0.31, 0.2, 0.4});
    const std::string expected =
        "       Fst statistics:                    Factors: \n"
        "       mean    mode        95% HPDI       G1      G2      \n"
        "Pop1   0.125   0.120   [0.0625 ; 0.250 ]  12.5    5.00e+03  \n"
        "\n"
        "P(model=1)= 0.100  (Constant)\n"
        "P(model=2)= 0.200  (Constant, G1)\n"
        "P(model=3)= 0.300  (Constant, G2)\n"
        "P(model=4)= 0.400  (Constant, G2, G1)\n"
        "\n"
        "P(G1)= 0.600 \n"
        "P(G2)= 0.700 \n"
        "\n"
        "Highest probaility model: 4 (Constant, G2, G1)\n"
        "\n"
        "       mean    mode        95% HPDI \n"
        "a0     -1.50   -1.40   [-2.00  ; -1.00 ]  (Constant)\n"
        "a2     0.300   0.310   [0.200  ; 0.400 ]  (G2)\n"
        "a1     -0.125  -0.100  [-0.200 ; 0.0100]  (G1)\n"
        "sigma\xC2\xB2 0.500   0.450   [0.250  ; 1.00  ]\n";
    EXPECT_EQ(format_report(vs, 0, 0), expected);
}

TEST(ViewReport, Interaction)
{
    // With the interaction flag, three terms give only five models rather than eight. Model 5
    // alone carries G1*G2 together with both factors, so P(G1) sums models 2, 4 and 5 (0.1 + 0.2 +
    // 0.5 = 0.800) and P(G1*G2) is model 5's 0.500.
    ViewState vs = summarised(1, 3, true, {1, 1, 1, 2, 5}, 5);
    vs.fst_stats.set(0, {0.125, 0.12, 0.0625, 0.25});
    vs.factor_table[0] = {2.0f, 3.0f, 6.0f, unset_factor};
    vs.coef_stats.set(1, {0.1, 0.1, 0.0, 0.2});
    vs.coef_stats.set(2, {0.2, 0.2, 0.1, 0.3});
    vs.coef_stats.set(3, {0.3, 0.3, 0.2, 0.4});
    const std::string expected =
        "       Fst statistics:                    Factors: \n"
        "       mean    mode        95% HPDI       G1      G2      G1*G2\n"
        "Pop1   0.125   0.120   [0.0625 ; 0.250 ]  2.00    3.00    6.00    \n"
        "\n"
        "P(model=1)= 0.100  (Constant)\n"
        "P(model=2)= 0.100  (Constant, G1)\n"
        "P(model=3)= 0.100  (Constant, G2)\n"
        "P(model=4)= 0.200  (Constant, G2, G1)\n"
        "P(model=5)= 0.500  (Constant, G1*G2, G2, G1)\n"
        "\n"
        "P(G1)= 0.800 \n"
        "P(G2)= 0.800 \n"
        "P(G1*G2)= 0.500 \n"
        "\n"
        "Highest probaility model: 5 (Constant, G1*G2, G2, G1)\n"
        "\n"
        "       mean    mode        95% HPDI \n"
        "a0     -1.50   -1.40   [-2.00  ; -1.00 ]  (Constant)\n"
        "a3     0.300   0.300   [0.200  ; 0.400 ]  (G1*G2)\n"
        "a2     0.200   0.200   [0.100  ; 0.300 ]  (G2)\n"
        "a1     0.100   0.100   [0.00   ; 0.200 ]  (G1)\n"
        "sigma\xC2\xB2 0.500   0.450   [0.250  ; 1.00  ]\n";
    EXPECT_EQ(format_report(vs, 0, 0), expected);
}

TEST(ViewReport, WithoutPopulationsEveryFieldIsRightAligned)
{
    // Without populations the model line and the coefficient lines use right-aligned numbers, so "
    // -1.50" and "  1.00" appear where "-1.50 " would stand in the other reports.
    ViewState vs = summarised(0, 0, false, {4}, 1);
    const std::string expected =
        "       Fst statistics:                    Factors: \n"
        "       mean    mode        95% HPDI       \n"
        "\n"
        "P(model=1)=   1.00 (Constant)\n"
        "\n"
        "\n"
        "Highest probaility model: 1 (Constant)\n"
        "\n"
        "       mean    mode        95% HPDI \n"
        "a0      -1.50   -1.40  [ -2.00 ;  -1.00]  (Constant)\n"
        "sigma\xC2\xB2  0.500   0.450  [ 0.250 ;   1.00]\n";
    EXPECT_EQ(format_report(vs, 0, 0), expected);
}

TEST(ViewReport, PopulationNumbersAndMissingStatistics)
{
    // Population names count from 1, so index 6 prints as Pop7. Pop100 fills the seven-character
    // name field with one space left.
    ViewState vs = summarised(100, 0, false, {4}, 1);
    for (std::size_t p = 0; p < 100; ++p)
        vs.fst_stats.set(p, {0.1, 0.1, 0.05, 0.2});
    // A mean of 0.0 beside unset fields still prints n/a throughout, as the expected Pop7 line
    // shows.
    vs.fst_stats.set(6, {0.0, unset_stat, unset_stat, unset_stat}); // fewer than 2 rows
    // An empty tuple prints n/a in all four a0 fields, the same as unset_stat.
    vs.coef_stats.set(0, {});
    const std::string text = *format_report(vs, 0, 0);
    EXPECT_NE(text.find("\nPop7   n/a     n/a     [n/a    ; n/a   ]  \n"), std::string::npos);
    EXPECT_NE(text.find("\nPop8   0.100   0.100   [0.0500 ; 0.200 ]  \n"), std::string::npos);
    EXPECT_NE(text.find("\nPop100 0.100   "), std::string::npos);
    EXPECT_NE(text.find("\na0     n/a     n/a     [n/a    ; n/a   ]  (Constant)\n"), std::string::npos);
}

TEST(ViewReport, CutsDivideTheCountsAfresh)
{
    ViewState vs = summarised(0, 0, false, {4}, 1);
    vs.nb_rows = 10;
    // Probabilities divide by the rows between the cuts, not by model_total. With 10 rows and cuts
    // of 1 and 1, 8 rows remain, and the count of 4 gives 0.500.
    EXPECT_NE(format_report(vs, 1, 1)->find("P(model=1)=  0.500 (Constant)"), std::string::npos);
    // Cuts of 5 and 5 consume all 10 rows, and 20 alone exceeds them, so no report text is
    // produced at all.
    EXPECT_FALSE(format_report(vs, 5, 5)); // no row between the cuts
    EXPECT_FALSE(format_report(vs, 20, 0));
}

TEST(ViewReport, NotWrittenWithoutStatisticsOfTheLoadedFile)
{
    struct Case {
        const char* name;
        void (*change)(ViewState&);
    };
    const std::vector<Case> cases = {
        {"no row counted", [](ViewState& vs) { vs.model_total = 0; }},
        {"another load since the summary", [](ViewState& vs) { ++vs.data_generation; }},
        {"a frequency trace file", [](ViewState& vs) { vs.data_ext = ".frq"; }},
        {"nothing loaded", [](ViewState& vs) { vs = ViewState{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState vs = summarised(1, 0, false, {4}, 1);
        c.change(vs);
        // The same path serves every case; because no case may create it, a file left by one case
        // would also fail the cases after it.
        const std::string path = (view_test::scratch_dir() / "not_written.txt").string();
        EXPECT_FALSE(write_report(vs, path, 0, 0));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    ViewState vs = summarised(1, 0, false, {4}, 1);
    // A path whose folder does not exist makes write_report return false even though the
    // statistics are complete.
    EXPECT_FALSE(write_report(vs, "/no/such/folder/report.txt", 0, 0));
}

TEST(ViewReport, RefusalsSayWhatKeepsTheReportFromBeingWritten)
{
    // data_refusal is what the loaded file and the cuts rule out, whatever the Summary.
    struct Case {
        const char* name;
        void (*change)(ViewState&);
        int64_t cutin, cutout;
        const char* data;   // data_refusal, after "The results were not written: "
        const char* report; // report_refusal
    };
    // When data_refusal gives a reason, report_refusal gives the same one. report_refusal adds two
    // reasons of its own: a stale Summary and a zero model_total.
    const std::vector<Case> cases = {
        {"ready", [](ViewState&) {}, 0, 0, nullptr, nullptr},
        {"nothing loaded", [](ViewState& vs) { vs = ViewState{}; }, 0, 0, "no Fst trace file is loaded.",
         "no Fst trace file is loaded."},
        {"a frequency trace file", [](ViewState& vs) { vs.data_ext = ".frq"; }, 0, 0, "no Fst trace file is loaded.",
         "no Fst trace file is loaded."},
        {"a file without rows", [](ViewState& vs) { vs.nb_rows = 0; }, 0, 0, "the Fst trace file has no rows.",
         "the Fst trace file has no rows."},
        {"cuts past the rows", [](ViewState&) {}, 3, 3, "no row lies between the burn-in and the burn-out.",
         "no row lies between the burn-in and the burn-out."},
        {"another load since the Summary", [](ViewState& vs) { ++vs.data_generation; }, 0, 0, nullptr,
         "the Summary of this file has not been computed."},
        {"no row of a valid model", [](ViewState& vs) { vs.model_total = 0; }, 0, 0, nullptr,
         "no row between the burn-in and the burn-out has a valid model number."},
        // The model filter keeps the rows of one model.
        {"rows of the model kept",
         [](ViewState& vs) {
             // With cuts 1 and 0, rows 1 to 3 remain, and rows 2 and 3 are of model 2, so nothing
             // is refused.
             vs.model_numbers = {1, 1, 2, 2};
             vs.model_filter = 2;
         },
         1, 0, nullptr, nullptr},
        {"no row of the model kept between the cuts",
         [](ViewState& vs) {
             // Cuts 0 and 2 leave rows 0 and 1, both of model 1, so the filter on model 2 keeps
             // nothing.
             vs.model_numbers = {1, 1, 2, 2};
             vs.model_filter = 2;
         },
         0, 2, "no row between the burn-in and the burn-out is of model 2, the model chosen.",
         "no row between the burn-in and the burn-out is of model 2, the model chosen."},
        {"no row of the model kept in the file",
         [](ViewState& vs) {
             vs.model_numbers = {1, 1, 2, 2};
             vs.model_filter = 3;
         },
         0, 0, "no row between the burn-in and the burn-out is of model 3, the model chosen.",
         "no row between the burn-in and the burn-out is of model 3, the model chosen."},
    };
    // A null reason stands for no refusal and maps to the empty string; any other reason gets the
    // common prefix.
    auto said = [](const char* why) { return why ? std::string("The results were not written: ") + why : std::string(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState vs = summarised(1, 0, false, {4}, 1);
        c.change(vs);
        EXPECT_EQ(data_refusal(vs, c.cutin, c.cutout), said(c.data));
        EXPECT_EQ(report_refusal(vs, c.cutin, c.cutout), said(c.report));
    }
}

TEST(ViewReport, FromATraceFileToTheReportFile)
{
    ViewState vs;
    const std::string data = write_file("run.fst", view_test::read_file(view_test::data_path("sample.fst")));
    vs.factor_path = view_test::data_path("factors2.txt");
    // Any question the scan puts through the callback is answered No; the sample factor file must
    // then yield two terms.
    scan_factor_file(vs, [](const std::string&) { return platform::Answer::No; });
    ASSERT_EQ(vs.nb_terms, 2);
    ASSERT_TRUE(load_data_file(vs, data, null_pump));
    compute_summary(vs, 0, 0, null_pump);
    read_factor_file(vs);
    // The report path is the data path with "_res.txt" in place of the extension, so "run.fst"
    // gives "run_res.txt" in the same folder.
    const std::string path = auto_report_path(data);
    EXPECT_EQ(path, (view_test::scratch_dir() / "run_res.txt").string());
    // An existing file at that path checks that write_report replaces it rather than failing.
    write_file("run_res.txt", "old report");
    ASSERT_TRUE(write_report(vs, path, 0, 0));
    const std::string text = view_test::read_file(path);

    // The population lines print the Summary's statistics and the factor values as read.
    std::string pop1 = "Pop1   " + report_number(vs.fst_stats.mean[0], true) + "  " +
                       report_number(vs.fst_stats.mode[0], true) + "  [" + report_number(vs.fst_stats.low[0], true) +
                       " ; " + report_number(vs.fst_stats.high[0], true) + "]  12.5    1.20e+03  \n";
    EXPECT_NE(text.find(pop1), std::string::npos) << text;
    // Model probabilities are the counts of the trace file over its 40 rows.
    int counts[5] = {};
    // Column 6 holds each row's model number; the counts array has room for models 0 to 4, which
    // is all the sample file holds.
    for (int32_t r = 0; r < vs.nb_rows; ++r)
        ++counts[static_cast<int>(vs.data_columns[6][r])];
    for (int m = 1; m <= 4; ++m)
        EXPECT_NE(text.find("P(model=" + std::to_string(m) + ")= " + report_number(counts[m] / 40.0, true)),
                  std::string::npos)
            << m;
    // Only "(Constant" is matched, because the rest of the term list depends on which model the
    // sample makes best.
    EXPECT_NE(text.find("Highest probaility model: " + std::to_string(vs.best_model) + " (Constant"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ViewReport, FourFactorsListEveryModel)
{
    // Models without rows are listed too, in model-number order.
    ViewState vs = summarised(1, 4, false, {1, 0, 2, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 7);
    vs.fst_stats.set(0, {0.125, 0.12, 0.0625, 0.25});
    vs.factor_table[0] = {1.0f, 2.0f, 3.0f, 4.0f, unset_factor};
    // The coefficient block lists a0 and then only the terms of the best model, highest first:
    // model 7 (bits 110) gives a3 and then a2.
    vs.coef_stats.set(2, {0.2, 0.2, 0.1, 0.3}); // the terms of model 7 only
    vs.coef_stats.set(3, {0.3, 0.3, 0.2, 0.4});
    // From the first model line on; the lines above are those of every report.
    const std::string expected =
        "P(model=1)= 0.125  (Constant)\n"
        "P(model=2)= 0.00   (Constant, G1)\n"
        "P(model=3)= 0.250  (Constant, G2)\n"
        "P(model=4)= 0.00   (Constant, G2, G1)\n"
        "P(model=5)= 0.00   (Constant, G3)\n"
        "P(model=6)= 0.00   (Constant, G3, G1)\n"
        "P(model=7)= 0.375  (Constant, G3, G2)\n"
        "P(model=8)= 0.00   (Constant, G3, G2, G1)\n"
        "P(model=9)= 0.125  (Constant, G4)\n"
        "P(model=10)= 0.00   (Constant, G4, G1)\n"
        "P(model=11)= 0.00   (Constant, G4, G2)\n"
        "P(model=12)= 0.00   (Constant, G4, G2, G1)\n"
        "P(model=13)= 0.00   (Constant, G4, G3)\n"
        "P(model=14)= 0.00   (Constant, G4, G3, G1)\n"
        "P(model=15)= 0.00   (Constant, G4, G3, G2)\n"
        "P(model=16)= 0.125  (Constant, G4, G3, G2, G1)\n"
        "\n"
        "P(G1)= 0.125 \n"
        "P(G2)= 0.750 \n"
        "P(G3)= 0.500 \n"
        "P(G4)= 0.250 \n"
        "\n"
        "Highest probaility model: 7 (Constant, G3, G2)\n"
        "\n"
        "       mean    mode        95% HPDI \n"
        "a0     -1.50   -1.40   [-2.00  ; -1.00 ]  (Constant)\n"
        "a3     0.300   0.300   [0.200  ; 0.400 ]  (G3)\n"
        "a2     0.200   0.200   [0.100  ; 0.300 ]  (G2)\n"
        "sigma\xC2\xB2 0.500   0.450   [0.250  ; 1.00  ]\n";
    // value_or("") turns a missing report into failed find checks rather than an exception.
    const std::string text = format_report(vs, 0, 0).value_or("");
    EXPECT_NE(text.find("G3      G4      \nPop1   0.125   0.120   [0.0625 ; 0.250 ]  1.00    2.00    3.00    4.00    \n\n"
                        "P(model=1)"),
              std::string::npos)
        << text;
    // Everything from the first model line to the end must match exactly, trailing sigma line
    // included.
    EXPECT_EQ(text.substr(text.find("P(model=1)")), expected);
}

TEST(ViewReport, BeyondElevenFactorsTheVisitedModelsAreListed)
{
    // An empty count list leaves model_total and nb_rows at 0; the next three lines set them by
    // hand.
    ViewState vs = summarised(1, 12, false, {}, 4096);
    // The counts are keyed by model number, and only these three models print, in ascending order.
    // Model 2049 (bit 11) is G12 alone, and model 4096 has all twelve terms.
    vs.model_counts = {{3, 1}, {4096, 2}, {2049, 1}};
    vs.model_total = 4;
    vs.nb_rows = 4;
    vs.fst_stats.set(0, {0.125, 0.12, 0.0625, 0.25});
    vs.coef_stats.set(12, {0.3, 0.3, 0.2, 0.4});
    const std::string text = *format_report(vs, 0, 0);
    const std::string models = "\n"
                               "P(model=3)= 0.250  (Constant, G2)\n"
                               "P(model=2049)= 0.250  (Constant, G12)\n"
                               "P(model=4096)= 0.500  (Constant, G12, G11, G10, G9, G8, G7, G6, G5, G4, G3, "
                               "G2, G1)\n"
                               "\n"
                               "P(G1)= 0.500 \n"
                               "P(G2)= 0.750 \n";
    // P(G1) sums models 4096 and none of the others, 2/4 = 0.500; P(G2) adds model 3, which gives
    // 0.750.
    EXPECT_NE(text.find("  \n" + models), std::string::npos) << text;
    EXPECT_NE(text.find("P(G11)= 0.500 \nP(G12)= 0.750 \n\nHighest probaility model: 4096 (Constant, G12, G11,"),
              std::string::npos)
        << text;
    // With three-character names like a12 and G12, the coefficient and factor columns come out one
    // character wider than in the smaller reports.
    EXPECT_NE(text.find("\na12     0.300   0.300   [0.200  ; 0.400 ]  (G12)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G10      G11      G12      \nPop1   0.125"), std::string::npos) << text;
}

TEST(ViewReport, TheSummaryIsCurrentForItsOwnRowsOnly)
{
    ViewState base;
    const std::string data = write_file("current.fst", view_test::read_file(view_test::data_path("sample.fst")));
    set_factor_terms(base, 2, false);
    ASSERT_TRUE(load_data_file(base, data, null_pump));
    // A burn-in of 3 and a burn-out of 2 form the cuts that the Summary is recorded against.
    compute_summary(base, 3, 2, null_pump);
    ASSERT_TRUE(summary_is_current(base, 3, 2));
    EXPECT_TRUE(report_refusal(base, 3, 2).empty());
    struct Case {
        const char* name;
        int64_t cutin, cutout;
        void (*change)(ViewState&);
    };
    const std::vector<Case> cases = {
        {"another burn-in", 4, 2, [](ViewState&) {}},
        {"another burn-out", 3, 0, [](ViewState&) {}},
        {"another model filter", 3, 2, [](ViewState& vs) { vs.model_filter = 2; }},
        {"a load since", 3, 2, [](ViewState& vs) { ++vs.data_generation; }},
        {"nothing loaded", 3, 2, [](ViewState& vs) { vs = ViewState{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy of the summarised state, so no change carries over to the
        // next case.
        ViewState vs = base;
        c.change(vs);
        EXPECT_FALSE(summary_is_current(vs, c.cutin, c.cutout));
    }
    ViewState reloaded = base;
    ++reloaded.data_generation;
    // With cuts of 0 and 0 the sample still has rows, so the stale Summary is the reason given.
    EXPECT_EQ(report_refusal(reloaded, 0, 0), "The results were not written: the Summary of this file has not been computed.");
}


TEST(ViewReport, AReportTakesThePlaceOfAnEarlierFileOnlyWhole)
{
    ViewState vs = summarised(2, 1, false, {3, 5}, 2);
    const std::string text = format_report(vs, 0, 0).value();
    const std::filesystem::path dir = view_test::scratch_dir() / "whole";
    // The folder is emptied first, so files left over from an earlier run cannot disturb the
    // names_in checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a_res.txt").string();
    const std::string earlier = "an earlier report\n";
    auto write_earlier = [&] {
        write_file("whole/a_res.txt", earlier);
        std::filesystem::permissions(path, std::filesystem::perms(0640));
    };

    // A new report is made as the process makes any file; one written over an earlier file
    // keeps its permissions. Nothing else is left in the folder.
    const mode_t mask = current_umask();
    ASSERT_TRUE(write_report(vs, path, 0, 0));
    EXPECT_EQ(view_test::read_file(path), text);
    EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(path).permissions()), 0666 & ~mask);
    write_earlier();
    ASSERT_TRUE(write_report(vs, path, 0, 0));
    EXPECT_EQ(view_test::read_file(path), text);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    // Only the report remains in the folder, so whatever write_report uses on the way leaves
    // nothing beside it.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a_res.txt"});

    // Through a symbolic link the report goes to the file it names; the link stays.
    const std::string link = (dir / "link_res.txt").string();
    write_earlier();
    std::filesystem::create_symlink(path, link);
    // Writing through the link reaches the named file and leaves the link itself a link.
    ASSERT_TRUE(write_report(vs, link, 0, 0));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(view_test::read_file(path), text);
    std::filesystem::remove(link);

    // A file-size limit fails the write: the earlier report stays as it was, or none is made.
    for (const bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "an earlier report" : "no earlier report");
        std::filesystem::remove(path);
        if (had_file)
            write_earlier();
        {
            // The limit lasts only for this block. The text is twice the limit, so the write fails
            // partway, and the check after the block expects the earlier file intact or no file at
            // all.
            FileSizeLimit limit(text.size() / 2);
            EXPECT_FALSE(write_report(vs, path, 0, 0));
        }
        EXPECT_EQ(names_in(dir), had_file ? std::vector<std::string>{"a_res.txt"} : std::vector<std::string>{});
        if (had_file) {
            EXPECT_EQ(view_test::read_file(path), earlier);
        }
    }

    // A device is written as it is, and is still a device afterwards.
    EXPECT_FALSE(write_report(vs, "/dev/full", 0, 0));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_TRUE(write_report(vs, "/dev/null", 0, 0));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    std::filesystem::remove_all(dir);
}
