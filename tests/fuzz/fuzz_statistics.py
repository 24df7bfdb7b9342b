# tests/fuzz/fuzz_statistics.py: the fuzz target of counting, binning and
# quantiles, checked against a pure-Python model.
"""Target ``statistics`` (registered in fuzz_targets.TARGETS): bincount,
digitize, histogram and quantile of small arrays, often strided views."""

from __future__ import annotations

import bisect
import math
from fractions import Fraction

import vorkal
from fuzzlib import Data, check, expect_error, strided_view

# Values and weights whose sums of a few terms are exact in float64.
FLOATS = (0.0, -0.0, 0.25, -1.5, 2.0, 3.75, -8.0, 16.0, 1.0, 0.5, math.inf, -math.inf, math.nan)
FINITE = tuple(v for v in FLOATS if math.isfinite(v))
QS = (0.0, 0.1, 0.25, 0.3, 0.5, 0.75, 0.9, 1.0, 1 / 3)
METHODS = ("inverted_cdf", "averaged_inverted_cdf", "closest_observation",
           "interpolated_inverted_cdf", "hazen", "weibull", "linear", "median_unbiased",
           "normal_unbiased", "lower", "higher", "nearest", "midpoint")


def _bincount(d: Data) -> None:
    n = d.int(0, 12)
    values = [d.int(-1, 9) if d.rare(8) else d.int(0, 9) for _ in range(n)]
    x = strided_view(d, (n,), d.choice(("int64", "uint8", "int32")) if min(values, default=0) >= 0
                     else "int64", values)
    weights = [d.choice(FINITE) for _ in range(n)] if d.bool() else None
    minlength = d.int(0, 12)
    d.step(f"bincount(x, weights={weights!r}, minlength={minlength})")
    w = None if weights is None else vorkal.asarray(weights)
    res, err = expect_error(vorkal.bincount, x, weights=w, minlength=minlength)
    if any(v < 0 for v in values):
        check(isinstance(err, ValueError), f"negative value accepted: {err!r}")
        return
    check(err is None, f"bincount raised {err!r}")
    length = max(minlength, max(values, default=-1) + 1)
    want = [0 if weights is None else 0.0] * length
    for i, v in enumerate(values):
        want[v] += 1 if weights is None else weights[i]
    check(res.tolist() == want, f"bincount: got {res.tolist()!r}, want {want!r}")


def _digitize(d: Data) -> None:
    n = d.int(0, 10)
    values = [d.choice(FLOATS) for _ in range(n)]
    x = strided_view(d, (n,), "float64", values)
    bins = sorted({d.choice(FLOATS[:-1]) for _ in range(d.int(1, 6))})
    if d.bool():
        bins = bins[::-1]
    right = d.bool()
    d.step(f"digitize(x, {bins!r}, right={right})")
    res, err = expect_error(vorkal.digitize, x, vorkal.asarray(bins), right=right)
    check(err is None, f"digitize raised {err!r}")
    if bins == sorted(bins):
        f = bisect.bisect_left if right else bisect.bisect_right
        want = [len(bins) if v != v else f(bins, v) for v in values]
    else:
        asc = bins[::-1]
        f = bisect.bisect_left if right else bisect.bisect_right
        want = [0 if v != v else len(bins) - f(asc, v) for v in values]
    check(res.tolist() == want, f"digitize: got {res.tolist()!r}, want {want!r}")


def _histogram(d: Data) -> None:
    n = d.int(0, 12)
    values = [d.choice(FLOATS) for _ in range(n)]
    x = strided_view(d, (n,), "float64", values)
    mode = d.int(0, 2)
    if mode == 0:
        bins, range_ = d.int(1, 6), None
    elif mode == 1:
        bins, range_ = d.int(1, 6), (d.choice((-8.0, -2.0, 0.0)), d.choice((0.0, 1.0, 4.0, 16.0)))
    else:
        bins, range_ = sorted({d.choice(FINITE) for _ in range(d.int(2, 5))}), None
        if len(bins) < 2:
            bins = [0.0, 1.0]
    d.step(f"histogram(x, bins={bins!r}, range={range_!r})")
    arg = vorkal.asarray(bins) if isinstance(bins, list) else bins
    res, err = expect_error(vorkal.histogram, x, bins=arg, range=range_)
    finite = [v for v in values if math.isfinite(v)]
    if mode == 0 and len(finite) != len([v for v in values if v == v]):
        check(isinstance(err, ValueError), f"infinite range accepted: {err!r}")
        return
    if range_ is not None and range_[0] > range_[1]:
        check(isinstance(err, ValueError), f"descending range accepted: {err!r}")
        return
    check(err is None, f"histogram raised {err!r}")
    counts, edges = res[0].tolist(), res[1].tolist()
    if isinstance(bins, list):
        check(edges == bins, f"edges {edges!r} are not the bins {bins!r}")
    else:
        lo, hi = range_ if range_ is not None else (
            (min(finite), max(finite)) if finite else (0.0, 1.0))
        if lo == hi:
            lo, hi = lo - 0.5, hi + 0.5
        check(len(edges) == bins + 1 and edges[0] == lo and edges[-1] == hi
              and edges == sorted(edges), f"edges {edges!r} for {bins} bins over [{lo}, {hi}]")
    want = [0] * (len(edges) - 1)
    for v in values:
        if v != v or v < edges[0] or v > edges[-1]:
            continue
        want[min(bisect.bisect_right(edges, v) - 1, len(want) - 1)] += 1
    check(counts == want, f"histogram: got {counts!r}, want {want!r}")


def _quantile_model(s, q, method):
    """Hyndman and Fan's definitions over the sorted values s, exactly."""
    x = [Fraction(v) for v in s]
    n = len(x)
    q = Fraction(q)

    def at(k):
        return x[min(max(k, 1), n) - 1]

    if method == "inverted_cdf":
        return at(math.ceil(n * q)) if q > 0 else x[0]
    if method == "averaged_inverted_cdf":
        j = math.floor(n * q)
        return at(j + 1) if n * q > j else (at(j) + at(j + 1)) / 2
    if method == "closest_observation":
        j = math.floor(n * q - Fraction(1, 2))
        g = n * q - Fraction(1, 2) - j
        return at(j) if g == 0 and j % 2 == 0 else at(j + 1)
    ab = {"interpolated_inverted_cdf": (0, 1), "hazen": (Fraction(1, 2), Fraction(1, 2)),
          "weibull": (0, 0), "median_unbiased": (Fraction(1, 3), Fraction(1, 3)),
          "normal_unbiased": (Fraction(3, 8), Fraction(3, 8))}
    a, b = ab.get(method, (1, 1))
    h = min(max((n + 1 - a - b) * q + a, Fraction(1)), Fraction(n))
    j, g = math.floor(h), h - math.floor(h)
    if method == "lower":
        return at(j)
    if method == "higher":
        return at(math.ceil(h))
    if method == "nearest":
        return at(j + (1 if g > Fraction(1, 2) or (g == Fraction(1, 2) and j % 2 == 0) else 0))
    if method == "midpoint":
        return (at(j) + at(math.ceil(h))) / 2
    return at(j) + g * (at(j + 1) - at(j))


def _quantile(d: Data) -> None:
    n = d.int(0, 9)
    values = [math.nan if d.rare(10) else d.choice(FINITE) for _ in range(n)]
    x = strided_view(d, (n,), "float64", values)
    qs = [d.choice(QS) for _ in range(d.int(1, 3))]
    method = d.choice(METHODS)
    bad_q = d.rare(10)
    if bad_q:
        qs[0] = d.choice((-0.5, 1.5, math.nan))
    d.step(f"quantile(x, {qs!r}, method={method!r})")
    res, err = expect_error(vorkal.quantile, x, vorkal.asarray(qs), method=method)
    if bad_q:
        check(isinstance(err, ValueError), f"q {qs[0]!r} accepted: {err!r}")
        return
    check(err is None, f"quantile raised {err!r}")
    got = res.tolist()
    s = sorted(values)
    for q, g in zip(qs, got):
        if not values or any(v != v for v in values):
            check(g != g, f"quantile {q} of {values!r}: {g!r}, want nan")
            continue
        want = _quantile_model(s, q, method)
        scale = max(abs(v) for v in values) or 1.0
        check(abs(Fraction(g) - want) <= 4 * Fraction(math.ulp(scale)),
              f"quantile {q} ({method}) of {values!r}: got {g!r}, want {float(want)!r}")


def target_statistics(d: Data) -> None:
    """bincount, digitize, histogram or quantile of a small 1-d array."""
    d.choice((_bincount, _digitize, _histogram, _quantile))(d)
