// The labels of the Options page, by which messages name a setting of the run.
#pragma once

namespace setting_name {
inline constexpr const char* nr_out = "Sample size";
inline constexpr const char* interval = "Thinning interval";
inline constexpr const char* nb_pilot = "Pilot runs";
inline constexpr const char* pilot_length = "Pilot run length";
inline constexpr const char* burnin = "Additional burn in";
inline constexpr const char* scale_alpha = "Alpha (normal variance)";
inline constexpr const char* scale_theta = "Theta (lognormal variance)";
inline constexpr const char* scale_sigma = "Sigma \u00b2 (lognormal variance)";
inline constexpr const char* scale_freq = "Allele frequencies (uniform steps)";
inline constexpr const char* mean_alpha = "Reversible jumps mean";
inline constexpr const char* var_alpha = "Reversible jumps variance";
} // namespace setting_name
