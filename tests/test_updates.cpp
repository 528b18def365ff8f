/*
 * Tests the chain's update moves for sigma², theta, allele frequencies and regression
 * coefficients, plus the initial-state draw, against scripted proposals, reference moves written
 * from the formulas, and numerical integrals of each conditional. Every test rebuilds the global
 * model_state with build_state and calls prepare (or draw_initial_state) to fill log_lik before
 * any update, because the moves adjust log_lik rather than recompute it. The shared generator rng
 * is either seeded or fed exact words with set_next_words, so a test knows which proposal and
 * acceptance value each call sees. words_used then counts how many words a call consumed, which
 * pins the order and number of draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "estimator/initial_state.h"
#include "estimator/jumps.h"
#include "estimator/likelihood.h"
#include "estimator/model_state.h"
#include "estimator/random.h"
#include "estimator/updates.h"
#include "rng_words.h"

namespace {

using namespace rng_words;

using platform::CountingPump;

// ---- a generator that hands out chosen words ------------------------------------------------

long words_used(const mt_state& before)
{
    // Steps a copy of the earlier state one word at a time until it equals the current rng in
    // next, left and the whole word array. It returns that count, 0 if rng has not moved, and -1
    // if rng is not reached within 100000 words, for example after a reseed.
    mt_state probe = before;
    for (long n = 0; n < 100000; ++n) {
        if (probe.next == rng.next && probe.left == rng.left &&
            std::memcmp(probe.words, rng.words, sizeof probe.words) == 0) {
            return n;
        }
        mt_next_word(probe);
    }
    return -1;
}

// ---- states ---------------------------------------------------------------------------------

using Counts = std::vector<std::vector<std::vector<int32_t>>>; // [population][locus][allele]

// model_state over the given counts and factor values: uniform frequencies, theta 1,
// coefficients 0 and every term included.
void build_state(const Counts& counts, const std::vector<std::vector<double>>& factors = {},
                 bool inter = false)
{
    // Assigning ModelState{} first clears every field an earlier test set, so counters such as
    // acc_freq start at 0. The locus count comes from population 0, so every population must list
    // the same loci.
    ModelState& m = model_state;
    m = ModelState{};
    const int32_t P = static_cast<int32_t>(counts.size());
    const int32_t L = P > 0 ? static_cast<int32_t>(counts[0].size()) : 0;
    // The factor count comes from population 0's vector; an empty list gives no factors, and only
    // alpha's intercept-sized entries remain.
    const int32_t F = factors.empty() ? 0 : static_cast<int32_t>(factors[0].size());
    m.nb_pop = P;
    m.nb_loci = L;
    m.nb_fact = F;
    m.inter_enabled = inter ? 1 : 0;
    m.pop_data.resize(P);
    for (int32_t j = 0; j < P; ++j) {
        if (F > 0) m.pop_data[j].factor = factors[j];
        m.pop_data[j].locus.resize(L);
        for (int32_t l = 0; l < L; ++l) {
            locus_data& ld = m.pop_data[j].locus[l];
            ld.data_allele_count = counts[j][l];
            // Allele count is set per population, but the frequency vector below takes its length
            // from population 0, so the count vectors of one locus must have equal lengths.
            ld.nb_alleles = static_cast<int32_t>(counts[j][l].size());
            ld.nb_genes = 0;
            // nb_genes is the sum of the counts, e.g. {3, 1} gives 4, and {0, 0} gives 0.
            for (int32_t x : counts[j][l]) ld.nb_genes += x;
        }
    }
    m.freq_locus.resize(L);
    for (int32_t l = 0; l < L; ++l) {
        const int32_t K = static_cast<int32_t>(counts[0][l].size());
        m.freq_locus[l].nb_alleles = K;
        // Uniform start, e.g. K = 4 gives 0.25 per allele.
        m.freq_locus[l].allele.assign(K, 1.0 / K);
    }
    m.theta.assign(P, 1.0);
    m.mu.assign(P, 0.0);
    // alpha, its inclusion flags, mean_alpha and var_alpha hold F + 1 entries, while acc_alpha
    // holds F; tests index the flags by factor and keep the interaction flag in inter_included.
    m.alpha.assign(F + 1, 0.0);
    m.alpha_included.assign(F + 1, 1);
    m.inter_included = m.inter_enabled;
    m.acc_alpha.assign(F, 0.0);
    m.acc_theta.assign(P, 0.0);
    m.mean_alpha.assign(F + 1, 0.0);
    m.var_alpha.assign(F + 1, 0.5);
    m.sigma2 = 0.5;
    m.scale_alpha = m.scale_theta = m.scale_sigma = 0.5;
    m.scale_freq = 0.2;
    // The model index is taken from the flags just set, so current_model agrees with them at the
    // start; the Chain test checks that it still does after jumps.
    m.current_model = model_index();
}

// Random counts: K alleles per locus between 2 and 6, gene counts 0 to 40, many zero counts.
Counts random_counts(int32_t P, int32_t L, uint32_t s)
{
    // A private std::mt19937 seeded with s, so the counts depend only on s and never on rng.
    std::mt19937 gen(s);
    Counts c(P, std::vector<std::vector<int32_t>>(L));
    for (int32_t l = 0; l < L; ++l) {
        // gen() % 5 lies in 0 to 4, so K lies in 2 to 6.
        const int K = 2 + static_cast<int>(gen() % 5);
        for (int32_t j = 0; j < P; ++j) {
            c[j][l].assign(K, 0);
            // About one pair in nine gets no genes at all; the rest get 0 to 40. The condition is
            // evaluated before the count draw, which fixes the order of gen() calls.
            const int n = (gen() % 9 == 0) ? 0 : static_cast<int>(gen() % 41);
            // Every third gene may land on any of the K alleles, the others only on alleles 0 or
            // 1, so alleles past the second are often empty and zero counts are common.
            for (int g = 0; g < n; ++g) ++c[j][l][gen() % (g % 3 == 0 ? K : 2)];
        }
    }
    return c;
}

void prepare()
{
    // NullPump is passed where a pump is needed and nothing counts its calls. prepare_chain must
    // run before log_likelihood, and log_lik must be set before any update, since moves subtract
    // and add terms to it.
    platform::NullPump pump;
    prepare_chain(pump);
    model_state.log_lik = log_likelihood(pump);
}

// The regression means of the current coefficients.
void set_means()
{
    // build_state leaves mu at 0; after coefficients are set by hand, mu must be recomputed here
    // before prepare so the means match them.
    for (int32_t j = 0; j < model_state.nb_pop; ++j) model_state.mu[j] = regression_mean(j);
}

// ---- the terms straight from the formulas, for the reference moves -------------------------

long double full_term(int32_t j, int32_t l, double theta_value)
{
    // ln of the Dirichlet-multinomial probability of one population's counts at one locus,
    // multinomial coefficient included: ln Γ(θ) + ln n! − ln Γ(n + θ) plus, per allele, ln Γ(x +
    // θp) − ln x! − ln Γ(θp). The grouping of the sums is part of the result in long double, and
    // the tests compare with EXPECT_EQ, so regrouping can change the bits.
    const ModelState& m = model_state;
    const locus_data& ld = m.pop_data[j].locus[l];
    const long double th = theta_value;
    // A locus with no genes gives ln Γ(θ) + 0 − ln Γ(θ) = 0 and each allele term 0, so it adds
    // nothing.
    long double t = (ln_gamma(th) + ln_factorial(ld.nb_genes)) - ln_gamma(ld.nb_genes + th);
    for (int32_t k = 0; k < ld.nb_alleles; ++k) {
        const int32_t x = ld.data_allele_count[k];
        const long double thp = th * static_cast<long double>(m.freq_locus[l].allele[k]);
        t = t + ((ln_gamma(x + thp) - ln_factorial(x)) - ln_gamma(thp));
    }
    return t;
}

long double allele_full_term(int32_t j, int32_t l, uint32_t k, double p)
{
    const ModelState& m = model_state;
    // Only the allele-k part of full_term, at the population's current theta and a chosen
    // frequency p; the frequency move needs just the two alleles it changes.
    const int32_t x = m.pop_data[j].locus[l].data_allele_count[k];
    const long double thp = static_cast<long double>(m.theta[j]) * static_cast<long double>(p);
    return (ln_gamma(x + thp) - ln_factorial(x)) - ln_gamma(thp);
}

void reference_update_sigma()
{
    // Multiplicative lognormal step sigma2' = s e^e. The ratio is (ln s − ln s') P/2 plus Σ dev²
    // (1/s − 1/s')/2 from the normal density of ln theta, and (ln s − ln s') + 1/s − 1/s', which
    // is the prior s^-2 e^(-1/s) together with the Jacobian s'/s of the log-scale step. Neither
    // theta nor log_lik is touched.
    ModelState& m = model_state;
    const double s = m.sigma2;
    const double e = draw_normal(0.0, m.scale_sigma);
    m.sigma2 = s * std::exp(e);
    const double s2 = m.sigma2;
    long double sum = 0.0L;
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        const long double dev = std::log(static_cast<long double>(m.theta[j])) - m.mu[j];
        sum = sum + dev * dev * 0.5L * (1.0L / s - 1.0L / s2);
    }
    const long double ls = std::log(static_cast<long double>(s));
    const long double ls2 = std::log(static_cast<long double>(s2));
    const double R = static_cast<double>((ls - ls2) * (m.nb_pop * 0.5L) + (ls - ls2 + 1.0L / s - 1.0L / s2) + sum);
    // Rejection needs ln U strictly above R, so ln U equal to R accepts, the rule the
    // AcceptanceRule test checks for metropolis_accept. U is drawn after the normal step.
    if (std::log(draw_uniform_open()) > R) {
        m.sigma2 = s;
    } else {
        m.acc_sigma += 1.0;
    }
}

void reference_update_theta()
{
    // Populations are moved one at a time, each seeing the thetas already accepted. A and B are
    // the summed locus terms at the old and new theta; log_lik becomes saved − A + B before the
    // ratio, and on rejection it gets the saved bits back rather than a recomputed value.
    ModelState& m = model_state;
    for (int32_t i = 0; i < m.nb_pop; ++i) {
        const double old_value = m.theta[i];
        long double A = 0.0L;
        for (int32_t l = 0; l < m.nb_loci; ++l) A = A + full_term(i, l, old_value);
        const double e = draw_normal(0.0, m.scale_theta);
        m.theta[i] = std::exp(e) * old_value;
        const double new_value = m.theta[i];
        long double B = 0.0L;
        for (int32_t l = 0; l < m.nb_loci; ++l) B = B + full_term(i, l, new_value);
        const long double saved = m.log_lik;
        m.log_lik = (saved - A) + B;
        const long double lo = std::log(static_cast<long double>(old_value));
        const long double ln = std::log(static_cast<long double>(new_value));
        // (lo − ln)(ln + lo − 2mu)/(2σ²) equals ((lo − mu)² − (ln − mu)²)/(2σ²), the change in the
        // normal density of ln theta; the 1/theta of the lognormal density cancels the Jacobian
        // θ'/θ of the step. Example: lo = 0, ln = 1, mu = 0, σ² = 0.5 gives −1.
        const double R = static_cast<double>((lo - ln) * (ln + lo - 2.0L * m.mu[i]) / (2.0L * m.sigma2) +
                                             (m.log_lik - saved));
        if (std::log(draw_uniform_open()) > R) {
            m.log_lik = saved;
            m.theta[i] = old_value;
        } else {
            m.acc_theta[i] += 1.0;
        }
    }
}

void reference_update_allele_freq()
{
    // For each locus b is drawn first, then a is redrawn until it differs, both with
    // mt_uniform_int(rng, K − 1). The new pb' is uniform on (max(0, pb − d), min(pb + d, pb + pa))
    // and a absorbs the difference, keeping pb + pa.
    ModelState& m = model_state;
    const double d = m.scale_freq;
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        const int32_t K = m.freq_locus[l].nb_alleles;
        const uint32_t b = mt_uniform_int(rng, K - 1);
        uint32_t a;
        do {
            a = mt_uniform_int(rng, K - 1);
        } while (a == b);
        double* p = m.freq_locus[l].allele.data();
        const double pb = p[b], pa = p[a];
        long double c_old = 0.0L;
        for (int32_t j = 0; j < m.nb_pop; ++j) c_old = c_old + allele_full_term(j, l, b, pb) + allele_full_term(j, l, a, pa);
        // Example: pb = 0.4, pa = 0.6, d = 0.05 gives lo = 0.35, hi = min(0.45, 1.0) = 0.45 and wf
        // = 0.1.
        const double lo = std::max(0.0, pb - d), hi = std::min(pb + d, pb + pa), wf = hi - lo;
        p[b] = lo + draw_uniform_open() * wf;
        // pa' is formed as (pb − pb') + pa in this order; the rounding test builds cases where
        // this exact expression gives 0 or just below it.
        p[a] = (pb - p[b]) + pa;
        const double pb2 = p[b], pa2 = p[a];
        // Width of the interval the reverse move would draw from, taken at the proposed pair;
        // wf/wb is the Hastings factor of the uneven uniform proposal.
        const double wb = std::min(pb2 + d, pb2 + pa2) - std::max(0.0, pb2 - d);
        long double c_new = 0.0L;
        for (int32_t j = 0; j < m.nb_pop; ++j) c_new = c_new + allele_full_term(j, l, b, pb2) + allele_full_term(j, l, a, pa2);
        const long double saved = m.log_lik;
        m.log_lik = (saved - c_old) + c_new;
        const auto L = [](double v) { return std::log(static_cast<long double>(v)); };
        // The last term is the prior ratio for a prior proportional to the product of the
        // frequencies, the p(1 − p) the allele Kernels test integrates for two alleles.
        const double R = static_cast<double>(L(wf) - L(wb) + (m.log_lik - saved) + 1.0L * (L(pb2) + L(pa2) - L(pb) - L(pa)));
        if (std::log(draw_uniform_open()) > R) {
            m.log_lik = saved;
            p[b] = pb;
            p[a] = pa;
        } else {
            m.acc_freq += 1.0;
        }
    }
}

// ---- Monte Carlo against numerical integration ----------------------------------------------

struct Estimate {
    double mean;
    double standard_error;
};

// Mean and its standard error by batch means (the draws are correlated).
Estimate batch_mean(const std::vector<double>& draws, int batches = 100)
{
    // Draws split into batches of size draws.size() / batches; leftover draws at the end are
    // dropped, e.g. 100050 draws in 100 batches use 100000. Fewer draws than batches makes size 0
    // and the means NaN.
    const size_t size = draws.size() / batches;
    std::vector<double> means(batches, 0.0);
    for (int b = 0; b < batches; ++b) {
        for (size_t i = 0; i < size; ++i) means[b] += draws[b * size + i];
        means[b] /= static_cast<double>(size);
    }
    double mean = 0.0;
    for (double v : means) mean += v;
    mean /= batches;
    double var = 0.0;
    for (double v : means) var += (v - mean) * (v - mean);
    var /= batches - 1;
    // The spread of the batch means estimates the variance of one batch mean, so dividing by
    // batches once more gives the variance of the overall mean.
    return {mean, std::sqrt(var / batches)};
}

// E[t] under the unnormalised log density on (lo, hi), by the midpoint rule.
double integrated_mean(const std::function<double(double)>& log_density, double lo, double hi, int n = 40000)
{
    // Midpoint rule on n equal cells; the cell width h cancels between mass and first moment, so
    // it is left out.
    std::vector<double> ld(n);
    double top = -INFINITY;
    const double h = (hi - lo) / n;
    for (int i = 0; i < n; ++i) {
        ld[i] = log_density(lo + (i + 0.5) * h);
        top = std::max(top, ld[i]);
    }
    double mass = 0.0, first = 0.0;
    for (int i = 0; i < n; ++i) {
        // Subtracting the largest log density before exp keeps the biggest weight at 1, so neither
        // overflow nor total underflow can occur. The range must hold nearly all the mass.
        const double w = std::exp(ld[i] - top);
        mass += w;
        first += w * (lo + (i + 0.5) * h);
    }
    return first / mass;
}

// ln of the Dirichlet-multinomial probability of counts x given theta and frequencies, up to
// the factorial constant; from the standard library's lgamma.
double dm_log(const std::vector<int32_t>& x, double th, const std::vector<double>& p)
{
    // ln n! and each ln x! are left out because they depend on neither th nor p and cancel in
    // integrated_mean. std::lgamma keeps this density independent of the library's ln_gamma.
    int n = 0;
    for (int32_t v : x) n += v;
    double s = std::lgamma(th) - std::lgamma(n + th);
    for (size_t k = 0; k < x.size(); ++k) s += std::lgamma(x[k] + th * p[k]) - std::lgamma(th * p[k]);
    return s;
}

// ---- tests ----------------------------------------------------------------------------------

TEST(StubGenerator, HandsOutTheChosenWords)
{
    // set_next_words queues the words mt_next_word returns next, in order.
    set_next_words({0u, 1u, 0xdeadbeefu, 0xffffffffu});
    EXPECT_EQ(mt_next_word(rng), 0u);
    EXPECT_EQ(mt_next_word(rng), 1u);
    EXPECT_EQ(mt_next_word(rng), 0xdeadbeefu);
    EXPECT_EQ(mt_next_word(rng), 0xffffffffu);
    for (double u : {1e-9, 0.3, 0.5, 1.0 - 1e-9}) {
        // (w + 0.5) 2^-32 is the uniform a word w yields, so word_for_uniform must land within
        // half a word spacing, 2^-33, of u.
        EXPECT_NEAR((word_for_uniform(u) + 0.5) * two_pow_minus_32, u, 0x1p-33);
    }
}

TEST(AcceptanceRule, EqualityAcceptsAndOneWordIsDrawn)
{
    const uint32_t w = word_for_uniform(0.3);
    // The exact ln U that metropolis_accept will form from w.
    const double ln_u = std::log((w + 0.5) * two_pow_minus_32);
    struct Case {
        const char* name;
        double R;
        bool accepted;
    };
    const Case cases[] = {
        {"ln U = R", ln_u, true},
        {"R a hair below ln U", std::nextafter(ln_u, -INFINITY), false},
        {"R a hair above ln U", std::nextafter(ln_u, 0.0), true},
        {"zero density", -INFINITY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_next_words({w, 7u});
        EXPECT_EQ(metropolis_accept(c.R), c.accepted);
        // Reading 7 next proves metropolis_accept used exactly one word, whether it accepts or
        // rejects.
        EXPECT_EQ(mt_next_word(rng), 7u);
    }
}

// A proposal that overflows or rounds to 0 ends the run with a message naming the update and the
// setting to lower, before any ratio is formed on it.
TEST(NonFinite, ProposalsThatOverflowOrVanishEndTheRun)
{
    // draw_normal(0, s) = cos(phi) x sqrt(-2 ln(1 - u)) x s: u = 0.999 gives 3.72 x s; the
    // half-open word 0 gives cos = 1, the word 2^31 gives cos = -1.
    const uint32_t far = word_for_uniform(0.999);
    const uint32_t up = 0, down = 0x80000000u;
    platform::NullPump pump;
    struct Case {
        const char* name;
        std::function<void(ModelState&)> set;
        std::function<void()> update;
        std::vector<uint32_t> words;
        const char* value;
        const char* setting;
    };
    // Each scale times 3.72 passes the range of exp or of a double: scale_sigma 1000 gives a step
    // of ±3720, exp(3720) = inf and exp(−3720) = 0; scale_theta 300 gives ±1116, past the overflow
    // point near 709.8 and the underflow point near −745; scale_alpha 1e308 gives 3.72e308, above
    // the largest double near 1.8e308.
    const Case cases[] = {
        {"sigma2 overflows", [](ModelState& m) { m.scale_sigma = 1000; }, [] { update_sigma(); }, {far, up},
         "met a value that is not a finite number (sigma\u00b2 = inf)", "\"Sigma \u00b2 (lognormal variance)\""},
        {"sigma2 rounds to 0", [](ModelState& m) { m.scale_sigma = 1000; }, [] { update_sigma(); }, {far, down},
         "met a value that rounds to 0 (sigma\u00b2 = 0)", "\"Sigma \u00b2 (lognormal variance)\""},
        {"theta overflows", [](ModelState& m) { m.scale_theta = 300; }, [&] { update_theta(pump); }, {far, up},
         "(theta of population 1 = inf)", "\"Theta (lognormal variance)\""},
        {"theta rounds to 0", [](ModelState& m) { m.scale_theta = 300; }, [&] { update_theta(pump); }, {far, down},
         "met a value that rounds to 0 (theta of population 1 = 0)", "\"Theta (lognormal variance)\""},
        {"a0 overflows",
         [](ModelState& m) {
             m.scale_alpha = 1e308;
             m.alpha_included[0] = 0; // G1 out of the model: a0 is the first coefficient moved
         },
         [] { update_alpha(); }, {far, up},
         "(the intercept a0 = inf)", "\"Alpha (normal variance)\""},
        {"a factor coefficient overflows", [](ModelState& m) { m.scale_alpha = 1e308; }, [] { update_alpha(); },
         {far, down}, "(the coefficient of G1 = -inf)", "\"Alpha (normal variance)\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two populations at one locus with two alleles and one factor taking −1 and 1.
        build_state({{{3, 1}}, {{1, 2}}}, {{-1.0}, {1.0}});
        prepare();
        c.set(model_state);
        set_next_words(c.words);
        try {
            c.update();
            // Reached only when the update returns normally instead of throwing ChainError.
            ADD_FAILURE() << "no error";
        } catch (const ChainError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.value), std::string::npos) << text;
            EXPECT_NE(text.find("Lower the setting " + std::string(c.setting)), std::string::npos) << text;
        }
    }
}

// A proposal at which the regression mean overflows has zero posterior density: its ratio of -inf
// is an ordinary rejection, and the run goes on.
TEST(UpdateAlpha, RatioOfMinusInfinityIsARejection)
{
    build_state({{{3, 1}}, {{1, 2}}}, {{-2.0}, {2.0}});
    prepare();
    ModelState& m = model_state;
    // The step is 3.72 × 4e307 ≈ 1.49e308, finite; times the factor value 2 it is about 2.98e308
    // and overflows, so the regression mean would be infinite.
    m.scale_alpha = 4e307; // a step of 3.72 x 4e307: the coefficient is finite, 2 x it is not
    m.alpha_included[0] = 1;
    const std::vector<double> mu = m.mu;
    // Words for the normal step with the plus sign, then U = 0.5 for the acceptance; the checks
    // show the move was rejected, coefficient, counter and means unchanged.
    set_next_words({word_for_uniform(0.999), 0, word_for_uniform(0.5)});
    EXPECT_NO_THROW(update_alpha());
    EXPECT_EQ(m.alpha[0], 0.0);
    EXPECT_EQ(m.acc_alpha[0], 0.0);
    EXPECT_EQ(m.mu, mu);
}

TEST(UpdateTheta, AgreesWithTheTermsEvaluatedAfresh)
{
    // the kept terms must give the moves, and log_lik, that the plain formulas give
    build_state(random_counts(5, 12, 11));
    ModelState& m = model_state;
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        // Thetas 0.5 to 4.5 and unequal means keep the prior part of every theta ratio nonzero.
        m.theta[j] = 0.5 + j;
        m.mu[j] = -0.3 * j;
    }
    seed(99);
    prepare();
    // Model and generator are copied together so the reference run replays the same words from the
    // same state.
    const ModelState start = model_state;
    const mt_state start_rng = rng;

    platform::NullPump pump;
    for (int sweep = 0; sweep < 40; ++sweep) {
        update_sigma();
        update_theta(pump);
        update_allele_freq(pump);
    }
    const ModelState fast = model_state;

    model_state = start;
    rng = start_rng;
    for (int sweep = 0; sweep < 40; ++sweep) {
        reference_update_sigma();
        reference_update_theta();
        reference_update_allele_freq();
    }
    const ModelState& ref = model_state;

    // Moves, counters and frequencies must match bit for bit, since each accept or reject depends
    // on comparing R with the same ln U; log_lik only to a relative 1e-12, since its sums are
    // grouped differently.
    EXPECT_EQ(fast.theta, ref.theta);
    EXPECT_EQ(fast.sigma2, ref.sigma2);
    EXPECT_EQ(fast.acc_theta, ref.acc_theta);
    EXPECT_EQ(fast.acc_freq, ref.acc_freq);
    EXPECT_EQ(fast.acc_sigma, ref.acc_sigma);
    // Makes sure accepted frequency moves were part of the comparison.
    EXPECT_GT(fast.acc_freq, 0.0);
    for (int32_t l = 0; l < ref.nb_loci; ++l) EXPECT_EQ(fast.freq_locus[l].allele, ref.freq_locus[l].allele);
    EXPECT_NEAR(static_cast<double>(fast.log_lik / ref.log_lik), 1.0, 1e-12);
}

TEST(UpdateTheta, UnchangedThetaGivesBothSidesBitForBit)
{
    build_state(random_counts(3, 8, 5));
    // A step of exactly 0 makes theta' equal theta, so the new terms equal the old and R is 0. ln
    // U is below 0 for U in (0, 1), so each of the three populations accepts.
    model_state.scale_theta = 0.0; // the step is exactly 0
    seed(3);
    prepare();
    const long double before = model_state.log_lik;
    platform::NullPump pump;
    update_theta(pump);
    EXPECT_EQ(model_state.log_lik, before);
    EXPECT_EQ(model_state.acc_theta, std::vector<double>(3, 1.0));
}

TEST(UpdateTheta, RejectionRestoresLogLikBitForBit)
{
    build_state(random_counts(1, 6, 8));
    // Large log steps land far from the data's theta, so many proposals are rejected.
    model_state.scale_theta = 3.0; // large steps, many rejections
    seed(17);
    prepare();
    platform::NullPump pump;
    int rejected = 0;
    for (int i = 0; i < 300; ++i) {
        const long double log_lik = model_state.log_lik;
        const double theta = model_state.theta[0];
        const double accepted = model_state.acc_theta[0];
        update_theta(pump);
        // An unchanged counter marks a rejection; log_lik and theta must then carry their earlier
        // bits exactly.
        if (model_state.acc_theta[0] == accepted) {
            ++rejected;
            ASSERT_EQ(model_state.log_lik, log_lik);
            ASSERT_EQ(model_state.theta[0], theta);
        }
    }
    // Bounds on both sides show both branches ran.
    EXPECT_GT(rejected, 50);
    EXPECT_LT(rejected, 300);
}

TEST(Updates, PumpWhereTheRunExpects)
{
    build_state(random_counts(4, 7, 2));
    seed(1);
    prepare();
    CountingPump pump;
    update_theta(pump);
    // Four populations and seven loci give 2 × 7 × 4 = 56 calls for one theta sweep, two per
    // population-locus pair.
    EXPECT_EQ(pump.calls, 2 * 7 * 4);
    pump.calls = 0;
    update_allele_freq(pump);
    // One call per locus for a frequency sweep, 7 here.
    EXPECT_EQ(pump.calls, 7);
}

TEST(UpdateAlphaAndSigma, LeaveLogLikAndThetaAlone)
{
    // Two factors with the interaction term, so sigma², a0, both factor coefficients and a_inter
    // are all moved.
    build_state(random_counts(4, 5, 21), {{0.1, -1.0}, {1.2, 0.3}, {-0.7, 0.9}, {-0.6, -0.2}}, true);
    seed(4);
    prepare();
    const long double log_lik = model_state.log_lik;
    const std::vector<double> theta = model_state.theta;
    for (int i = 0; i < 200; ++i) {
        update_sigma();
        update_alpha();
    }
    // These moves act only on the prior level, so log_lik and theta must keep their bits after 200
    // rounds; the positive counters show moves were accepted.
    EXPECT_EQ(model_state.log_lik, log_lik);
    EXPECT_EQ(model_state.theta, theta);
    EXPECT_GT(model_state.acc_sigma, 0.0);
    EXPECT_GT(model_state.acc_a_inter, 0.0);
}

TEST(UpdateAlpha, MovesOnlyIncludedCoefficientsAndKeepsTheMeanRule)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> factors;
        bool inter;
        std::vector<int32_t> included; // factors, then the interaction
        long moves;                    // coefficients visited per call
    };
    // Coefficients visited per call are a0 plus the included factors plus the interaction when
    // included: 1 + 2 = 3 in the second case, 1 + 2 = 3 in the third, 1 + 2 + 1 = 4 in the last.
    const Case cases[] = {
        {"no factor: a0 only", {{}, {}, {}}, false, {}, 1},
        {"three factors, the second out", {{0.5, -1.0, 0.2}, {-0.4, 0.8, 1.1}, {-0.1, 0.2, -1.3}}, false, {1, 0, 1}, 3},
        {"interaction out", {{0.5, -1.0}, {-0.4, 0.8}, {-0.1, 0.2}}, true, {1, 1, 0}, 3},
        {"every term in, with the interaction", {{0.5, -1.0}, {-0.4, 0.8}, {-0.1, 0.2}}, true, {1, 1, 1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three identical populations with two loci, counts {3, 4} and {1, 0}.
        Counts counts(3, {{3, 4}, {1, 0}});
        // The no-factor case passes an empty list so nb_fact is 0 and only a0 can move.
        build_state(counts, c.factors[0].empty() ? std::vector<std::vector<double>>{} : c.factors, c.inter);
        ModelState& m = model_state;
        for (int32_t f = 0; f < m.nb_fact; ++f) {
            m.alpha_included[f] = c.included[f];
            // Excluded coefficients start at 0, and the checks below require them to stay there
            // untouched.
            m.alpha[f] = c.included[f] ? 0.3 : 0.0;
        }
        if (c.inter) m.inter_included = c.included[m.nb_fact];
        m.a_inter = m.inter_included ? -0.2 : 0.0;
        // mu is recomputed from the nonzero coefficients before prepare.
        set_means();
        seed(8);
        prepare();
        for (int i = 0; i < 50; ++i) {
            const mt_state before = rng;
            update_alpha();
            // each visited coefficient draws a normal step (two words) and U
            ASSERT_EQ(words_used(before), 3 * c.moves);
        }
        for (int32_t f = 0; f < m.nb_fact; ++f) {
            if (!c.included[f]) {
                EXPECT_EQ(m.alpha[f], 0.0);
                EXPECT_EQ(m.acc_alpha[f], 0.0);
            } else {
                EXPECT_GT(m.acc_alpha[f], 0.0);
            }
        }
        if (c.inter && !m.inter_included) {
            EXPECT_EQ(m.a_inter, 0.0);
            EXPECT_EQ(m.acc_a_inter, 0.0);
        }
        EXPECT_GT(m.acc_a0, 0.0);
        // mu follows the coefficients: -(a0 + a_inter G1 G2 + sum alpha_f G_f)
        for (int32_t j = 0; j < m.nb_pop; ++j) {
            double expected = -m.a0;
            const std::vector<double>& g = m.pop_data[j].factor;
            if (c.inter) expected -= m.a_inter * g[0] * g[1];
            for (int32_t f = 0; f < m.nb_fact; ++f) expected -= m.alpha[f] * g[f];
            EXPECT_NEAR(m.mu[j], expected, 1e-14);
        }
    }
}

TEST(UpdateAlleleFreq, TwoAllelesAreTheMovedPairInEitherOrder)
{
    build_state({{{4, 6}}, {{2, 3}}});
    ModelState& m = model_state;
    m.scale_freq = 0.05;
    prepare();
    platform::NullPump pump;
    struct Case {
        const char* name;
        uint32_t b_word, a_word;
        int moved; // allele whose frequency is proposed
    };
    // mt_uniform_int(rng, 1) masks each word with 1; a equal to b is drawn again
    const Case cases[] = {{"b = 0", 0u, 1u, 0}, {"b = 1", 1u, 0u, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frequencies and log_lik are reset for each case so both start from {0.4, 0.6}.
        m.freq_locus[0].allele = {0.4, 0.6};
        prepare();
        const double pb = m.freq_locus[0].allele[c.moved];
        const double pa = m.freq_locus[0].allele[1 - c.moved];
        const double u = 0.75;
        // Words for b, a repeat of b, a, pb' at U = 0.75, and an acceptance U near 1e-9, whose ln
        // of about −20.7 accepts unless R is lower still.
        set_next_words({c.b_word, c.b_word, c.a_word, word_for_uniform(u), word_for_uniform(1e-9)});
        const double accepted = m.acc_freq;
        update_allele_freq(pump);
        ASSERT_EQ(m.acc_freq, accepted + 1.0);
        // For b = 0: pb = 0.4, lo = 0.35, wf = 0.1 and pb' ≈ 0.425. For b = 1: pb = 0.6, lo =
        // 0.55, hi = min(0.65, 1.0), wf = 0.1 and pb' ≈ 0.625.
        const double lo = std::max(0.0, pb - 0.05), wf = std::min(pb + 0.05, pb + pa) - lo;
        const double u_drawn = (word_for_uniform(u) + 0.5) * two_pow_minus_32;
        EXPECT_EQ(m.freq_locus[0].allele[c.moved], lo + u_drawn * wf);
        // pa' is found by difference, so the pair sums to 1 only up to rounding.
        EXPECT_NEAR(m.freq_locus[0].allele[0] + m.freq_locus[0].allele[1], 1.0, 4e-16);
    }
}

TEST(UpdateAlleleFreq, WideStepCoversThePairAndConservesItsSum)
{
    build_state({{{4, 6, 0, 1}}, {{2, 3, 5, 0}}});
    ModelState& m = model_state;
    m.scale_freq = 0.9; // wider than any pair: the forward interval is (0, pb + pa)
    m.freq_locus[0].allele = {0.1, 0.2, 0.3, 0.4};
    prepare();
    platform::NullPump pump;
    // Words 2 and 0 pick b = 2 and a = 0, then U = 0.5 for pb' and a tiny acceptance U.
    set_next_words({2u, 0u, word_for_uniform(0.5), word_for_uniform(1e-12)});
    update_allele_freq(pump);
    // b = 2, a = 0: pb' = U (pb + pa)
    const double u = (word_for_uniform(0.5) + 0.5) * two_pow_minus_32;
    ASSERT_EQ(m.acc_freq, 1.0);
    // lo = max(0, 0.3 − 0.9) = 0 and hi = min(1.2, 0.4) = 0.4, so pb' = U × 0.4 ≈ 0.2.
    EXPECT_EQ(m.freq_locus[0].allele[2], u * (0.3 + 0.1));
    EXPECT_EQ(m.freq_locus[0].allele[0], (0.3 - u * (0.3 + 0.1)) + 0.1);
    // Allele 1 is outside the pair and keeps its value exactly.
    EXPECT_EQ(m.freq_locus[0].allele[1], 0.2);

    seed(5);
    // A long run with frequencies drawn afresh, to check positivity and the sum over many moves.
    for (int i = 0; i < 5000; ++i) update_allele_freq(pump);
    EXPECT_GT(m.acc_freq, 1000.0);
    double sum = 0.0;
    for (double p : m.freq_locus[0].allele) {
        EXPECT_GT(p, 0.0);
        sum += p;
    }
    EXPECT_NEAR(sum, 1.0, 1e-13);
}

TEST(UpdateAlleleFreq, FrequencyRoundingToZeroIsRejected)
{
    // pb' rounds up to pb + pa, so pa' = (pb - pb') + pa is 0 or a hair below it
    struct Case {
        const char* name;
        double pb, pa, d;
    };
    const Case cases[] = {
        {"pa' exactly 0", 0x1.3a1cac083126fp-1, 0x1.8p-32, 0x1p-25},
        {"pa' a hair below 0", 0x1.6666666666666p-2, 0x1.bd2f1a9fbe76cp-35, 0x1p-31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build_state({{{5, 5, 1}}, {{0, 3, 2}}});
        ModelState& m = model_state;
        m.freq_locus[0].allele = {c.pb, c.pa, (1.0 - c.pb) - c.pa};
        m.scale_freq = c.d;
        prepare();
        const long double log_lik = m.log_lik;
        const uint32_t top = 0xffffffffu;
        const double lo = std::max(0.0, c.pb - c.d), hi = std::min(c.pb + c.d, c.pb + c.pa);
        const double pb_new = lo + ((top + 0.5) * two_pow_minus_32) * (hi - lo);
        // Guards the premise of each case: the scripted top word really drives pa' to 0 or below.
        ASSERT_LE((c.pb - pb_new) + c.pa, 0.0);
        // b = 0, a = 1, the top word pushes pb' to the upper end, then acceptance word 0, the
        // smallest U, with which any finite ratio would accept; the rejection must therefore come
        // from the vanished frequency.
        set_next_words({0u, 1u, top, 0u, 77u});
        platform::NullPump pump;
        update_allele_freq(pump);
        EXPECT_EQ(m.acc_freq, 0.0);
        EXPECT_EQ(m.log_lik, log_lik);
        EXPECT_EQ(m.freq_locus[0].allele[0], c.pb);
        EXPECT_EQ(m.freq_locus[0].allele[1], c.pa);
        EXPECT_TRUE(std::isfinite(static_cast<double>(m.log_lik)));
        // the acceptance value is drawn all the same, so the sequence stays in step
        EXPECT_EQ(mt_next_word(rng), 77u);
    }
}

TEST(UpdateAlleleFreq, RejectionRestoresLogLikBitForBit)
{
    build_state({{{9, 1, 0}}, {{0, 2, 8}}});
    model_state.scale_freq = 0.5;
    // Large thetas make the data weigh heavily, so the wide steps of 0.5 are often rejected.
    model_state.theta = {30.0, 40.0};
    seed(23);
    prepare();
    platform::NullPump pump;
    int rejected = 0;
    for (int i = 0; i < 400; ++i) {
        const long double log_lik = model_state.log_lik;
        const std::vector<double> p = model_state.freq_locus[0].allele;
        const double accepted = model_state.acc_freq;
        update_allele_freq(pump);
        if (model_state.acc_freq == accepted) {
            ++rejected;
            ASSERT_EQ(model_state.log_lik, log_lik);
            // On rejection the whole frequency vector must match its earlier bits, not only the
            // moved pair.
            ASSERT_EQ(model_state.freq_locus[0].allele, p);
        }
    }
    EXPECT_GT(rejected, 50);
}

// Alleles that nobody carries and loci with fewer than two carried alleles are held fixed: the
// chain runs draw for draw and bit for bit as on the data without them.
TEST(HeldAlleles, ChainRunsAsWithoutThem)
{
    struct Trace {
        std::vector<double> theta, freq;
        long double log_lik;
        long words;
    };
    const auto run = [](const Counts& counts, const std::vector<std::vector<double>>& freq) {
        // seed is called after prepare, so both runs start their sweeps from the same generator
        // state.
        build_state(counts);
        for (size_t l = 0; l < freq.size(); ++l) model_state.freq_locus[l].allele = freq[l];
        prepare();
        seed(31);
        const mt_state before = rng;
        platform::NullPump pump;
        for (int sweep = 0; sweep < 200; ++sweep) {
            update_sigma();
            update_alpha();
            update_theta(pump);
            update_allele_freq(pump);
        }
        const long double fresh = log_likelihood(pump);
        // Checks the carried log_lik against a fresh evaluation after 200 sweeps.
        EXPECT_NEAR(static_cast<double>(model_state.log_lik - fresh), 0.0, 1e-9);
        return Trace{model_state.theta, model_state.freq_locus[0].allele, model_state.log_lik, words_used(before)};
    };

    // locus 1: allele 3 carried by nobody; locus 2 declared with one allele; locus 3 without genes
    const Trace held = run({{{3, 1, 0}, {2}, {0, 0}}, {{1, 2, 0}, {4}, {0, 0}}}, {{0.3, 0.7, 0.0}, {1.0}, {0.0, 0.0}});
    EXPECT_EQ(model_state.freq_locus[0].allele[2], 0.0);
    EXPECT_EQ(model_state.freq_locus[1].allele, std::vector<double>{1.0});
    EXPECT_EQ(model_state.freq_locus[2].allele, (std::vector<double>{0.0, 0.0}));
    // The one-allele locus and the gene-less locus are the two held loci.
    EXPECT_EQ(model_state.nb_fixed_loci, 2);
    const Trace plain = run({{{3, 1}}, {{1, 2}}}, {{0.3, 0.7}});
    EXPECT_EQ(held.theta, plain.theta);
    EXPECT_EQ(std::vector<double>(held.freq.begin(), held.freq.begin() + 2), plain.freq);
    EXPECT_EQ(held.log_lik, plain.log_lik);
    // Equal word counts show the held alleles and loci consumed no draws; theta and log_lik equal
    // bit for bit show they add nothing to the likelihood.
    EXPECT_EQ(held.words, plain.words);
    // model_state here is from the plain run, whose frequency moves must have been accepted.
    EXPECT_GT(model_state.acc_freq, 0.0);
}

TEST(Chain, CarriedLogLikMatchesAFreshOneAfterManySweeps)
{
    build_state(random_counts(6, 20, 31), {{0.2, 1.1}, {-1.3, 0.4}, {0.9, -0.8}, {0.1, 0.0}, {-0.5, 1.5}, {0.6, -1.2}},
                true);
    ModelState& m = model_state;
    m.scale_theta = 0.3;
    m.scale_freq = 0.1;
    m.scale_alpha = 0.3;
    m.var_alpha = {0.3, 0.3, 0.3};
    m.var_a_inter = 0.3;
    seed(2024);
    platform::NullPump pump;
    // draw_initial_state both draws a start and fills log_lik, so prepare is not called.
    draw_initial_state(pump);
    for (int sweep = 0; sweep < 3000; ++sweep) {
        update_sigma();
        update_alpha();
        update_theta(pump);
        update_allele_freq(pump);
        update_model();
    }
    EXPECT_GT(m.acc_rj, 10.0);
    const long double fresh = log_likelihood(pump);
    // After 3000 sweeps with update_model, the carried log_lik must match a fresh one to relative
    // 1e-9 and current_model must still match the flags.
    EXPECT_NEAR(static_cast<double>(m.log_lik / fresh), 1.0, 1e-9);
    EXPECT_EQ(m.current_model, model_index());
}

// At every theta, and on both sides of the switch of ln_gamma_ratio, the log-likelihood that the
// theta and frequency moves carry agrees with a fresh one, and neither is above 0.
TEST(Chain, CarriedLogLikMatchesAFreshOneAtEveryTheta)
{
    for (double theta : {1e-3, 1.0, 3e4, 9e5, 2e6, 1e9, 1.2e21, 1e100, 1e300}) {
        SCOPED_TRACE(theta);
        build_state(random_counts(5, 12, 7));
        ModelState& m = model_state;
        for (int32_t j = 0; j < m.nb_pop; ++j) {
            m.theta[j] = theta * (1.0 + 0.05 * j);
            // mu = ln theta with sigma² 0.01 keeps each theta close to the chosen scale through
            // the run.
            m.mu[j] = std::log(m.theta[j]);
        }
        m.sigma2 = 0.01;
        m.scale_theta = 0.05;
        m.scale_freq = 0.05;
        prepare();
        seed(77);
        platform::NullPump pump;
        for (int sweep = 0; sweep < 200; ++sweep) {
            update_theta(pump);
            update_allele_freq(pump);
        }
        const long double fresh = log_likelihood(pump);
        // Absolute 1e-9 plus relative 1e-12 of |fresh|, since at large theta the log-likelihood
        // can be large in size.
        EXPECT_NEAR(static_cast<double>(m.log_lik - fresh), 0.0, 1e-9 + 1e-12 * std::fabs(static_cast<double>(fresh)));
        // Each term is the ln of a probability, so a sum that is not below 0 signals a wrong term.
        EXPECT_LT(fresh, 0.0L);
        EXPECT_LT(m.log_lik, 0.0L);
        double accepted = 0;
        for (double a : m.acc_theta) accepted += a;
        // Over 100 accepted moves shows theta and frequencies really moved at this scale.
        EXPECT_GT(accepted, 100.0);
        EXPECT_GT(m.acc_freq, 100.0);
    }
}

TEST(InitialState, DrawsInTheRunOrder)
{
    build_state(random_counts(3, 4, 41), {{0.5, -1.0}, {-0.4, 0.8}, {-0.1, 0.2}}, true);
    ModelState& m = model_state;
    // Factor flags are off and the flag slot after the factors holds 7; after the draw the factor
    // flags are 1 and that slot still holds 7, so only factor and interaction flags are reset.
    m.alpha_included = {0, 0, 7};
    m.inter_included = 0;
    seed(77);
    const mt_state start = rng;
    platform::NullPump pump;
    draw_initial_state(pump);
    const ModelState drawn = model_state;

    // The generator is rewound so the expectations below redraw each value; they must run in this
    // order, which is the order draw_initial_state consumes words.
    rng = start;
    EXPECT_EQ(drawn.sigma2, 0.2);
    EXPECT_EQ(drawn.inter_included, 1);
    EXPECT_EQ(drawn.alpha_included, (std::vector<int32_t>{1, 1, 7}));
    EXPECT_EQ(drawn.current_model, 5);
    EXPECT_EQ(drawn.a_inter, draw_normal(0.0, 1.0));
    EXPECT_EQ(drawn.a0, draw_normal(0.0, 1.0));
    EXPECT_EQ(drawn.alpha[0], draw_normal(0.0, 1.0));
    EXPECT_EQ(drawn.alpha[1], draw_normal(0.0, 1.0));
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        // Dirichlet parameters are 1 plus the counts summed over populations.
        std::vector<double> params(m.freq_locus[l].nb_alleles, 1.0);
        for (int32_t j = 0; j < m.nb_pop; ++j) {
            for (size_t k = 0; k < params.size(); ++k) params[k] += m.pop_data[j].locus[l].data_allele_count[k];
        }
        std::vector<double> p(params.size());
        draw_dirichlet(p.data(), params.data(), static_cast<int>(params.size()));
        EXPECT_EQ(drawn.freq_locus[l].allele, p);
    }
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        const std::vector<double>& g = m.pop_data[j].factor;
        // Built with the same negations and grouping as the library, since EXPECT_EQ compares
        // bits.
        const double mu = ((-drawn.a0 + -drawn.a_inter * g[0] * g[1]) + -drawn.alpha[0] * g[0]) + -drawn.alpha[1] * g[1];
        EXPECT_EQ(drawn.mu[j], mu);
        EXPECT_EQ(drawn.theta[j], std::exp(draw_normal(mu, 0.2)));
    }
    model_state = drawn;
    // Restoring the drawn state lets log_likelihood recompute what draw_initial_state stored,
    // again bit for bit.
    EXPECT_EQ(drawn.log_lik, log_likelihood(pump));
}

// ---- the kernels sample their conditional distributions -------------------------------------

TEST(Kernels, UpdateThetaSamplesItsConditional)
{
    // Two populations at three loci with fixed frequencies, so only theta moves.
    const Counts counts = {{{7, 3}, {1, 4, 5}, {10, 0}}, {{2, 8}, {0, 1, 9}, {3, 3}}};
    build_state(counts);
    ModelState& m = model_state;
    m.freq_locus[0].allele = {0.6, 0.4};
    m.freq_locus[1].allele = {0.2, 0.3, 0.5};
    m.freq_locus[2].allele = {0.7, 0.3};
    m.mu = {0.5, -0.8};
    m.sigma2 = 0.6;
    m.scale_theta = 1.2;
    seed(1234);
    prepare();
    platform::NullPump pump;
    const int n = 100000;
    std::vector<std::vector<double>> draws(2, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
        update_theta(pump);
        // Draws are stored as ln theta, the scale on which the density below is written.
        for (int j = 0; j < 2; ++j) draws[j][i] = std::log(m.theta[j]);
    }
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        // t = ln theta: normal prior N(mu, sigma2) times the Dirichlet-multinomial of every locus
        const auto log_density = [&](double t) {
            double s = -(t - m.mu[j]) * (t - m.mu[j]) / (2.0 * m.sigma2);
            for (int32_t l = 0; l < m.nb_loci; ++l) s += dm_log(counts[j][l], std::exp(t), m.freq_locus[l].allele);
            return s;
        };
        // −12 to 12 in ln theta covers the mass for these counts; the draws must match within four
        // standard errors.
        const double exact = integrated_mean(log_density, -12.0, 12.0);
        const Estimate e = batch_mean(draws[j]);
        EXPECT_LT(e.standard_error, 0.02);
        EXPECT_NEAR(e.mean, exact, 4.0 * e.standard_error) << "exact " << exact;
    }
}

TEST(Kernels, UpdateAlleleFreqSamplesItsConditional)
{
    // Three populations at one two-allele locus, so allele 0's frequency fixes the whole vector.
    const Counts counts = {{{7, 3}}, {{2, 8}}, {{4, 1}}};
    build_state(counts);
    ModelState& m = model_state;
    m.theta = {3.0, 1.5, 6.0};
    m.scale_freq = 0.3;
    seed(4321);
    prepare();
    platform::NullPump pump;
    const int n = 200000;
    std::vector<double> draws(n);
    for (int i = 0; i < n; ++i) {
        update_allele_freq(pump);
        draws[i] = m.freq_locus[0].allele[0];
    }
    // prior proportional to p (1 - p), times each population's Dirichlet-multinomial
    const auto log_density = [&](double p) {
        double s = std::log(p) + std::log(1.0 - p);
        for (int32_t j = 0; j < m.nb_pop; ++j) s += dm_log(counts[j][0], m.theta[j], {p, 1.0 - p});
        return s;
    };
    // Midpoints never reach 0 or 1, so ln p and ln(1 − p) stay finite.
    const double exact = integrated_mean(log_density, 0.0, 1.0);
    const Estimate e = batch_mean(draws);
    EXPECT_LT(e.standard_error, 0.01);
    EXPECT_NEAR(e.mean, exact, 4.0 * e.standard_error) << "exact " << exact;
}

TEST(Kernels, UpdateSigmaSamplesItsConditional)
{
    // The counts do not enter the sigma² move; only theta and mu matter.
    build_state({{{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}});
    ModelState& m = model_state;
    m.theta = {0.5, 2.0, 1.3, 4.0};
    m.mu = {0.2, 0.1, -0.4, 0.9};
    m.scale_sigma = 1.5;
    seed(99);
    prepare();
    const int n = 200000;
    std::vector<double> draws(n);
    for (int i = 0; i < n; ++i) {
        update_sigma();
        draws[i] = std::log(m.sigma2);
    }
    double S = 0.0;
    // S is the sum of squared deviations of ln theta from mu that the conditional of sigma²
    // depends on.
    for (int32_t j = 0; j < m.nb_pop; ++j) S += std::pow(std::log(m.theta[j]) - m.mu[j], 2);
    // u = ln sigma2; prior of sigma2 proportional to s^-2 exp(-1/s), the ln theta normal around mu,
    // and the Jacobian s of the change to u
    const auto log_density = [&](double u) {
        const double s = std::exp(u);
        return -2.0 * u - 1.0 / s + (-0.5 * m.nb_pop * u - S / (2.0 * s)) + u;
    };
    // −15 to 15 in ln sigma² spans the mass of this density for S and four populations.
    const double exact = integrated_mean(log_density, -15.0, 15.0);
    const Estimate e = batch_mean(draws);
    EXPECT_LT(e.standard_error, 0.02);
    EXPECT_NEAR(e.mean, exact, 4.0 * e.standard_error) << "exact " << exact;
}

} // namespace
