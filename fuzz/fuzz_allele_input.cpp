// links: estimator_core
// read_input on an allele-count file and a factor file, then a few sweeps of the chain on what it
// accepts. Input layout: one settings byte (bits 0-1: number of factors, bit 2: interaction),
// then the allele-count file, a NUL byte, and the factor file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "estimator/initial_state.h"
#include "estimator/input_files.h"
#include "estimator/jumps.h"
#include "estimator/model_state.h"
#include "estimator/random.h"
#include "estimator/updates.h"
#include "platform/services.h"

namespace {

// The chain on an accepted file: every allele-count file it takes must run, with every frequency
// of a locus summing to 1 (0 where no allele is carried). With these plain proposal settings a
// ChainError (a value that is not finite) could only come from the data: a fault.
void run_a_few_sweeps()
{
    ModelState& m = model_state;
    platform::NullPump pump;
    mt_set_seed(rng, 5489u);
    mt_regenerate(rng);
    m.scale_alpha = m.scale_theta = m.scale_sigma = 0.5;
    m.scale_freq = 0.2;
    m.mean_a_inter = 0.0;
    m.var_a_inter = 0.1;
    std::fill(m.mean_alpha.begin(), m.mean_alpha.end(), 0.0);
    std::fill(m.var_alpha.begin(), m.var_alpha.end(), 0.1);
    try {
        draw_initial_state(pump);
        for (int sweep = 0; sweep < 3; ++sweep) {
            update_sigma();
            update_alpha();
            update_theta(pump);
            update_allele_freq(pump);
            if (m.nb_fact > 0) update_model();
        }
    } catch (const ChainError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        __builtin_trap();
    }
    if (!std::isfinite(m.log_lik)) __builtin_trap();
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        double sum = 0.0;
        bool carried = false;
        for (int32_t k = 0; k < m.freq_locus[l].nb_alleles; ++k) {
            const double p = m.freq_locus[l].allele[k];
            if (!(p >= 0.0) || (!allele_carried(l, k) && p != 0.0)) __builtin_trap();
            carried = carried || allele_carried(l, k);
            sum += p;
        }
        if (carried ? std::fabs(sum - 1.0) > 1e-9 : sum != 0.0) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        platform::services().show_message = [](const std::string&) {};
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = all.find('\0');
    std::istringstream alleles(all.substr(0, cut));
    std::istringstream factors(cut == std::string::npos ? std::string() : all.substr(cut + 1));

    ModelState& m = model_state;
    m.nb_fact = data[0] & 3;
    m.inter_enabled = (m.nb_fact == 2 && (data[0] & 4)) ? 1 : 0;
    m.nr_out = 100;
    m.interval = 2;
    m.burnin = 10;
    m.nb_iter = 210;
    m.nb_pilot = 1;
    m.pilot_length = 10;
    m.rj_enabled = 1;
    if (read_input(alleles, factors, std::string(), false) == 0) {
        // An accepted file keeps the invariants the chain relies on.
        if (m.nb_loci < 1 || m.nb_pop < 1 || int(m.pop_data.size()) != m.nb_pop) __builtin_trap();
        for (const auto& pop : m.pop_data)
            for (int l = 0; l < m.nb_loci; ++l) {
                const locus_data& d = pop.locus[l];
                if (d.nb_alleles < 0 || d.nb_alleles != m.freq_locus[l].nb_alleles ||
                    d.data_allele_count.size() != static_cast<size_t>(d.nb_alleles))
                    __builtin_trap();
                long long sum = 0;
                for (int32_t x : d.data_allele_count) sum += x;
                if (sum != d.nb_genes) __builtin_trap();
            }
        run_a_few_sweeps();
    }
    release_chain_caches();
    release_run_arrays();
    return 0;
}
