// The result report: Fst statistics per population with factor values, model and term
// probabilities, the best model and its coefficients.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "view_state.h"

// The report can be written: the loaded file is an Fst trace file, the last Summary
// computation belongs to this load and counted at least one row.
bool report_ready(const ViewState& vs);

// The last Summary computation took the rows that a report for these cuts prints: those of
// the loaded file between the cuts, under the current model filter.
bool summary_is_current(const ViewState& vs, int64_t cutin, int64_t cutout);

// Why the loaded data can give no report for these cuts, whatever the Summary computation
// (no Fst trace file, a file without rows, no row between the cuts, none of them of the model
// that the model filter keeps), as the user is told; empty when they can.
std::string data_refusal(const ViewState& vs, int64_t cutin, int64_t cutout);
// Why no report can be written for these cuts, as the user is told; empty when it can.
std::string report_refusal(const ViewState& vs, int64_t cutin, int64_t cutout);

// The whole report text ("\n" line ends) for the cuts as read from Cutin and Cutout, or
// nothing when it is not ready or no row lies between the cuts.
std::optional<std::string> format_report(const ViewState& vs, int64_t cutin, int64_t cutout);

// Writes format_report to `path`, replacing the file (platform::write_whole_file). False when nothing was
// written (not ready, no row in range, the file cannot be written, or a named pipe stands at the
// path); no message of its own.
platform::WriteResult write_report(const ViewState& vs, const std::string& path, int64_t cutin, int64_t cutout);


// The name of the report written without a dialog: the data path less its last 4 characters
// (".fst"), followed by "_res.txt".
std::string auto_report_path(const std::string& data_path);

// N(x): general format, 3 significant digits, the point and trailing zeros always written,
// at least 6 characters, padded after the text when `left`, before it otherwise.
// An unset value prints as "n/a" in the same field.
std::string report_number(double x, bool left);
