// Rows of the Fst trace file (".fst") and the frequency trace file (".frq").
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// One row of the Fst trace file from model_state, into `row` (its text replaced): iteration, two
// blanks, sigma2, log_lik, the Fst of each population, the model number, a0, the factor
// coefficients and, when the interaction is allowed, a_inter; reals with 8 significant digits;
// the line end. Throws ChainError, leaving `row` as it was, when a value of the row is not a
// finite number.
void format_fst_row(std::string& row);
// One row of the frequency trace file: iteration, then for each locus its number of alleles and
// the frequencies with 6 significant digits; the line end. Throws as format_fst_row.
void format_frq_row(std::string& row);

// The message that ends a run whose trace row could not be written to the file at path, with
// the rows kept in the Fst trace file and, when the failed row was a frequency row, in the
// frequency trace file (-1 otherwise).
std::string trace_write_message(const std::string& path, int64_t fst_rows, int64_t frq_rows = -1);
