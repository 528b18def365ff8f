#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimator/input_files.h"
#include "estimator/likelihood.h"
#include "estimator/model_state.h"

namespace {

using platform::CountingPump;

TEST(LnGamma, AgreesWithKnownValues)
{
    EXPECT_NEAR(static_cast<double>(ln_gamma(1.0L)), 0.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(ln_gamma(2.0L)), 0.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(ln_gamma(0.5L)), std::log(std::sqrt(M_PI)), 1e-13);
    EXPECT_NEAR(static_cast<double>(ln_gamma(10.0L)), std::log(362880.0), 1e-12);
    // relative accuracy of the series over the range the chain uses
    for (long double x : {0.01L, 0.3L, 1.7L, 12.5L, 150.0L, 3000.5L}) {
        SCOPED_TRACE(static_cast<double>(x));
        const long double exact = std::lgamma(x);
        EXPECT_NEAR(static_cast<double>(ln_gamma(x)), static_cast<double>(exact),
                    2e-10 * std::fabs(static_cast<double>(exact)) + 1e-12);
    }
}

TEST(LnFactorial, CacheRules)
{
    for (int n : {-3, 0, 1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ln_factorial(n), 0.0L);
    }
    EXPECT_EQ(ln_factorial_cache[0], 0.0L);
    EXPECT_EQ(ln_factorial_cache[1], 0.0L);

    EXPECT_EQ(ln_factorial(2), ln_gamma(3.0L));
    EXPECT_NEAR(static_cast<double>(ln_factorial(2)), std::log(2.0), 1e-15);
    EXPECT_EQ(ln_factorial_cache[2], ln_gamma(3.0L));

    ln_factorial_cache[100] = 0.0L;
    const long double f100 = ln_factorial(100);
    EXPECT_EQ(f100, ln_gamma(101.0L));
    EXPECT_EQ(ln_factorial_cache[100], f100);

    // a filled entry is read back, not recomputed
    const long double saved = ln_factorial_cache[50];
    ln_factorial_cache[50] = 42.0L;
    EXPECT_EQ(ln_factorial(50), 42.0L);
    ln_factorial_cache[50] = saved;

    // above 100 there is no cache: the value is computed on every call
    EXPECT_EQ(ln_factorial(101), ln_gamma(102.0L));
    EXPECT_EQ(ln_factorial(101), ln_gamma(102.0L));
}

// Two loci (K = 2 and 3), three populations, one of them with an empty sample.
void set_small_state()
{
    ModelState& m = model_state;
    release_run_arrays();
    m.nb_loci = 2;
    m.nb_pop = 3;
    m.theta = {0.7, 4.2, 19.0};
    m.freq_locus = {{2, {0.3, 0.7}}, {3, {0.2, 0.5, 0.3}}};
    const std::vector<std::vector<int>> counts[3] = {
        {{3, 5}, {0, 4, 9}},
        {{0, 0}, {12, 1, 0}},
        {{40, 60}, {7, 7, 7}},
    };
    m.pop_data.resize(3);
    for (int j = 0; j < 3; ++j) {
        m.pop_data[j].locus.resize(2);
        for (int l = 0; l < 2; ++l) {
            locus_data& ld = m.pop_data[j].locus[l];
            ld.data_allele_count.assign(counts[j][l].begin(), counts[j][l].end());
            ld.nb_alleles = static_cast<int32_t>(ld.data_allele_count.size());
            ld.nb_genes = 0;
            for (int x : ld.data_allele_count) ld.nb_genes += x;
        }
    }
}

// ln of the Dirichlet-multinomial probability, from the standard library's lgamma.
long double independent_log_likelihood()
{
    const ModelState& m = model_state;
    long double total = 0;
    for (int j = 0; j < m.nb_pop; ++j) {
        const long double th = m.theta[j];
        for (int l = 0; l < m.nb_loci; ++l) {
            const locus_data& ld = m.pop_data[j].locus[l];
            const long double n = ld.nb_genes;
            total += std::lgamma(n + 1) + std::lgamma(th) - std::lgamma(n + th);
            for (int k = 0; k < ld.nb_alleles; ++k) {
                const long double x = ld.data_allele_count[k];
                const long double a = th * m.freq_locus[l].allele[k];
                total += std::lgamma(x + a) - std::lgamma(a) - std::lgamma(x + 1);
            }
        }
    }
    return total;
}

TEST(LogLikelihood, MatchesAnIndependentEvaluation)
{
    set_small_state();
    CountingPump pump;
    const long double ll = log_likelihood(pump);
    const long double expected = independent_log_likelihood();
    EXPECT_LT(expected, 0.0L);
    EXPECT_NEAR(static_cast<double>(ll), static_cast<double>(expected),
                1e-9 * std::fabs(static_cast<double>(expected)));
    EXPECT_EQ(pump.calls, 2 * 3);
}

TEST(LogLikelihood, EmptySampleAddsExactlyZero)
{
    set_small_state();
    CountingPump pump;
    const long double with = log_likelihood(pump);
    // Population 2 has no genes at locus 1: its terms there cancel exactly, so its
    // theta leaves the total over that locus alone.
    model_state.nb_loci = 1;
    const long double locus1 = log_likelihood(pump);
    model_state.theta[1] = 123.0;
    EXPECT_EQ(log_likelihood(pump), locus1);
    model_state.nb_loci = 2;
    model_state.theta[1] = 4.2;
    EXPECT_EQ(log_likelihood(pump), with);
}

TEST(LogLikelihood, NoLociOrNoPopulationsGiveZeroWithoutPumping)
{
    set_small_state();
    for (auto [loci, pops] : {std::pair{0, 3}, std::pair{2, 0}}) {
        model_state.nb_loci = loci;
        model_state.nb_pop = pops;
        CountingPump pump;
        EXPECT_EQ(log_likelihood(pump), 0.0L);
        EXPECT_EQ(pump.calls, 0);
    }
    release_run_arrays();
}

// Reference values computed with mpmath by tests/data/estimator/ln_gamma/make_reference.py.
const std::string reference_data = std::string(TOBIR_TEST_DATA) + "/estimator/ln_gamma/";

bool within_reference(long double value, long double reference)
{
    const long double error = std::fabs(value - reference);
    return error <= 1e-12L * std::fabs(reference) || error <= 1e-9L;
}

// ln Gamma(a + x) - ln Gamma(a) over every a the chain can meet: theta from 1e-3 to 1e300, theta p
// down to 1e-300, on both sides of the switch, with counts from 0 to 2^31 - 1.
TEST(LnGammaRatio, AgreesWithAHighPrecisionReference)
{
    std::ifstream in(reference_data + "ratio.txt");
    ASSERT_TRUE(in) << reference_data;
    int cases = 0;
    for (std::string a_text, x_text, ref_text; in >> a_text >> x_text >> ref_text; ++cases) {
        const double a = std::strtod(a_text.c_str(), nullptr);
        const auto x = static_cast<int32_t>(std::strtol(x_text.c_str(), nullptr, 10));
        const long double reference = std::strtold(ref_text.c_str(), nullptr);
        const long double value = ln_gamma_ratio(a, x);
        EXPECT_TRUE(within_reference(value, reference))
            << "a = " << a_text << ", x = " << x_text << ": " << static_cast<double>(value) << " against "
            << ref_text;
    }
    EXPECT_EQ(cases, 432);
}

// Below the switch the ratio is the difference of the two ln_gamma values to the last bit, so
// that a chain there runs as it always did; at the switch itself it is formed whole.
TEST(LnGammaRatio, BelowTheSwitchIsTheDifferenceOfTwoLnGamma)
{
    const long double below = std::nextafter(ln_gamma_ratio_switch, 0.0L);
    for (long double a : {1e-300L, 3.7e-9L, 0.02L, 1.0L, 2.5L, 97.3L, 4.2e4L, 999999.5L, below}) {
        for (int32_t x : {0, 1, 2, 17, 100, 101, 5000, 2147483647}) {
            SCOPED_TRACE(std::to_string(static_cast<double>(a)) + ", " + std::to_string(x));
            EXPECT_EQ(ln_gamma_ratio(a, x), ln_gamma(x + a) - ln_gamma(a));
        }
    }
    EXPECT_EQ(ln_gamma_ratio(ln_gamma_ratio_switch, 0), 0.0L);
    EXPECT_NE(ln_gamma_ratio(ln_gamma_ratio_switch, 7),
              ln_gamma(7 + ln_gamma_ratio_switch) - ln_gamma(ln_gamma_ratio_switch));
}

// The examples' log-likelihood with every theta at one value from 1e-3 to 1e300: it agrees with
// the reference and stays below 0, as a log-likelihood with its factorials must. Past about 1e9
// it is the multinomial limit, where a difference of two ln_gamma values had lost every digit.
TEST(LogLikelihood, AgreesWithAHighPrecisionReferenceAtEveryTheta)
{
    ModelState& m = model_state;
    release_run_arrays();
    m = ModelState{};
    std::ifstream alleles(std::string(TOBIR_EXAMPLES) + "/alleles.txt");
    std::istringstream no_factors;
    ASSERT_EQ(read_input(alleles, no_factors, "", false), 0);
    for (freq_record& locus : m.freq_locus) {
        const double total = locus.nb_alleles * (locus.nb_alleles + 1) / 2;
        for (int32_t k = 0; k < locus.nb_alleles; ++k) locus.allele[k] = (k + 1) / total;
    }

    std::ifstream in(reference_data + "examples.txt");
    ASSERT_TRUE(in);
    int cases = 0;
    for (std::string theta_text, ref_text; in >> theta_text >> ref_text; ++cases) {
        SCOPED_TRACE("theta = " + theta_text);
        m.theta.assign(m.theta.size(), std::strtod(theta_text.c_str(), nullptr));
        CountingPump pump;
        const long double ll = log_likelihood(pump);
        const long double reference = std::strtold(ref_text.c_str(), nullptr);
        EXPECT_TRUE(within_reference(ll, reference)) << static_cast<double>(ll) << " against " << ref_text;
        EXPECT_LT(ll, 0.0L);
    }
    EXPECT_EQ(cases, 10);
    release_run_arrays();
}

} // namespace
