// Acceptance counting, pilot tuning of the proposal scales, the jump proposals taken from the
// pilot samples, and the two side files: the proposal file and the acceptance-rate file.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "text_output.h"

// The run's pilot sums of squares, and what set_rj_proposals made of them. One per run, held by
// the run driver from the start of the pilot phase to the proposal file.
struct PilotSums {
    double sumsq_a_inter = 0.0;
    std::vector<double> sumsq_alpha;        // nb_fact
    // Set by set_rj_proposals: a variance the pilots gave that was not positive, and whether the
    // typed variance was kept instead (written into the proposal file).
    double pilot_var_a_inter = 0.0;
    bool typed_var_a_inter = false;
    std::vector<double> pilot_var_alpha;    // nb_fact
    std::vector<uint8_t> typed_var_alpha;   // nb_fact
};

// Zeroes the sums and sizes them for nb_fact, so that no pilot iteration allocates.
void start_pilot_sums(PilotSums& sums);

// Every acceptance counter := 0.
void reset_acceptance();

// Opens the acceptance-rate file (open_output: a file that cannot be opened ends the program) and
// writes its header; the file tests false when the header could not be written, and holds no cut
// line then.
void open_rate_file(OutputFile& file, const std::string& path);
// The header and the lines of rates (at main-loop iteration c > 0) are each written whole and
// flushed, so that a run killed or stopped by a full disk leaves whole lines. Each returns the
// stream: when it tests false the line could not be written.
std::ostream& write_rate_header(std::ostream& out);
std::ostream& write_rate_line(std::ostream& out, int32_t c);

// In every pilot iteration right after update_alpha: adds a_inter, alpha[f] and their squares.
void add_pilot_sums(PilotSums& sums);

// After each pilot run: grows or shrinks each scale from its rates, then reset_acceptance().
// Needs pilot_length >= 1 and nb_loci >= 1.
void tune_scales();

// After a complete pilot phase with nb_pilot * pilot_length > 0: the mean and population
// variance of each coefficient's pilot samples become its jump proposal. A variance that comes
// out 0 or less (a coefficient that never moved) keeps the typed variance still held in
// var_alpha / var_a_inter; the fallback is recorded in sums.
void set_rj_proposals(PilotSums& sums);

// Writes the proposal file at path (open_output on opening), all its lines in one write;
// false when it could not be written whole (a full disk), and it then keeps its whole lines.
bool write_prop_file(const std::string& path, const PilotSums& sums);
void write_prop_lines(std::ostream& out, const PilotSums& sums);

// The number format of both side files: 3 significant digits, point and trailing zeros kept.
std::string format_side_number(double value);
