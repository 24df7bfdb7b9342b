"""Goodness-of-fit helpers: Kolmogorov-Smirnov against an exact CDF and a
chi-square test of binned counts, with p-values from closed forms (mpmath
for the chi-square tail).  A test fails only below p = 1e-6."""
import math
import os

import mpmath

P_FAIL = 1e-6
SANITIZED = os.environ.get("VORKAL_SANITIZED") == "1"


def sample_size(n):
    """Sample sizes shrink under the sanitizers (ten times slower)."""
    return max(2000, n // 5) if SANITIZED else n


def ks_pvalue(values, cdf):
    xs = sorted(values)
    n = len(xs)
    d = 0.0
    for i, x in enumerate(xs):
        f = cdf(x)
        d = max(d, f - i / n, (i + 1) / n - f)
    lam = (math.sqrt(n) + 0.12 + 0.11 / math.sqrt(n)) * d
    p = 2 * sum((-1) ** (k - 1) * math.exp(-2 * k * k * lam * lam) for k in range(1, 101))
    return min(1.0, max(0.0, p))


def chi2_pvalue(observed, expected):
    """Bins with expected counts below 5 are merged into their neighbour."""
    obs, exp = [], []
    o_acc = e_acc = 0.0
    for o, e in zip(observed, expected):
        o_acc += o
        e_acc += e
        if e_acc >= 5:
            obs.append(o_acc)
            exp.append(e_acc)
            o_acc = e_acc = 0.0
    if e_acc or o_acc:
        if exp:
            obs[-1] += o_acc
            exp[-1] += e_acc
        else:
            obs.append(o_acc)
            exp.append(e_acc)
    stat = sum((o - e) ** 2 / e for o, e in zip(obs, exp))
    df = len(obs) - 1
    if df < 1:
        return 1.0
    return float(mpmath.gammainc(df / 2, stat / 2, mpmath.inf, regularized=True))


def discrete_pvalue(values, pmf, kmax):
    """Chi-square of counts of 0 .. kmax (and one bin above) against pmf."""
    n = len(values)
    counts = [0] * (kmax + 2)
    for v in values:
        counts[min(v, kmax + 1)] += 1
    probs = [pmf(k) for k in range(kmax + 1)]
    probs.append(max(0.0, 1.0 - sum(probs)))
    return chi2_pvalue(counts, [n * p for p in probs])
