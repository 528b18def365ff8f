/*
 * Draws the chain's starting point from the input already in model_state: all factors included,
 * coefficients from N(0, 1), each locus's frequencies from a Dirichlet over its carried alleles,
 * and each theta around its population's regression mean. log_lik is then computed before
 * prepare_chain runs.
 */
#include "initial_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "jumps.h"
#include "likelihood.h"
#include "model_state.h"
#include "random.h"
#include "updates.h"

void draw_initial_state(platform::MessagePump& app)
{
    ModelState& m = model_state;
    m.sigma2 = 0.2;
    m.inter_included = m.inter_enabled ? 1 : 0;
    for (int32_t f = 0; f < m.nb_fact; ++f) m.alpha_included[f] = 1;
    m.current_model = model_index();

    m.a_inter = m.inter_enabled ? draw_normal(0.0, 1.0) : 0.0;
    m.a0 = draw_normal(0.0, 1.0);
    for (int32_t f = 0; f < m.nb_fact; ++f) m.alpha[f] = draw_normal(0.0, 1.0);

    // The Dirichlet draw runs over the carried alleles; the others stay at 0, and the one carried
    // allele of a fixed locus is at 1 without a draw.
    std::vector<int32_t> carried;
    std::vector<double> parameters, drawn;
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        const int32_t K = m.freq_locus[l].nb_alleles;
        carried.clear();
        parameters.clear();
        for (int32_t k = 0; k < K; ++k) {
            if (!allele_carried(l, k)) continue;
            double a = 1.0;
            // The parameter is 1 plus the allele's count summed over populations: counts 3 and 5
            // give 9.
            for (int32_t j = 0; j < m.nb_pop; ++j) a += m.pop_data[j].locus[l].data_allele_count[k];
            carried.push_back(k);
            parameters.push_back(a);
        }
        double* p = m.freq_locus[l].allele.data();
        // Zeroed first, so alleles no population carries stay at 0 and a locus with no carried
        // allele is all zero.
        std::fill(p, p + K, 0.0);
        const auto n = static_cast<int32_t>(carried.size());
        if (n == 1) p[carried[0]] = 1.0;
        // With one carried allele its frequency is already 1, and with none all are 0: neither
        // needs a draw.
        if (n < 2) continue;
        drawn.resize(carried.size());
        draw_dirichlet(drawn.data(), parameters.data(), n);
        for (int32_t i = 0; i < n; ++i) p[carried[i]] = drawn[i];
    }

    for (int32_t j = 0; j < m.nb_pop; ++j) {
        m.mu[j] = regression_mean(j);
        // the spread is sigma2 itself, used as a standard deviation
        m.theta[j] = std::exp(draw_normal(m.mu[j], m.sigma2));
    }

    m.log_lik = log_likelihood(app);
    prepare_chain(app);
}

void refresh_log_lik(platform::MessagePump& app) { model_state.log_lik = log_likelihood(app); }
