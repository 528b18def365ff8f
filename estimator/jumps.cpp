/*
 * Moves the regression chain between models by reversible jumps. update_model flips one inclusion
 * flag and skips numbers from model_index that are invalid or unchanged. It then draws or zeroes
 * the coefficient, recomputes each population mean through regression_mean and accepts by a
 * Metropolis test on the log ratio. On rejection it restores the saved flags, coefficient and
 * means from model_state's scratch arrays. The two check functions guard the settings the jump
 * relies on.
 */
#include "jumps.h"

#include <cmath>
#include <string>

#include "model_state.h"
#include "random.h"
#include "setting_names.h"
#include "updates.h"

namespace {

// Largest F whose model number fits an int32_t: with all 30 factors included, 1 + (2^30 - 1) =
// 2^30.
constexpr int32_t max_factors = 30;

// ln of the normal prior (mean 0, variance 10) of a coefficient
long double prior_log_density(long double c)
{
    return -0.5L * std::log(static_cast<long double>(62.83185307179586)) - 0.05L * c * c;
}

// ln of the normal jump proposal of mean m and variance v
long double proposal_log_density(long double c, long double m, long double v)
{
    return -0.5L * std::log(static_cast<long double>(6.283185307179586) * v) -
           (c - m) * (c - m) / (2.0L * v);
}

} // namespace

int32_t model_index()
{
    const ModelState& m = model_state;
    uint32_t number = 1;
    // Example: F = 3 with factors 0 and 2 included gives 1 + 1 + 4 = 6.
    for (int32_t i = 0; i < m.nb_fact; ++i) {
        if (m.alpha_included[i] != 0) number += uint32_t{1} << i;
    }
    if (m.inter_included == 1) number = (m.alpha_included[0] != 0 && m.alpha_included[1] != 0) ? 5 : 0;
    return static_cast<int32_t>(number);
}

void update_model()
{
    ModelState& m = model_state;
    const int32_t F = m.nb_fact;
    const int32_t P = m.nb_pop;
    int32_t* saved_flags = m.saved_included.data();
    double* saved_mu = m.saved_mu.data();
    // With no factors there is no term to toggle, and F - 1 would give a negative range.
    if (F <= 0) return;

    // choose one term and toggle it; slot F of the flags stands for the interaction
    const int32_t saved_model = m.current_model;
    const int32_t saved_inter = m.inter_included;
    for (int32_t f = 0; f < F; ++f) saved_flags[f] = m.alpha_included[f];
    const int32_t d = static_cast<int32_t>(
        mt_uniform_int(rng, static_cast<uint32_t>(m.inter_enabled ? F : F - 1)));
    const bool interaction = d == F;
    if (interaction) {
        m.inter_included = 1 - m.inter_included;
        m.alpha_included[F] = m.inter_included;
    } else {
        m.alpha_included[d] = 1 - m.alpha_included[d];
    }
    const auto restore_flags = [&] {
        m.current_model = saved_model;
        m.inter_included = saved_inter;
        for (int32_t f = 0; f < F; ++f) m.alpha_included[f] = saved_flags[f];
    };
    m.current_model = model_index();
    // Number 0 means the interaction without both main factors. An equal number arises when
    // another factor changes while the interaction is in (5 stays 5). Both cases are left without
    // a draw.
    if (m.current_model == 0 || m.current_model == saved_model) {
        restore_flags();
        return;
    }

    // proposal: a fresh coefficient for an added term, 0 for a removed one, and the new means
    double& coefficient = interaction ? m.a_inter : m.alpha[d];
    const double saved_coefficient = coefficient;
    const bool added = m.alpha_included[d] == 1;
    if (interaction) {
        m.a_inter = added ? draw_normal(m.mean_a_inter, std::sqrt(m.var_a_inter)) : 0.0;
        m.alpha[F] = m.a_inter;
    } else {
        m.alpha[d] = added ? draw_normal(m.mean_alpha[d], std::sqrt(m.var_alpha[d])) : 0.0;
    }
    const auto term = [&] { return interaction ? std::string("G1*G2") : "G" + std::to_string(d + 1); };
    if (!std::isfinite(coefficient)) {
        non_finite("reversible jump", "the coefficient of " + term(), coefficient, setting_name::var_alpha);
    }
    for (int32_t j = 0; j < P; ++j) {
        saved_mu[j] = m.mu[j];
        m.mu[j] = regression_mean(j);
    }

    // ratio: the ln theta densities, then the prior against the proposal of the coefficient
    long double R = 0.0L;
    for (int32_t j = 0; j < P; ++j) {
        // Equal to ((ln theta - old mu)^2 - (ln theta - new mu)^2) / (2 sigma2), the change in the
        // normal log density of each ln theta.
        R = R + (2.0L * m.ln_theta[j] - saved_mu[j] - m.mu[j]) * (m.mu[j] - saved_mu[j]) /
                    (2.0L * m.sigma2);
    }
    // The density terms are taken at the coefficient that exists only in the larger model: the new
    // draw when adding and the old value when removing. This makes adding and removing inverse
    // moves.
    const long double c = added ? coefficient : saved_coefficient;
    const long double lp = prior_log_density(c);
    const long double lq = proposal_log_density(c, m.mean_alpha[d], m.var_alpha[d]);
    R = R + (added ? lp - lq : lq - lp);
    if (ratio_ends_run(R)) {
        non_finite("reversible jump", "the acceptance ratio of " + term(), R, setting_name::var_alpha);
    }

    // Rejection puts back the saved flags, the coefficient and the means.
    if (metropolis_accept(static_cast<double>(R))) {
        m.acc_rj += 1.0;
    } else {
        restore_flags();
        coefficient = saved_coefficient;
        for (int32_t j = 0; j < P; ++j) m.mu[j] = saved_mu[j];
    }
}

std::string check_factor_count(int32_t nb_fact)
{
    if (nb_fact <= max_factors) return {};
    return "At most " + std::to_string(max_factors) + " factors can be used (" +
           std::to_string(nb_fact) + " asked): the model number would not fit";
}

std::string check_jump_variance(double typed_variance, int32_t nb_fact)
{
    if (nb_fact <= 0) return {};
    // NaN and infinities fail this test too, so only a finite positive variance passes.
    if (std::isfinite(typed_variance) && typed_variance > 0.0) return {};
    return "The variance of the reversible jumps must be greater than 0";
}
