// Loading a data file (Fst trace file, frequency trace file or plain table) into view_state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pump.h"
#include "view_state.h"

enum class FileKind { Fst, Frq, Plain };

// The extension of `path` with its dot, lower case; empty when the file name has none.
std::string lower_extension(const std::string& path);
// ".fst", ".frq", anything else.
FileKind kind_of_extension(const std::string& lower_ext);

// What the window shows after a load; setup_columns has already written view_state.
// The window applies it to its controls:
//   Fst:   enable "Open factor file", Model_only, Model_only2; show Model_only2, LModel_only2,
//          xi, col; hide Allele, Locus and their labels. The page stays as it is.
//   Frq:   Details page; disable "Open factor file", Model_only, Model_only2; hide Model_only2,
//          LModel_only2, xi, col; show Allele, Locus and their labels.
//   Plain: Details page; disable "Open factor file" and Model_only; hide Model_only2,
//          LModel_only2, Allele, Locus and their labels; show xi and col.
// and in every case: Model_only / Model_only2 select "All", the controls disabled at an empty
// start are enabled, update_details(details_column) when it is not 0, then the default
// bandwidth rule (default_bandwidth_position).
struct ColumnSetup {
    FileKind kind = FileKind::Plain;
    std::vector<std::string> column_items; // items of xi (Fst and Plain; empty for Frq)
    int32_t column_index = -1;             // item of xi to select, -1 for none
    std::vector<std::string> locus_items;  // items of Locus (Frq)
    std::vector<std::string> allele_items; // items of Allele: the alleles of locus 1 (Frq)
    int32_t locus_index = -1;              // item of Locus and of Allele to select (Frq; -1 none)
    int32_t details_column = 0;            // 1-based column for update_details; 0: nothing to show
};

// Reads the file at `path` into vs.data_columns, nb_rows and nb_cols, then runs setup_columns.
// Returns nothing, and changes nothing, when the file cannot be read, when it is a named pipe,
// a device or a socket (not read; *special is then set, for the window to say so), or while vs
// is busy (a load nested in message pumping). The file is opened once; every pass reads it.
// Pumps messages once per data row while it parses; view_state is only written after the
// parse, so handlers run by the pump see the old data.
// The caller then applies the setup and computes the Summary when that page is active.
std::optional<ColumnSetup> load_data_file(ViewState& vs, const std::string& path,
                                          platform::MessagePump& pump, bool* special = nullptr);

// Interprets the loaded columns by the extension of `path`: sets data_ext, model_filter := 0,
// and for an Fst trace file nb_fst_cols, fst_stats, coef_stats and factor_table (all unset)
// and model_numbers (`exact_models` when it holds one value per row, else the float column),
// for a frequency trace file locus_alleles. Called by load_data_file.
ColumnSetup setup_columns(ViewState& vs, const std::string& path, std::vector<double> exact_models = {});

// The model-number column of an Fst trace file of nb_cols columns laid out for K factor terms:
// 3 + P, with P = nb_cols - K - 5 taken as 0 when the file is narrower.
int32_t fst_model_column(int32_t nb_cols, int32_t nb_terms);

// The table parsed from file text, before it reaches view_state.
struct ParsedTable {
    ColumnTable columns;
    int32_t nb_cols = 0;
    int32_t nb_rows = 0; // rows read whole
    // With model_terms >= 0: the model column for that many terms, read in double precision.
    std::vector<double> model_numbers;
};
// Parses file text: rows are lines whose first token is a number (counting stops at the first
// line that does not begin so), the columns are the numbers of the first row, and each row
// supplies nb_cols numbers in reading order. A row that cannot be completed ends the table, so
// every cell is set. A number is what stream extraction reads: an optional sign, digits with
// "." as the point, an optional exponent; "nan", "inf", a value beyond the float range and a
// dangling exponent are not numbers. With model_terms >= 0 the model column of an Fst trace file
// laid out for that many terms is also kept exactly (model_numbers).
ParsedTable parse_table(std::string_view text, platform::MessagePump& pump, int32_t model_terms = -1);

// Column of the Details page (1-based) for allele `allele_index` of locus `locus_index`
// (both 0-based) of a frequency trace file; 0 when they name no column of the file.
int32_t allele_column(const ViewState& vs, int32_t locus_index, int32_t allele_index);
// Items "1".."n" of Allele for a locus (0-based); empty when the locus is not listed or has
// no allele (n = 0).
std::vector<std::string> allele_items(const ViewState& vs, int32_t locus_index);

// The default bandwidth rule: the lambda_dens position for the last Details values
// (trunc(100 ln(1.06 sqrt(v) n^-0.2)) with v = sumsq / (n - 1), kept within -1000..300),
// or nothing when n < 2 or v <= 0.
std::optional<int32_t> default_bandwidth_position(int32_t details_count, double details_sumsq);

// Rows in range for cuts read from the cut edits: begin = clamp(cutin, 0, nb_rows),
// end = clamp(nb_rows - cutout, begin, nb_rows). Never outside 0..nb_rows.
struct RowRange {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t size() const { return end - begin; }
};
RowRange rows_in_range(int32_t nb_rows, int64_t cutin, int64_t cutout);

// The whole content of a file; nothing when it cannot be opened or read, or when it is a named
// pipe, a device or a socket (not read; *special is then set).
std::optional<std::string> read_whole_file(const std::string& path, bool* special = nullptr);

// Reading numbers from file text as stream extraction does, at from_chars speed.
namespace number_text {
// Stream white space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::size_t skip_space(std::string_view text, std::size_t pos);
// Just past the next line feed, or the end of the text.
std::size_t skip_line(std::string_view text, std::size_t pos);
// A number at text[pos] (no white space skipped): on success stores it, moves pos past it and
// returns true; else leaves both. Values beyond the range of T are not numbers; values too
// small for T read as 0 or a subnormal.
bool parse_number(std::string_view text, std::size_t& pos, float& out);
bool parse_number(std::string_view text, std::size_t& pos, double& out);
} // namespace number_text
