/*
 * Builds in memory the text of the synthetic input files that the benchmarks read: allele-count
 * files and a factor file. draw_large_set draws two normalized factor columns and derives each
 * population's theta from the first. It then draws shared allele frequencies per locus and each
 * population's counts from a Dirichlet around them. draw_sparse_set draws counts over a few
 * carried codes per locus and writes them twice, once over every code's column and once over the
 * carried columns only, with one factor file for both. Fixed seeds make the drawn values repeat
 * from call to call.
 */
#include "large_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "estimator/input_files.h"

namespace {

// One key per factor column, "[G<f>_synthetic]=", then its values.
std::string factor_file(const std::vector<std::vector<double>>& factor)
{
    std::string text;
    char buf[64];
    for (size_t f = 0; f < factor.size(); ++f) {
        std::snprintf(buf, sizeof buf, "[G%zu_synthetic]=", f + 1);
        text += buf;
        for (double v : factor[f]) {
            // %.17g prints enough significant digits for each double to read back to the same
            // value.
            std::snprintf(buf, sizeof buf, " %.17g", v);
            text += buf;
        }
        text += '\n';
    }
    return text;
}

} // namespace

LargeSetFiles draw_large_set()
{
    const int P = 30, L = 200, K = 10, genes = 100;
    std::mt19937_64 gen(20240611);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Independent gamma draws with shapes a, divided by their sum, form a Dirichlet draw; every
    // shape must be positive.
    const auto dirichlet = [&](const std::vector<double>& a) {
        std::vector<double> out(a.size());
        double sum = 0.0;
        for (size_t k = 0; k < a.size(); ++k) {
            out[k] = std::gamma_distribution<double>(a[k], 1.0)(gen);
            sum += out[k];
        }
        for (double& v : out) v /= sum;
        return out;
    };

    std::vector<std::vector<double>> factor(2, std::vector<double>(P));
    for (auto& column : factor) {
        for (double& v : column) v = normal(gen);
        normalize_factor(column.data(), P);
    }
    // G1 drives differentiation, G2 does not
    std::vector<double> theta(P);
    // The sign of G1's coefficient makes theta fall as G1 rises; at G1 = 0 with no noise, theta is
    // e^2, about 7.39.
    for (int j = 0; j < P; ++j) theta[j] = std::exp(-(-2.0 + 0.6 * factor[0][j] + 0.15 * normal(gen)));

    std::vector<std::vector<std::vector<int>>> counts(P, std::vector<std::vector<int>>(L, std::vector<int>(K, 0)));
    for (int l = 0; l < L; ++l) {
        const std::vector<double> p = dirichlet(std::vector<double>(K, 1.5));
        for (int j = 0; j < P; ++j) {
            std::vector<double> a(K);
            // The floor keeps every Dirichlet shape positive when theta times p is tiny.
            for (int k = 0; k < K; ++k) a[k] = std::max(theta[j] * p[k], 1e-3);
            const std::vector<double> q = dirichlet(a);
            std::discrete_distribution<int> allele(q.begin(), q.end());
            for (int g = 0; g < genes; ++g) ++counts[j][l][allele(gen)];
        }
    }

    LargeSetFiles files;
    char buf[64];
    std::snprintf(buf, sizeof buf, "[loci]=%d\n\n[populations]=%d\n\n", L, P);
    files.alleles += buf;
    for (int j = 0; j < P; ++j) {
        std::snprintf(buf, sizeof buf, "[pop]=%d\n", j + 1);
        files.alleles += buf;
        for (int l = 0; l < L; ++l) {
            // Each locus line holds the locus number, the genes per sample, the allele count K,
            // then K counts.
            std::snprintf(buf, sizeof buf, "%3d  %d  %3d  ", l + 1, genes, K);
            files.alleles += buf;
            for (int k = 0; k < K; ++k) {
                std::snprintf(buf, sizeof buf, "%3d ", counts[j][l][k]);
                files.alleles += buf;
            }
            files.alleles += '\n';
        }
        files.alleles += '\n';
    }
    files.factors = factor_file(factor);
    return files;
}

SparseSetFiles draw_sparse_set()
{
    const int P = 40, L = 150, codes = 400, genes = 60;
    std::mt19937_64 gen(20261216);
    std::normal_distribution<double> normal(0.0, 1.0);

    SparseSetFiles files;
    std::vector<std::vector<double>> factor(2, std::vector<double>(P));
    for (auto& column : factor) {
        for (double& v : column) v = normal(gen);
        normalize_factor(column.data(), P);
    }
    files.factors = factor_file(factor);

    // per locus: which codes are carried, and the counts of each population over them
    std::vector<std::vector<int>> carried_codes(L);
    std::vector<std::vector<std::vector<int>>> counts(P, std::vector<std::vector<int>>(L));
    for (int l = 0; l < L; ++l) {
        // gen() % 10 is 0 to 9, so each locus carries 3 to 12 codes.
        const int carried = 3 + static_cast<int>(gen() % 10);
        std::vector<int> all(codes);
        for (int k = 0; k < codes; ++k) all[k] = k;
        // Taking the head of a shuffled list gives distinct codes. Sorting them keeps the wide
        // file's nonzero columns in the same order as the carried file's columns.
        std::shuffle(all.begin(), all.end(), gen);
        carried_codes[l].assign(all.begin(), all.begin() + carried);
        std::sort(carried_codes[l].begin(), carried_codes[l].end());
        for (int j = 0; j < P; ++j) {
            counts[j][l].assign(carried, 0);
            // The mean of two uniform indices favours the middle ones; with 4 carried codes, draws
            // 3 and 0 give (3 + 0) / 2 = 1.
            for (int g = 0; g < genes; ++g) ++counts[j][l][(gen() % carried + gen() % carried) / 2];
        }
    }

    char buf[64];
    std::snprintf(buf, sizeof buf, "[loci]=%d\n\n[populations]=%d\n\n", L, P);
    // Both allele texts start from the same header.
    files.alleles = files.carried = buf;
    for (int j = 0; j < P; ++j) {
        std::snprintf(buf, sizeof buf, "[pop]=%d\n", j + 1);
        files.alleles += buf;
        files.carried += buf;
        for (int l = 0; l < L; ++l) {
            const std::vector<int>& x = counts[j][l];
            std::snprintf(buf, sizeof buf, "%d %d %d", l + 1, genes, codes);
            files.alleles += buf;
            std::vector<int> wide(codes, 0);
            // Each carried count goes to its code's column, and every other column stays 0.
            for (size_t c = 0; c < x.size(); ++c) wide[carried_codes[l][c]] = x[c];
            for (int v : wide) files.alleles += " " + std::to_string(v);
            files.alleles += '\n';
            std::snprintf(buf, sizeof buf, "%d %d %zu", l + 1, genes, x.size());
            files.carried += buf;
            for (int v : x) files.carried += " " + std::to_string(v);
            files.carried += '\n';
        }
    }
    return files;
}
