// Test helpers that make the generator hand out chosen words.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "estimator/random.h"

namespace rng_words {

// Inverse of MT19937's tempering (a bijection), so a planted raw word comes out as chosen.
inline uint32_t untemper(uint32_t y)
{
    y ^= y >> 18;
    y ^= (y << 15) & 0xefc60000u;
    uint32_t x = y;
    for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9d2c5680u);
    y = x;
    for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
    return x;
}

// The next words of rng are exactly these.
inline void set_next_words(const std::vector<uint32_t>& words)
{
    for (size_t i = 0; i < words.size(); ++i) rng.words[i] = untemper(words[i]);
    rng.next = 0;
    rng.left = static_cast<int32_t>(words.size());
}

// The word that makes draw_uniform_open() return the value nearest u.
inline uint32_t word_for_uniform(double u)
{
    return static_cast<uint32_t>(std::llround(u * 4294967296.0 - 0.5));
}

inline void seed(uint32_t s)
{
    mt_set_seed(rng, s);
    mt_regenerate(rng);
}

} // namespace rng_words
