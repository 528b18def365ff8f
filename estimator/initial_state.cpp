#include "initial_state.h"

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

    std::vector<double> parameters;
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        const int32_t K = m.freq_locus[l].nb_alleles;
        parameters.assign(static_cast<size_t>(K), 1.0);
        for (int32_t j = 0; j < m.nb_pop; ++j) {
            const int32_t* x = m.pop_data[j].locus[l].data_allele_count.data();
            for (int32_t k = 0; k < K; ++k) parameters[k] += x[k];
        }
        draw_dirichlet(m.freq_locus[l].allele.data(), parameters.data(), K);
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
