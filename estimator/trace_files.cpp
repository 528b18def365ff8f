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
void put_real(std::ostream& out, Real value, int precision)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    out.write(text, result.ptr - text);
}

void put_int(std::ostream& out, int32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.write(text, result.ptr - text);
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

} // namespace

std::ostream& write_fst_line(std::ostream& out)
{
    const ModelState& m = model_state;
    require_finite(m.sigma2, "sigma\u00b2");
    require_finite(m.log_lik, "log-likelihood");
    for (double th : m.theta) require_finite(th, "theta");
    require_finite(m.a0, "a0");
    for (int32_t f = 0; f < m.nb_fact; ++f) require_finite(m.alpha[f], "coefficient");
    require_finite(m.a_inter, "interaction coefficient");
    put_int(out, m.iteration);
    out.write("  ", 2);
    put_real(out, m.sigma2, fst_digits);
    out.put(' ');
    put_real(out, m.log_lik, fst_digits);
    for (int32_t j = 0; j < m.nb_pop; ++j) {
        out.put(' ');
        put_real(out, 1.0 / (1.0 + m.theta[j]), fst_digits);
    }
    out.put(' ');
    put_int(out, m.current_model);
    out.put(' ');
    put_real(out, m.a0, fst_digits);
    for (int32_t f = 0; f < m.nb_fact; ++f) {
        out.put(' ');
        put_real(out, m.alpha[f], fst_digits);
    }
    if (m.inter_enabled) {
        out.put(' ');
        put_real(out, m.a_inter, fst_digits);
    }
    out.put('\n');
    return out.flush();
}

std::ostream& write_frq_line(std::ostream& out)
{
    const ModelState& m = model_state;
    for (const freq_record& locus : m.freq_locus) {
        for (double p : locus.allele) require_finite(p, "allele frequency");
    }
    put_int(out, m.iteration);
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        const freq_record& locus = m.freq_locus[l];
        out.put(' ');
        put_int(out, locus.nb_alleles);
        for (int32_t k = 0; k < locus.nb_alleles; ++k) {
            out.put(' ');
            put_real(out, locus.allele[k], frq_digits);
        }
    }
    out.put('\n');
    return out.flush();
}

std::string trace_write_message(const std::string& path) { return write_failure_message("trace file", path, true); }
