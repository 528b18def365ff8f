// ln Gamma, ln n! and the full Dirichlet-multinomial log-likelihood.
#pragma once

#include <cstdint>

#include "platform/pump.h"

// Six-term Lanczos series; x > 0.
long double ln_gamma(long double x);
// Cache of ln n! for n = 0 .. 100; 0 marks an entry not yet computed. Never cleared.
extern long double ln_factorial_cache[101];
// ln n!, cached for n <= 100; 0 for n <= 1.
long double ln_factorial(int32_t n);

// Below this a, ln Gamma(a + x) - ln Gamma(a) is the difference of two ln_gamma values: both stay
// below about 1.4e7 there, so their rounding (a few units of 2^-40) is far below the series' own
// error of about 2e-10. Above it each value grows as a ln a while the difference is only about
// x ln a, so its digits cancel (wholly at a = 1e21); it is then formed directly.
inline constexpr long double ln_gamma_ratio_switch = 1e6L;

// ln Gamma(a + n) - ln Gamma(a) for a >= ln_gamma_ratio_switch and a whole n >= 0, formed whole.
long double ln_gamma_ratio_large(long double a, long double n);

// ln Gamma(a + x) - ln Gamma(a) for a > 0 and a whole x >= 0, to a relative 1e-12 or an absolute
// 1e-9 at every a: below ln_gamma_ratio_switch exactly ln_gamma(x + a) - ln_gamma(a). Inline, so
// that below the switch a caller's loop pays one comparison over the two ln_gamma calls; x is
// converted before it, so that the count goes to the x87 stack straight from memory.
inline long double ln_gamma_ratio(long double a, int32_t x)
{
    const long double n = x;
    if (a < ln_gamma_ratio_switch) [[likely]] return ln_gamma(n + a) - ln_gamma(a);
    return ln_gamma_ratio_large(a, n);
}
// Full log-likelihood of model_state; pumps messages once per (locus, population).
long double log_likelihood(platform::MessagePump& app);
