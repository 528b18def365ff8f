// Prints one line per figure: loading speed in MB/s of file text, and the kernel-density rate
// of one posterior summary in kernel terms per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "data_loader.h"
#include "posterior.h"
#include "view_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each row holds a label (r + 1) * 10, two values, one value per population, an integer from 1 to
// 8, then terms + 1 values; with 30 pops and 3 terms that is 38 tokens per row.
std::string fst_text(int rows, int pops, int terms, std::mt19937_64& gen)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::string text;
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        text += std::to_string((r + 1) * 10);
        std::snprintf(buf, sizeof buf, " %.8g %.8g", 0.2 + u(gen), -12000 - 50 * u(gen));
        text += buf;
        for (int p = 0; p < pops; ++p) {
            std::snprintf(buf, sizeof buf, " %.8g", 0.02 + 0.3 * u(gen));
            text += buf;
        }
        text += " " + std::to_string(1 + static_cast<int>(u(gen) * 8));
        for (int f = 0; f <= terms; ++f) {
            std::snprintf(buf, sizeof buf, " %.8g", u(gen) - 0.5);
            text += buf;
        }
        text += '\n';
    }
    return text;
}

std::string plain_text(int rows, int cols, std::mt19937_64& gen)
{
    std::normal_distribution<double> g(0, 1);
    std::string text;
    char buf[32];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // The first column gets no leading space, so each row starts with a number and columns
            // are single-space separated.
            std::snprintf(buf, sizeof buf, c ? " %.6g" : "%.6g", g(gen));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

void bench_load(const char* what, const std::string& name, const std::string& text, int terms)
{
    // The process id in the name keeps two benchmarks running at once from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tobir_viewer_bench_" + std::to_string(::getpid()) + "_" + name);
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    platform::NullPump pump;
    // Only the fastest of the runs is kept, the one least slowed by other work on the machine.
    double best = 1e30;
    int32_t rows = 0, cols = 0;
    for (int run = 0; run < 5; ++run) {
        // A fresh ViewState per run keeps one load's state from carrying into the next.
        ViewState vs;
        vs.nb_terms = terms;
        const auto t0 = Clock::now();
        const auto setup = load_data_file(vs, path.string(), pump);
        best = std::min(best, seconds_since(t0));
        if (!setup)
            std::printf("load failed\n");
        rows = vs.nb_rows;
        cols = vs.nb_cols;
    }
    std::filesystem::remove(path);
    // Megabytes here are 1e6 bytes, so the MB/s figure is decimal.
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("load %-34s %8d rows x %3d cols  %7.1f MB in %7.3f s  %7.1f MB/s (target >= 100)\n",
                what, rows, cols, mb, best, mb / best);
}

void bench_summary()
{
    // Fixed seeds give every benchmark run the same data to time.
    std::mt19937_64 gen(3);
    std::gamma_distribution<double> gamma(3.0, 0.05);
    std::vector<double> sample(10000);
    for (auto& v : sample)
        v = gamma(gen);
    platform::NullPump pump;
    double best = 1e30, best_kernel = 1e30;
    PosteriorSummary s{};
    for (int run = 0; run < 20; ++run) {
        // Each run copies the sample, so any change summarize_sample makes to values does not
        // reach the next run.
        std::vector<double> values = sample;
        auto t0 = Clock::now();
        s = summarize_sample(values, 0.95, pump);
        best = std::min(best, seconds_since(t0));
        DensityGrid grid;
        // The grid bounds come from the first and last entries of values as summarize_sample left
        // them.
        start_density_grid(grid, values.front(), values.back());
        t0 = Clock::now();
        add_kernel_terms(grid, values, 0.01, &pump);
        best_kernel = std::min(best_kernel, seconds_since(t0));
    }
    // Counted as 200 kernel terms per sample value: 10000 values give 2,000,000 terms, divided by
    // the fastest kernel time and by the fastest summary time.
    const double terms = 200.0 * static_cast<double>(sample.size());
    std::printf("summary summarize_sample of %zu values: %.2f ms, kernel loop %.1f million terms/s "
                "(target >= 300), whole summary %.1f million terms/s (mode %.4g)\n",
                sample.size(), best * 1e3, terms / best_kernel / 1e6, terms / best / 1e6, s.mode);
}

} // namespace

int main()
{
    std::mt19937_64 gen(1);
    bench_load("Fst trace (30 pops, 3 terms)", "a.fst", fst_text(10000, 30, 3, gen), 3);
    bench_load("plain table (10 columns)", "b.txt", plain_text(1000000, 10, gen), 0);
    bench_summary();
    return 0;
}
