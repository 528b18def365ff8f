/*
 * Holds the single program-wide ModelState and frees its run arrays. It also answers which alleles
 * are carried and which loci are fixed by scanning the counts of every population.
 */
#include "model_state.h"

ModelState model_state;

void release_run_arrays()
{
    ModelState& m = model_state;
    // swap with empties so the memory really goes back
    std::vector<pop_record>().swap(m.pop_data);
    std::vector<freq_record>().swap(m.freq_locus);
    std::vector<double>().swap(m.theta);
    std::vector<double>().swap(m.mu);
    std::vector<double>().swap(m.alpha);
    std::vector<int32_t>().swap(m.alpha_included);
    std::vector<double>().swap(m.acc_alpha);
    std::vector<double>().swap(m.acc_theta);
    std::vector<double>().swap(m.mean_alpha);
    std::vector<double>().swap(m.var_alpha);
}

bool allele_carried(int32_t l, int32_t k)
{
    for (const pop_record& pop : model_state.pop_data) {
        if (pop.locus[l].data_allele_count[k] > 0) return true;
    }
    return false;
}

bool locus_fixed(int32_t l)
{
    int32_t carried = 0;
    const int32_t K = model_state.freq_locus[l].nb_alleles;
    // Counting stops at two carried alleles. Example: K = 3 with counts only in allele 1 gives
    // carried = 1, so the locus is fixed.
    for (int32_t k = 0; k < K && carried < 2; ++k) carried += allele_carried(l, k) ? 1 : 0;
    return carried < 2;
}
