// Reading the allele-count file and the factor file into model_state.
#pragma once

#include <istream>
#include <ostream>
#include <string>

// "Could not open file", then the program ends with exit code 1, when the stream failed to open.
void check_open_read(const std::ios& stream);
void check_open_write(const std::ios& stream);

// 0 when everything was read, allocated and standardised; 1 after a failure already reported.
int read_input(std::istream& allele_file, std::istream& factor_file,
               const std::string& check_path, bool check_flag);

double mean_of(const double* x, int n);
double variance_of(const double* x, double mean, int n);
void normalize_factor(double* x, int n);
