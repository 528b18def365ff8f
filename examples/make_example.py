#!/usr/bin/env python3
"""Draws the example data set (alleles.txt, factors.txt) from the estimator's model.

Six populations along an altitude gradient, eight loci with 3 to 6 alleles. Altitude drives
differentiation; temperature has no effect. Per population j:
    logit Fst_j = -ln theta_j ~ Normal(a0 + a1 * altitude_j + a2 * temperature_j, sigma^2)
with the factors standardised over the populations (mean 0, variance 1, dividing by n).
Per locus l, all populations share allele frequencies p_l ~ Dirichlet(1.5, ..., 1.5); a
population's counts are Dirichlet-multinomial with parameters theta_j * p_l and 40 to 60 genes.

Run with python3 from any folder; the files are written next to this script. Standard library
only, fixed seed, so the files are reproduced exactly.
"""

import math
import os
import random

SEED = 20240611
NB_POP = 6
NB_LOCI = 8

ALTITUDE = [150, 420, 780, 1240, 1690, 2210]          # metres
TEMPERATURE = [13.9, 11.2, 14.6, 12.3, 15.1, 12.8]    # mean annual, degrees C

A0 = -2.0        # intercept: Fst about 0.12 at the mean altitude
A_ALTITUDE = 1.0
A_TEMPERATURE = 0.0
SIGMA = 0.15


def standardise(values):
    n = len(values)
    mean = sum(values) / n
    var = sum((v - mean) ** 2 for v in values) / n
    return [(v - mean) / math.sqrt(var) for v in values]


def dirichlet(rng, params):
    while True:
        draws = [rng.gammavariate(a, 1.0) for a in params]
        total = sum(draws)
        if total > 0.0:
            return [d / total for d in draws]


def multinomial(rng, n, probs):
    counts = [0] * len(probs)
    for _ in range(n):
        u = rng.random()
        acc = 0.0
        for k, p in enumerate(probs):
            acc += p
            if u < acc:
                counts[k] += 1
                break
        else:
            counts[-1] += 1
    return counts


def allele_line(locus, counts):
    # locus right-aligned in 3, two blanks, gene count, two blanks, K right-aligned in 3,
    # two blanks, then each count right-aligned in 3 followed by one blank
    return "%3d  %d  %3d  %s" % (locus, sum(counts), len(counts), "".join("%3d " % c for c in counts))


def main():
    rng = random.Random(SEED)
    g_alt = standardise(ALTITUDE)
    g_temp = standardise(TEMPERATURE)

    theta = []
    for j in range(NB_POP):
        mean = A0 + A_ALTITUDE * g_alt[j] + A_TEMPERATURE * g_temp[j]
        logit_fst = rng.gauss(mean, SIGMA)
        theta.append(math.exp(-logit_fst))

    nb_alleles = [rng.randint(3, 6) for _ in range(NB_LOCI)]
    freqs = [dirichlet(rng, [1.5] * k) for k in nb_alleles]

    counts = []  # counts[j][l]
    for j in range(NB_POP):
        per_locus = []
        for l in range(NB_LOCI):
            q = dirichlet(rng, [theta[j] * p for p in freqs[l]])
            per_locus.append(multinomial(rng, rng.randint(40, 60), q))
        counts.append(per_locus)

    here = os.path.dirname(os.path.abspath(__file__))
    lines = ["[loci]=%d" % NB_LOCI, "", "[populations]=%d" % NB_POP, ""]
    for j in range(NB_POP):
        lines.append("[pop]=%d" % (j + 1))
        for l in range(NB_LOCI):
            lines.append(allele_line(l + 1, counts[j][l]))
        lines.append("")
    with open(os.path.join(here, "alleles.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(here, "factors.txt"), "w", newline="\n") as f:
        f.write("[altitude]= " + " ".join(str(v) for v in ALTITUDE) + "\n")
        f.write("[temperature]= " + " ".join(str(v) for v in TEMPERATURE) + "\n")

    for j in range(NB_POP):
        print("population %d: altitude %5d m, theta %7.3f, Fst %.3f"
              % (j + 1, ALTITUDE[j], theta[j], 1.0 / (1.0 + theta[j])))


if __name__ == "__main__":
    main()
