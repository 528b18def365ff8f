// links: estimator_core
// read_input on an allele-count file and a factor file. Input layout: one settings byte
// (bits 0-1: number of factors, bit 2: interaction), then the allele-count file, a NUL byte,
// and the factor file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "estimator/input_files.h"
#include "estimator/model_state.h"
#include "platform/services.h"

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
                if (d.nb_alleles < 2 || d.nb_alleles != m.freq_locus[l].nb_alleles) __builtin_trap();
                long long sum = 0;
                for (int32_t x : d.data_allele_count) sum += x;
                if (sum != d.nb_genes) __builtin_trap();
            }
    }
    release_run_arrays();
    return 0;
}
