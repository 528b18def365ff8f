/*
 * Runs the Metropolis updates on the shared model_state: sigma², the regression coefficients, each
 * population's theta and the allele frequencies. prepare_chain must run first. For the loci that
 * are not fixed, it packs the carried alleles into one slot block, with allele_start giving each
 * locus's range. It also lists each population's non-zero counts and distinct gene counts, and
 * caches every population's per-locus base term and per-slot allele term. update_theta and
 * update_allele_freq change log_lik by swapping cached terms for freshly computed ones, and write
 * the new terms into the cache only on acceptance. A proposal or ratio that is not finite ends the
 * run through non_finite.
 */
#include "updates.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "likelihood.h"
#include "model_state.h"
#include "random.h"
#include "setting_names.h"

namespace {

// One allele's theta-dependent likelihood term. The ln x! of the full term cancels in every
// difference the updates form, and a zero count gives exactly 0, so neither is evaluated.
inline long double allele_term_of(int32_t x, long double th, double p, uint64_t& count)
{
    // A zero count adds nothing and counts no evaluation; otherwise count grows by 2, the same
    // amount population_terms adds for each non-zero count.
    if (x == 0) return 0.0L;
    count += 2;
    return ln_gamma_ratio(th * static_cast<long double>(p), x);
}

// Sum over the loci of population j's terms under theta = th, writing each locus's base term and
// allele terms to the given arrays. Pumps once per locus, before its term.
long double population_terms(int32_t j, double theta_value, long double* base_out,
                             long double* allele_out, platform::MessagePump& app, uint64_t& count)
{
    ModelState& m = model_state;
    const int32_t L = m.nb_loci;
    const long double th = theta_value;
    const int32_t first = m.gene_first[j];
    const int32_t distinct = m.gene_first[j + 1] - first;

    // ln_gamma(th) and ln_gamma(n + th) serve every locus with that n; above the switch the
    // differences are formed whole and ln_gamma(th) stands at 0
    long double lg_th = 0.0L;
    long double* lg_n = m.new_ln_gamma_n.data();
    if (distinct > 0) {
        if (th < ln_gamma_ratio_switch) {
            lg_th = ln_gamma(th);
            for (int32_t s = 0; s < distinct; ++s) lg_n[s] = ln_gamma(m.gene_count[first + s] + th);
        } else {
            for (int32_t s = 0; s < distinct; ++s) lg_n[s] = ln_gamma_ratio(th, m.gene_count[first + s]);
        }
        // One evaluation for ln_gamma(th) plus one per distinct count. Gene counts 20, 20 and 30
        // at three loci give distinct = 2, so ln_gamma(n + th) is computed twice, not three times.
        count += 1 + static_cast<uint64_t>(distinct);
    }

    const int32_t* slot = &m.gene_slot[static_cast<size_t>(j) * L];
    const int32_t* nz_first = &m.nz_first[static_cast<size_t>(j) * L];
    const int32_t* nz_slot = m.nz_slot.data();
    const int32_t* nz_count = m.nz_count.data();
    const int32_t* allele_of = m.carried_allele.data();
    long double total = 0.0L;
    for (int32_t l = 0; l < L; ++l) {
        app.process_messages();
        // The locus's slot picks its n in lg_n, giving base = ln_gamma(th) − ln_gamma(n + th). A
        // fixed locus, or one with no genes, has slot -1 and contributes 0.
        long double t = slot[l] < 0 ? 0.0L : lg_th - lg_n[slot[l]];
        base_out[l] = t;
        const double* p = m.freq_locus[l].allele.data();
        // zero counts give exactly 0 and keep their 0 in the allele block
        for (int32_t i = nz_first[l]; i < nz_first[l + 1]; ++i) {
            const long double thp = th * static_cast<long double>(p[allele_of[nz_slot[i]]]);
            const long double v = ln_gamma_ratio(thp, nz_count[i]);
            // Only non-zero slots are written; the other slots of allele_out keep the 0 assigned
            // in prepare_chain.
            allele_out[nz_slot[i]] = v;
            t = t + v;
        }
        count += 2 * static_cast<uint64_t>(nz_first[l + 1] - nz_first[l]);
        total = total + t;
    }
    return total;
}

void require_prepared()
{
    const ModelState& m = model_state;
    // Each update calls this first. After release_chain_caches, allele_start is empty and can
    // never match nb_loci + 1, so updates throw here until prepare_chain runs again.
    if (m.ln_theta.size() != static_cast<size_t>(m.nb_pop) ||
        m.allele_start.size() != static_cast<size_t>(m.nb_loci) + 1 ||
        m.saved_mu.size() != static_cast<size_t>(m.nb_pop)) {
        throw std::logic_error("The chain was not prepared for the current data");
    }
}

bool finite_positive(double v) { return v > 0.0 && std::isfinite(v); }

} // namespace

void non_finite(const std::string& what, const std::string& name, long double value, const char* setting)
{
    char text[64];
    std::snprintf(text, sizeof text, "%Lg", value);
    // A value of exactly 0, such as a sigma² whose exp underflowed, selects the "rounds to 0"
    // wording; an infinity or NaN reads "is not a finite number". The function always throws.
    throw ChainError("The " + what + " met a value that " +
                     (value == 0 ? "rounds to 0 (" : "is not a finite number (") + name + " = " + text +
                     "). Lower the setting \"" + setting + "\" on the Options page and start the run again.");
}

void prepare_chain(platform::MessagePump& app)
{
    ModelState& m = model_state;
    const int32_t P = m.nb_pop;
    const int32_t L = m.nb_loci;
    // regression_mean multiplies g[0] by g[1] for the interaction, so the interaction is allowed
    // only with exactly two factors.
    if (m.inter_enabled && m.nb_fact != 2) {
        throw std::logic_error("The interaction needs exactly two factors");
    }

    for (int32_t l = 0; l < L; ++l) {
        const int32_t K = m.freq_locus[l].nb_alleles;
        if (K < 0 || m.freq_locus[l].allele.size() != static_cast<size_t>(K)) {
            throw std::logic_error("Locus " + std::to_string(l + 1) + " has no frequency for each allele");
        }
        for (int32_t j = 0; j < P; ++j) {
            const locus_data& ld = m.pop_data[j].locus[l];
            if (ld.nb_alleles != K || ld.data_allele_count.size() != static_cast<size_t>(K)) {
                throw std::logic_error("Locus " + std::to_string(l + 1) + " of population " +
                                       std::to_string(j + 1) + " does not match the frequencies");
            }
        }
    }

    // Only the carried alleles of the loci that are not fixed have a slot in the caches: an
    // allele that nobody carries adds nothing and is never moved, and a converted file may hold
    // hundreds of such codes per locus.
    std::vector<char> fixed(static_cast<size_t>(L), 0);
    m.allele_start.assign(static_cast<size_t>(L) + 1, 0);
    m.carried_allele.clear();
    m.nb_fixed_loci = 0;
    for (int32_t l = 0; l < L; ++l) {
        // A fixed locus gets an empty slot range, which update_allele_freq skips. For example,
        // carried alleles 2 and 5 at locus 0 and a fixed locus 1 give allele_start 0, 2, 2.
        fixed[l] = locus_fixed(l) ? 1 : 0;
        m.nb_fixed_loci += fixed[l];
        for (int32_t k = 0; k < m.freq_locus[l].nb_alleles && !fixed[l]; ++k) {
            if (allele_carried(l, k)) m.carried_allele.push_back(k);
        }
        m.allele_start[l + 1] = static_cast<int32_t>(m.carried_allele.size());
    }
    const size_t block = static_cast<size_t>(m.allele_start[L]);

    // the distinct non-zero gene counts of each population, and each locus's index among them
    m.gene_slot.assign(static_cast<size_t>(P) * L, -1);
    m.gene_first.assign(static_cast<size_t>(P) + 1, 0);
    m.gene_count.clear();
    size_t most_distinct = 0;
    std::vector<int32_t> counts;
    for (int32_t j = 0; j < P; ++j) {
        counts.clear();
        for (int32_t l = 0; l < L; ++l) {
            const int32_t n = m.pop_data[j].locus[l].nb_genes;
            if (n != 0 && !fixed[l]) counts.push_back(n);
        }
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (int32_t l = 0; l < L; ++l) {
            const int32_t n = m.pop_data[j].locus[l].nb_genes;
            if (n == 0 || fixed[l]) continue;
            // lower_bound finds n in the sorted, unique list: counts {20, 30} give slot 0 to a
            // locus with 20 genes and slot 1 to one with 30.
            m.gene_slot[static_cast<size_t>(j) * L + l] =
                static_cast<int32_t>(std::lower_bound(counts.begin(), counts.end(), n) - counts.begin());
        }
        m.gene_count.insert(m.gene_count.end(), counts.begin(), counts.end());
        m.gene_first[j + 1] = static_cast<int32_t>(m.gene_count.size());
        most_distinct = std::max(most_distinct, counts.size());
    }

    // non-zero counts population by population, and every carried allele's count locus by locus
    m.nz_first.assign(static_cast<size_t>(P) * L + 1, 0);
    m.nz_slot.clear();
    m.nz_count.clear();
    // locus_counts is grouped by locus, then by population. Locus l's P × C entries start at
    // allele_start[l] × P, and population j's C entries start j × C further on. With start 4, C =
    // 3 and P = 2, population 1's counts sit at 11 to 13.
    m.locus_counts.assign(block * static_cast<size_t>(P), 0);
    for (int32_t j = 0; j < P; ++j) {
        for (int32_t l = 0; l < L; ++l) {
            const int32_t start = m.allele_start[l];
            const int32_t C = m.allele_start[l + 1] - start;
            const int32_t* x = m.pop_data[j].locus[l].data_allele_count.data();
            for (int32_t c = 0; c < C; ++c) {
                const int32_t count = x[m.carried_allele[start + c]];
                m.locus_counts[static_cast<size_t>(start) * P + static_cast<size_t>(j) * C + c] = count;
                if (count == 0) continue;
                m.nz_slot.push_back(start + c);
                m.nz_count.push_back(count);
            }
            // nz_first holds prefix offsets over (population, locus) pairs, so population j's
            // non-zero entries at locus l run from nz_first[j·L + l] up to nz_first[j·L + l + 1].
            // nz_slot holds their slot numbers in the block.
            m.nz_first[static_cast<size_t>(j) * L + l + 1] = static_cast<int32_t>(m.nz_slot.size());
        }
    }

    m.new_allele_term.assign(block, 0.0L);
    m.new_base_term.assign(static_cast<size_t>(L), 0.0L);
    m.new_ln_gamma_n.assign(most_distinct, 0.0L);
    m.new_pair_term.assign(2 * static_cast<size_t>(P), 0.0L);
    m.saved_mu.assign(static_cast<size_t>(P), 0.0);
    m.saved_included.assign(static_cast<size_t>(std::max(m.nb_fact, 0)), 0);

    m.ln_theta.resize(static_cast<size_t>(P));
    m.allele_term.assign(static_cast<size_t>(P) * block, 0.0L);
    m.base_term.assign(static_cast<size_t>(P) * L, 0.0L);
    // Every population's cache is filled here, so the first update_theta can sum it as A.
    for (int32_t j = 0; j < P; ++j) {
        m.ln_theta[j] = std::log(static_cast<long double>(m.theta[j]));
        population_terms(j, m.theta[j], &m.base_term[static_cast<size_t>(j) * L],
                         m.allele_term.data() + static_cast<size_t>(j) * block, app, m.ln_gamma_count);
    }
}

void release_chain_caches()
{
    ModelState& m = model_state;
    // Swapping with an empty vector also releases the capacity.
    std::vector<long double>().swap(m.ln_theta);
    std::vector<int32_t>().swap(m.allele_start);
    std::vector<long double>().swap(m.allele_term);
    std::vector<long double>().swap(m.base_term);
    std::vector<int32_t>().swap(m.gene_slot);
    std::vector<int32_t>().swap(m.gene_first);
    std::vector<int32_t>().swap(m.gene_count);
    std::vector<int32_t>().swap(m.nz_first);
    std::vector<int32_t>().swap(m.nz_slot);
    std::vector<int32_t>().swap(m.nz_count);
    std::vector<int32_t>().swap(m.locus_counts);
    std::vector<int32_t>().swap(m.carried_allele);
    std::vector<long double>().swap(m.new_allele_term);
    std::vector<long double>().swap(m.new_base_term);
    std::vector<long double>().swap(m.new_ln_gamma_n);
    std::vector<long double>().swap(m.new_pair_term);
    std::vector<double>().swap(m.saved_mu);
    std::vector<int32_t>().swap(m.saved_included);
}

bool ratio_ends_run(double log_ratio)
{
    // Negative infinity passes, because it marks a proposal of zero density, which
    // metropolis_accept rejects.
    return std::isnan(log_ratio) || log_ratio == std::numeric_limits<double>::infinity();
}

bool metropolis_accept(double log_ratio)
{
    const double u = draw_uniform_open();
    // Accepts unless ln u is above log_ratio, so −infinity is always rejected.
    return !(std::log(u) > log_ratio);
}

double regression_mean(int32_t j)
{
    const ModelState& m = model_state;
    const double* g = m.pop_data[j].factor.data();
    double mu = -m.a0;
    // All nb_fact alpha values enter the sum; alpha_included only decides, in update_alpha, which
    // of them are moved.
    if (m.inter_enabled) mu += -m.a_inter * g[0] * g[1];
    for (int32_t f = 0; f < m.nb_fact; ++f) mu += -m.alpha[f] * g[f];
    return mu;
}

void update_sigma()
{
    ModelState& m = model_state;
    require_prepared();

    // proposal: a normal step on ln sigma2
    const double s = m.sigma2;
    const double e = draw_normal(0.0, m.scale_sigma);
    // The step is taken on the log scale, sigma² × e^e, so the result is positive unless exp
    // overflows or underflows, which finite_positive catches.
    m.sigma2 = s * std::exp(e);
    const double s_new = m.sigma2;
    if (!finite_positive(s_new)) non_finite("sigma\u00b2 update", "sigma\u00b2", s_new, setting_name::scale_sigma);

    // ratio: the normal densities of every ln theta, and the prior of sigma2
    const long double ln_s = std::log(static_cast<long double>(s));
    const long double ln_s_new = std::log(static_cast<long double>(s_new));
    const long double inv_s = 1.0L / s;
    const long double inv_s_new = 1.0L / s_new;
    long double deviations = 0.0L;
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        const long double dev = m.ln_theta[j] - m.mu[j];
        deviations = deviations + dev * dev * 0.5L * (inv_s - inv_s_new);
    }
    // R has three parts: nb_pop/2 × (ln s − ln s') from the normal normalisers, the sigma² term ln
    // s − ln s' + 1/s − 1/s', and the deviations. For one population with deviation 0, s = 1 and
    // s' = 2, R = 0.5 × (−0.693) + (−0.693 + 1 − 0.5) ≈ −0.54.
    const double R = static_cast<double>((ln_s - ln_s_new) * (m.nb_pop * 0.5L) +
                                         (ln_s - ln_s_new + inv_s - inv_s_new) + deviations);
    if (ratio_ends_run(R)) non_finite("sigma\u00b2 update", "the acceptance ratio", R, setting_name::scale_sigma);

    if (metropolis_accept(R)) {
        m.acc_sigma += 1.0;
    } else {
        m.sigma2 = s;
    }
}

void update_alpha()
{
    ModelState& m = model_state;
    require_prepared();
    const int32_t P = m.nb_pop;
    double* saved_mu = m.saved_mu.data();

    // f: the factor's index, nb_fact for the interaction, -1 for the intercept
    const auto name_of = [&](int32_t f) {
        return f < 0 ? std::string("the intercept a0")
                     : f == m.nb_fact ? std::string("the interaction coefficient")
                                      : "the coefficient of G" + std::to_string(f + 1);
    };
    // The coefficient is written into the state before the means are recomputed, because
    // regression_mean reads it from model_state. saved_mu keeps every old mean for the ratio and
    // for a rollback.
    const auto move = [&](double& coefficient, double& accepted, int32_t f) {
        // proposal: a normal step, written into the state, and the means that follow from it
        const double old_value = coefficient;
        const double e = draw_normal(0.0, m.scale_alpha);
        coefficient = old_value + e;
        const double new_value = coefficient;
        if (!std::isfinite(new_value)) {
            non_finite("coefficient update", name_of(f), new_value, setting_name::scale_alpha);
        }
        for (int32_t j = 0; j < P; ++j) {
            saved_mu[j] = m.mu[j];
            m.mu[j] = regression_mean(j);
        }

        // ratio: the coefficient's prior and the normal densities of every ln theta
        const long double o = old_value;
        const long double n = new_value;
        long double densities = 0.0L;
        for (int32_t j = 0; j < P; ++j) {
            // Each term is the log-ratio of the ln theta normal density under the new and old
            // means. It uses (l − a)² − (l − b)² = (b − a)(2l − a − b), so no square is formed.
            densities = densities + (2.0L * m.ln_theta[j] - saved_mu[j] - m.mu[j]) *
                                        (m.mu[j] - saved_mu[j]) / (2.0L * m.sigma2);
        }
        // 0.05 × (o² − n²) equals −n²/20 + o²/20, the log-ratio of a zero-mean normal density of
        // variance 10.
        const double R = static_cast<double>(0.05L * (o * o - n * n) + densities);
        if (ratio_ends_run(R)) {
            non_finite("coefficient update", "the acceptance ratio of " + name_of(f), R, setting_name::scale_alpha);
        }

        if (metropolis_accept(R)) {
            accepted += 1.0;
        } else {
            coefficient = old_value;
            for (int32_t j = 0; j < P; ++j) m.mu[j] = saved_mu[j];
        }
    };

    // Order matters: the included factors first, then the interaction when it is included, and a0
    // last and always. Each move sees the coefficients and means that the earlier moves left.
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        if (m.alpha_included[f] != 0) move(m.alpha[f], m.acc_alpha[f], f);
    }
    if (m.inter_included != 0) move(m.a_inter, m.acc_a_inter, m.nb_fact);
    move(m.a0, m.acc_a0, -1);
}

void update_theta(platform::MessagePump& app)
{
    ModelState& m = model_state;
    require_prepared();
    const int32_t L = m.nb_loci;
    const size_t block = static_cast<size_t>(m.allele_start[L]);
    uint64_t count = 0;

    for (int32_t i = 0; i < m.nb_pop; ++i) {
        long double* base = &m.base_term[static_cast<size_t>(i) * L];
        long double* terms = m.allele_term.data() + i * block; // block is 0 when no locus has an allele

        const int32_t* nz_first = &m.nz_first[static_cast<size_t>(i) * L];
        const int32_t nz_begin = nz_first[0];
        const int32_t nz_end = nz_first[L];

        // A: the population's terms under the current theta, as kept
        const double old_value = m.theta[i];
        // A is re-summed from the cache over the non-zero slots only, since the zero-count slots
        // hold 0.
        long double A = 0.0L;
        for (int32_t l = 0; l < L; ++l) {
            app.process_messages();
            long double t = base[l];
            for (int32_t n = nz_first[l]; n < nz_first[l + 1]; ++n) t = t + terms[m.nz_slot[n]];
            A = A + t;
        }

        // proposal: a normal step on ln theta, and B, the terms under it
        const double e = draw_normal(0.0, m.scale_theta);
        m.theta[i] = std::exp(e) * old_value;
        const double new_value = m.theta[i];
        if (!finite_positive(new_value)) {
            non_finite("theta update", "theta of population " + std::to_string(i + 1), new_value, setting_name::scale_theta);
        }
        // B is written into the scratch arrays, so the cache still holds the current terms if the
        // move is rejected.
        const long double B = population_terms(i, new_value, m.new_base_term.data(),
                                               m.new_allele_term.data(), app, count);
        const long double saved = m.log_lik;
        m.log_lik = (saved - A) + B;

        // ratio: the normal density of ln theta and the likelihood change
        const long double ln_old = m.ln_theta[i];
        const long double ln_new = std::log(static_cast<long double>(new_value));
        // The density part is [(ln θ − μ)² − (ln θ' − μ)²] / (2σ²), factored as (ln θ − ln θ')(ln
        // θ' + ln θ − 2μ) / (2σ²). With μ = 0, σ² = 1, ln θ = 1 and ln θ' = 2, it gives (−1)(3)/2
        // = −1.5, before the likelihood change is added.
        const double R = static_cast<double>(
            (ln_old - ln_new) * (ln_new + ln_old - 2.0L * m.mu[i]) / (2.0L * m.sigma2) +
            (m.log_lik - saved));
        if (ratio_ends_run(R)) {
            non_finite("theta update", "the acceptance ratio of population " + std::to_string(i + 1), R,
                       setting_name::scale_theta);
        }

        if (metropolis_accept(R)) {
            m.acc_theta[i] += 1.0;
            m.ln_theta[i] = ln_new;
            std::copy(m.new_base_term.begin(), m.new_base_term.end(), base);
            // nz_begin to nz_end covers this population's non-zero slots at every locus; its other
            // slots are 0 in both arrays, so they need no copy.
            for (int32_t n = nz_begin; n < nz_end; ++n) terms[m.nz_slot[n]] = m.new_allele_term[m.nz_slot[n]];
        } else {
            m.log_lik = saved;
            m.theta[i] = old_value;
        }
    }
    m.ln_gamma_count += count;
}

void update_allele_freq(platform::MessagePump& app)
{
    ModelState& m = model_state;
    require_prepared();
    const int32_t P = m.nb_pop;
    const size_t block = static_cast<size_t>(m.allele_start[m.nb_loci]);
    const double d = m.scale_freq;
    long double* pair = m.new_pair_term.data();
    uint64_t count = 0;

    for (int32_t l = 0; l < m.nb_loci; ++l) {
        app.process_messages();
        const int32_t start = m.allele_start[l];
        const int32_t* carried = m.carried_allele.data() + start;
        const int32_t nb_carried = m.allele_start[l + 1] - start;
        if (nb_carried < 2) continue; // a fixed locus

        // b is the allele whose frequency is proposed, a the one that balances it; both are
        // carried, so an allele that nobody carries stays at 0. cb and ca are their slots.
        const uint32_t cb = mt_uniform_int(rng, static_cast<uint32_t>(nb_carried - 1));
        uint32_t ca;
        // ca is redrawn until it differs from cb, so the move always involves two distinct slots.
        do {
            ca = mt_uniform_int(rng, static_cast<uint32_t>(nb_carried - 1));
        } while (ca == cb);
        const int32_t b = carried[cb];
        const int32_t a = carried[ca];

        double* p = m.freq_locus[l].allele.data();
        const double pb = p[b];
        const double pa = p[a];
        const size_t slot_b = static_cast<size_t>(start) + cb;
        const size_t slot_a = static_cast<size_t>(start) + ca;
        long double c_old = 0.0L;
        for (int32_t j = 0; j < P; ++j) {
            // c_old is the pair's cached terms summed over every population, each read at offset j
            // × block.
            c_old = c_old + (m.allele_term[j * block + slot_b] + m.allele_term[j * block + slot_a]);
        }

        // proposal: move a uniform share of the pair's frequency, keeping pb + pa
        const double lo = std::max(0.0, pb - d);
        // The range is pb ± d clipped to [0, pb + pa]. With pb = 0.3, pa = 0.1 and d = 0.2: lo =
        // 0.1, hi = 0.4, wf = 0.3. Then u = 0.5 gives pb' = 0.25 and pa' = 0.15, with reverse
        // range 0.05 to 0.4, so wb = 0.35.
        const double hi = std::min(pb + d, pb + pa);
        const double wf = hi - lo;
        const double u = draw_uniform_open();
        p[b] = lo + u * wf;
        p[a] = (pb - p[b]) + pa;
        const double pb_new = p[b];
        const double pa_new = p[a];
        const double lo_back = std::max(0.0, pb_new - d);
        const double hi_back = std::min(pb_new + d, pb_new + pa_new);
        const double wb = hi_back - lo_back;

        // ratio; a frequency that rounded to 0 or below has zero posterior density
        const long double saved = m.log_lik;
        double R = -std::numeric_limits<double>::infinity();
        // When this test fails, R stays −infinity, which ratio_ends_run lets pass and
        // metropolis_accept rejects; log_lik is not touched then.
        if (pb_new > 0.0 && pa_new > 0.0 && wf > 0.0 && wb > 0.0) {
            long double c_new = 0.0L;
            // x walks the layout built by prepare_chain: the locus's block starts at start × P,
            // with one row of nb_carried counts per population. x[cb] and x[ca] are population j's
            // counts of the two alleles.
            const int32_t* x = &m.locus_counts[static_cast<size_t>(start) * P];
            for (int32_t j = 0; j < P; ++j, x += nb_carried) {
                const long double th = m.theta[j];
                pair[2 * j] = allele_term_of(x[cb], th, pb_new, count);
                pair[2 * j + 1] = allele_term_of(x[ca], th, pa_new, count);
                c_new = c_new + (pair[2 * j] + pair[2 * j + 1]);
            }
            m.log_lik = (saved - c_old) + c_new;
            // The uniform proposal densities are 1/wf forward and 1/wb back, so the Hastings term
            // is ln wf − ln wb: ln(0.3 / 0.35) ≈ −0.154 in the example above.
            const long double hastings = std::log(static_cast<long double>(wf)) -
                                         std::log(static_cast<long double>(wb));
            const long double prior = std::log(static_cast<long double>(pb_new)) +
                                      std::log(static_cast<long double>(pa_new)) -
                                      std::log(static_cast<long double>(pb)) -
                                      std::log(static_cast<long double>(pa));
            R = static_cast<double>(hastings + (m.log_lik - saved) + 1.0L * prior);
        }

        if (ratio_ends_run(R)) {
            non_finite("allele frequency update", "the acceptance ratio at locus " + std::to_string(l + 1), R,
                       setting_name::scale_freq);
        }
        // On acceptance, the pair's new terms replace the cached ones for every population. On
        // rejection, the frequencies are restored, and the cache, never written, is still current.
        if (metropolis_accept(R)) {
            m.acc_freq += 1.0;
            for (int32_t j = 0; j < P; ++j) {
                m.allele_term[j * block + slot_b] = pair[2 * j];
                m.allele_term[j * block + slot_a] = pair[2 * j + 1];
            }
        } else {
            m.log_lik = saved;
            p[b] = pb;
            p[a] = pa;
        }
    }
    m.ln_gamma_count += count;
}
