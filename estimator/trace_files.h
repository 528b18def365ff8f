// Rows of the Fst trace file (".fst") and the frequency trace file (".frq").
#pragma once

#include <ostream>
#include <string>

// One row of the Fst trace file from model_state: iteration, two blanks, sigma2, log_lik, the Fst
// of each population, the model number, a0, the factor coefficients and, when the interaction is
// allowed, a_inter; reals with 8 significant digits. The row ends with a flushed line end.
// Returns the stream: when it tests false the row could not be written (a full disk), and the
// run must end with trace_write_message(); rows written before stay in the file. Throws
// ChainError, writing nothing, when a value of the row is not a finite number.
std::ostream& write_fst_line(std::ostream& out);

// One row of the frequency trace file: iteration, then for each locus its number of alleles and
// the frequencies with 6 significant digits. Flushed, checked as write_fst_line; throws as it.
std::ostream& write_frq_line(std::ostream& out);

// The message that ends a run whose trace row could not be written to the file at path.
std::string trace_write_message(const std::string& path);
