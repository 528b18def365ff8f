/*
 * Tests the Mersenne Twister word generator and the random draws built on it (uniform, bounded
 * integer, normal, gamma and Dirichlet). Most tests either seed the shared rng with a fixed seed
 * or plant exact output words with plant_words, then check both the value drawn and how many words
 * it used through next. mt_regenerate must follow mt_set_seed before any word is drawn, and it
 * leaves next at 0 with all 624 words left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "estimator/random.h"
#include "rng_words.h"

namespace {

using rng_words::untemper;

// Seeds and regenerates first so that next is 0, then stores the untempered form of each wanted
// output, so the following mt_next_word calls return outputs in order.
void plant_words(mt_state& g, const std::vector<uint32_t>& outputs)
{
    mt_set_seed(g, 1);
    mt_regenerate(g);
    for (size_t i = 0; i < outputs.size(); ++i) g.words[i] = untemper(outputs[i]);
}

TEST(Mt19937, PublishedSequenceOfSeed5489)
{
    mt_state g;
    mt_set_seed(g, 5489);
    mt_regenerate(g);
    EXPECT_EQ(g.left, 624);
    EXPECT_EQ(g.next, 0);
    EXPECT_EQ(mt_next_word(g), 3499211612u);
    EXPECT_EQ(mt_next_word(g), 581869302u);
    EXPECT_EQ(mt_next_word(g), 3890346734u);
    uint32_t w = 0;
    // Words 4 to 10000 are drawn here, so w ends as the 10000th word of the seed.
    for (int i = 4; i <= 10000; ++i) w = mt_next_word(g);
    EXPECT_EQ(w, 4123659995u);
}

TEST(Mt19937, UntemperInvertsTempering)
{
    mt_state g;
    plant_words(g, {0u, 1u, 0x80000000u, 0xdeadbeefu, 0xffffffffu});
    EXPECT_EQ(mt_next_word(g), 0u);
    EXPECT_EQ(mt_next_word(g), 1u);
    EXPECT_EQ(mt_next_word(g), 0x80000000u);
    EXPECT_EQ(mt_next_word(g), 0xdeadbeefu);
    EXPECT_EQ(mt_next_word(g), 0xffffffffu);
}

TEST(Mt19937, MixTimeFoldsBytesAndCountsSeedings)
{
    seed_counter = 0;
    // The counter is reset before each exact comparison because the result depends on it: with the
    // counter at 1, mt_mix_time(1, 0) comes out one higher than with it at 0.
    EXPECT_EQ(mt_mix_time(1, 0), 16974593u);
    EXPECT_EQ(seed_counter, 1u);
    seed_counter = 0;
    EXPECT_EQ(mt_mix_time(0, 1), 16974593u);
    EXPECT_EQ(mt_mix_time(1, 0), 16974594u);
    EXPECT_EQ(seed_counter, 2u);
    // bytes least significant first: 0x01020304 -> ((4*257 + 3)*257 + 2)*257 + 1
    seed_counter = 0;
    EXPECT_EQ(mt_mix_time(0x01020304u, 0), ((4u * 257u + 3u) * 257u + 2u) * 257u + 1u);
}

TEST(Mt19937, SeedFromClockRegeneratesOnce)
{
    mt_state g;
    mt_seed_from_clock(g);
    EXPECT_EQ(g.left, 624);
    EXPECT_EQ(g.next, 0);
}

TEST(UniformInt, MasksAndRedraws)
{
    struct Case {
        const char* name;
        uint32_t n;
        std::vector<uint32_t> words;
        uint32_t expected;
        int words_used;
    };
    // For n = 5 the draw masks to the low 3 bits (0 to 7) and redraws any result above n, so
    // planted words ending in 6 and 7 are skipped and three words are used.
    const Case cases[] = {
        {"n = 0 takes one word", 0u, {0xffffffffu, 7u}, 0u, 1},
        {"n = 5 redraws low bits 6 and 7", 5u, {0x10u | 6u, 7u, 0xfff8u | 5u}, 5u, 3},
        {"n = 5 keeps low bits 4", 5u, {(0xabcdu & ~7u) | 4u}, 4u, 1},
        {"n = 2^32 - 1 keeps the word", 0xffffffffu, {0x89abcdefu}, 0x89abcdefu, 1},
        {"n = 8 masks to 15", 8u, {9u, 0x20u | 8u}, 8u, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mt_state g;
        plant_words(g, c.words);
        EXPECT_EQ(mt_uniform_int(g, c.n), c.expected);
        // next counts the words taken, which shows how many draws were redrawn.
        EXPECT_EQ(g.next, c.words_used);
    }
}

TEST(Uniform, BoundsOfBothForms)
{
    plant_words(rng, {0u, 0xffffffffu, 0u, 0xffffffffu});
    // The open form never returns 0 or 1: word 0 gives 2^-33, the largest word gives 1 - 2^-33,
    // while the half-open form maps 0 to 0.0 and the largest word to 1 - 2^-32.
    EXPECT_EQ(draw_uniform_open(), 1.1641532182693481e-10);
    EXPECT_EQ(draw_uniform_open(), 1.0 - 1.1641532182693481e-10);
    EXPECT_EQ(draw_uniform_half_open(), 0.0);
    EXPECT_EQ(draw_uniform_half_open(), 1.0 - 2.3283064365386963e-10);
}

TEST(Normal, TakesTwoWordsAndStaysWithinItsLimit)
{
    // spread 0 returns the mean exactly, still costing two words
    mt_set_seed(rng, 42);
    mt_regenerate(rng);
    EXPECT_EQ(draw_normal(3.25, 0.0), 3.25);
    EXPECT_EQ(rng.next, 2);

    // the extreme word pair: U at 1 - 2^-33 and phi = 0
    plant_words(rng, {0xffffffffu, 0u});
    const double extreme = draw_normal(0.0, 1.0);
    EXPECT_NEAR(extreme, 6.763705635001895, 1e-12);

    // the log is that of 1 - U: the smallest U gives a tiny radius
    plant_words(rng, {0u, 0u});
    EXPECT_NEAR(draw_normal(1.0, 1.0), 1.0 + std::sqrt(2.0 * 1.1641532182693481e-10), 1e-12);

    mt_set_seed(rng, 7);
    mt_regenerate(rng);
    double sum = 0, sum2 = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = draw_normal(2.0, 3.0);
        // The extreme pair bounds any standard draw at 6.7637…, so a spread of 3 bounds the
        // distance from the mean at three times that.
        ASSERT_LE(std::fabs(x - 2.0), 3.0 * 6.763705635001895);
        sum += x;
        sum2 += x * x;
    }
    const double mean = sum / n;
    const double var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 2.0, 0.03);
    EXPECT_NEAR(var, 9.0, 0.15); // spread is a standard deviation
}

TEST(Gamma, MomentsMatchTheShape)
{
    mt_set_seed(rng, 2024);
    mt_regenerate(rng);
    // The shapes sit on both sides of the branch at 2.5, including one just above it.
    for (double a : {1.01, 1.7, 2.5, 2.5000001, 4.0, 30.0}) {
        SCOPED_TRACE(a);
        const int n = 100000;
        long double sum = 0, sum2 = 0;
        for (int i = 0; i < n; ++i) {
            const long double x = draw_gamma(a);
            ASSERT_GT(x, 0.0L);
            sum += x;
            sum2 += x * x;
        }
        const double mean = static_cast<double>(sum / n);
        const double var = static_cast<double>(sum2 / n) - mean * mean;
        // A unit-scale gamma of shape a has both mean and variance a, so each is compared with a,
        // with slack that grows with a.
        EXPECT_NEAR(mean, a, 0.02 * a + 0.01);
        EXPECT_NEAR(var, a, 0.05 * a + 0.02);
    }
}

// Maps u in [0, 1) to the word whose half-open draw is u; for example 0.5 gives 0x80000000.
uint32_t word_for(double u) { return static_cast<uint32_t>(u * 4294967296.0); }

TEST(Gamma, BranchAtTwoAndAHalf)
{
    // a = 2.5 takes U1 = U: the pair (0.5, 0.5) gives V = b and is accepted at once.
    plant_words(rng, {word_for(0.5), word_for(0.5)});
    EXPECT_NEAR(static_cast<double>(draw_gamma(2.5)), 2.5 - 1.0 / 15.0, 1e-8);
    EXPECT_EQ(rng.next, 2);

    // Just above 2.5 the pair (0.99, 0.3) puts U1 below 0 and must be thrown away,
    // or V would come out negative and be accepted.
    plant_words(rng, {word_for(0.99), word_for(0.3), word_for(0.5), word_for(0.5)});
    const long double g = draw_gamma(2.5000001);
    // Four words used means the first pair was rejected and the second pair accepted.
    EXPECT_EQ(rng.next, 4);
    EXPECT_GT(g, 0.0L);
}

TEST(Dirichlet, ParameterOneDrawsOneWordPerComponent)
{
    mt_set_seed(rng, 5);
    mt_regenerate(rng);
    const double params[4] = {1.0, 1.0, 1.0, 1.0};
    double out[4];
    draw_dirichlet(out, params, 4);
    // With every parameter at 1, each component takes exactly one word, so four components leave
    // next at 4.
    EXPECT_EQ(rng.next, 4);
    EXPECT_NEAR(std::accumulate(out, out + 4, 0.0), 1.0, 1e-15);
    for (double x : out) EXPECT_GT(x, 0.0);
}

TEST(Dirichlet, UniformRoundingToOneIsDrawnAgain)
{
    // 4294967295 rounds to 1 in single precision; the next word is used instead.
    plant_words(rng, {0xffffffffu, 0xffffff80u, 0x80000000u, 0x80000000u});
    const double params[2] = {1.0, 1.0};
    double out[2];
    draw_dirichlet(out, params, 2);
    EXPECT_EQ(rng.next, 4);
    EXPECT_GT(out[0], 0.0);
    // After the rejected word, each component gets a uniform of 0.5, so the normalised values are
    // equal halves.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.5);
}

TEST(Dirichlet, MeansFollowTheParameters)
{
    mt_set_seed(rng, 11);
    mt_regenerate(rng);
    // one parameter for each rule: below 1, exactly 1, above 1
    const double params[3] = {0.5, 1.0, 3.5};
    double mean[3] = {0, 0, 0};
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        double out[3];
        draw_dirichlet(out, params, 3);
        ASSERT_NEAR(out[0] + out[1] + out[2], 1.0, 1e-12);
        for (int k = 0; k < 3; ++k) mean[k] += out[k] / n;
    }
    // The parameters sum to 5, so the expected means are 0.5/5, 1/5 and 3.5/5.
    EXPECT_NEAR(mean[0], 0.1, 0.005);
    EXPECT_NEAR(mean[1], 0.2, 0.005);
    EXPECT_NEAR(mean[2], 0.7, 0.005);
}

} // namespace
