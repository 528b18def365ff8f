// The chain's starting point, drawn once per run after the input files are read.
#pragma once

#include "platform/pump.h"

// sigma2 := 0.2; every term included; current_model; a_inter (with the interaction), a0 and each
// alpha[f] from N(0, 1); each locus's frequencies from a Dirichlet over its carried alleles with
// parameters 1 + the summed counts (a fixed locus draws nothing); mu by the mean rule and
// theta[j] := exp(N(mu[j], 0.2 as the spread)); log_lik := log_likelihood(app). Ends with
// prepare_chain(app); both pump once per locus and population.
void draw_initial_state(platform::MessagePump& app);

// The full recomputation of log_lik every 10000 main-loop iterations: log_lik :=
// log_likelihood(app). The chain caches hold exact term values and need nothing at that moment.
void refresh_log_lik(platform::MessagePump& app);
