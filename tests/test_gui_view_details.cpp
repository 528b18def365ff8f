// The Details page of the viewer window: statistics, HPDI, accuracy, the four plots, the rows
// that the cuts and the model filter let through.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "platform/convert.h"
#include "test_gui_view_support.h"

using namespace viewwin_test;
using platform::testing::click;
using platform::testing::paste;

namespace {

// A plain table of one column, loaded from the command line.
TForm3& show_column(Viewer& v, const std::string& name, const std::vector<double>& values)
{
    // The text is written under the given name and its path is the only argument, so the window
    // opens as for a plain one-column table named on the command line.
    return v.start({write_file(name, column_text(values))});
}

// Copies the y values of the series, so that a whole trace can be compared with an expected vector
// in one check.
std::vector<double> ys(const platform::LineSeries& s) { return s.ys(); }

} // namespace

TEST(ViewDetails, HpdiCountsTheValuesLeftOutInWholeNumbers)
{
    // Level 18 % of 150 values leaves c = 123 outside, so the interval spans 28 sorted values.
    // A floating-point (1 - 0.18) x 150 gives 124 and a 27-value interval: the tight cluster
    // of 27 values near 50 would then win over the 28 values near 100.
    std::vector<double> values;
    for (int i = 0; i < 49; ++i)
        values.push_back(i);
    for (int i = 0; i < 27; ++i)
        values.push_back(50 + i / 1024.0);
    for (int i = 0; i < 28; ++i)
        values.push_back(100 + i / 64.0);
    for (int i = 0; i < 46; ++i)
        values.push_back(150 + i);
    ASSERT_EQ(values.size(), 150u);
    // The file order must not matter to the statistics; the fixed seed gives the same order on
    // every run.
    std::shuffle(values.begin(), values.end(), std::mt19937(5));

    Viewer v;
    TForm3& f = show_column(v, "c18.txt", values);
    // Pasting the level into the edit box is expected to move the Cpc control to the same number
    // and to recompute the interval for it.
    paste(f.Cpc2, "18");
    EXPECT_EQ(f.Cpc.position(), 18);
    // The upper bound is 100 + 27/64 = 100.421875, shown to four significant digits as 100.4.
    EXPECT_EQ(f.HPDI.text(), "[100 ; 100.4]");
    // The width is the full 27/64 of the cluster near 100, not rounded as the bounds are.
    EXPECT_EQ(f.width.text(), "0.421875");

    // At 95 % (c = 8) the interval of 143 values leaves out the top of the range.
    paste(f.Cpc2, "95");
    // Every 143-value window, from 0 to 188 up to 7 to 195, spans 188, so the expected text is the
    // window that starts at the smallest value.
    EXPECT_EQ(f.HPDI.text(), "[0 ; 188]");
}

TEST(ViewDetails, StatisticsAndTheirTexts)
{
    // A null mean or accuracy text leaves that field unchecked for the case.
    struct Case {
        const char* name;
        std::vector<double> values;
        const char* mean, *hpdi, *width, *accuracy;
    };
    // Eighteen 2s with 1.5 and 2.5 sum to 40, so the mean is 40 / 20 = 2 and the interval is [1.5
    // ; 2.5] with width 1.
    std::vector<double> mean2(18, 2.0);
    mean2.push_back(1.5);
    mean2.push_back(2.5);
    // The width is 1.5 - 0.123456 = 1.376544, shown to six digits as 1.37654, while the lower
    // bound shows only four.
    std::vector<double> bounds(18, 1.0);
    bounds.push_back(0.123456);
    bounds.push_back(1.5);
    // 1 and -1 first: the running mean is exactly 0 from the second value on.
    std::vector<double> zero = {1, -1};
    zero.resize(20, 0.0);
    const Case cases[] = {
        {"mean 2, HPDI [1.5 ; 2.5]", mean2, "2", "[1.5 ; 2.5]", "1", "25"},
        {"bounds shown to four digits", bounds, nullptr, "[0.1235 ; 1.5]", "1.37654", nullptr},
        {"a mean of exactly 0", zero, "0", "[-1 ; 1]", "2", "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        TForm3& f = show_column(v, "stats.txt", c.values);
        if (c.mean) {
            EXPECT_EQ(f.m.text(), c.mean);
        }
        EXPECT_EQ(f.HPDI.text(), c.hpdi);
        EXPECT_EQ(f.width.text(), c.width);
        if (c.accuracy) {
            EXPECT_EQ(f.accuracy.text(), c.accuracy);
        }
        // The rest of the page is drawn in every case.
        EXPECT_FALSE(f.mode.text().empty());
        EXPECT_FALSE(f.Vlambda.text().empty());
        // The trace drawn by default has one point per value, so each case shows 20.
        EXPECT_EQ(f.Serie.count(), 20);
        EXPECT_TRUE(v.errors().empty());
    }
}

// The eight values sum to 18.5, so the mean is 2.3125; the variance divides the sum of squared
// deviations by n - 1 = 7.
TEST(ViewDetails, MeanVarianceMinMaxOfAFixedSample)
{
    const std::vector<double> values = {3.5, -1.25, 8, 0.5, 2, 2, 7.75, -4};
    double mean = std::accumulate(values.begin(), values.end(), 0.0) / 8;
    double ss = 0;
    for (double x : values)
        ss += (x - mean) * (x - mean);
    Viewer v;
    TForm3& f = show_column(v, "fixed.txt", values);
    EXPECT_EQ(f.m.text(), platform::float_to_str_general(mean, 6));
    // The expected text is formatted with the same six-digit general format as the window, so the
    // two compare as strings.
    EXPECT_EQ(f.var_edit.text(), platform::float_to_str_general(ss / 7, 6));
    EXPECT_EQ(f.min.text(), "-4");
    EXPECT_EQ(f.max.text(), "8");
    // The view state keeps the number of values used and the undivided sum of squared deviations.
    EXPECT_EQ(view_state.details_count, 8);
    EXPECT_DOUBLE_EQ(view_state.details_sumsq, ss);
}

// The running mean of 1, 2, 3 and 4 is 1, 1.5, 2 and 2.5, one point per value at x = 0, 1, 2 and
// 3.
TEST(ViewDetails, RunningMeanPlot)
{
    Viewer v;
    TForm3& f = show_column(v, "run.txt", {1, 2, 3, 4});
    // Choosing the running mean makes its series the active one and hides the histogram.
    click(f.mean);
    EXPECT_EQ(ys(f.Serie), (std::vector<double>{1, 1.5, 2, 2.5}));
    EXPECT_EQ(f.Serie.xs(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_TRUE(f.Serie.active());
    EXPECT_FALSE(f.histogram.active());
    EXPECT_EQ(view_state.details_count, 4);
}

// With the default bin count, the thirty whole numbers 0 to 29 are expected to give thirty bars,
// each at its own value with height 1.
TEST(ViewDetails, HistogramBins)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<double> xs, heights;
    };
    std::vector<double> thirty(30);
    std::iota(thirty.begin(), thirty.end(), 0.0);
    std::vector<double> ones(30, 1.0);
    const Case cases[] = {
        {"thirty whole numbers, thirty bins of one", thirty, thirty, ones},
        // Equal values give one bar that holds them all, not a 0/0 bin.
        {"a constant column", std::vector<double>(12, 0.25), {0.25}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        TForm3& f = show_column(v, "histo.txt", c.values);
        click(f.histo);
        EXPECT_TRUE(f.histogram.active());
        EXPECT_FALSE(f.Serie.active());
        ASSERT_EQ(f.histogram.count(), static_cast<int>(c.xs.size()));
        for (int i = 0; i < f.histogram.count(); ++i) {
            EXPECT_DOUBLE_EQ(f.histogram.x(i), c.xs[static_cast<std::size_t>(i)]);
            EXPECT_DOUBLE_EQ(f.histogram.y(i), c.heights[static_cast<std::size_t>(i)]);
        }
        EXPECT_TRUE(v.errors().empty());
    }
}

// The expected bars fit bins one unit wide, (9 - 0) / (10 - 1), from the minimum: 0 and 0.5 in bar
// 0, 1 in bar 1, 8.99 in bar 8, and the three 9s in bar 9 at x = 9.
TEST(ViewDetails, HistogramOfTenBinsPutsTheLargestValueInTheLastBar)
{
    Viewer v;
    TForm3& f = show_column(v, "histo10.txt", {0, 0.5, 1, 9, 9, 9, 8.99});
    f.nb_histo.set_position(10);
    click(f.histo);
    ASSERT_EQ(f.histogram.count(), 10);
    EXPECT_DOUBLE_EQ(f.histogram.x(9), 9);
    EXPECT_DOUBLE_EQ(f.histogram.y(9), 3);
    EXPECT_DOUBLE_EQ(f.histogram.y(8), 1);
    EXPECT_DOUBLE_EQ(f.histogram.y(0), 2);
}

// The bandwidth is expected to be exp(position / 100), so position -50 gives exp(-0.5).
TEST(ViewDetails, DensityPlotIsTheKernelEstimate)
{
    Viewer v;
    TForm3& f = show_column(v, "dens.txt", {0, 1, 1, 2});
    f.lambda_dens.set_position(-50);
    click(f.density);
    ASSERT_EQ(f.Serie.count(), 200);
    const double lambda = std::exp(-0.5);
    // At grid point 100 (x = 1): the density of the four kernels over n lambda.
    double d = 0;
    for (double x : {0.0, 1.0, 1.0, 2.0})
        d += std::exp(-0.5 * std::pow((1.0 - x) / lambda, 2)) / std::sqrt(6.283185307179586);
    EXPECT_NEAR(f.Serie.x(100), 1.0, 1e-15);
    EXPECT_NEAR(f.Serie.y(100), d / (4 * lambda), 1e-12);
    // The two values at 1 put the peak of the estimate at x = 1.
    EXPECT_EQ(f.mode.text(), "1");
    EXPECT_EQ(f.Vlambda.text(), platform::float_to_str_general(lambda, 6));
}

TEST(ViewDetails, FewerThanTwoValuesClearTheFields)
{
    // Rows of model 3 stand alone: filtering on it leaves one value.
    std::vector<FstRow> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back({1.0 + i, {0.1 + 0.01 * i, 0.2}, i == 2 ? 3 : 2, 0.5 * i, {0.1, 0.0}});
    Viewer v;
    const std::string factors = write_file("f2.txt", "[G1]= 1 2\n[G2]= 3 4\n");
    // The factor file and the digit 0 answer the start-up questions, so no box is queued.
    TForm3& f = v.start({write_file("few.fst", fst_text(rows)), factors, "0"});
    // The Details page is on column item 1 and has values before the filter is set.
    ASSERT_EQ(f.xi.item_index(), 1);
    EXPECT_FALSE(f.m.text().empty());

    ASSERT_TRUE(platform::testing::choose(f.Model_only2, 3));
    EXPECT_EQ(view_state.model_filter, 3);
    EXPECT_EQ(view_state.details_count, 1);
    // Every statistic field is emptied, not left showing the values from before the filter.
    for (const platform::Edit* e : {&f.m, &f.var_edit, &f.min, &f.max, &f.mode, &f.HPDI, &f.width, &f.accuracy})
        EXPECT_EQ(e->text(), "");
    EXPECT_EQ(f.Serie.count(), 0);
    EXPECT_EQ(f.histogram.count(), 0);
}

TEST(ViewDetails, RowsBetweenTheCutsAndOfTheChosenModel)
{
    // Values are the row numbers; models alternate 1, 2, 1, 2, ...
    std::vector<FstRow> rows;
    // Row i holds i as its first field and is of model 1 when i is even and model 2 when it is
    // odd.
    for (int i = 0; i < 10; ++i)
        rows.push_back({static_cast<double>(i), {0.1}, 1 + i % 2, 0, {}});
    Viewer v;
    // The single file answers No to the factor question, so the trace is read without factor
    // terms.
    v.boxes.answers.push_back(platform::Answer::No);
    TForm3& f = v.start({write_file("cuts.fst", fst_text(rows))});
    // Column 2 is where the test expects the first field of each row, here the row number.
    const int sigma_col = 2;

    struct Case {
        const char* name;
        const char* cutin;
        const char* cutout;
        int filter;
        std::vector<double> trace;
    };
    // For burn-in 3 and burn-out 1, rows 3 to 8 remain, and model 1 keeps the even ones: 4, 6 and
    // 8.
    const Case cases[] = {
        {"every row", "0", "0", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"burn-in 2, burn-out 3", "2", "3", 0, {2, 3, 4, 5, 6}},
        {"model 2 only, numbered from 0", "0", "0", 2, {1, 3, 5, 7, 9}},
        {"model 1 between the cuts", "3", "1", 1, {4, 6, 8}},
        {"a pasted minus sign reads no row before the first", "-3", "0", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paste(f.Cutin, c.cutin);
        paste(f.Cutout, c.cutout);
        // The filter is set directly in the view state; the next update reads it.
        view_state.model_filter = c.filter;
        f.update_details(sigma_col);
        EXPECT_EQ(ys(f.Serie), c.trace);
        EXPECT_EQ(view_state.details_count, static_cast<int>(c.trace.size()));
    }
}

TEST(ViewDetails, AColumnBeyondTheFileShowsNothing)
{
    Viewer v;
    TForm3& f = show_column(v, "one.txt", {1, 2, 3});
    EXPECT_FALSE(f.m.text().empty());
    // The file has one column, so column 2 lies beyond it and every field and the trace are
    // cleared.
    f.update_details(2);
    EXPECT_EQ(f.m.text(), "");
    EXPECT_EQ(f.Serie.count(), 0);
    // Column 0 also leaves the count of values used at 0.
    f.update_details(0);
    EXPECT_EQ(view_state.details_count, 0);
}

TEST(ViewDetails, LoadSetsTheDefaultBandwidth)
{
    std::vector<double> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(i % 2 ? 1.0 : -1.0);
    // This is the normal rule of thumb 1.06 sigma n^(-1/5), about 0.4241 here.
    const double h = 1.06 * std::sqrt(100.0 / 99.0) * std::pow(100.0, -0.2);
    // 100 ln h is about -85.77; truncation toward zero gives -85, not the -86 that flooring gives.
    const int expected = static_cast<int>(std::trunc(100 * std::log(h)));
    Viewer v;
    TForm3& f = show_column(v, "bw.txt", values);
    EXPECT_EQ(f.lambda_dens.position(), expected);
    EXPECT_EQ(f.Vlambda.text(), platform::float_to_str_general(std::exp(expected * 0.01), 6));
}

TEST(ViewDetails, AFrequencyFileShowsTheFirstAlleleOfTheFirstLocus)
{
    // Loci of 2 and 3 alleles: column 3 (1-based) is allele 1 of locus 1.
    const std::string frq = "0 2 0.25 0.75 3 0.1 0.2 0.7\n"
                            "1 2 0.75 0.25 3 0.2 0.2 0.6\n"
                            "2 2 0.5 0.5 3 0.3 0.3 0.4\n";
    Viewer v;
    TForm3& f = v.start({write_file("two.frq", frq)});
    EXPECT_EQ(f.Pages.active_page_index(), 0);
    // The Allele list holds the two alleles of the first locus, not the three of the second.
    EXPECT_EQ(f.Locus.items(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(f.Allele.items(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(f.m.text(), "0.5");
    EXPECT_EQ(f.min.text(), "0.25");
    EXPECT_TRUE(f.Locus.visible());
    // Frequency files choose by locus and allele instead of by column, and take no factor file.
    EXPECT_FALSE(f.xi.visible());
    EXPECT_FALSE(f.Openfactorfile.enabled());
}
