// Cost of one chain iteration (the four updates and, with factors, the jump move) against the
// cost of ln_gamma, on the examples and on a large synthetic data set.
//
// Prints one line per data set:
//   chain <name>: <ns> ns/iteration, <E> ln_gamma per iteration (<r> of the full count),
//   <g> ns per ln_gamma, overhead <o>
// E is counted by the chain routines themselves (model_state.ln_gamma_count). The full count is
// what an iteration costs when every ln_gamma term of the update formulas is evaluated afresh:
// P x sum over loci of 2 (2 + 2 K) for the thetas and 8 P L for the frequencies. g is timed on
// arguments taken from the chain's state; overhead = ns/iteration / (E x g).
//
// Then one line for a converted file's layout, where most allele codes of a locus are carried by
// no population, against the same counts with only the carried columns:
//   chain codes: <ns> ns/iteration against <ns> with only the carried columns (x<r>); arrays <MB> MB
//   against <MB> MB, of which the counts as read <MB> against <MB>, the rest x<r>; same chain: yes|NO
// The arrays are every array of the run; the counts as read keep every column of the file, the
// rest (frequencies, chain caches, scratch) should not grow with the codes nobody carries.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "large_set.h"
#include "estimator/initial_state.h"
#include "estimator/input_files.h"
#include "estimator/jumps.h"
#include "estimator/likelihood.h"
#include "estimator/model_state.h"
#include "estimator/random.h"
#include "estimator/tuning.h"
#include "estimator/updates.h"
#include "platform/pump.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Run settings of the window's defaults: two factors with the interaction, its proposal values.
void set_run_settings(int32_t nb_fact)
{
    ModelState& m = model_state;
    m.nb_fact = nb_fact;
    m.inter_enabled = nb_fact == 2 ? 1 : 0;
    m.nr_out = 10000;
    m.interval = 20;
    m.burnin = 50000;
    m.nb_iter = m.nr_out * m.interval + m.burnin;
}

// The large set, read as the run reads it.
bool read_large_set()
{
    const LargeSetFiles files = draw_large_set();
    std::istringstream alleles(files.alleles), factors(files.factors);
    release_run_arrays();
    set_run_settings(2);
    return read_input(alleles, factors, "", false) == 0;
}

bool read_examples()
{
    const std::filesystem::path folder = TOBIR_EXAMPLES;
    std::ifstream alleles(folder / "alleles.txt");
    std::ifstream factors(folder / "factors.txt");
    if (!alleles || !factors) return false;
    release_run_arrays();
    set_run_settings(2);
    return read_input(alleles, factors, "", false) == 0;
}

void one_iteration(platform::MessagePump& pump)
{
    update_sigma();
    update_alpha();
    update_theta(pump);
    update_allele_freq(pump);
    if (model_state.nb_fact > 0) update_model();
}

// The run's start: initial state, the window's proposal values, pilot runs with tuning and the
// jump proposals from them.
void start_chain(int32_t nb_pilot, int32_t pilot_length, platform::MessagePump& pump)
{
    ModelState& m = model_state;
    reset_acceptance();
    draw_initial_state(pump);
    m.scale_alpha = 0.5;
    m.scale_theta = 0.6;
    m.scale_sigma = 1.5;
    m.scale_freq = 0.2;
    m.mean_a_inter = 0.0;
    m.var_a_inter = 0.1;
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        m.mean_alpha[f] = 0.0;
        m.var_alpha[f] = 0.1;
    }
    m.nb_pilot = nb_pilot;
    m.pilot_length = pilot_length;
    PilotSums sums;
    start_pilot_sums(sums);
    for (int32_t r = 0; r < nb_pilot; ++r) {
        for (m.iteration = 0; m.iteration < pilot_length; ++m.iteration) {
            pump.process_messages();
            update_sigma();
            update_alpha();
            add_pilot_sums(sums);
            update_theta(pump);
            update_allele_freq(pump);
        }
        tune_scales();
    }
    set_rj_proposals(sums);
    if (m.inter_enabled) {
        m.mean_alpha[m.nb_fact] = m.mean_a_inter;
        m.var_alpha[m.nb_fact] = m.var_a_inter;
    }
}

// Arguments of the chain's ln_gamma: th, n + th, th p and x + th p of the current state.
std::vector<long double> chain_arguments()
{
    const ModelState& m = model_state;
    std::vector<long double> args;
    for (int32_t j = 0; j < m.nb_pop && args.size() < 65536; ++j) {
        const long double th = m.theta[j];
        for (int32_t l = 0; l < m.nb_loci; ++l) {
            const locus_data& ld = m.pop_data[j].locus[l];
            args.push_back(th);
            args.push_back(ld.nb_genes + th);
            for (int32_t k = 0; k < ld.nb_alleles; ++k) {
                if (ld.data_allele_count[k] == 0) continue;
                const long double thp = th * static_cast<long double>(m.freq_locus[l].allele[k]);
                args.push_back(thp);
                args.push_back(ld.data_allele_count[k] + thp);
            }
        }
    }
    return args;
}

long double ln_gamma_sink = 0.0L;

// ns per ln_gamma over the arguments, for about the given time.
double time_ln_gamma(const std::vector<long double>& args, double seconds)
{
    long calls = 0;
    long double sum = 0.0L;
    const Clock::time_point start = Clock::now();
    do {
        for (long double x : args) sum += ln_gamma(x);
        calls += static_cast<long>(args.size());
    } while (seconds_since(start) < seconds);
    const double elapsed = seconds_since(start);
    ln_gamma_sink += sum;
    return elapsed * 1e9 / static_cast<double>(calls);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void bench(const char* name, int32_t nb_pilot, int32_t pilot_length, double min_seconds)
{
    ModelState& m = model_state;
    platform::NullPump pump;
    seed_counter = 0;
    mt_set_seed(rng, 5489u);
    mt_regenerate(rng);
    start_chain(nb_pilot, pilot_length, pump);

    double full = 0.0;
    for (int32_t l = 0; l < m.nb_loci; ++l) full += 2.0 * (2 + 2 * m.freq_locus[l].nb_alleles);
    full = full * m.nb_pop + 8.0 * m.nb_pop * m.nb_loci;

    for (int i = 0; i < 3; ++i) one_iteration(pump);
    const std::vector<long double> args = chain_arguments();

    // iterations and ln_gamma timed in alternating rounds, so that both meet the same load on a
    // shared machine; the medians of the rounds are reported
    const int rounds = 9;
    std::vector<double> ns_rounds, g_rounds;
    const uint64_t counted = m.ln_gamma_count;
    long iterations = 0;
    for (int r = 0; r < rounds; ++r) {
        long in_round = 0;
        const Clock::time_point start = Clock::now();
        do {
            one_iteration(pump);
            ++in_round;
        } while (seconds_since(start) < min_seconds / rounds || in_round < 3);
        ns_rounds.push_back(seconds_since(start) * 1e9 / static_cast<double>(in_round));
        iterations += in_round;
        g_rounds.push_back(time_ln_gamma(args, 0.1));
    }
    const double ns = median(ns_rounds);
    const double g = median(g_rounds);
    const double E = static_cast<double>(m.ln_gamma_count - counted) / static_cast<double>(iterations);
    std::printf("chain %s: %.0f ns/iteration, %.0f ln_gamma per iteration (%.3f of the full count), "
                "%.1f ns per ln_gamma, overhead %.3f\n",
                name, ns, E, E / full, g, ns / (E * g));
    std::fflush(stdout);
}

template <class T>
size_t bytes_of(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

// The allele counts as read.
size_t count_bytes()
{
    size_t total = 0;
    for (const pop_record& pop : model_state.pop_data) {
        for (const locus_data& ld : pop.locus) total += bytes_of(ld.data_allele_count);
    }
    return total;
}

// Every array of the run held in model_state.
size_t held_bytes()
{
    const ModelState& m = model_state;
    size_t total = bytes_of(m.pop_data) + bytes_of(m.freq_locus) + count_bytes();
    for (const pop_record& pop : m.pop_data) total += bytes_of(pop.factor) + bytes_of(pop.locus);
    for (const freq_record& f : m.freq_locus) total += bytes_of(f.allele);
    total += bytes_of(m.theta) + bytes_of(m.mu) + bytes_of(m.alpha) + bytes_of(m.alpha_included) +
             bytes_of(m.acc_alpha) + bytes_of(m.acc_theta) + bytes_of(m.mean_alpha) + bytes_of(m.var_alpha);
    total += bytes_of(m.ln_theta) + bytes_of(m.allele_start) + bytes_of(m.carried_allele) +
             bytes_of(m.allele_term) + bytes_of(m.base_term) + bytes_of(m.gene_slot) + bytes_of(m.gene_first) +
             bytes_of(m.gene_count) + bytes_of(m.nz_first) + bytes_of(m.nz_slot) + bytes_of(m.nz_count) +
             bytes_of(m.locus_counts);
    total += bytes_of(m.new_allele_term) + bytes_of(m.new_base_term) + bytes_of(m.new_ln_gamma_n) +
             bytes_of(m.new_pair_term) + bytes_of(m.saved_mu) + bytes_of(m.saved_included);
    return total;
}

// The converted layout against the carried-only one, timed in alternating rounds (the two states
// are swapped in and out of model_state together with their generators).
bool bench_sparse(double min_seconds)
{
    const SparseSetFiles files = draw_sparse_set();
    platform::NullPump pump;
    struct Layout {
        ModelState state;
        mt_state generator;
        size_t bytes = 0, counts = 0;
        std::vector<double> ns;
    };
    Layout layouts[2];
    const std::string* texts[2] = {&files.alleles, &files.carried};
    for (int i = 0; i < 2; ++i) {
        std::istringstream alleles(*texts[i]), factors(files.factors);
        release_run_arrays();
        model_state = ModelState{};
        set_run_settings(2);
        if (read_input(alleles, factors, "", false) != 0) return false;
        seed_counter = 0;
        mt_set_seed(rng, 5489u);
        mt_regenerate(rng);
        start_chain(2, 20, pump);
        layouts[i].bytes = held_bytes();
        layouts[i].counts = count_bytes();
        layouts[i].state = std::move(model_state);
        layouts[i].generator = rng;
    }

    // rounds of the same number of iterations in both layouts, so that both run the same chain;
    // the count is calibrated on a copy of the converted layout
    model_state = layouts[0].state;
    rng = layouts[0].generator;
    const Clock::time_point calibration = Clock::now();
    for (int i = 0; i < 3; ++i) one_iteration(pump);
    const double seconds_per_iteration = seconds_since(calibration) / 3;
    const int rounds = 9;
    const long per_round =
        std::max(3L, static_cast<long>(min_seconds / (2 * rounds) / seconds_per_iteration));
    for (int r = 0; r < rounds; ++r) {
        for (Layout& layout : layouts) {
            std::swap(model_state, layout.state);
            std::swap(rng, layout.generator);
            const Clock::time_point start = Clock::now();
            for (long i = 0; i < per_round; ++i) one_iteration(pump);
            layout.ns.push_back(seconds_since(start) * 1e9 / static_cast<double>(per_round));
            std::swap(model_state, layout.state);
            std::swap(rng, layout.generator);
        }
    }
    const bool same = layouts[0].state.theta == layouts[1].state.theta &&
                      layouts[0].state.log_lik == layouts[1].state.log_lik &&
                      layouts[0].state.current_model == layouts[1].state.current_model;
    const double ns_codes = median(layouts[0].ns), ns_carried = median(layouts[1].ns);
    const auto mb = [](size_t bytes) { return static_cast<double>(bytes) / 1e6; };
    const Layout &codes = layouts[0], &carried = layouts[1];
    std::printf("chain codes: %.0f ns/iteration against %.0f with only the carried columns (x%.3f); arrays %.1f MB "
                "against %.1f MB, of which the counts as read %.1f against %.1f, the rest x%.2f; same chain: %s\n",
                ns_codes, ns_carried, ns_codes / ns_carried, mb(codes.bytes), mb(carried.bytes), mb(codes.counts),
                mb(carried.counts),
                static_cast<double>(codes.bytes - codes.counts) / static_cast<double>(carried.bytes - carried.counts),
                same ? "yes" : "NO");
    std::fflush(stdout);
    model_state = ModelState{};
    return true;
}

} // namespace

int main()
{
    if (read_examples()) {
        bench("examples", 10, 500, 2.0);
    } else {
        std::printf("chain examples: skipped (examples/alleles.txt or factors.txt missing or refused)\n");
    }
    if (!read_large_set()) {
        std::printf("chain large: the synthetic data set was refused\n");
        return 1;
    }
    bench("large", 4, 25, 3.0);
    if (!bench_sparse(6.0)) {
        std::printf("chain codes: the synthetic data set was refused\n");
        return 1;
    }
    return 0;
}
