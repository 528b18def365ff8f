// The Summary page's numbers: model counts, best model, memo lines, Fst and coefficient
// summaries, the help text and the factor plot points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data_loader.h"
#include "model_summary.h"
#include "posterior.h"
#include "test_view_util.h"
#include "view_state.h"

using view_test::write_file;

namespace {

// One pump object is shared by every load and summary in this file; only the test that reacts to
// pumping builds its own CountingPump.
platform::NullPump null_pump;

// One line of an Fst trace file, written in this column order: iteration, sigma, log likelihood,
// the P Fst values, the model number, then a0..aK. With P = 2 and K = 0 that puts the model in
// column 5 and a0 in column 6.
struct Row {
    // A double, so that fractional numbers such as 3.5 and whole numbers past 2^24 reach the file
    // unchanged.
    double model;
    std::vector<double> fst;   // P values
    std::vector<double> coefs; // a0 then K coefficients
    double sigma = 0.5;
};

// Writes the rows as an Fst trace file and loads it with `terms` factor terms.
void load_rows(ViewState& vs, const std::vector<Row>& rows, int32_t terms, bool inter = false)
{
    // Iterations are written as 10, 20, 30 and so on, and every log likelihood is -100;
    // std::to_string writes each real with six decimals.
    std::string text;
    int it = 0;
    for (const Row& r : rows) {
        text += std::to_string(10 * ++it) + " " + std::to_string(r.sigma) + " -100";
        for (const double f : r.fst)
            text += " " + std::to_string(f);
        // Whole model numbers take %.0f because %.9g would turn 1073741824 into a nine-digit
        // mantissa with an exponent and lose its last unit; non-whole values such as 3.5 or 2048.9
        // keep up to nine significant digits.
        char buf[64];
        // Whole model numbers as integers, as the estimation program writes them (up to 2^30).
        if (r.model == std::trunc(r.model) && std::fabs(r.model) < 1e15)
            std::snprintf(buf, sizeof buf, " %.0f", r.model);
        else
            std::snprintf(buf, sizeof buf, " %.9g", r.model);
        text += buf;
        for (const double c : r.coefs)
            text += " " + std::to_string(c);
        text += "\n";
    }
    // The terms must be set before the load, because load_data_file takes vs.nb_terms to find the
    // model column of a .fst file and reads that column again in double precision.
    set_factor_terms(vs, terms, inter);
    // Every call writes over the same scratch file, and its .fst extension selects the Fst layout.
    // load_data_file gives no value when the viewer is busy or the file cannot be read.
    ASSERT_TRUE(load_data_file(vs, write_file("summary.fst", text), null_pump));
}

// Row with given model, Fst and coefficients that vary with i.
Row varied(double model, int i, int pops, int terms)
{
    // Deterministic values that change with i, so the mode, mean and interval differ between rows
    // and models.
    Row r;
    r.model = model;
    // Each Fst lies between 0.1 + 0.01p and 0.13 + 0.01p. For example, i = 1 and p = 0 give 0.1 +
    // 0.003 * 7 = 0.121, so every value stays inside (0, 1) and has a finite logit.
    for (int p = 0; p < pops; ++p)
        r.fst.push_back(0.1 + 0.01 * p + 0.003 * ((i * 7 + p) % 11));
    // a0 lies between -1.5 and -1.38; coefficient f is 0.2f plus a step of 0.02 times a number
    // from 0 to 6.
    for (int f = 0; f <= terms; ++f)
        r.coefs.push_back(f == 0 ? -1.5 + 0.01 * (i % 13) : 0.2 * f + 0.02 * ((i * 3 + f) % 7));
    // Sigma runs from 0.4 to 0.56.
    r.sigma = 0.4 + 0.01 * (i % 17);
    return r;
}

// The mode summarize_sample gives for the values of column `col` of the rows of model m.
double mode_of(const ViewState& vs, int32_t col, int32_t model_col, int32_t m)
{
    // The reference mode comes from the loaded float columns, not from the Row values, so it sees
    // the same rounding as compute_summary.
    std::vector<double> v;
    // m == 0 takes every row, which is how the Fst summaries are checked, since they ignore the
    // model.
    for (int32_t r = 0; r < vs.nb_rows; ++r)
        if (m == 0 || vs.data_columns[model_col][r] == m)
            v.push_back(vs.data_columns[col][r]);
    return summarize_sample(v, 0.95, null_pump).mode;
}

} // namespace

// Twenty rows of model 1 with two populations and no factor, so there are seven columns: the model
// is column 5 and a0 is column 6.
TEST(ViewSummary, NoFactorTerms)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back(varied(1, i, 2, 0));
    load_rows(vs, rows, 0);
    std::vector<int32_t> gauge;
    // The gauge lambda records every progress value that compute_summary reports.
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump, [&](int32_t g) { gauge.push_back(g); });
    ASSERT_EQ(res.model_bars.size(), 1u);
    EXPECT_EQ(res.model_bars[0].x, 1);
    EXPECT_EQ(res.model_bars[0].height, 1.0);
    EXPECT_EQ(vs.best_model, 1);
    EXPECT_EQ(vs.model_total, 20);
    ASSERT_EQ(res.memo_lines.size(), 3u);
    // The probability is written with three significant digits; 20 of 20 rows gives 1.
    EXPECT_EQ(res.memo_lines[0], "Factors included in the highest probability model (P(1)=1):");
    EXPECT_EQ(res.memo_lines[1], "  - Constant (a0=" + format_general3(mode_of(vs, 6, 5, 1)) + ")");
    // The two escaped bytes are the UTF-8 encoding of the superscript two in "Sigma²".
    EXPECT_EQ(res.memo_lines[2], "  - Sigma\xC2\xB2=" + format_general3(mode_of(vs, 1, 5, 1)));
    EXPECT_EQ(vs.coef_stats.mode[0], mode_of(vs, 6, 5, 1));
    // D = P + K + 2 = 4: a0, sigma², Fst1, Fst2.
    EXPECT_EQ(gauge, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(res.progress, 100);
    // One interval bar for each population.
    ASSERT_EQ(res.hpdi_bars.size(), 2u);
    EXPECT_EQ(res.hpdi_bars[0].label, "Fst1");
    // Bars are stacked downward with y = P + 2 - p, so Fst1 sits at 3 and Fst2 at 2.
    EXPECT_EQ(res.hpdi_bars[0].y, 3);
    EXPECT_EQ(res.hpdi_bars[1].y, 2);
    EXPECT_TRUE(fst_has_stats(vs, 1));
    // Column 4 is Fst2, summarized over all rows whatever their model.
    EXPECT_EQ(vs.fst_stats.mode[1], mode_of(vs, 4, 5, 0));
    EXPECT_EQ(res.hpdi_bars[1].low, vs.fst_stats.low[1]);
    // Without factors the help lists the constant-only model alone.
    EXPECT_EQ(model_help_text(0, false), "Factors included in the models:\n\nModel 1: Constant\n");
}

TEST(ViewSummary, InteractionWithModelFiveBest)
{
    ViewState vs;
    std::vector<Row> rows;
    // Counts: model 5 appears 7 times, model 4 twice, and models 1, 2 and 3 once each, out of 12
    // rows.
    const double models[] = {5, 5, 1, 5, 2, 5, 4, 5, 3, 5, 5, 4};
    for (int i = 0; i < 12; ++i)
        rows.push_back(varied(models[i], i, 1, 3));
    // Three terms with interaction give five models, so five bars.
    load_rows(vs, rows, 3, true);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    ASSERT_EQ(res.model_bars.size(), 5u);
    // Bar index 4 is model 5, with a height of 7 / 12.
    EXPECT_DOUBLE_EQ(res.model_bars[4].height, 7.0 / 12);
    EXPECT_DOUBLE_EQ(res.model_bars[3].height, 2.0 / 12);
    EXPECT_EQ(vs.best_model, 5);
    ASSERT_EQ(res.memo_lines.size(), 3u);
    EXPECT_EQ(res.memo_lines[0], "Factors included in the highest probability model (P(5)=0.583):");
    // Columns: 0 it, 1 sigma, 2 ll, 3 Fst1, 4 model, 5 a0, 6 a1, 7 a2, 8 a3.
    const std::string expected = "  - Constant (a0=" + format_general3(mode_of(vs, 5, 4, 5)) + "),  G1*G2 (a3=" +
                                 format_general3(mode_of(vs, 8, 4, 5)) + "),  G2 (a2=" +
                                 format_general3(mode_of(vs, 7, 4, 5)) + "),  G1 (a1=" +
                                 format_general3(mode_of(vs, 6, 4, 5)) + ")";
    // Terms are listed from the highest to the lowest, each with the mode of its coefficient over
    // the best model's rows.
    EXPECT_EQ(res.memo_lines[1], expected);
    // Model m contains term t when bit t - 1 of m - 1 is set. For example, model 4 gives 3 = 0b11,
    // which is G2 and G1; with interaction, model 5 adds the G1*G2 term.
    EXPECT_EQ(model_help_text(3, true), "Factors included in the models:\n\n"
                                        "Model 1: Constant\n"
                                        "Model 2: Constant, G1\n"
                                        "Model 3: Constant, G2\n"
                                        "Model 4: Constant, G2, G1\n"
                                        "Model 5: Constant, G1*G2, G2, G1\n");
    // Without interaction, two terms give 2^2 = 4 models.
    EXPECT_EQ(model_help_text(2, false), "Factors included in the models:\n\n"
                                         "Model 1: Constant\n"
                                         "Model 2: Constant, G1\n"
                                         "Model 3: Constant, G2\n"
                                         "Model 4: Constant, G2, G1\n");
}

TEST(ViewSummary, TieGoesToTheLowerModel)
{
    ViewState vs;
    std::vector<Row> rows;
    // Models 3 and 2 both appear twice, so the lower number is expected to be best.
    const double models[] = {3, 2, 3, 2, 1};
    for (int i = 0; i < 5; ++i)
        rows.push_back(varied(models[i], i, 1, 2));
    load_rows(vs, rows, 2);
    compute_summary(vs, 0, 0, null_pump);
    EXPECT_EQ(vs.best_model, 2);
}

TEST(ViewSummary, BestModelWithOneRowShowsNoCoefficient)
{
    ViewState vs;
    // Models 4 and 3 each appear once; the tie goes to model 3, which then has only one row.
    std::vector<Row> rows = {varied(4, 0, 2, 2), varied(3, 1, 2, 2)};
    load_rows(vs, rows, 2);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    EXPECT_EQ(vs.best_model, 3);
    ASSERT_EQ(res.memo_lines.size(), 3u);
    EXPECT_EQ(res.memo_lines[0], "Factors included in the highest probability model (P(3)=0.5):");
    // Model 3 has bit 1 of 2 set, so it holds G2. No value is printed because a single row gives
    // no coefficient statistics.
    EXPECT_EQ(res.memo_lines[1], "  - Constant,  G2");
    EXPECT_EQ(res.memo_lines[2], "  - Sigma\xC2\xB2");
    // Neither a0 nor sigma is summarized from one row.
    EXPECT_FALSE(vs.coef_stats.is_set(0));
    EXPECT_FALSE(vs.sigma_stats.is_set());
    EXPECT_EQ(res.hpdi_bars.size(), 2u); // the Fst summaries take every row
}

TEST(ViewSummary, FilterLeavingFewerThanTwoRows)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(varied(i == 0 ? 4 : 1, i, 3, 2));
    // Of 10 rows, 9 belong to model 1 and 1 to model 4.
    load_rows(vs, rows, 2);
    compute_summary(vs, 0, 0, null_pump); // fills the Fst statistics once
    // The filter keeps only model 4's single row.
    vs.model_filter = 4;
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    EXPECT_TRUE(res.hpdi_bars.empty());
    EXPECT_LT(res.progress, 100);
    for (int32_t p = 1; p <= 3; ++p) {
        // The means are reset to 0, not left from the first summary.
        EXPECT_EQ(vs.fst_stats.mean[p - 1], 0.0);
        EXPECT_FALSE(fst_has_stats(vs, p)); // the stale mode and bounds are gone too
    }
    // The model counts and memo still use all rows.
    EXPECT_EQ(res.memo_lines.size(), 3u); // the counts take no filter
}

TEST(ViewSummary, TenPopulationsHeightsAndColours)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(varied(1, i, 10, 0));
    load_rows(vs, rows, 0);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    // Ten populations give ten bars.
    ASSERT_EQ(res.hpdi_bars.size(), 10u);
    for (int p = 1; p <= 10; ++p) {
        const HpdiBar& bar = res.hpdi_bars[p - 1];
        // With P = 10, y = P + 2 - p, so the bars run from 11 down to 2.
        EXPECT_EQ(bar.y, 12 - p);
        EXPECT_EQ(bar.label, "Fst" + std::to_string(p));
        // The colours cycle through nine entries, so population 10 takes population 1's colour
        // again.
        const Rgb want = ViewState::hpdi_colors[(p - 1) % 9];
        EXPECT_EQ(bar.color.r, want.r);
        EXPECT_EQ(bar.color.g, want.g);
        EXPECT_EQ(bar.color.b, want.b);
    }
    EXPECT_EQ(res.hpdi_bars[9].color.r, 255); // population 10 is red again
    EXPECT_EQ(res.hpdi_bars[9].color.g, 0);
    EXPECT_EQ(res.hpdi_bars[3].color.b, 255); // population 4 white
}

TEST(ViewSummary, ModelNumbersWithoutASlotAreLeftOut)
{
    ViewState vs;
    std::vector<Row> rows;
    // With two terms, 0 and -1 fall below the first model, and 2049 and 1e9 lie past the last
    // slot. The values 3.5 and 2048.9 truncate to 3 and 2048.
    const double models[] = {0, 2049, -1, 1e9, 3.5, 3, 2, 2048.9};
    for (int i = 0; i < 8; ++i)
        rows.push_back(varied(models[i], i, 1, 2));
    // Two terms put a cap of 2048 on the model slots, since max(2048, 2^2) = 2048.
    load_rows(vs, rows, 2);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    // Only 3.5, 3, 2 and 2048.9 are counted.
    EXPECT_EQ(vs.model_total, 4);
    EXPECT_EQ(vs.model_counts[3], 2); // 3.5 counts as 3
    EXPECT_EQ(vs.model_counts[2], 1);
    EXPECT_EQ(vs.model_counts[2048], 1);
    EXPECT_EQ(vs.best_model, 3);
    // Bars cover models 1 to 2^2 only, so model 2048 is counted in the total but drawn nowhere.
    ASSERT_EQ(res.model_bars.size(), 4u);
    // Bar index 2 is model 3, with 2 of the 4 counted rows.
    EXPECT_DOUBLE_EQ(res.model_bars[2].height, 0.5);
}

TEST(ViewSummary, NoRowInRangeDrawsNothing)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(varied(1, i, 2, 0));
    load_rows(vs, rows, 0);
    compute_summary(vs, 0, 0, null_pump);
    struct Case {
        const char* name;
        int64_t cutin, cutout;
    };
    // With 6 rows: cuts (6, 0) give the range 6..6; (3, 3) give 3..3; (1000, 1000) clamp to 6 and
    // leave 6..6. Each range is empty.
    const std::vector<Case> cases = {{"burn-in past the end", 6, 0}, {"both cuts", 3, 3}, {"huge cuts", 1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is recomputed from the cuts on each call, so an empty one also clears the
        // earlier counts and statistics.
        const SummaryResult res = compute_summary(vs, c.cutin, c.cutout, null_pump);
        EXPECT_TRUE(res.model_bars.empty());
        EXPECT_TRUE(res.memo_lines.empty());
        EXPECT_TRUE(res.hpdi_bars.empty());
        EXPECT_EQ(vs.model_total, 0);
        EXPECT_FALSE(fst_has_stats(vs, 1));
    }
    // Negative cuts read no row before the first.
    const SummaryResult res = compute_summary(vs, -3, -3, null_pump);
    // In rows_in_range terms, cutin -3 clamps to 0, and 6 - (-3) = 9 is held at 6, so all six rows
    // count.
    EXPECT_EQ(vs.model_total, 6);
    EXPECT_EQ(res.model_bars.size(), 1u);
}

TEST(ViewSummary, ColumnsBeyondTheFileGiveNoValues)
{
    // Laid out for 2 terms, then raised to 3 (the interaction answered afterwards).
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(varied(5, i, 2, 2));
    // Two terms and two populations make nine columns: the model is column 5 and a0..a2 are
    // columns 6..8.
    load_rows(vs, rows, 2);
    // Raising the terms to three leaves a3 with no column in the file.
    set_factor_terms(vs, 3, true);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    EXPECT_EQ(vs.best_model, 5);
    // Coefficient 3 finds no value, while coefficient 2 still does.
    EXPECT_FALSE(vs.coef_stats.is_set(3));
    EXPECT_TRUE(vs.coef_stats.is_set(2));
    ASSERT_EQ(res.memo_lines.size(), 3u);
    // G1*G2 is followed directly by G2 with its value, so the interaction term is listed without
    // "(a3=".
    EXPECT_EQ(res.memo_lines[1].find(",  G1*G2,  G2 (a2="), res.memo_lines[1].find(",  G1*G2"));
}

TEST(ViewSummary, ALoadDuringThePumpingStopsTheComputation)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(varied(1, i, 3, 0));
    load_rows(vs, rows, 0);
    view_test::CountingPump pump;
    bool refused = false;
    // The callback runs on each pump made during the summary.
    pump.on_pump = [&] {
        // A nested load is refused while the Summary runs.
        refused = !load_data_file(vs, write_file("nested.txt", "1 2\n"), null_pump);
        // A changed generation tells the running summary that its columns were replaced.
        ++vs.data_generation; // as if a load had replaced the columns
    };
    // The test's own pump is used, so that on_pump runs.
    const SummaryResult res = compute_summary(vs, 0, 0, pump);
    // load_data_file gives no value while is_busy holds, before it opens anything.
    EXPECT_TRUE(refused);
    // The summary notices the generation change and stops, marking the result interrupted.
    EXPECT_TRUE(res.interrupted);
    EXPECT_FALSE(is_busy(vs));
    // The refused load never reached setup_columns, so the extension of nested.txt was never
    // taken.
    EXPECT_EQ(vs.data_ext, ".fst");
}

TEST(ViewSummary, FactorInModel)
{
    ViewState vs;
    struct Case {
        int32_t terms;
        bool inter;
        int32_t term;
        std::vector<int32_t> models;
    };
    // Without interaction, term t is in every model whose m - 1 has bit t - 1 set. With three
    // terms and interaction, term 3 is the G1*G2 term, found only in model 5.
    const std::vector<Case> cases = {
        {2, false, 1, {2, 4}}, {2, false, 2, {3, 4}}, {3, true, 1, {2, 4, 5}},
        {3, true, 2, {3, 4, 5}}, {3, true, 3, {5}}, {3, false, 3, {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.terms) + (c.inter ? " inter " : " ") + std::to_string(c.term));
        set_factor_terms(vs, c.terms, c.inter);
        // The interaction case has five models, not 2^3.
        const int32_t n = c.inter ? 5 : model_count(c.terms);
        std::vector<int32_t> found;
        for (int32_t m = 1; m <= n; ++m)
            if (factor_in_model(vs, m, c.term))
                found.push_back(m);
        EXPECT_EQ(found, c.models);
    }
    // Terms come in descending order; model 5 with interaction holds all three.
    EXPECT_EQ(model_terms(5, 3, true), (std::vector<int32_t>{3, 2, 1}));
    // Model 4 has 4 - 1 = 3, which is bits 0 and 1.
    EXPECT_EQ(model_terms(4, 2, false), (std::vector<int32_t>{2, 1}));
    // Three significant digits, in %g style.
    EXPECT_EQ(format_general3(22.0 / 7), "3.14");
    EXPECT_EQ(format_general3(0.5), "0.5");
    // The exponent form starts once three digits cannot show the integer part.
    EXPECT_EQ(format_general3(1234.5), "1.23e+03");
    EXPECT_EQ(format_general3(0.00001234), "1.23e-05");
}

TEST(ViewSummary, FactorPlotPoints)
{
    ViewState vs;
    std::vector<Row> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(varied(1, i, 4, 3));
    load_rows(vs, rows, 3, true);
    // The first of the four values is the one the plots treat as the mean: logit(0.25) = log(1/3).
    vs.fst_stats.set(0, {0.25, 0.2, 0.1, 0.3});
    vs.fst_stats.set(1, {0.0, unset_stat, unset_stat, unset_stat}); // no statistics
    vs.fst_stats.set(2, {1.0, 1.0, 1.0, 1.0});                      // no logit
    vs.fst_stats.set(3, {0.5, 0.5, 0.4, 0.6});
    // Each population row holds p + 1, 10(p + 1) and 10(p + 1)^2, and its last slot is unset.
    for (std::size_t p = 0; p < 4; ++p)
        vs.factor_table[p] = {static_cast<float>(p + 1), 10.0f * (p + 1), 10.0f * (p + 1) * (p + 1), unset_factor};
    // Population 4 loses its value in slot 1, the G2 slot.
    vs.factor_table[3][1] = unset_factor;

    // This selects slot 2 for the first plot and slot 1 for the second, with the logit on.
    // Population 2 has no statistics, and population 3 has no finite logit, so both are skipped.
    FactorPlots plots = factor_plot_points(vs, 2, 1, true);
    EXPECT_EQ(plots.g1.title, "Fst against G1*G2");
    EXPECT_EQ(plots.g2.title, "Fst against G2");
    ASSERT_EQ(plots.g1.points.size(), 2u);
    EXPECT_EQ(plots.g1.points[0].x, 10.0);
    // The x value 10 is factor_table[0][2] = 10 * 1^2.
    EXPECT_DOUBLE_EQ(plots.g1.points[0].y, std::log(0.25 / 0.75));
    // Population 4 has mean 0.5, whose logit is 0.
    EXPECT_EQ(plots.g1.points[1].y, 0.0);
    // Only population 1 remains: 2 has no statistics, 3 no logit and 4 no value.
    ASSERT_EQ(plots.g2.points.size(), 1u); // population 4 has no G2 value

    // Slot -1 asks for no second plot, so its title is null.
    plots = factor_plot_points(vs, 0, -1, false);
    EXPECT_EQ(plots.g1.title, "Fst against G1");
    EXPECT_FALSE(plots.g2.title);
    EXPECT_TRUE(plots.g2.points.empty());
    // Without the logit, populations 1, 3 and 4 are drawn; population 2 still has no statistics.
    ASSERT_EQ(plots.g1.points.size(), 3u); // a mean of 1 is drawn without the logit
    EXPECT_EQ(plots.g1.points[1].y, 1.0);

    // The slot index 7 lies past the four factor slots.
    plots = factor_plot_points(vs, 7, 0, false); // no such slot
    EXPECT_TRUE(plots.g1.points.empty());

    // One term leaves no slot 1 for the second plot.
    set_factor_terms(vs, 1, false);
    plots = factor_plot_points(vs, 0, 1, false);
    EXPECT_FALSE(plots.g2.title);
    EXPECT_TRUE(plots.g2.points.empty());
}

TEST(ViewSummary, UpToElevenTermsEveryModelIsListed)
{
    // Four terms: every one of the 16 models gets a bar, a help line and a chooser item,
    // also the models that no row visits.
    ViewState vs;
    std::vector<Row> rows;
    // Counts: model 7 three times, model 3 twice, and models 1, 9 and 16 once each.
    const double models[] = {1, 3, 3, 16, 7, 7, 7, 9};
    for (int i = 0; i < 8; ++i)
        rows.push_back(varied(models[i], i, 2, 4));
    load_rows(vs, rows, 4);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    ASSERT_EQ(res.model_bars.size(), 16u);
    for (int32_t j = 1; j <= 16; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(res.model_bars[j - 1].x, j);
        // The expected share for each of the 16 bars, out of 8 rows.
        const double n = j == 7 ? 3 : j == 3 ? 2 : (j == 1 || j == 16 || j == 9) ? 1 : 0;
        EXPECT_EQ(res.model_bars[j - 1].height, n / 8);
    }
    EXPECT_EQ(vs.best_model, 7);
    EXPECT_EQ(res.memo_lines[0], "Factors included in the highest probability model (P(7)=0.375):");
    const std::string help = model_help_text(4, false);
    EXPECT_EQ(help.rfind("Factors included in the models:\n\nModel 1: Constant\nModel 2: Constant, G1\n", 0), 0u);
    // 12 - 1 = 11 = 0b1011, which is G4, G2 and G1; 13 - 1 = 12 = 0b1100, which is G4 and G3.
    EXPECT_NE(help.find("\nModel 12: Constant, G4, G2, G1\nModel 13: Constant, G4, G3\n"), std::string::npos);
    EXPECT_TRUE(help.ends_with("\nModel 16: Constant, G4, G3, G2, G1\n")) << help;
    // The header line and the blank line, plus one line per model.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 2 + 16);

    // Eleven terms: 2048 bars and 2048 help lines.
    ViewState v11;
    // One row of model 2048 and one of model 5; the tie goes to 5.
    load_rows(v11, {varied(2048, 0, 1, 11), varied(5, 1, 1, 11)}, 11);
    const SummaryResult r11 = compute_summary(v11, 0, 0, null_pump);
    // Eleven terms give 2^11 = 2048 bars, including the many models that no row visits.
    ASSERT_EQ(r11.model_bars.size(), 2048u);
    EXPECT_EQ(r11.model_bars[2047].x, 2048);
    EXPECT_EQ(r11.model_bars[2047].height, 0.5);
    EXPECT_EQ(v11.best_model, 5);
    const std::string help11 = model_help_text(11, false);
    EXPECT_EQ(std::count(help11.begin(), help11.end(), '\n'), 2 + 2048);
}

TEST(ViewSummary, ThirtyTermsCountEveryVisitedModelExactly)
{
    // Model numbers beyond 2^24 differ in the last unit; as floats they would merge.
    const double top = 1073741824.0; // 2^30: every factor in
    // As a float, 2^24 + 1 rounds to 2^24, so the exact double model column is what keeps these
    // two models apart.
    const double big = 16777217.0;   // 2^24 + 1
    const std::vector<double> models = {top, top - 1, top, big, big - 1, big, big, 1, top};
    ViewState vs;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < models.size(); ++i)
        rows.push_back(varied(models[i], static_cast<int>(i), 2, 30));
    // With 30 terms the loader reads the model column a second time in double precision.
    load_rows(vs, rows, 30);
    // Three leading columns, two Fst columns, the model column and 31 coefficients.
    ASSERT_EQ(vs.nb_cols, 3 + 2 + 1 + 31);
    ASSERT_EQ(vs.nb_fst_cols, 2);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    // 16777216 here is big - 1, counted on its own and not merged with big.
    EXPECT_EQ(vs.model_counts, (ModelCounts{{1, 1}, {16777216, 1}, {16777217, 3}, {1073741823, 1}, {1073741824, 3}}));
    EXPECT_EQ(vs.model_total, 9);
    ASSERT_EQ(res.model_bars.size(), 5u); // the visited models, in model-number order
    const int32_t xs[] = {1, 16777216, 16777217, 1073741823, 1073741824};
    for (std::size_t b = 0; b < 5; ++b)
        EXPECT_EQ(res.model_bars[b].x, xs[b]);
    EXPECT_DOUBLE_EQ(res.model_bars[2].height, 3.0 / 9);
    // Both big and top appear three times.
    EXPECT_EQ(vs.best_model, 16777217); // ties with 2^30: the lower number wins

    // The best model's coefficients come from its own rows and their own columns.
    std::vector<double> a0, a25;
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i] == big) {
            // The values are cast to float to match the single-precision columns the loader fills.
            a0.push_back(static_cast<float>(rows[i].coefs[0]));
            a25.push_back(static_cast<float>(rows[i].coefs[25]));
        }
    // Only the three rows of model 16777217 feed a0.
    EXPECT_EQ(vs.coef_stats.mean[0], summarize_sample(a0, 0.95, null_pump).mean);
    // 2^24 + 1 - 1 = 2^24: term 25 alone.
    EXPECT_EQ(model_terms(16777217, 30, false), std::vector<int32_t>{25});
    EXPECT_EQ(vs.coef_stats.mean[25], summarize_sample(a25, 0.95, null_pump).mean);
    // Term 24 is not in this model, so its coefficient is not summarized.
    EXPECT_FALSE(vs.coef_stats.is_set(24));
    EXPECT_EQ(res.memo_lines[0], "Factors included in the highest probability model (P(16777217)=0.333):");

    // The filter takes the rows of one model number exactly.
    vs.model_filter = 16777217;
    // The filter compares model numbers exactly, so rows of 16777216 are left out.
    compute_summary(vs, 0, 0, null_pump);
    std::vector<double> fst1;
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i] == big)
            fst1.push_back(static_cast<float>(rows[i].fst[0]));
    EXPECT_EQ(vs.fst_stats.mean[0], summarize_sample(fst1, 0.95, null_pump).mean);

    // The help message lists the visited models only.
    const std::string help = model_help_text(30, false, vs.model_counts);
    // Beyond eleven terms the help lists only the five visited models.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 2 + 5);
    EXPECT_NE(help.find("\nModel 16777217: Constant, G25\n"), std::string::npos) << help;
    EXPECT_TRUE(help.ends_with("\nModel 1073741824: Constant, G30, G29, G28, G27, G26, G25, G24, G23, G22, G21, "
                               "G20, G19, G18, G17, G16, G15, G14, G13, G12, G11, G10, G9, G8, G7, G6, G5, G4, "
                               "G3, G2, G1\n"))
        << help;
}

TEST(ViewSummary, TwelveTermsListOnlyVisitedModelsWithinTwoToTheK)
{
    // Beyond eleven terms a model number above 2^K is counted in the total, as before, but
    // listed nowhere.
    ViewState vs;
    // With twelve terms the slots reach max(2048, 2^12) = 4096.
    load_rows(vs, {varied(4096, 0, 1, 12), varied(4097, 1, 1, 12), varied(3, 2, 1, 12), varied(3, 3, 1, 12)}, 12);
    const SummaryResult res = compute_summary(vs, 0, 0, null_pump);
    // 4097 lies past the last slot and is neither counted nor listed.
    EXPECT_EQ(vs.model_total, 3); // 4097 lies beyond max(2048, 2^12)
    // Beyond eleven terms, bars are drawn only for visited models.
    ASSERT_EQ(res.model_bars.size(), 2u);
    EXPECT_EQ(res.model_bars[0].x, 3);
    EXPECT_EQ(res.model_bars[1].x, 4096);
    EXPECT_EQ(listed_models(12, false, vs.model_counts), (std::vector<int32_t>{3, 4096}));
    // Fractions truncate: 4096.9 takes slot 4096.
    EXPECT_EQ(counted_model(4096.9, 12), 4096);
    // Zero means that no slot takes this number.
    EXPECT_EQ(counted_model(4097, 12), 0);
    // With two terms the cap is still 2048.
    EXPECT_EQ(counted_model(2048.5, 2), 2048);
    // Values below 1 truncate to 0 and are not counted.
    EXPECT_EQ(counted_model(0.99, 30), 0);
}
