"""Selection, medians and quantiles against independent oracles: Python's
sorted and statistics module, and Hyndman and Fan's definitions evaluated
exactly with fractions."""

import math
import random
import statistics
from fractions import Fraction

import pytest

import vorkal

NAN = float("nan")
INF = float("inf")
INT_DTYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"]
METHODS = ["inverted_cdf", "averaged_inverted_cdf", "closest_observation",
           "interpolated_inverted_cdf", "hazen", "weibull", "linear", "median_unbiased",
           "normal_unbiased", "lower", "higher", "nearest", "midpoint"]


def sort_key(v):
    if isinstance(v, complex):
        bad = math.isnan(v.real) or math.isnan(v.imag)
        return (bad, 0.0, 0.0) if bad else (False, v.real, v.imag)
    return (True, 0.0) if v != v else (False, v)


def values(dtype, n, seed):
    rng = random.Random(seed)
    if dtype == "bool":
        return [rng.random() < 0.5 for _ in range(n)]
    if dtype in INT_DTYPES:
        info = vorkal.iinfo(getattr(vorkal, dtype))
        # Few distinct values, and the extremes, so ties are common.
        pool = [info.min, info.max, 0, 1, info.max - 1] + [rng.randint(info.min, info.max)
                                                           for _ in range(5)]
        return [rng.choice(pool) for _ in range(n)]
    if dtype.startswith("complex"):
        return [complex(rng.choice([0.0, 1.0, -2.0, NAN]), rng.choice([0.0, 3.0]))
                for _ in range(n)]
    return [rng.choice([NAN, float("inf"), -float("inf"), 0.0, -0.0, 1.5])
            if rng.random() < 0.2 else rng.uniform(-1e3, 1e3) for _ in range(n)]


def same(a, b):
    if isinstance(a, float) and a != a:
        return b != b
    if isinstance(a, complex) and sort_key(a)[0]:
        return sort_key(b)[0]
    return a == b


def check_partitioned(lane, original, kth):
    ordered = sorted(original, key=sort_key)
    assert sorted(map(sort_key, lane)) == sorted(map(sort_key, original))
    for k in kth:
        assert same(lane[k], ordered[k]), (k, lane[k], ordered[k])
        for v in lane[:k]:
            assert not sort_key(lane[k]) < sort_key(v) or sort_key(v) == sort_key(lane[k])
        for v in lane[k + 1:]:
            assert not sort_key(v) < sort_key(lane[k])


@pytest.mark.parametrize("dtype", ["bool", *INT_DTYPES, "float32", "float64", "complex128"])
@pytest.mark.parametrize("n,kth", [(1, [0]), (17, [0, 16]), (300, [5, 150, -1]),
                                   (5000, [2499, 2500]), (5000, list(range(0, 5000, 997)))])
def test_partition_puts_each_kth_in_sorted_place(dtype, n, kth):
    data = values(dtype, n, seed=n)
    x = vorkal.asarray(data, dtype=getattr(vorkal, dtype))
    data = x.tolist()  # as stored (float32 rounding)
    ks = sorted({k % n for k in kth})
    check_partitioned(vorkal.partition(x, kth).tolist(), data, ks)
    idx = vorkal.argpartition(x, kth).tolist()
    assert sorted(idx) == list(range(n))
    check_partitioned([data[i] for i in idx], data, ks)


@pytest.mark.parametrize("pattern", ["sorted", "reversed", "equal", "organ", "sawtooth"])
def test_partition_on_adversarial_patterns(pattern):
    n = 40_001
    data = {
        "sorted": list(range(n)),
        "reversed": list(range(n, 0, -1)),
        "equal": [7] * n,
        "organ": [min(i, n - i) for i in range(n)],
        "sawtooth": [i % 17 for i in range(n)],
    }[pattern]
    x = vorkal.asarray(data, dtype=vorkal.int64)
    ks = [0, 1, n // 3, n // 2, n - 2, n - 1]
    out = vorkal.partition(x, ks).tolist()
    ordered = sorted(data)
    for k in ks:
        assert out[k] == ordered[k]
        assert max(out[:k], default=out[k]) <= out[k] <= min(out[k + 1:], default=out[k])


def test_partition_along_axes():
    rng = random.Random(3)
    rows = [[rng.randint(-50, 50) for _ in range(9)] for _ in range(6)]
    x = vorkal.asarray(rows)
    by_row = vorkal.partition(x, 4, axis=1).tolist()
    assert [r[4] for r in by_row] == [sorted(r)[4] for r in rows]
    by_col = vorkal.partition(x, [0, 5], axis=0).tolist()
    cols = list(zip(*rows))
    assert [by_col[5][j] for j in range(9)] == [max(c) for c in cols]
    assert [by_col[0][j] for j in range(9)] == [min(c) for c in cols]
    flat = vorkal.partition(x, 27, axis=None)
    assert flat.shape == (54,) and flat[27].item() == sorted(sum(rows, []))[27]
    strided = vorkal.partition(x[:, ::2], 2, axis=1).tolist()
    assert [r[2] for r in strided] == [sorted(r[::2])[2] for r in rows]
    assert x.tolist() == rows  # the input is left alone


@pytest.mark.parametrize("call,error", [
    (lambda: vorkal.partition(vorkal.asarray([1, 2, 3]), 3), ValueError),
    (lambda: vorkal.partition(vorkal.asarray([1, 2, 3]), -4), ValueError),
    (lambda: vorkal.partition(vorkal.asarray(5), 0), ValueError),
    (lambda: vorkal.partition(vorkal.asarray([1, 2]), True), TypeError),
    (lambda: vorkal.argpartition(vorkal.asarray([1, 2]), 0, axis=1), IndexError),
])
def test_partition_errors(call, error):
    with pytest.raises(error):
        call()


# --- quantiles -------------------------------------------------------------

def hf_exact(sorted_values, q, method):
    """Hyndman and Fan's definitions, 1-based, evaluated exactly."""
    x = [Fraction(v) for v in sorted_values]
    n = len(x)
    q = Fraction(q)

    def at(k):  # 1-based, clamped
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
    h = (n + 1 - a - b) * q + a
    h = min(max(h, Fraction(1)), Fraction(n))
    j = math.floor(h)
    g = h - j
    if method == "lower":
        return at(j)
    if method == "higher":
        return at(math.ceil(h))
    if method == "nearest":
        k = j + (1 if g > Fraction(1, 2) or (g == Fraction(1, 2) and (j - 1) % 2 == 1) else 0)
        return at(k)
    if method == "midpoint":
        return (at(j) + at(math.ceil(h))) / 2
    return at(j) + g * (at(j + 1) - at(j))


def close(got, exact, scale):
    """Within a few roundings of the exact value."""
    return abs(Fraction(got) - exact) <= 4 * Fraction(math.ulp(max(float(scale), 1e-300)))


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("n", [1, 2, 3, 10, 101])
def test_quantile_methods_match_exact_definitions(method, n):
    rng = random.Random(n)
    data = [rng.uniform(-100, 100) for _ in range(n)]
    qs = [0.0, 0.1, 0.25, 0.3, 0.5, 0.7, 0.9, 1.0, 1 / 3]
    got = vorkal.quantile(vorkal.asarray(data), qs, method=method).tolist()
    s = sorted(data)
    scale = max(abs(v) for v in data)
    for q, g in zip(qs, got):
        assert close(g, hf_exact(s, q, method), scale), (q, g, float(hf_exact(s, q, method)))


@pytest.mark.parametrize("method", METHODS)
def test_discrete_and_integer_quantiles_are_exact(method):
    info = vorkal.iinfo(vorkal.int64)
    data = [info.max, info.min, info.max - 1, 0, -5, info.min + 2, 12]
    got = vorkal.quantile(vorkal.asarray(data, dtype=vorkal.int64), [0.0, 0.4, 0.5, 1.0],
                          method=method)
    exact = [hf_exact(sorted(data), q, method) for q in (0.0, 0.4, 0.5, 1.0)]
    if method in ("inverted_cdf", "closest_observation", "lower", "higher", "nearest"):
        assert got.dtype == vorkal.int64 and got.tolist() == [int(e) for e in exact]
    else:
        assert got.dtype == vorkal.float64
        for g, e in zip(got.tolist(), exact):
            assert close(g, e, 2.0**63)
    big = [2**64 - 1, 2**63, 2**63 + 5, 3]
    low = vorkal.quantile(vorkal.asarray(big, dtype=vorkal.uint64), [0.5, 1.0], method="lower")
    assert low.tolist() == [2**63, 2**64 - 1]


@pytest.mark.parametrize("n", [2, 7, 50])
def test_quantile_agrees_with_the_statistics_module(n):
    rng = random.Random(40 + n)
    data = [rng.gauss(0, 10) for _ in range(n)]
    x = vorkal.asarray(data)
    cuts = [i / 10 for i in range(1, 10)]
    inclusive = statistics.quantiles(data, n=10, method="inclusive")
    for g, e in zip(vorkal.quantile(x, cuts).tolist(), inclusive):
        assert math.isclose(g, e, rel_tol=1e-12, abs_tol=1e-12)
    if n > 2:
        # The module extrapolates outside [1/(n+1), n/(n+1)]; type 6 clamps.
        exclusive = statistics.quantiles(data, n=10, method="exclusive")
        inside = [(c, e) for c, e in zip(cuts, exclusive) if 1 <= c * (n + 1) <= n]
        got = vorkal.quantile(x, [c for c, _ in inside], method="weibull").tolist()
        for g, (_, e) in zip(got, inside):
            assert math.isclose(g, e, rel_tol=1e-12, abs_tol=1e-12)
    assert vorkal.median(x).item() == statistics.median(data)
    assert vorkal.percentile(x, [10.0, 50.0]).tolist() == vorkal.quantile(x, [0.1, 0.5]).tolist()


@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "uint32", "int64"])
@pytest.mark.parametrize("axis,keepdims", [(None, False), (0, False), (1, True), ((0, 2), False),
                                           ((2, 0), True), (-1, False)])
def test_median_over_axes(dtype, axis, keepdims):
    rng = random.Random(5)
    shape = (4, 3, 5)
    flat = [rng.randint(0, 60) for _ in range(60)]
    x = vorkal.reshape(vorkal.asarray(flat, dtype=getattr(vorkal, dtype)), shape)
    got = vorkal.median(x, axis=axis, keepdims=keepdims)
    axes = (0, 1, 2) if axis is None else tuple(a % 3 for a in ((axis,) if isinstance(axis, int) else axis))
    rest = [d for d in range(3) if d not in axes]
    expect_shape = tuple(1 if d in axes else shape[d] for d in range(3)) if keepdims else tuple(
        shape[d] for d in rest)
    assert got.shape == expect_shape
    assert got.dtype == (x.dtype if dtype.startswith("float") else vorkal.float64)
    import itertools
    lists = x.tolist()
    flat_got = vorkal.reshape(got, (-1,)).tolist()
    for pos, outer in enumerate(itertools.product(*[range(shape[d]) for d in rest])):
        lane = []
        for inner in itertools.product(*[range(shape[d]) for d in axes]):
            idx = [0, 0, 0]
            for d, i in zip(rest, outer):
                idx[d] = i
            for d, i in zip(axes, inner):
                idx[d] = i
            lane.append(lists[idx[0]][idx[1]][idx[2]])
        assert flat_got[pos] == statistics.median(lane)


def test_q_array_shape_leads_and_scalar_q_is_0d():
    x = vorkal.reshape(vorkal.arange(24.0), (2, 12))
    q = vorkal.asarray([[0.0, 0.5], [1.0, 0.25]])
    got = vorkal.quantile(x, q, axis=1)
    assert got.shape == (2, 2, 2)
    assert got.tolist()[1][0] == [11.0, 23.0]
    assert vorkal.quantile(x, 0.5).shape == ()


def test_nan_inf_and_empty_slices():
    x = vorkal.asarray([[1.0, NAN, 3.0], [1.0, 2.0, float("inf")], [-float("inf"), 0.0, 1.0]])
    med = vorkal.median(x, axis=1).tolist()
    assert math.isnan(med[0]) and med[1:] == [2.0, 0.0]
    assert vorkal.quantile(x, 1.0, axis=1).tolist()[1] == float("inf")
    assert vorkal.quantile(x, 0.0, axis=1).tolist()[2] == -float("inf")
    assert vorkal.nanmedian(x, axis=1).tolist() == [2.0, 2.0, 0.0]
    ends = vorkal.median(vorkal.asarray([[-INF, 1.0], [1.0, INF], [-INF, INF], [-1e308, 1e308]]),
                         axis=1).tolist()
    assert ends[:2] == [-INF, INF] and math.isnan(ends[2]) and ends[3] == 0.0
    empty = vorkal.median(vorkal.zeros((3, 0)), axis=1).tolist()
    assert len(empty) == 3 and all(math.isnan(v) for v in empty)
    assert vorkal.median(vorkal.zeros((0, 3)), axis=1).shape == (0,)
    nans = vorkal.nanquantile(vorkal.asarray([[NAN, NAN], [NAN, 4.0]]), [0.5, 1.0], axis=1)
    assert [math.isnan(nans.tolist()[i][0]) for i in range(2)] == [True, True]
    assert nans.tolist()[0][1] == 4.0 and nans.tolist()[1][1] == 4.0


@pytest.mark.parametrize("method", METHODS)
def test_nanquantile_is_quantile_of_the_kept_values(method):
    rng = random.Random(9)
    rows = [[NAN if rng.random() < 0.3 else rng.uniform(0, 1) for _ in range(13)] for _ in range(5)]
    got = vorkal.nanquantile(vorkal.asarray(rows), [0.2, 0.6], axis=1, method=method).tolist()
    for r, row in enumerate(rows):
        kept = sorted(v for v in row if v == v)
        for i, q in enumerate([0.2, 0.6]):
            assert close(got[i][r], hf_exact(kept, q, method), 1.0)


def test_weighted_inverted_cdf_equals_repetition():
    rng = random.Random(2)
    data = [rng.randint(-20, 20) for _ in range(30)]
    weights = [rng.randint(0, 4) for _ in range(30)]
    weights[0] = 1
    expanded = sorted(v for v, w in zip(data, weights) for _ in range(w))
    qs = [0.0, 0.1, 0.3, 0.5, 0.75, 1.0]
    got = vorkal.quantile(vorkal.asarray(data), qs, method="inverted_cdf",
                          weights=vorkal.asarray(weights)).tolist()
    assert got == [int(hf_exact(expanded, q, "inverted_cdf")) for q in qs]
    # Weights 1-d along an int axis of a 2-d input.
    x = vorkal.asarray([data[:10], data[10:20]])
    got2 = vorkal.quantile(x, 0.5, axis=1, method="inverted_cdf",
                           weights=vorkal.asarray(weights[:10])).tolist()
    for r in range(2):
        row = sorted(v for v, w in zip(data[10 * r:10 * r + 10], weights[:10]) for _ in range(w))
        assert got2[r] == int(hf_exact(row, 0.5, "inverted_cdf"))


@pytest.mark.parametrize("call,error,match", [
    (lambda: vorkal.quantile(vorkal.asarray([1.0]), 1.5), ValueError, r"\[0, 1\]"),
    (lambda: vorkal.quantile(vorkal.asarray([1.0]), -0.1), ValueError, r"\[0, 1\]"),
    (lambda: vorkal.percentile(vorkal.asarray([1.0]), 101), ValueError, r"\[0, 100\]"),
    (lambda: vorkal.quantile(vorkal.asarray([1.0]), NAN), ValueError, "q must"),
    (lambda: vorkal.quantile(vorkal.asarray([1.0]), 0.5, method="bogus"), ValueError, "method"),
    (lambda: vorkal.quantile(vorkal.asarray([1.0]), 0.5, weights=vorkal.asarray([1.0])),
     ValueError, "inverted_cdf"),
    (lambda: vorkal.quantile(vorkal.asarray([1.0, 2.0]), 0.5, method="inverted_cdf",
                             weights=vorkal.asarray([1.0, -1.0])), ValueError, "non-negative"),
    (lambda: vorkal.median(vorkal.asarray([1j])), TypeError, "complex"),
    (lambda: vorkal.quantile(vorkal.zeros((0,), dtype=vorkal.int64), 0.5, method="lower"),
     ValueError, "empty"),
])
def test_quantile_errors(call, error, match):
    with pytest.raises(error, match=match):
        call()


@pytest.mark.parametrize("pattern", ["uniform", "three_values", "ascending", "equal", "nan_half",
                                     "int_extremes"])
def test_long_lanes_select_exactly(pattern):
    # Long enough for the sampled selection, with the cases that defeat a
    # sample: heavy ties (windows overflow), order, half NaN.
    n = 200_003
    rng = random.Random(77)
    dtype = vorkal.float64
    if pattern == "uniform":
        data = [rng.random() for _ in range(n)]
    elif pattern == "three_values":
        data = [float(rng.choice([-1, 0, 2])) for _ in range(n)]
    elif pattern == "ascending":
        data = [float(i) for i in range(n)]
    elif pattern == "equal":
        data = [3.5] * n
    elif pattern == "nan_half":
        data = [NAN if i % 2 else rng.uniform(-1, 1) for i in range(n)]
    else:
        info = vorkal.iinfo(vorkal.int64)
        data = [rng.choice([info.min, info.max, rng.randint(info.min, info.max)]) for _ in range(n)]
        dtype = vorkal.int64
    x = vorkal.asarray(data, dtype=dtype)
    qs = [0.0, 0.1, 0.5, 0.9, 1.0]
    kept = sorted(v for v in data if v == v)
    if pattern == "nan_half":
        got = vorkal.nanquantile(x, qs, method="lower").tolist()
        assert math.isnan(vorkal.median(x).item())
    else:
        got = vorkal.quantile(x, qs, method="lower").tolist()
    for q, g in zip(qs, got):
        assert g == kept[math.floor((len(kept) - 1) * Fraction(q))]
    both = vorkal.quantile(vorkal.stack([x, vorkal.flip(x)]), 0.5, axis=1, method="higher")
    if pattern != "nan_half":
        assert both.tolist() == [kept[math.ceil((n - 1) * Fraction(1, 2))]] * 2


def test_long_lanes_with_many_values_nan():
    # Positions past the expected count of numbers rank past the sample.
    n = 100_001
    data = [NAN if i % 5 in (1, 2) else float(i % 7) for i in range(n)]
    x = vorkal.asarray(data)
    for method in ("lower", "higher"):
        assert math.isnan(vorkal.quantile(x, 0.9, method=method).item())
    kept = sorted(v for v in data if v == v)
    assert vorkal.nanquantile(x, 1.0).item() == kept[-1]
    lanes = vorkal.stack([x, vorkal.asarray([float(i % 3) for i in range(n)])])
    got = vorkal.quantile(lanes, [0.1, 0.95], axis=1, method="lower").tolist()
    assert math.isnan(got[0][0]) and math.isnan(got[1][0])
    third = sorted(float(i % 3) for i in range(n))
    assert [got[0][1], got[1][1]] == [third[(n - 1) // 10], third[math.floor((n - 1) * Fraction(0.95))]]


@pytest.mark.parametrize("name", ["float16", "bfloat16"])
@pytest.mark.parametrize("n", [9, 70_001])
def test_storage_floats_select_and_order_nan_last(name, n):
    if not hasattr(vorkal, name):
        pytest.skip(f"this build has no {name}")
    rng = random.Random(n)
    data = [NAN if rng.random() < 0.1 else float(rng.randint(-300, 300)) / 4 for _ in range(n)]
    data[n // 2] = NAN
    x = vorkal.asarray(data, dtype=getattr(vorkal, name))
    stored = x.tolist()
    ordered = sorted(stored, key=sort_key)
    ks = [0, n // 3, n - 1]
    p = vorkal.partition(x, ks).tolist()
    for k in ks:
        assert same(p[k], ordered[k])
    kept = sorted(v for v in stored if v == v)
    got = vorkal.nanquantile(x, [0.0, 0.5, 1.0], method="lower")
    assert got.dtype == x.dtype
    assert got.tolist() == [kept[0], kept[(len(kept) - 1) // 2], kept[-1]]
    assert math.isnan(vorkal.median(x).item())
