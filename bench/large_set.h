// The large synthetic data set of the benchmarks: 30 populations, 200 loci of 10 alleles,
// 100 genes per sample, 2 factors, drawn from the model itself with a fixed seed.
#pragma once

#include <string>

struct LargeSetFiles {
    std::string alleles;  // the allele-count file
    std::string factors;  // the factor file
};

LargeSetFiles draw_large_set();

// A converted file's layout: 40 populations, 150 loci, each locus with 400 allele codes of which
// 3 to 12 are carried, 60 genes per sample, 2 factors. `alleles` holds every code's column (most
// of them 0 in every population), `carried` the same counts with only the carried columns, in
// the same order, so both run the same chain draw for draw.
struct SparseSetFiles {
    std::string alleles;
    std::string carried;
    std::string factors;
};

SparseSetFiles draw_sparse_set();
