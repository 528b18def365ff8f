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
// Full log-likelihood of model_state; pumps messages once per (locus, population).
long double log_likelihood(platform::MessagePump& app);
