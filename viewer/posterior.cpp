#include "posterior.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

int32_t arg_min(std::span<const double> values)
{
    int32_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] < values[static_cast<std::size_t>(best)])
            best = static_cast<int32_t>(i);
    return best;
}

int32_t arg_max(std::span<const double> values)
{
    int32_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[static_cast<std::size_t>(best)])
            best = static_cast<int32_t>(i);
    return best;
}

int64_t hpdi_outside_count(double level, int64_t n)
{
    if (n < 1)
        return 0;
    // In double 1 - 0.95 lies slightly above 0.05; the 1e-9 keeps multiples of 20 exact.
    const double c = std::ceil((1.0 - level) * static_cast<double>(n) - 1e-9);
    if (!(c >= 1.0))
        return 1;
    if (c >= static_cast<double>(n))
        return n;
    return static_cast<int64_t>(c);
}

int64_t hpdi_outside_count_percent(int32_t level_percent, int64_t n)
{
    if (n < 1)
        return 0;
    const int64_t out = std::clamp<int64_t>(100 - static_cast<int64_t>(level_percent), 0, 100);
    const int64_t c = (out * n + 99) / 100;
    return std::clamp<int64_t>(c, 1, n);
}

Interval narrowest_interval(std::span<const double> sorted, int64_t c)
{
    const int64_t n = static_cast<int64_t>(sorted.size());
    if (n == 0)
        return {};
    c = std::clamp<int64_t>(c, 1, n);
    // w(j) = s(n - c + j) - s(j); the first narrowest wins, as arg_min picks it.
    int64_t best = 0;
    double best_w = sorted[static_cast<std::size_t>(n - c)] - sorted[0];
    for (int64_t j = 1; j < c; ++j) {
        const double w = sorted[static_cast<std::size_t>(n - c + j)] - sorted[static_cast<std::size_t>(j)];
        if (w < best_w) {
            best_w = w;
            best = j;
        }
    }
    return {sorted[static_cast<std::size_t>(best)], sorted[static_cast<std::size_t>(best + n - c)]};
}

void start_density_grid(DensityGrid& grid, double vmin, double vmax)
{
    for (int j = 0; j < density_points; ++j) {
        grid.x[static_cast<std::size_t>(j)] = vmin + static_cast<double>(j) * (vmax - vmin) * 0.005;
        grid.d[static_cast<std::size_t>(j)] = 0.0;
    }
}

namespace {

// exp(a) for a <= 0, within about one unit in the last place, written without branches so that
// the grid loop vectorises (the library exp is a call per term). Results below 2^-1022 become 0:
// the mode never rests on them, since the grid point at the smallest value holds a term of 1.
inline double kernel_exp(double a)
{
    // Below -708 the result would need a subnormal scale: clamp, and zero it at the end. The
    // selections are done on the bits, which keeps the loop free of branches.
    const uint64_t tiny = std::isless(a, -708.0) ? ~uint64_t{0} : 0;
    a = std::bit_cast<double>((std::bit_cast<uint64_t>(a) & ~tiny) |
                              (std::bit_cast<uint64_t>(-708.0) & tiny));
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2_hi = 6.93147180369123816490e-01; // low bits zero: k * ln2_hi is exact
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    constexpr double shifter = 6755399441055744.0;        // 1.5 * 2^52: rounds to an integer
    const double t = a * log2e + shifter;
    const double k = t - shifter;
    const double r = (a - k * ln2_hi) - k * ln2_lo;       // |r| <= ln2 / 2
    // Taylor series to r^13: the first term left out is below 5e-18 of the result.
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^k from the integer left in the low bits of t.
    const uint64_t kbits = std::bit_cast<uint64_t>(t) - std::bit_cast<uint64_t>(shifter);
    const double scale = std::bit_cast<double>((kbits + 1023u) << 52);
    const double result = p * scale;
    return std::bit_cast<double>(std::bit_cast<uint64_t>(result) & ~tiny);
}

// One value's 200 kernel terms. Two copies of the loop body: AVX2 where the processor has it,
// SSE2 otherwise. No fused multiply-add is enabled, so both give the same sums.
__attribute__((target_clones("avx2", "default")))
void add_one_value(double* __restrict d, const double* __restrict x, double v, double h)
{
    // 2 x pi as 6.283185307179586; the sqrt of that constant is the same double.
    const double root_two_pi = 2.5066282746310002;
    for (int j = 0; j < density_points; ++j) {
        const double z = (x[j] - v) / h;
        d[j] += kernel_exp(-0.5 * (z * z)) / root_two_pi;
    }
}

} // namespace

void add_kernel_terms(DensityGrid& grid, std::span<const double> values, double h,
                      platform::MessagePump* pump)
{
    for (const double v : values) {
        add_one_value(grid.d.data(), grid.x.data(), v, h);
        if (pump)
            pump->process_messages();
    }
}

int32_t density_mode_index(const DensityGrid& grid)
{
    return arg_max(std::span<const double>(grid.d));
}

PosteriorSummary summarize_sample(std::span<double> values, double level,
                                  platform::MessagePump& pump)
{
    const std::size_t n = values.size();
    if (n < 2)
        throw std::invalid_argument("A posterior summary needs at least 2 values");
    if (!(level > 0.0 && level < 1.0))
        throw std::invalid_argument("The HPDI level must lie between 0 and 1");

    double sum = 0.0;
    double vmin = 1.7e308;
    double vmax = -1.7e308;
    for (const double v : values) {
        sum += v;
        if (v > vmax)
            vmax = v;
        if (v < vmin)
            vmin = v;
    }
    const double nd = static_cast<double>(n);
    PosteriorSummary s;
    s.mean = sum / nd;
    double sq = 0.0;
    for (const double v : values)
        sq += (v - s.mean) * (v - s.mean);
    s.variance = sq / (nd - 1.0);

    std::sort(values.begin(), values.end());
    const Interval hpdi = narrowest_interval(values, hpdi_outside_count(level, static_cast<int64_t>(n)));
    s.hpdi_low = hpdi.low;
    s.hpdi_high = hpdi.high;

    double h = 1.06 * std::sqrt(s.variance) * std::pow(nd, -0.2);
    if (h == 0.0)
        h = 0.01;
    DensityGrid grid;
    start_density_grid(grid, vmin, vmax);
    add_kernel_terms(grid, values, h, &pump);
    s.mode = grid.x[static_cast<std::size_t>(density_mode_index(grid))];
    return s;
}
