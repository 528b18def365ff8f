#include "trace_files.h"

#include <charconv>

#include "model_state.h"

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

} // namespace

std::ostream& write_fst_line(std::ostream& out)
{
    const ModelState& m = model_state;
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

std::string trace_write_message(const std::string& path)
{
    return "Could not write to the trace file " + path +
           " (is the disk full?). The run was stopped; the rows written before are kept.";
}
