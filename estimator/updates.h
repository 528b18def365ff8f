// Metropolis updates of the chain: sigma2, the regression coefficients, the thetas and the
// allele frequencies. Each works on the global model_state and draws from the global rng.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/pump.h"

// A proposal or an acceptance ratio that is not a finite number (a value that overflows, or a
// theta or sigma2 that rounds to 0): the run ends, with a message that names the update and the
// setting to lower.
class ChainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ChainError: the update `what` met `name` = value, which is not a finite number or rounds
// to 0; `setting` is the label of the setting to lower.
[[noreturn]] void non_finite(const std::string& what, const std::string& name, long double value,
                             const char* setting);

// Sizes the scratch arrays and computes the kept likelihood terms (the chain caches of
// model_state) from the current theta and frequencies, and the carried alleles of each locus.
// Call it once the state is complete and again whenever theta or the frequencies were changed by
// anything but the updates below; draw_initial_state() calls it. Pumps messages once per
// population and locus. Throws std::logic_error when the state breaks an invariant the updates
// rely on (counts that do not match the frequencies, the interaction without exactly two factors).
void prepare_chain(platform::MessagePump& app);

// Frees the chain caches (end of a run).
void release_chain_caches();

// A log acceptance ratio that ends the run: NaN or +inf. A ratio of -inf (a proposal of zero
// posterior density) is an ordinary rejection.
bool ratio_ends_run(double log_ratio);

// The common acceptance rule: draws U in (0, 1) and accepts unless ln U > log_ratio.
bool metropolis_accept(double log_ratio);

// The regression mean of population j for the current coefficients, by the mean rule.
double regression_mean(int32_t j);

void update_sigma();
void update_alpha();
// Pumps messages twice per locus for each population.
void update_theta(platform::MessagePump& app);
// Pumps messages once per locus; a fixed locus (locus_fixed) makes no move and draws nothing.
void update_allele_freq(platform::MessagePump& app);
