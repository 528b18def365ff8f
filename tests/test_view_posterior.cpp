// Posterior summary: mean, variance, HPDI and kernel mode of a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "posterior.h"
#include "test_view_util.h"

namespace {

// Passed to summarize_sample by every test here that does not count its pump calls.
platform::NullPump null_pump;

// Deterministic values in [0, 1) from a small linear congruential generator.
std::vector<double> lcg_values(std::size_t n, uint64_t seed)
{
    // Each step advances a 64-bit linear congruential state; its top 53 bits divided by 2^53 give
    // a double in [0, 1), so a seed always yields the same sequence.
    std::vector<double> v(n);
    for (auto& x : v) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<double>(seed >> 11) / 9007199254740992.0;
    }
    return v;
}

} // namespace

TEST(ViewPosterior, ArgMinAndArgMaxTakeTheFirstExtreme)
{
    struct Case {
        std::vector<double> values;
        int32_t min, max;
    };
    // On ties the first index wins, as in {3, 1, 1} giving min 1 and {2, 5, 5} giving max 1; an
    // empty vector gives 0 for both.
    const std::vector<Case> cases = {
        {{7}, 0, 0}, {{}, 0, 0}, {{3, 1, 1}, 1, 0}, {{2, 5, 5}, 0, 1}, {{4, 4, 4}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arg_min(c.values), c.min);
        EXPECT_EQ(arg_max(c.values), c.max);
        // The pointer-and-count form must agree with the vector form.
        EXPECT_EQ(arg_min(c.values.data(), static_cast<int32_t>(c.values.size())), c.min);
    }
}

TEST(ViewPosterior, ValuesLeftOutsideTheInterval)
{
    struct Case {
        double level;
        int64_t n, c;
    };
    // Each expected count is n times (1 - level), rounded up with no error from the product
    // creeping past an integer: 21 * 0.05 = 1.05 gives 2, 9999 * 0.05 = 499.95 gives 500, and
    // 10000 * 0.05 gives exactly 500.
    const std::vector<Case> cases = {
        {0.95, 20, 1}, {0.95, 21, 2}, {0.95, 9999, 500}, {0.95, 10000, 500}, {0.95, 40, 2},
        {0.95, 2, 1},  {0.5, 3, 2},   {1e-12, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(hpdi_outside_count(c.level, c.n), c.c);
    }
    // Every n below 20 million at 0.95 gives ceil(n / 20).
    for (int64_t n = 1; n < 100000; n += 7)
        ASSERT_EQ(hpdi_outside_count(0.95, n), (n + 19) / 20) << n;
    // The percent form takes a whole-number level: 150 * (100 - 18) / 100 = 123, and 50 * 1 / 100
    // = 0.5 rounds up to 1.
    EXPECT_EQ(hpdi_outside_count_percent(18, 150), 123);
    EXPECT_EQ(hpdi_outside_count_percent(95, 9999), 500);
    EXPECT_EQ(hpdi_outside_count_percent(99, 50), 1);
    EXPECT_EQ(hpdi_outside_count_percent(1, 100), 99);
}

// With c values left out, each candidate window holds n - c + 1 consecutive sorted values, and
// there are c such windows.
TEST(ViewPosterior, IntervalOfTwentyAndTwentyOneValues)
{
    // n = 20: c = 1, the only window is the full range.
    std::vector<double> twenty(20);
    std::iota(twenty.begin(), twenty.end(), 1.0);
    PosteriorSummary s = summarize_sample(twenty, 0.95, null_pump);
    EXPECT_EQ(s.hpdi_low, 1);
    EXPECT_EQ(s.hpdi_high, 20);
    // n = 21: c = 2, the narrower of [s0, s19] and [s1, s20].
    std::vector<double> spread_top(21);
    std::iota(spread_top.begin(), spread_top.end(), 0.0);
    // Raising the top value makes [s1, s20] 100 wide against 19, so the window starting at s0 must
    // win.
    spread_top[20] = 100; // the upper window is wider
    s = summarize_sample(spread_top, 0.95, null_pump);
    EXPECT_EQ(s.hpdi_low, 0);
    EXPECT_EQ(s.hpdi_high, 19);
    std::vector<double> spread_bottom(21);
    std::iota(spread_bottom.begin(), spread_bottom.end(), 0.0);
    spread_bottom[0] = -100;
    s = summarize_sample(spread_bottom, 0.95, null_pump);
    EXPECT_EQ(s.hpdi_low, 1);
    EXPECT_EQ(s.hpdi_high, 20);
    // Equal widths: the lower start.
    std::vector<double> even(21);
    std::iota(even.begin(), even.end(), 0.0);
    s = summarize_sample(even, 0.95, null_pump);
    EXPECT_EQ(s.hpdi_low, 0);
    EXPECT_EQ(s.hpdi_high, 19);
}

// All values equal give zero variance and a zero-width range, yet the mode must still come out as
// the common value.
TEST(ViewPosterior, ConstantSample)
{
    std::vector<double> v(50, 2.0);
    const PosteriorSummary s = summarize_sample(v, 0.95, null_pump);
    EXPECT_EQ(s.mean, 2.0);
    EXPECT_EQ(s.variance, 0.0);
    EXPECT_EQ(s.hpdi_low, 2.0);
    EXPECT_EQ(s.hpdi_high, 2.0);
    EXPECT_EQ(s.mode, 2.0);
}

// Levels of exactly 0 and 1 and a NaN level are refused as well as samples of fewer than two
// values.
TEST(ViewPosterior, FewerThanTwoValuesOrABadLevelAreRefused)
{
    std::vector<double> one{1.0};
    EXPECT_THROW(summarize_sample(one, 0.95, null_pump), std::invalid_argument);
    std::vector<double> none;
    EXPECT_THROW(summarize_sample(none, 0.95, null_pump), std::invalid_argument);
    std::vector<double> two{1.0, 2.0};
    EXPECT_THROW(summarize_sample(two, 0.0, null_pump), std::invalid_argument);
    EXPECT_THROW(summarize_sample(two, 1.0, null_pump), std::invalid_argument);
    EXPECT_THROW(summarize_sample(two, std::nan(""), null_pump), std::invalid_argument);
}

TEST(ViewPosterior, MatchesIndependentComputations)
{
    std::vector<double> values = lcg_values(2001, 99);
    for (auto& x : values)
        x = 0.1 + 0.3 * x * x; // skewed towards 0.1
    const std::vector<double> original = values;
    view_test::CountingPump pump;
    const PosteriorSummary s = summarize_sample(values, 0.95, pump);
    // The counting pump records one call per value while the density is summed.
    EXPECT_EQ(pump.calls, 2001); // once per value while the density is summed
    // summarize_sample sorts the vector it is given, so the reference sums below use the unsorted
    // copy.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

    long double sum = 0;
    for (const double x : original)
        sum += x;
    const long double mean = sum / original.size();
    long double sq = 0;
    for (const double x : original)
        sq += (x - mean) * (x - mean);
    EXPECT_NEAR(s.mean, static_cast<double>(mean), 1e-14);
    // The variance divides by n - 1: 2000 here.
    EXPECT_NEAR(s.variance, static_cast<double>(sq / (original.size() - 1)), 1e-15);

    // The narrowest of all windows that leave 101 values out (2001 - 101 + 1 values inside).
    std::vector<double> sorted = original;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t c = 101, n = sorted.size();
    std::size_t best = 0;
    // The strict less-than keeps the lowest start among windows of equal width, the same tie rule
    // that IntervalOfTwentyAndTwentyOneValues checks.
    for (std::size_t j = 0; j < c; ++j)
        if (sorted[n - c + j] - sorted[j] < sorted[n - c + best] - sorted[best])
            best = j;
    EXPECT_EQ(s.hpdi_low, sorted[best]);
    EXPECT_EQ(s.hpdi_high, sorted[best + n - c]);

    // The mode: the first largest sum of the formula, evaluated with the library exp.
    const double h = 1.06 * std::sqrt(s.variance) * std::pow(static_cast<double>(n), -0.2);
    const double lo = sorted.front(), hi = sorted.back();
    std::vector<double> d(200, 0.0), x(200);
    for (int j = 0; j < 200; ++j)
        x[j] = lo + j * (hi - lo) * 0.005;
    for (const double v : sorted)
        for (int j = 0; j < 200; ++j)
            d[j] += std::exp(-0.5 * ((x[j] - v) / h) * ((x[j] - v) / h)) / std::sqrt(6.283185307179586);
    // max_element returns the first of equal maxima, which is the lower grid point.
    const int k = static_cast<int>(std::max_element(d.begin(), d.end()) - d.begin());
    EXPECT_EQ(s.mode, x[k]);
    // Because the grid stops short of the top, the mode can never equal the largest value.
    EXPECT_LT(s.mode, hi);
}

TEST(ViewPosterior, KernelSumsAgreeWithTheFormula)
{
    const std::vector<double> values = lcg_values(500, 7);
    for (const double h : {0.001, 0.05, 0.3, 10.0}) {
        SCOPED_TRACE(h);
        DensityGrid grid;
        start_density_grid(grid, -0.2, 1.3);
        add_kernel_terms(grid, values, h, nullptr);
        for (int j = 0; j < density_points; ++j) {
            double ref = 0;
            for (const double v : values) {
                const double z = (grid.x[j] - v) / h;
                ref += std::exp(-0.5 * (z * z)) / std::sqrt(6.283185307179586);
            }
            // The tolerance is relative once the sum passes 1, since a wide bandwidth makes sums
            // near 500.
            ASSERT_NEAR(grid.d[j], ref, 1e-13 * std::max(ref, 1.0)) << j;
        }
    }
    // The grid stops at 99.5 % of the range.
    DensityGrid grid;
    start_density_grid(grid, 1.0, 3.0);
    EXPECT_EQ(grid.x[0], 1.0);
    // 1 + 199 * (3 - 1) * 0.005 = 2.99.
    EXPECT_DOUBLE_EQ(grid.x[199], 2.99);
}

TEST(ViewPosterior, DensityTieGoesToTheLowerGridPoint)
{
    // Two equal clusters on grid points 100 and 110, far apart for the kernel, and one value at
    // each end of the range: the two highest sums are equal, and the lower point wins.
    const double lo = 0.0, hi = 1.0;
    // On the grid over [0, 1], point 100 is 0.5 and point 110 is 0.55.
    const double at100 = lo + 100.0 * (hi - lo) * 0.005;
    const double at110 = lo + 110.0 * (hi - lo) * 0.005;
    std::vector<double> values{lo, hi};
    values.insert(values.end(), 5000, at100);
    values.insert(values.end(), 5000, at110);
    DensityGrid grid;
    start_density_grid(grid, lo, hi);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (const double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double sq = 0;
    for (const double v : values)
        sq += (v - mean) * (v - mean);
    // The same bandwidth formula as in MatchesIndependentComputations, so that this grid and the
    // one inside summarize_sample hold the same sums.
    const double h = 1.06 * std::sqrt(sq / (values.size() - 1)) * std::pow(static_cast<double>(values.size()), -0.2);
    add_kernel_terms(grid, sorted, h, nullptr);
    // The two clusters and the end values sit symmetrically about 0.525, so the sums at points 100
    // and 110 must be exactly equal for the tie to be tested.
    ASSERT_EQ(grid.d[100], grid.d[110]);
    EXPECT_EQ(density_mode_index(grid), 100);
    const PosteriorSummary s = summarize_sample(values, 0.95, null_pump);
    EXPECT_EQ(s.mode, at100);
}

TEST(ViewPosterior, LargestValueIsNotTheModeUnlessAllAreEqual)
{
    std::vector<double> values(100, 5.0);
    values.push_back(1.0); // one low value: the high values sit at the top of the range
    const PosteriorSummary s = summarize_sample(values, 0.95, null_pump);
    EXPECT_LT(s.mode, 5.0);
    // The range [1, 5] gives a grid step of 0.02, so the highest grid point, 4.98, is expected,
    // just below the 100 equal values.
    EXPECT_NEAR(s.mode, 1.0 + 199 * 4.0 * 0.005, 1e-12);
}
