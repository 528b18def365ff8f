/*
 * Tests the reversible-jump model moves and their settings checks through the global model_state.
 * build_state resets that state to a small fixed setup, and set_model then switches inclusion
 * flags while keeping current_model and mu consistent, so tests call them in that order. Most
 * tests queue exact generator words with set_next_words, so each draw update_model makes (the
 * choice d, the normal draws, the acceptance uniform) is known in advance. Results are then
 * compared with densities computed by hand. One test runs a long chain and compares its time in
 * model 2 with a posterior computed by grid quadrature.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "estimator/jumps.h"
#include "estimator/likelihood.h"
#include "estimator/model_state.h"
#include "estimator/random.h"
#include "estimator/updates.h"
#include "rng_words.h"

namespace {

using namespace rng_words;

// P populations with the given factor values (F from the first), one two-allele locus, theta
// exp(-(j + 1) / 4), every term included and mu by the mean rule.
void build_state(const std::vector<std::vector<double>>& factors, bool inter)
{
    ModelState& m = model_state;
    m = ModelState{};
    const int32_t P = static_cast<int32_t>(factors.size());
    const int32_t F = static_cast<int32_t>(factors[0].size());
    m.nb_pop = P;
    m.nb_loci = 1;
    m.nb_fact = F;
    m.inter_enabled = inter ? 1 : 0;
    m.pop_data.resize(P);
    for (int32_t j = 0; j < P; ++j) {
        m.pop_data[j].factor = factors[j];
        m.pop_data[j].locus = {locus_data{2, 3, {1, 2}}};
    }
    m.freq_locus = {freq_record{2, {0.5, 0.5}}};
    m.theta.resize(P);
    for (int32_t j = 0; j < P; ++j) m.theta[j] = std::exp(-(j + 1) / 4.0);
    m.mu.assign(P, 0.0);
    // alpha, alpha_included, mean_alpha and var_alpha hold F + 1 slots; the tests use slot F for
    // the interaction, alongside a_inter, mean_a_inter and var_a_inter.
    m.alpha.assign(F + 1, 0.0);
    m.alpha_included.assign(F + 1, 1);
    m.inter_included = m.inter_enabled;
    m.acc_alpha.assign(F, 0.0);
    m.acc_theta.assign(P, 0.0);
    m.mean_alpha.assign(F + 1, 0.0);
    m.var_alpha.assign(F + 1, 0.5);
    m.mean_a_inter = 0.0;
    m.var_a_inter = 0.5;
    m.sigma2 = 0.4;
    m.scale_alpha = 0.5;
    // With F = 2 this gives alpha = {0.1, 0.2}, and a_inter is -0.3 when the interaction is
    // allowed, a value the mean-shift test relies on.
    for (int32_t f = 0; f < F; ++f) m.alpha[f] = 0.1 * (f + 1);
    m.a_inter = inter ? -0.3 : 0.0;
    m.a0 = 0.2;
    m.current_model = model_index();
    platform::NullPump pump;
    prepare_chain(pump);
    // mu is filled last from the final coefficients, so later tests can compare it exactly with
    // regression_mean.
    for (int32_t j = 0; j < P; ++j) m.mu[j] = regression_mean(j);
}

// Sets the flags of the factors and of the interaction, zeroing excluded coefficients.
void set_model(const std::vector<int32_t>& factors_in, int32_t inter_in)
{
    ModelState& m = model_state;
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        m.alpha_included[f] = factors_in[f];
        if (!factors_in[f]) m.alpha[f] = 0.0;
    }
    m.inter_included = inter_in;
    if (!inter_in) m.a_inter = 0.0;
    m.current_model = model_index();
    // mu is recomputed because zeroed coefficients change the regression means.
    for (int32_t j = 0; j < m.nb_pop; ++j) m.mu[j] = regression_mean(j);
}

// Log density of N(0, 10): 62.83... is 2π·10, and c²/(2·10) reduces to 0.05·c².
long double prior_log(long double c) { return -0.5L * std::log(62.83185307179586L) - 0.05L * c * c; }
// Log density of a normal with the given mean and variance v, the form of the jump proposal.
long double proposal_log(long double c, long double mean, long double v)
{
    return -0.5L * std::log(6.283185307179586L * v) - (c - mean) * (c - mean) / (2.0L * v);
}

TEST(ModelIndex, NumbersTheModels)
{
    struct Case {
        const char* name;
        int32_t F;
        bool inter;
        std::vector<int32_t> flags; // factors, then the interaction
        int32_t number;
    };
    // Without the interaction the number is 1 plus 2^f for each included factor f, so G3 alone
    // gives 1 + 4 = 5. With F = 2 and the interaction allowed, both factors plus the interaction
    // is model 5, and an interaction lacking a factor gives 0.
    const Case cases[] = {
        {"no factor", 0, false, {0}, 1},
        {"three factors, none", 3, false, {0, 0, 0, 0}, 1},
        {"three factors, G1", 3, false, {1, 0, 0, 0}, 2},
        {"three factors, G3", 3, false, {0, 0, 1, 0}, 5},
        {"three factors, all", 3, false, {1, 1, 1, 0}, 8},
        {"interaction allowed, none", 2, true, {0, 0, 0}, 1},
        {"interaction allowed, G2", 2, true, {0, 1, 0}, 3},
        {"interaction allowed, G1 and G2", 2, true, {1, 1, 0}, 4},
        {"interaction with both factors", 2, true, {1, 1, 1}, 5},
        {"interaction without G2", 2, true, {1, 0, 1}, 0},
        {"interaction alone", 2, true, {0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelState& m = model_state;
        m.nb_fact = c.F;
        // The factor flags fill alpha_included, and the interaction slot gets 0; the interaction's
        // own flag goes to inter_included.
        m.alpha_included.assign(c.flags.begin(), c.flags.end() - 1);
        m.alpha_included.push_back(0);
        m.inter_included = c.flags.back();
        EXPECT_EQ(model_index(), c.number);
    }
    // With 30 factors the number is 1 + (2^30 - 1) = 2^30; 31 factors would give 2^31, past a
    // 32-bit signed int, which is why check_factor_count stops at 30.
    model_state.nb_fact = 30;
    model_state.alpha_included.assign(31, 1);
    model_state.inter_included = 0;
    EXPECT_EQ(model_index(), 1 << 30);
}

TEST(UpdateModel, OneFactorMovesBetweenModelsOneAndTwo)
{
    build_state({{0.5}, {-1.2}, {0.7}}, false);
    // Proposal variance 0.3 for the G1 coefficient; the interaction slot is unused here.
    model_state.var_alpha = {0.3, 0.0};
    seed(12);
    // Indexed by model number, so slot 0 stays unused.
    bool seen[3] = {};
    for (int i = 0; i < 2000; ++i) {
        update_model();
        ASSERT_TRUE(model_state.current_model == 1 || model_state.current_model == 2);
        ASSERT_EQ(model_state.current_model, model_index());
        seen[model_state.current_model] = true;
        if (model_state.current_model == 1) {
            ASSERT_EQ(model_state.alpha[0], 0.0);
        }
    }
    EXPECT_TRUE(seen[1] && seen[2]);
    EXPECT_GT(model_state.acc_rj, 0.0);
}

TEST(UpdateModel, MovesThatReachAnInvalidModelEndWithoutDraws)
{
    struct Case {
        const char* name;
        std::vector<int32_t> factors;
        int32_t inter;
        uint32_t d_word; // mt_uniform_int(rng, 2) masks with 3
    };
    // d = 0, 1 and 2 pick G1, G2 and the interaction. Each case either removes a factor the
    // interaction needs or adds the interaction without both factors, which yields model number 0.
    const Case cases[] = {
        {"model 5, choosing G1", {1, 1}, 1, 0u},
        {"model 5, choosing G2", {1, 1}, 1, 1u},
        {"model 1, choosing the interaction", {0, 0}, 0, 2u},
        {"model 2, choosing the interaction", {1, 0}, 0, 2u},
        {"model 3, choosing the interaction", {0, 1}, 0, 2u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build_state({{0.5, -1.0}, {-0.4, 0.8}, {1.1, 0.2}}, true);
        set_model(c.factors, c.inter);
        const ModelState before = model_state;
        // The word 99 is queued after d, so any extra draw by update_model would consume it.
        set_next_words({c.d_word, 99u});
        update_model();
        EXPECT_EQ(mt_next_word(rng), 99u); // nothing drawn after d
        const ModelState& m = model_state;
        EXPECT_EQ(m.current_model, before.current_model);
        EXPECT_EQ(m.inter_included, before.inter_included);
        for (int32_t f = 0; f < 2; ++f) EXPECT_EQ(m.alpha_included[f], before.alpha_included[f]);
        EXPECT_EQ(m.alpha[0], before.alpha[0]);
        EXPECT_EQ(m.alpha[1], before.alpha[1]);
        EXPECT_EQ(m.a_inter, before.a_inter);
        EXPECT_EQ(m.mu, before.mu);
        // A move to an invalid model counts as not accepted and changes no coefficient, flag or
        // mean.
        EXPECT_EQ(m.acc_rj, 0.0);
    }
}

// With every factor value 0 the means do not move, so R is exactly the coefficient's terms:
// lp(c) - lq(c) when the term is added, lq(c) - lp(c) when it is removed.
TEST(UpdateModel, DensityTermsOfAddingAndRemoving)
{
    struct Case {
        const char* name;
        std::vector<int32_t> factors;
        int32_t inter;
        uint32_t d_word;
        bool added;
    };
    const Case cases[] = {
        {"adding G2 to model 2", {1, 0}, 0, 1u, true},
        {"removing G1 from model 4", {1, 1}, 0, 0u, false},
        {"adding the interaction to model 4", {1, 1}, 0, 2u, true},
        {"removing the interaction from model 5", {1, 1}, 1, 2u, false},
    };
    for (const auto& c : cases) {
        for (const bool accept : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (accept ? ", accepted" : ", rejected"));
            build_state({{0.0, 0.0}, {0.0, 0.0}}, true);
            ModelState& m = model_state;
            // Values are set before set_model, so included terms keep them and excluded ones are
            // zeroed.
            m.alpha = {3.0, 0.9, 0.0};
            m.a_inter = 2.0;
            set_model(c.factors, c.inter);
            const int32_t d = static_cast<int32_t>(c.d_word);
            const bool interaction = d == 2;
            // the draw reads mean_a_inter and var_a_inter, the ratio reads slot 2
            m.mean_alpha = {0.9, 0.4, 0.6};
            m.var_alpha = {0.7, 0.5, 0.3};
            m.mean_a_inter = 0.5;
            m.var_a_inter = 0.2;
            const ModelState before = m;

            // These two words feed draw_normal both here and inside update_model, so c_value
            // equals the coefficient the move proposes.
            const uint32_t normal_1 = word_for_uniform(0.4), normal_2 = word_for_uniform(0.1);
            long double c_value;
            if (c.added) {
                set_next_words({normal_1, normal_2});
                c_value = interaction ? draw_normal(m.mean_a_inter, std::sqrt(m.var_a_inter))
                                      : draw_normal(m.mean_alpha[d], std::sqrt(m.var_alpha[d]));
            } else {
                c_value = interaction ? before.a_inter : before.alpha[d];
            }
            const long double lp = prior_log(c_value);
            const long double lq = proposal_log(c_value, m.mean_alpha[d], m.var_alpha[d]);
            // For removing G1 from model 4, c = 3, lp = -0.5·ln(62.83) - 0.45 ≈ -2.520, and lq =
            // -0.5·ln(2π·0.7) - 2.1²/1.4 ≈ -3.891, so R ≈ -1.370.
            const double R = static_cast<double>(c.added ? lp - lq : lq - lp);
            // Keeping R within (-4, -0.05) puts exp(R) well inside (0, 1), so the outcome hinges
            // on U alone.
            ASSERT_LT(R, -0.05);
            ASSERT_GT(R, -4.0);
            // U just below exp(R) must accept and U just above must reject, which pins the rule to
            // U against exp(R) with a margin of 1e-7.
            const uint32_t u_word = word_for_uniform(std::exp(R + (accept ? -1e-7 : 1e-7)));

            if (c.added) {
                // update_model consumes d, then the two normal words, then U; a removal draws no
                // normals.
                set_next_words({c.d_word, normal_1, normal_2, u_word});
            } else {
                set_next_words({c.d_word, u_word});
            }
            update_model();
            EXPECT_EQ(m.acc_rj, accept ? 1.0 : 0.0);
            const double coefficient = interaction ? m.a_inter : m.alpha[d];
            if (accept) {
                EXPECT_NE(m.current_model, before.current_model);
                EXPECT_EQ(coefficient, c.added ? static_cast<double>(c_value) : 0.0);
            } else {
                EXPECT_EQ(m.current_model, before.current_model);
                EXPECT_EQ(coefficient, interaction ? before.a_inter : before.alpha[d]);
                EXPECT_EQ(m.alpha_included[0], before.alpha_included[0]);
                EXPECT_EQ(m.alpha_included[1], before.alpha_included[1]);
                EXPECT_EQ(m.inter_included, before.inter_included);
            }
            EXPECT_EQ(m.current_model, model_index());
            if (interaction) {
                // the interaction's slot carries the move's values and is not restored
                EXPECT_EQ(m.alpha_included[2], c.added ? 1 : 0);
                EXPECT_EQ(m.alpha[2], c.added ? static_cast<double>(c_value) : 0.0);
            }
        }
    }
}

TEST(UpdateModel, RemovingAndAddingMovesTheMeans)
{
    build_state({{0.5, -1.0}, {-0.4, 0.8}, {1.1, 0.2}}, true);
    ModelState& m = model_state;
    set_model({1, 1}, 1);
    const std::vector<double> mu = m.mu;
    // remove the interaction, accepted with the smallest U
    set_next_words({2u, 0u});
    update_model();
    ASSERT_EQ(m.acc_rj, 1.0);
    EXPECT_EQ(m.current_model, 4);
    EXPECT_EQ(m.a_inter, 0.0);
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        const std::vector<double>& g = m.pop_data[j].factor;
        // Population 0 has g = (0.5, -1.0), so its mean rises by -0.3·0.5·(-1.0) = 0.15. This
        // means the interaction enters the mean with a minus sign.
        EXPECT_NEAR(m.mu[j], mu[j] + -0.3 * g[0] * g[1], 1e-15);
        EXPECT_EQ(m.mu[j], regression_mean(j));
    }
}

TEST(UpdateModel, SamplesTheModelProbabilities)
{
    // one factor: the chain's time in model 2 against the integrated posterior of both models
    const std::vector<double> g = {-1.4, -0.6, 0.1, 0.3, 0.9, 0.7};
    std::vector<std::vector<double>> factors;
    for (double v : g) factors.push_back({v});
    build_state(factors, false);
    ModelState& m = model_state;
    const std::vector<double> ln_theta = {-0.56, -0.44, 0.14, -0.08, 0.51, 0.38};
    for (size_t j = 0; j < g.size(); ++j) m.theta[j] = std::exp(ln_theta[j]);
    m.sigma2 = 0.5;
    m.scale_alpha = 0.6;
    platform::NullPump pump;
    prepare_chain(pump);

    // log densities of both models on a grid of (a0, a1); priors N(0, 10)
    const auto log_normal = [](double x, double mean, double var) {
        return -0.5 * std::log(2 * M_PI * var) - (x - mean) * (x - mean) / (2 * var);
    };
    // ln θ_j is normal with mean -(a0 + a1·g_j) and variance sigma2; this is the likelihood both
    // models integrate.
    const auto log_lik = [&](double a0, double a1) {
        double s = 0.0;
        for (size_t j = 0; j < g.size(); ++j) s += log_normal(ln_theta[j], -(a0 + a1 * g[j]), m.sigma2);
        return s;
    };
    const int n = 801;
    // 801 points from -8 to 8, with step 16/800 = 0.02.
    const double lo = -8.0, h = 16.0 / (n - 1);
    double z1 = 0.0, z2 = 0.0, mean1 = 0.0, sq1 = 0.0;
    // Subtracting the log likelihood at (0, 0) keeps exp in range; the shift cancels in the ratio
    // and in the moments.
    const double shift = log_lik(0.0, 0.0);
    for (int i = 0; i < n; ++i) {
        const double a0 = lo + i * h;
        // Model 1 fixes a1 at 0 and integrates over a0 only.
        z1 += std::exp(log_lik(a0, 0.0) - shift + log_normal(a0, 0, 10)) * h;
        for (int k = 0; k < n; ++k) {
            const double a1 = lo + k * h;
            const double w = std::exp(log_lik(a0, a1) - shift + log_normal(a0, 0, 10) + log_normal(a1, 0, 10)) * h * h;
            z2 += w;
            mean1 += w * a1;
            sq1 += w * a1 * a1;
        }
    }
    // The posterior probability of model 2 when both models get equal prior weight.
    const double exact = z2 / (z1 + z2);
    mean1 /= z2;
    // The jump proposal for G1 is set to the posterior mean and variance of a1 under model 2, so
    // added coefficients land where model 2 puts its mass.
    m.mean_alpha = {mean1, 0.0};
    m.var_alpha = {sq1 / z2 - mean1 * mean1, 0.0};
    // Keeping the target between 0.2 and 0.8 ensures the chain must visit both models often.
    ASSERT_GT(exact, 0.2) << exact;
    ASSERT_LT(exact, 0.8);

    seed(555);
    const int iterations = 200000, batches = 100;
    std::vector<double> batch(batches, 0.0);
    for (int i = 0; i < iterations; ++i) {
        update_alpha();
        update_model();
        // 100 batches of 2000 iterations each; the batch index is i / 2000.
        batch[i / (iterations / batches)] += m.current_model == 2 ? 1.0 : 0.0;
    }
    double mean = 0.0, var = 0.0;
    for (double& b : batch) {
        b /= iterations / batches;
        mean += b / batches;
    }
    for (double b : batch) var += (b - mean) * (b - mean) / (batches - 1);
    // The batch-means standard error allows for autocorrelation between successive iterations.
    const double se = std::sqrt(var / batches);
    EXPECT_LT(se, 0.02);
    EXPECT_NEAR(mean, exact, 4.0 * se) << "exact " << exact;
}

TEST(SettingsChecks, FactorCount)
{
    // An empty string means the count is accepted.
    EXPECT_EQ(check_factor_count(0), "");
    EXPECT_EQ(check_factor_count(30), "");
    EXPECT_EQ(check_factor_count(31), "At most 30 factors can be used (31 asked): the model number would not fit");
    EXPECT_NE(check_factor_count(1000), "");
}

TEST(SettingsChecks, JumpVariance)
{
    struct Case {
        const char* name;
        double variance;
        int32_t F;
        bool refused;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"default", 0.1, 2, false},
        {"tiny but positive", 1e-300, 1, false},
        {"zero", 0.0, 2, true},
        {"negative", -0.5, 1, true},
        {"not a number", std::nan(""), 1, true},
        {"infinite", inf, 1, true},
        {"no factor: never used", 0.0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = check_jump_variance(c.variance, c.F);
        EXPECT_EQ(text, c.refused ? "The variance of the reversible jumps must be greater than 0" : "");
    }
}

} // namespace
