// Program-wide state of one estimation run.
#pragma once

#include <cstdint>
#include <vector>

#include "random.h"

// One population at one locus.
struct locus_data {
    int32_t nb_alleles = 0;                 // K
    int32_t nb_genes = 0;                   // n, the Dirichlet-multinomial sample size
    std::vector<int32_t> data_allele_count; // K counts
};

struct pop_record {
    std::vector<double> factor;     // F standardised factor values (empty when F = 0)
    std::vector<locus_data> locus;  // L loci
};

struct freq_record {
    int32_t nb_alleles = 0;
    std::vector<double> allele;     // K current allele frequencies
};

struct ModelState {
    // sizes and settings of the run
    int32_t nb_loci = 0;
    int32_t nb_pop = 0;
    int32_t nb_fact = 0;
    int32_t inter_enabled = 0;
    int32_t nr_out = 0;
    int32_t interval = 0;
    int32_t burnin = 0;
    int32_t nb_iter = 0;
    int32_t nb_pilot = 0;
    int32_t pilot_length = 0;
    uint8_t rj_enabled = 0;
    int32_t iteration = 0;

    // data of the run (allocated by read_input, released at the end of the run)
    std::vector<pop_record> pop_data;
    std::vector<freq_record> freq_locus;

    // parameters of the chain
    std::vector<double> theta;
    std::vector<double> mu;
    double sigma2 = 0;
    double a0 = 0;
    double a_inter = 0;
    std::vector<double> alpha;          // F + 1 slots; slot F mirrors a_inter during a jump
    std::vector<int32_t> alpha_included; // F + 1 slots
    int32_t inter_included = 0;
    int32_t current_model = 0;
    long double log_lik = 0;

    // acceptance counts and proposal settings
    double acc_a0 = 0, acc_a_inter = 0;
    std::vector<double> acc_alpha;      // F (empty when F = 0)
    std::vector<double> acc_theta;      // P
    double acc_freq = 0, acc_sigma = 0, acc_rj = 0;
    double scale_alpha = 0, scale_theta = 0, scale_sigma = 0, scale_freq = 0;
    std::vector<double> mean_alpha, var_alpha; // F + 1 each
    double mean_a_inter = 0, var_a_inter = 0;

    // --- chain caches (owned by the update routines; may be extended there) ---
    // Set up by prepare_chain() (updates.h); every kept value equals a fresh evaluation of the
    // current state, so the unchanged side of a theta or frequency move costs no ln_gamma.
    std::vector<long double> ln_theta;      // P: ln theta[j], extended precision
    std::vector<int32_t> allele_start;      // L + 1: first slot of locus l in a population's allele block;
                                            // only carried alleles of loci not fixed have slots
    std::vector<int32_t> carried_allele;    // slot -> the allele (column) it stands for
    std::vector<long double> allele_term;   // P blocks of allele_start[L]: ln_gamma(x + th p) - ln_gamma(th p)
    std::vector<long double> base_term;     // P x L: ln_gamma(th) - ln_gamma(n + th)
    std::vector<int32_t> gene_slot;         // P x L: n's index among the population's distinct counts, -1 for n = 0
    std::vector<int32_t> gene_first;        // P + 1: start of population j's distinct gene counts
    std::vector<int32_t> gene_count;        // distinct non-zero gene counts, population by population
    std::vector<int32_t> nz_first;          // P x L + 1: start of population j's non-zero counts at locus l
    std::vector<int32_t> nz_slot;           // slot of each non-zero count in its population's allele block
    std::vector<int32_t> nz_count;          // the count itself
    std::vector<int32_t> locus_counts;      // counts by slot, locus by locus: allele_start[l] x P + j x C + c,
                                            // C the locus's carried alleles
    int32_t nb_fixed_loci = 0;              // loci held fixed (locus_fixed): they make no frequency move
    // scratch, sized once per run so that no iteration allocates
    std::vector<long double> new_allele_term; // one population's allele block under a proposed theta
    std::vector<long double> new_base_term;   // L
    std::vector<long double> new_ln_gamma_n;  // ln_gamma(n + theta') per distinct n of one population
    std::vector<long double> new_pair_term;   // 2 x P: the two alleles of a frequency move
    std::vector<double> saved_mu;             // P
    std::vector<int32_t> saved_included;      // F
    uint64_t ln_gamma_count = 0;              // ln_gamma evaluations made by the chain routines
};

extern ModelState model_state;

// Releases every array of the run; scalar fields keep their last values.
void release_run_arrays();

// Whether some population has a count above 0 of allele k at locus l. An allele that nobody
// carries is held at frequency 0: a code column of the file, not an allele of the population.
bool allele_carried(int32_t l, int32_t k);
// A locus with fewer than two carried alleles: its carried allele (if any) is held at frequency 1,
// so the locus adds exactly 0 to the likelihood and no update draws for it.
bool locus_fixed(int32_t l);
