// Reading the allele-count file and the factor file into model_state.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "platform/files.h"

// "Could not open file", then the program ends with exit code 1, when the stream failed to open.
void check_open_read(const std::ios& stream);
// Opens an input file that is to be read, without waiting (the open of a named pipe would block
// the window). A named pipe, a device or a socket is refused with the message that names it, then
// the program ends with exit code 1, as it does for a file that cannot be opened; a folder fails
// to open like a missing file (check_open_read then ends the program).
void open_input(platform::FileInputStream& stream, const std::string& path);
void check_open_write(const std::ios& stream);
class OutputFile;
// Opens an output file of the run, created or emptied. A named pipe or a socket at the path is
// refused unopened with the message that names it (opening a pipe would wait for a reader),
// then the program ends with exit code 1; any other file that cannot be opened goes to
// check_open_write.
void open_output(OutputFile& file, const std::string& path);
// The message that ends a run when the file at path, a `kind` of file ("trace file", ...), could
// not be written; `kept` says what stays of the files ("the rows written before are kept"), when
// anything is to be said.
std::string write_failure_message(const std::string& kind, const std::string& path, const std::string& kept = "");

// Reads both files (CR LF line ends read as LF), checks every requirement of the allele-count
// file and the first nb_fact factor lines, allocates the run arrays and standardises the
// factors. model_state's nb_fact, inter_enabled, nr_out, interval, burnin, nb_iter, nb_pilot,
// pilot_length and rj_enabled must be set. model_state changes only when the files are accepted.
// When check_flag is set, writes the input-check file at check_path and, on success, opens it
// in the text editor. Returns 0 on success; 1 after a refusal already shown in a message box,
// also when the input-check file could not be written (a full disk).
int read_input(std::istream& allele_file, std::istream& factor_file,
               const std::string& check_path, bool check_flag);

double mean_of(const double* x, int n);
// Sum of squared differences from mean, divided by n.
double variance_of(const double* x, double mean, int n);
// (value - mean) / sqrt(variance) for each value; the values must not all be equal.
void normalize_factor(double* x, int n);
