// Reversible-jump move between regression models, the model number, and the settings checks
// that keep the move well defined.
#pragma once

#include <cstdint>
#include <string>

// Model number of the current inclusion flags: 1 + sum of 2^f over the included factors; with the
// interaction 5 when both factors are in, else 0 (an invalid state). Exact for at most 30 factors.
int32_t model_index();

// One jump that adds or removes one term. Needs prepare_chain() (updates.h) and positive jump
// variances in var_alpha (slot nb_fact: the interaction's, copied from var_a_inter).
void update_model();

// Settings checks for the window, run before anything is read: each returns the message to show,
// or an empty text when the setting is acceptable.
// More than 30 factors would overflow the model number.
std::string check_factor_count(int32_t nb_fact);
// The typed variance of the jump proposals must be a positive number whenever factors are used.
std::string check_jump_variance(double typed_variance, int32_t nb_fact);
