// Posterior summary of one sampled quantity: mean, variance, HPDI and kernel-density mode.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/pump.h"

// Index of the first smallest / largest of values (0 when there are fewer than 2).
int32_t arg_min(std::span<const double> values);
int32_t arg_max(std::span<const double> values);
inline int32_t arg_min(const double* values, int32_t n)
{
    return arg_min(std::span<const double>(values, n > 0 ? static_cast<std::size_t>(n) : 0));
}
inline int32_t arg_max(const double* values, int32_t n)
{
    return arg_max(std::span<const double>(values, n > 0 ? static_cast<std::size_t>(n) : 0));
}

struct PosteriorSummary {
    double mean = 0;
    double variance = 0;
    double hpdi_low = 0;
    double hpdi_high = 0;
    double mode = 0;
};

// Summary of n >= 2 values at an HPDI level in (0, 1). Sorts `values` in place. Pumps messages
// once per value while it sums the kernel density. Throws std::invalid_argument for fewer than
// 2 values or a level outside (0, 1).
PosteriorSummary summarize_sample(std::span<double> values, double level,
                                  platform::MessagePump& pump);

// Values left outside the HPDI: ceil((1 - level) n - 1e-9), kept within 1..n.
int64_t hpdi_outside_count(double level, int64_t n);
// The same from a whole-number level in percent (the Details page): ceil((100 - L) n / 100)
// in whole numbers, kept within 1..n.
int64_t hpdi_outside_count_percent(int32_t level_percent, int64_t n);

// The narrowest interval of n - c + 1 consecutive sorted values (lowest start among equals).
struct Interval {
    double low = 0;
    double high = 0;
};
Interval narrowest_interval(std::span<const double> sorted, int64_t c);

// The 200-point grid of the kernel density and its sums.
inline constexpr int density_points = 200;
struct DensityGrid {
    std::array<double, density_points> x{};
    std::array<double, density_points> d{};
};
// x(j) = vmin + j (vmax - vmin) 0.005, d(j) = 0: the grid stops at 99.5 % of the range.
void start_density_grid(DensityGrid& grid, double vmin, double vmax);
// d(j) += exp(-0.5 ((x(j) - v) / h)^2) / sqrt(2 pi) for each value v in order; pumps once per
// value when `pump` is given. The inner loop over the grid is vectorised.
void add_kernel_terms(DensityGrid& grid, std::span<const double> values, double h,
                      platform::MessagePump* pump);
// Index of the first largest sum.
int32_t density_mode_index(const DensityGrid& grid);
