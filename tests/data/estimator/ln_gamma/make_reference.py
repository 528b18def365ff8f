#!/usr/bin/env python3
"""Writes the high-precision reference values of the likelihood's terms (mpmath, 50 digits beyond the integer part of ln Gamma).

ratio.txt: one line per case "a x value": ln Gamma(a + x) - ln Gamma(a), for a over the whole
range the chain can meet (theta from 1e-3 to 1e300, theta * p down to 1e-300) and whole x from 0
to 2^31 - 1. Each a is written as the shortest decimal of a double, so the tests read the very
number the reference used.

examples.txt: one line per case "theta value": the full Dirichlet-multinomial log-likelihood of
examples/alleles.txt (with the factorials) with every theta set to one value and the frequencies
of a locus with K alleles at (k + 1) / (K (K + 1) / 2), k = 0 .. K-1, as doubles; loci with fewer
than two carried alleles add nothing, as in the estimator.

Run with python3 from any folder; the files are written next to this script.
"""

import os

import mpmath

mpmath.mp.dps = 60


def digits_for(a):
    """ln Gamma(a) has about log10(a) digits before the point: keep 50 more."""
    return 50 + max(0, int(mpmath.log10(a)) + 1)
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "..", "examples", "alleles.txt")

A_VALUES = [
    1e-300, 1e-200, 1e-100, 1e-30, 1e-10, 1e-5, 1e-3, 0.01, 0.1, 0.5, 1.0, 2.5, 10.0, 37.7, 100.0,
    1e3, 1e4, 1e5, 5e5, 999999.0, 1e6, 1000001.5, 2e6, 1e7, 1e8, 1e9, 1e10, 1e12, 1e15, 1e18,
    1.2e21, 1e25, 1e50, 1e100, 1e200, 1e300,
]
X_VALUES = [0, 1, 2, 3, 7, 10, 50, 100, 1000, 12345, 1000000, 2147483647]
THETA_VALUES = [1e-3, 0.1, 1.0, 10.0, 1e3, 1e6, 1e9, 1.2e21, 1e100, 1e300]


def ratio(a, x):
    with mpmath.workdps(digits_for(a)):
        a = mpmath.mpf(a)
        return +(mpmath.loggamma(a + x) - mpmath.loggamma(a))


def read_counts(path):
    """Counts[j][l] = list of K counts."""
    words = open(path).read().replace("=", " = ").split()
    nb_loci = int(words[words.index("[loci]") + 2])
    counts = []
    i = 0
    while True:
        try:
            i = words.index("[pop]", i) + 3
        except ValueError:
            break
        pop = []
        for _ in range(nb_loci):
            k = int(words[i + 2])
            pop.append([int(w) for w in words[i + 3:i + 3 + k]])
            i += 3 + k
        counts.append(pop)
    return counts


def log_likelihood(counts, theta):
    with mpmath.workdps(digits_for(theta)):
        return +full_log_likelihood(counts, mpmath.mpf(theta))


def full_log_likelihood(counts, th):
    total = mpmath.mpf(0)
    for l in range(len(counts[0])):
        K = len(counts[0][l])
        carried = sum(1 for k in range(K) if any(pop[l][k] > 0 for pop in counts))
        if carried < 2:
            continue
        total_weight = float(K * (K + 1) // 2)
        p = [mpmath.mpf((k + 1) / total_weight) for k in range(K)]
        for pop in counts:
            x = pop[l]
            n = sum(x)
            total += mpmath.loggamma(th) + mpmath.loggamma(n + 1) - mpmath.loggamma(n + th)
            for k in range(K):
                if x[k] == 0:
                    continue
                total += mpmath.loggamma(x[k] + th * p[k]) - mpmath.loggamma(x[k] + 1) - mpmath.loggamma(th * p[k])
    return total


def main():
    with open(os.path.join(HERE, "ratio.txt"), "w") as out:
        for a in A_VALUES:
            for x in X_VALUES:
                out.write("%r %d %s\n" % (a, x, mpmath.nstr(ratio(a, x), 25, min_fixed=-1, max_fixed=0)))
    counts = read_counts(EXAMPLES)
    with open(os.path.join(HERE, "examples.txt"), "w") as out:
        for theta in THETA_VALUES:
            out.write("%r %s\n" % (theta, mpmath.nstr(log_likelihood(counts, theta), 25, min_fixed=-1, max_fixed=0)))


if __name__ == "__main__":
    main()
