#include "likelihood.h"

#include <cmath>

#include "model_state.h"

long double ln_factorial_cache[101] = {};

namespace {

// Each constant is the double nearest to its decimal, used in extended precision.
constexpr double lanczos_coefficients[6] = {
    76.18009172947146,     -86.50532032941678,    24.01409824083091,
    -1.231739572450155,    0.001208650973866179,  -5.395239384953e-06,
};
constexpr double lanczos_first = 1.000000000190015;
constexpr double sqrt_two_pi = 2.5066282746310007;

} // namespace

long double ln_gamma(long double x)
{
    const long double tmp = x + 5.5L;
    const long double t = tmp - (x + 0.5L) * std::log(tmp);
    long double ser = lanczos_first;
    long double y = x;
    for (int j = 0; j < 6; ++j) {
        y = y + 1.0L;
        ser = ser + static_cast<long double>(lanczos_coefficients[j]) / y;
    }
    return std::log(static_cast<long double>(sqrt_two_pi) * ser / x) - t;
}

long double ln_factorial(int32_t n)
{
    if (n <= 1) return 0.0L;
    if (n > 100) return ln_gamma(static_cast<long double>(n) + 1.0L);
    long double& cached = ln_factorial_cache[n];
    if (cached == 0.0L) cached = ln_gamma(static_cast<long double>(n) + 1.0L);
    return cached;
}

long double ln_gamma_ratio_large(long double a, long double n)
{
    if (n == 0) return 0.0L;
    // The difference of Stirling's series at a + n and a, written so that nothing cancels:
    // (a - 1/2) ln(1 + n/a) + n (ln(a + n) - 1) + s(a + n) - s(a), s(z) = 1/(12 z) - 1/(360 z^3).
    // The next term of s, 1/(1260 z^5), is below 1e-33 at a >= 1e6.
    const auto s = [](long double z) { return 1.0L / (12.0L * z) - 1.0L / (360.0L * z * z * z); };
    const long double z = a + n;
    return (a - 0.5L) * std::log1p(n / a) + n * (std::log(z) - 1.0L) + (s(z) - s(a));
}

long double log_likelihood(platform::MessagePump& app)
{
    const ModelState& m = model_state;
    long double total = 0.0L;
    for (int32_t l = 0; l < m.nb_loci; ++l) {
        // the carried allele of a fixed locus is at frequency 1: its terms add up to exactly 0
        const bool fixed = locus_fixed(l);
        for (int32_t j = 0; j < m.nb_pop; ++j) {
            app.process_messages();
            if (fixed) continue;
            const locus_data& ld = m.pop_data[j].locus[l];
            const long double th = m.theta[j];
            const int32_t n = ld.nb_genes;
            // below the switch each term keeps the form it always had, to the last bit
            if (th < ln_gamma_ratio_switch) {
                total = total + ((ln_gamma(th) + ln_factorial(n)) - ln_gamma(n + th));
            } else {
                total = total + (ln_factorial(n) - ln_gamma_ratio(th, n));
            }
            const double* p = m.freq_locus[l].allele.data();
            for (int32_t k = 0; k < ld.nb_alleles; ++k) {
                const int32_t x = ld.data_allele_count[k];
                // a zero count adds exactly 0, and an allele nobody carries has frequency 0
                if (x == 0) continue;
                const long double thp = th * static_cast<long double>(p[k]);
                if (thp < ln_gamma_ratio_switch) {
                    total = total + ((ln_gamma(x + thp) - ln_factorial(x)) - ln_gamma(thp));
                } else {
                    total = total + (ln_gamma_ratio(thp, x) - ln_factorial(x));
                }
            }
        }
    }
    return total;
}
