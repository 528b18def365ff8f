// The large synthetic data set of the benchmarks: 30 populations, 200 loci of 10 alleles,
// 100 genes per sample, 2 factors, drawn from the model itself with a fixed seed.
#pragma once

#include <string>

struct LargeSetFiles {
    std::string alleles;  // the allele-count file
    std::string factors;  // the factor file
};

LargeSetFiles draw_large_set();
