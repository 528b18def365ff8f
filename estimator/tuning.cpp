/*
 * Tunes the proposal scales held in model_state during the pilot runs, and writes the proposal and
 * acceptance-rate files. While a pilot runs, the updates count acceptances in the acc_ fields and
 * add_pilot_sums accumulates each coefficient's sum and sum of squares. tune_scales then turns the
 * counts into rates over pilot_length, grows or shrinks each scale, and zeroes the counts for the
 * next pilot. After the last pilot, set_rj_proposals turns the sums into means and variances,
 * which the proposal file reports. write_rate_line divides the same counters by the iteration
 * number it is given.
 */
#include "tuning.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

#include "input_files.h"
#include "model_state.h"
#include "text_output.h"

namespace {

// 0.45 is the double nearest 0.45; the shrink factors are the reciprocals of the doubles 1.2 and
// 1.1 held in extended precision.
constexpr long double rate_high = 0.45;
constexpr long double rate_low = 0.25;
constexpr double grow_coarse = 1.2;
constexpr double grow_fine = 1.1;
constexpr long double shrink_coarse = 0.83333333333333336416L;
constexpr long double shrink_fine = 0.90909090909090901748L;

long double rate_of(double count, double divisor)
{
    return static_cast<long double>(count) / static_cast<long double>(divisor);
}

// Growth first, then shrink, both decided on the counts. A scale grown past the largest double
// is held there: a frequency step that wide already spans every pair, and a theta or sigma² step
// that wide ends the run by its own check of the value it proposes.
void tune(double& scale, bool any_high, bool any_low, double grow, long double shrink)
{
    // Both steps can apply in one call when a shared scale has one rate above 0.45 and another
    // below 0.25: 1.0 becomes 1.2, then 1.2 × 0.8333… ≈ 1.0. std::min turns an overflow to
    // infinity back into the largest double.
    if (any_high) scale = std::min(scale * grow, std::numeric_limits<double>::max());
    if (any_low) scale = static_cast<double>(scale * shrink);
}

void put(std::ostream& out, double value) { out << format_side_number(value); }

// Frequency moves are tried once per iteration at each locus that is not fixed. With none, no
// move is tried and the rate reads 0.
double moving_loci()
{
    const ModelState& m = model_state;
    // The result is clamped at 1, so write_rate_line never divides by 0 when every locus is fixed.
    return static_cast<double>(std::max(m.nb_loci - m.nb_fixed_loci, 1));
}

} // namespace

std::string format_side_number(double value)
{
    char text[64];
    // "%#.3g" keeps the point and trailing zeros: 0.5 prints as "0.500" and 12 as "12.0". A
    // negative return from snprintf yields an empty string.
    const int n = std::snprintf(text, sizeof text, "%#.3g", value);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

void start_pilot_sums(PilotSums& sums)
{
    const size_t F = static_cast<size_t>(model_state.nb_fact);
    sums.sumsq_a_inter = 0.0;
    sums.sumsq_alpha.assign(F, 0.0);
    sums.pilot_var_a_inter = 0.0;
    sums.typed_var_a_inter = false;
    sums.pilot_var_alpha.assign(F, 0.0);
    sums.typed_var_alpha.assign(F, 0);
}

void reset_acceptance()
{
    ModelState& m = model_state;
    m.acc_a0 = 0.0;
    m.acc_a_inter = 0.0;
    m.acc_freq = 0.0;
    m.acc_rj = 0.0;
    m.acc_sigma = 0.0;
    for (double& a : m.acc_alpha) a = 0.0;
    for (double& a : m.acc_theta) a = 0.0;
}

std::ostream& write_rate_header(std::ostream& out)
{
    const ModelState& m = model_state;
    std::ostringstream line;
    line << "    P " << "   RJ " << " Sigma";
    for (int32_t j = 1; j <= m.nb_pop; ++j) line << " Theta_" << j;
    line << "   a0 ";
    for (int32_t f = 1; f <= m.nb_fact; ++f) line << "  a_" << f;
    if (m.inter_enabled) line << "  a_inter";
    line << '\n';
    return write_whole_lines(out, line.str());
}

void open_rate_file(OutputFile& file, const std::string& path)
{
    open_output(file, path);
    file.imbue(std::locale::classic());
    if (!write_rate_header(file)) file.cut_back_to_whole_lines();
}

std::ostream& write_rate_line(std::ostream& out, int32_t c)
{
    const ModelState& m = model_state;
    const double k = c;
    std::ostringstream line;
    line << "   ";
    // Frequency moves are counted per moving locus, so this rate also divides by their number. For
    // example, 320 acceptances over 8 moving loci at c = 100 give 0.400.
    put(line, m.acc_freq / (moving_loci() * k));
    line << ' ';
    put(line, m.acc_rj / k);
    line << "  ";
    put(line, m.acc_sigma / k);
    line << "  ";
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        put(line, m.acc_theta[j] / k);
        line << "   ";
    }
    put(line, m.acc_a0 / k);
    line << "  ";
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        put(line, m.acc_alpha[f] / k);
        line << "  ";
    }
    if (m.inter_enabled) {
        put(line, m.acc_a_inter / k);
        line << "  ";
    }
    line << '\n';
    return write_whole_lines(out, line.str());
}

void add_pilot_sums(PilotSums& sums)
{
    ModelState& m = model_state;
    // mean_alpha and mean_a_inter hold running sums during the pilots; set_rj_proposals later
    // divides them by the sample count.
    m.mean_a_inter += m.a_inter;
    sums.sumsq_a_inter += m.a_inter * m.a_inter;
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        m.mean_alpha[f] += m.alpha[f];
        sums.sumsq_alpha[f] += m.alpha[f] * m.alpha[f];
    }
}

void tune_scales()
{
    ModelState& m = model_state;
    // Rates are counts over pilot_length, one pilot run's iterations, because each call ends by
    // resetting the counters.
    const double n = m.pilot_length;

    // coefficients: a0, a_inter when allowed, every factor; all share scale_alpha
    bool high = rate_of(m.acc_a0, n) > rate_high;
    bool low = rate_of(m.acc_a0, n) < rate_low;
    if (m.inter_enabled) {
        high = high || rate_of(m.acc_a_inter, n) > rate_high;
        low = low || rate_of(m.acc_a_inter, n) < rate_low;
    }
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        high = high || rate_of(m.acc_alpha[f], n) > rate_high;
        low = low || rate_of(m.acc_alpha[f], n) < rate_low;
    }
    tune(m.scale_alpha, high, low, grow_coarse, shrink_coarse);

    // With every locus fixed, no frequency move is tried, and scale_freq is left as it is instead
    // of being shrunk by a rate of 0.
    if (m.nb_loci > m.nb_fixed_loci) {
        const long double freq = rate_of(m.acc_freq, moving_loci() * n);
        tune(m.scale_freq, freq > rate_high, freq < rate_low, grow_fine, shrink_fine);
    }

    const long double sigma = rate_of(m.acc_sigma, n);
    tune(m.scale_sigma, sigma > rate_high, sigma < rate_low, grow_coarse, shrink_coarse);

    high = false;
    low = false;
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        high = high || rate_of(m.acc_theta[j], n) > rate_high;
        low = low || rate_of(m.acc_theta[j], n) < rate_low;
    }
    tune(m.scale_theta, high, low, grow_coarse, shrink_coarse);

    reset_acceptance();
}

void set_rj_proposals(PilotSums& sums)
{
    ModelState& m = model_state;
    // N counts every pilot sample: nb_pilot runs of pilot_length iterations. Each variance is the
    // population variance sumsq / N − mean². Samples 1, 1, 1 give mean 1 and variance 0, so the
    // typed variance is kept.
    const double N = static_cast<double>(m.nb_pilot) * static_cast<double>(m.pilot_length);

    m.mean_a_inter = m.mean_a_inter / N;
    const double var_inter = sums.sumsq_a_inter / N - m.mean_a_inter * m.mean_a_inter;
    sums.pilot_var_a_inter = var_inter;
    // without the interaction its proposal is never used: it keeps what the pilots gave (0)
    sums.typed_var_a_inter = m.inter_enabled && !(var_inter > 0.0);
    if (!sums.typed_var_a_inter) m.var_a_inter = var_inter;

    for (int32_t f = 0; f < m.nb_fact; ++f) {
        m.mean_alpha[f] = m.mean_alpha[f] / N;
        const double var = sums.sumsq_alpha[f] / N - m.mean_alpha[f] * m.mean_alpha[f];
        sums.pilot_var_alpha[f] = var;
        // !(var > 0.0) is also true for a NaN variance, which therefore keeps the typed value as
        // well.
        sums.typed_var_alpha[f] = !(var > 0.0);
        if (!sums.typed_var_alpha[f]) m.var_alpha[f] = var;
    }
}

void write_prop_lines(std::ostream& out, const PilotSums& sums)
{
    const ModelState& m = model_state;
    const auto typed_note = [&](bool typed, double pilot_var) {
        if (typed) out << " (typed variance kept: the pilot samples gave " << format_side_number(pilot_var) << ")";
    };
    out << "Variance of alpha proposal: " << format_side_number(m.scale_alpha) << '\n';
    out << "Variance of fst proposal: " << format_side_number(m.scale_theta) << '\n';
    out << "Variance of sigma proposal: " << format_side_number(m.scale_sigma) << '\n';
    out << "Variance of allele freq proposal: " << format_side_number(m.scale_freq) << '\n';
    for (int32_t f = 1; f <= m.nb_fact; ++f) {
        out << "Mean and variance alpha_" << f << " RJ proposal: " << format_side_number(m.mean_alpha[f - 1])
            << " , " << format_side_number(m.var_alpha[f - 1]);
        // The bounds checks allow writing from a PilotSums whose vectors are shorter than nb_fact;
        // such a factor gets no note.
        typed_note(f - 1 < static_cast<int32_t>(sums.typed_var_alpha.size()) && sums.typed_var_alpha[f - 1],
                   f - 1 < static_cast<int32_t>(sums.pilot_var_alpha.size()) ? sums.pilot_var_alpha[f - 1] : 0.0);
        out << '\n';
    }
    if (m.inter_enabled) {
        out << "Mean and variance alpha_inter RJ proposal: " << format_side_number(m.mean_a_inter) << " , "
            << format_side_number(m.var_a_inter);
        typed_note(sums.typed_var_a_inter, sums.pilot_var_a_inter);
        out << '\n';
    }
    out << '\n';
}

bool write_prop_file(const std::string& path, const PilotSums& sums)
{
    OutputFile file;
    open_output(file, path);
    std::ostringstream lines;
    // Every line is formatted in memory under the classic locale and sent in one write_whole_lines
    // call, so a failed write can be cut back to whole lines.
    lines.imbue(std::locale::classic());
    write_prop_lines(lines, sums);
    if (!write_whole_lines(file, lines.str())) file.cut_back_to_whole_lines();
    // The stream state is read before close, and close's own failure is tested after it, so either
    // failure returns false.
    const bool written = static_cast<bool>(file);
    file.close();
    return written && !file.fail();
}
