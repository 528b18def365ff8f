/*
 * Keeps one global MT19937 state, seeded from a millisecond clock and the calendar time, and turns
 * its words into bounded integers, gamma variates and Dirichlet variates. mt_set_seed fills the
 * 624 words, and mt_regenerate twists them in place and resets the counters that mt_next_word
 * reads, so each seeding is followed by a regeneration.
 */
#include "random.h"

#include <chrono>
#include <cmath>
#include <ctime>

mt_state rng;
// Added into every seed and then raised, so two seeds taken in the same second and millisecond
// still differ.
uint32_t seed_counter = 0;

namespace {

// Taken at static initialisation: the seeding clock counts milliseconds from here.
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

inline uint32_t twist(uint32_t m, uint32_t s0, uint32_t s1)
{
    return m ^ (((s0 & 0x80000000u) | (s1 & 0x7fffffffu)) >> 1) ^ ((s1 & 1u) ? 0x9908b0dfu : 0u);
}

uint32_t fold_bytes(uint32_t value)
{
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i) {
        // Folds the four bytes, lowest first, as digits in base 257: for a value of 1 the result
        // is 257^3 = 16974593.
        h = h * 257u + ((value >> (8 * i)) & 0xffu);
    }
    return h;
}

} // namespace

void mt_set_seed(mt_state& g, uint32_t seed)
{
    g.words[0] = seed;
    for (uint32_t i = 1; i < 624; ++i) {
        g.words[i] = 1812433253u * (g.words[i - 1] ^ (g.words[i - 1] >> 30)) + i;
    }
}

void mt_regenerate(mt_state& g)
{
    uint32_t* w = g.words;
    int k = 0;
    // Updates in place. The first 227 words read untouched words 397 ahead, the rest read words
    // already renewed 227 behind, and the last wraps round to the renewed word 0.
    for (; k < 227; ++k) w[k] = twist(w[k + 397], w[k], w[k + 1]);
    for (; k < 623; ++k) w[k] = twist(w[k - 227], w[k], w[k + 1]);
    w[623] = twist(w[396], w[623], w[0]);
    g.left = 624;
    g.next = 0;
}

uint32_t mt_mix_time(uint32_t time, uint32_t clock)
{
    const uint32_t seed = (fold_bytes(time) + seed_counter) ^ fold_bytes(clock);
    ++seed_counter;
    return seed;
}

mt_state& mt_seed_from_clock(mt_state& g)
{
    // clock first, then the calendar time
    const auto since_start = std::chrono::steady_clock::now() - program_start;
    const auto clock = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
    const auto time = static_cast<uint32_t>(std::time(nullptr));
    mt_set_seed(g, mt_mix_time(time, clock));
    // Without this, reseeding a state that still has words left would hand out the untwisted seed
    // words.
    mt_regenerate(g);
    return g;
}

void construct_rng() { mt_seed_from_clock(rng); }

uint32_t mt_uniform_int(mt_state& g, uint32_t n)
{
    // Spreads the top bit down to the smallest all-ones mask covering n. For n = 5 the mask is 7,
    // and draws of 6 or 7 are rejected. n = 0 always returns 0.
    uint32_t mask = n;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    uint32_t i;
    do {
        i = mt_next_word(g) & mask;
    } while (i > n);
    return i;
}

long double draw_gamma(double a)
{
    const double a1 = a - 1.0;
    const double b = (a - 1.0 / (6.0 * a)) / a1;
    const double m = 2.0 / a1;
    const double d = m + 2.0;
    const double c = 1.0 / std::sqrt(a);
    for (;;) {
        const double u = draw_uniform_open();
        const double u2 = draw_uniform_open();
        double u1;
        if (a > 2.5) {
            u1 = (1.0 - 1.86 * u) * c + u2;
            if (u1 >= 1.0 || u1 <= 0.0) continue;
        } else {
            u1 = u;
        }
        const double v = b * u2 / u1;
        // The cheap test comes first; the logarithms are taken only when it fails.
        if (m * u1 + v + 1.0 / v <= d || m * std::log(u1) - std::log(v) + v < 1.0) {
            return static_cast<long double>(a1) * v;
        }
    }
}

void draw_dirichlet(double* out, const double* params, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double a = params[i];
        if (a > 1.0) {
            out[i] = static_cast<double>(draw_gamma(a));
        } else if (a >= 1.0) {
            // A single-precision 1 would give a component, hence a frequency, of exactly 0.
            float u;
            do {
                u = static_cast<float>(draw_uniform_open());
            } while (u == 1.0f);
            out[i] = -std::log(static_cast<double>(u));
        } else {
            const float u = static_cast<float>(draw_uniform_open());
            // For shape below 1, the draw is a gamma of shape a + 1 times u^(1/a). With a = 0.5
            // and u = 0.25, that factor is 0.0625.
            const long double g = draw_gamma(a + 1.0);
            out[i] = static_cast<double>(g * std::pow(static_cast<long double>(u), 1.0L / a));
        }
        sum += out[i];
    }
    for (int i = 0; i < count; ++i) out[i] /= sum;
}
