// MT19937 generator and the variates of the chain.
#pragma once

#include <cmath>
#include <cstdint>

struct mt_state {
    uint32_t words[624] = {};
    int32_t next = 0;   // index of the next word to temper and hand out
    int32_t left = 0;   // words not yet handed out since the last regeneration
};

extern mt_state rng;
extern uint32_t seed_counter;

void mt_set_seed(mt_state& g, uint32_t seed);
void mt_regenerate(mt_state& g);
uint32_t mt_mix_time(uint32_t time, uint32_t clock);
mt_state& mt_seed_from_clock(mt_state& g);
void construct_rng();

// Uniform integer in [0, n] by bit-mask rejection.
uint32_t mt_uniform_int(mt_state& g, uint32_t n);
// Cheng and Feast GKM3; requires a > 1.
long double draw_gamma(double a);
// One Dirichlet variate; every parameter must be positive.
void draw_dirichlet(double* out, const double* params, int count);

inline uint32_t mt_next_word(mt_state& g)
{
    if (g.left == 0) mt_regenerate(g);
    --g.left;
    uint32_t y = g.words[g.next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

inline constexpr double two_pow_minus_32 = 2.3283064365386963e-10;

// (w + 0.5) * 2^-32: never 0 or 1.
inline double draw_uniform_open() { return (double(mt_next_word(rng)) + 0.5) * two_pow_minus_32; }
// w * 2^-32: in [0, 1).
inline double draw_uniform_half_open() { return double(mt_next_word(rng)) * two_pow_minus_32; }

// Box-Muller, cosine branch only; spread is a standard deviation. Always two words.
inline double draw_normal(double mean, double spread)
{
    const double u = draw_uniform_open();
    const double r = std::sqrt(-2.0 * std::log(1.0 - u)) * spread;
    const double phi = draw_uniform_half_open() * 6.283185307179586;
    return std::cos(phi) * r + mean;
}
