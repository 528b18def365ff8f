/*
 * Turns the current model_state into one text row for each trace file, and words the message that
 * ends a run when such a row cannot be written. Each format function checks every value it will
 * print with require_finite before it clears and fills the caller's string, so a throw leaves that
 * string as it was. Reals go through std::to_chars, which does not consult the locale.
 */
#include "trace_files.h"

#include <charconv>
#include <cmath>
#include <string>

#include "input_files.h"
#include "model_state.h"
#include "updates.h"

namespace {

// General notation with the given significant digits, as standard formatted output gives it,
// independent of the locale.
template <typename Real>
void put_real(std::string& row, Real value, int precision)
{
    char text[64];
    // With 6 or 8 significant digits the text is far shorter than the 64-byte buffer, so the
    // conversion fits and result.ptr marks the end of what was written.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    row.append(text, static_cast<size_t>(result.ptr - text));
}

void put_int(std::string& row, int32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    row.append(text, static_cast<size_t>(result.ptr - text));
}

constexpr int fst_digits = 8;
constexpr int frq_digits = 6;

// The updates refuse every value that is not finite; this keeps any other from a trace file.
void require_finite(long double value, const char* name)
{
    if (!std::isfinite(value)) {
        throw ChainError(std::string("A trace row would hold a value that is not a finite number (") + name +
                         "). The run was stopped; the rows written before are kept.");
    }
}

// Singular only for exactly 1: rows_text(1) gives "1 row", and rows_text(0) gives "0 rows".
std::string rows_text(int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

} // namespace

void format_fst_row(std::string& row)
{
    const ModelState& m = model_state;
    require_finite(m.sigma2, "sigma\u00b2");
    require_finite(m.log_lik, "log-likelihood");
    // All checks come before row.clear(), which is what keeps row unchanged on a throw. theta is
    // checked over the whole vector, and a_inter is checked whatever inter_enabled says.
    for (double th : m.theta) require_finite(th, "theta");
    require_finite(m.a0, "a0");
    for (int32_t f = 0; f < m.nb_fact; ++f) require_finite(m.alpha[f], "coefficient");
    require_finite(m.a_inter, "interaction coefficient");
    row.clear();
    put_int(row, m.iteration);
    row += "  ";
    put_real(row, m.sigma2, fst_digits);
    row += ' ';
    put_real(row, m.log_lik, fst_digits);
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        row += ' ';
        // Each population's Fst is printed as 1 / (1 + theta): theta = 3 gives 0.25, and theta = 0
        // gives 1.
        put_real(row, 1.0 / (1.0 + m.theta[j]), fst_digits);
    }
    row += ' ';
    put_int(row, m.current_model);
    row += ' ';
    put_real(row, m.a0, fst_digits);
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        row += ' ';
        put_real(row, m.alpha[f], fst_digits);
    }
    if (m.inter_enabled) {
        row += ' ';
        put_real(row, m.a_inter, fst_digits);
    }
    row += '\n';
}

void format_frq_row(std::string& row)
{
    const ModelState& m = model_state;
    for (const freq_record& locus : m.freq_locus) {
        // Every locus record is checked before the row is cleared, as in format_fst_row.
        for (double p : locus.allele) require_finite(p, "allele frequency");
    }
    row.clear();
    put_int(row, m.iteration);
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        const freq_record& locus = m.freq_locus[l];
        row += ' ';
        put_int(row, locus.nb_alleles);
        for (int32_t k = 0; k < locus.nb_alleles; ++k) {
            row += ' ';
            put_real(row, locus.allele[k], frq_digits);
        }
    }
    row += '\n';
}

std::string trace_write_message(const std::string& path, int64_t fst_rows, int64_t frq_rows)
{
    std::string kept;
    // The wording is chosen in this order: no Fst row at all; a failed Fst row (frq_rows left at
    // -1); equal counts; otherwise both counts. For example, 10 and 9 give "the Fst trace file
    // keeps the 10 rows written before, the frequency trace file 9 rows".
    if (fst_rows == 0) {
        kept = "no row was kept";
    } else if (frq_rows < 0) {
        kept = "the rows written before are kept";
    } else if (frq_rows == fst_rows) {
        kept = "both trace files keep the " + rows_text(fst_rows) + " written before";
    } else {
        kept = "the Fst trace file keeps the " + rows_text(fst_rows) + " written before, the frequency trace file " +
               rows_text(frq_rows);
    }
    return write_failure_message("trace file", path, kept);
}
