"""bincount, digitize and histograms against plain Python counting (with
exact int/float comparisons, which Python makes) and the bisect module."""

import bisect
import collections
import math
import random
import statistics

import pytest

import vorkal

NAN, INF = float("nan"), float("inf")
INT_DTYPES = ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"]


def count_between(data, edges, weights=None):
    """Plain counting: bin i holds edges[i] <= v < edges[i+1], the last one
    its upper edge too."""
    nb = len(edges) - 1
    out = [0] * nb if weights is None else [0.0] * nb
    for k, v in enumerate(data):
        if v != v or v < edges[0] or v > edges[-1]:
            continue
        i = bisect.bisect_right(edges, v) - 1
        i = min(i, nb - 1)
        out[i] += 1 if weights is None else weights[k]
    return out


@pytest.mark.parametrize("dtype", INT_DTYPES)
@pytest.mark.parametrize("n,top", [(0, 1), (1, 1), (1000, 5), (50_000, 256), (3000, 70_000)])
def test_bincount_counts_like_python(dtype, n, top):
    rng = random.Random(n + top)
    hi = {"bool": 2, "int8": 128, "uint8": 256, "int16": 2**15, "uint16": 2**16}.get(dtype, top)
    data = [rng.randrange(min(top, hi)) for _ in range(n)]
    x = vorkal.asarray(data, dtype=getattr(vorkal, dtype))
    got = vorkal.bincount(x, minlength=3)
    c = collections.Counter(int(v) for v in data)
    length = max(max(c, default=-1) + 1, 3)
    assert got.dtype == vorkal.int64
    assert got.tolist() == [c[i] for i in range(length)]


def test_bincount_weights_add_in_input_order():
    rng = random.Random(4)
    data = [rng.randrange(40) for _ in range(5000)]
    w = [rng.uniform(-1, 1) * 10 ** rng.randint(-5, 5) for _ in range(5000)]
    got = vorkal.bincount(vorkal.asarray(data), weights=vorkal.asarray(w)).tolist()
    expect = [0.0] * 40
    for v, wt in zip(data, w):
        expect[v] += wt
    assert got == expect
    assert vorkal.bincount(vorkal.asarray([], dtype=vorkal.int64), minlength=2).tolist() == [0, 0]


@pytest.mark.parametrize("call,error,match", [
    (lambda: vorkal.bincount(vorkal.asarray([1, -1])), ValueError, "non-negative"),
    (lambda: vorkal.bincount(vorkal.asarray([2**63], dtype=vorkal.uint64)), ValueError, "too large"),
    (lambda: vorkal.bincount(vorkal.asarray([2**62], dtype=vorkal.int64)), ValueError, "too large"),
    (lambda: vorkal.bincount(vorkal.asarray([[1]])), ValueError, "1-d"),
    (lambda: vorkal.bincount(vorkal.asarray([1.0])), TypeError, "integers"),
    (lambda: vorkal.bincount(vorkal.asarray([1]), minlength=-1), ValueError, "minlength"),
    (lambda: vorkal.bincount(vorkal.asarray([1, 2]), weights=vorkal.asarray([1.0])), ValueError,
     "weights"),
])
def test_bincount_errors(call, error, match):
    with pytest.raises(error, match=match):
        call()


@pytest.mark.parametrize("dtype", ["float32", "float64", "int8", "uint16", "int64", "uint64"])
@pytest.mark.parametrize("bins", [1, 7, 256])
def test_histogram_counts_like_python(dtype, bins):
    rng = random.Random(bins)
    if dtype.startswith("float"):
        data = [rng.uniform(-50, 50) for _ in range(20_000)]
    else:
        info = vorkal.iinfo(getattr(vorkal, dtype))
        data = [rng.randint(info.min, info.max) for _ in range(20_000)] + [info.min, info.max]
    x = vorkal.asarray(data, dtype=getattr(vorkal, dtype))
    counts, edges = vorkal.histogram(x, bins=bins)
    e = edges.tolist()
    assert len(e) == bins + 1 and e == sorted(e)
    stored = x.tolist()
    assert counts.tolist() == count_between(stored, e)
    assert sum(counts.tolist()) == len(data)  # the data's own range loses nothing


def test_ties_on_edges_and_the_last_edge():
    x = vorkal.asarray([0.0, 1.0, 2.0, 3.0, 3.0, 1.0])
    counts, edges = vorkal.histogram(x, bins=3)
    assert edges.tolist() == [0.0, 1.0, 2.0, 3.0] and counts.tolist() == [1, 2, 3]
    counts, _ = vorkal.histogram(x, bins=vorkal.asarray([0.0, 1.0, 1.0, 3.0]))
    assert counts.tolist() == [1, 0, 5]


def test_integer_data_is_compared_exactly():
    top = 2**63 - 1
    # top - 1024 is just below the third edge, to which float64 rounds it.
    x = vorkal.asarray([top, top - 1, top - 1024, -2**63, 0], dtype=vorkal.int64)
    edges = [-2.0**63, 0.0, 2.0**63 - 1024, 2.0**63]
    counts, _ = vorkal.histogram(x, bins=vorkal.asarray(edges))
    assert counts.tolist() == count_between(x.tolist(), edges) == [1, 2, 2]
    u = vorkal.asarray([2**64 - 1, 2**63, 2**63 + 1, 2**63 - 1, 5], dtype=vorkal.uint64)
    uedges = [0.0, 2.0**63, 2.0**64]
    counts, _ = vorkal.histogram(u, bins=vorkal.asarray(uedges))
    assert counts.tolist() == count_between(u.tolist(), uedges) == [2, 3]
    counts, _ = vorkal.histogram(u, bins=3)
    assert sum(counts.tolist()) == 5


def test_nan_inf_and_range():
    x = vorkal.asarray([NAN, -INF, 0.5, 1.0, 2.0, INF, 1.5])
    counts, edges = vorkal.histogram(x, bins=2, range=(0.0, 2.0))
    assert edges.tolist() == [0.0, 1.0, 2.0] and counts.tolist() == [1, 3]
    with pytest.raises(ValueError, match="not finite"):
        vorkal.histogram(x, bins=2)
    counts, edges = vorkal.histogram(vorkal.asarray([NAN, 3.0, 1.0]), bins=2)
    assert counts.tolist() == [1, 1]
    counts, edges = vorkal.histogram(vorkal.asarray([], dtype=vorkal.float64), bins=4)
    assert counts.tolist() == [0] * 4 and edges.tolist() == [0.0, 0.25, 0.5, 0.75, 1.0]
    counts, edges = vorkal.histogram(vorkal.asarray([5.0, 5.0]), bins=2)
    assert edges.tolist() == [4.5, 5.0, 5.5] and counts.tolist() == [0, 2]


def test_weights_and_density():
    rng = random.Random(6)
    data = [rng.uniform(0, 10) for _ in range(3000)]
    w = [rng.uniform(0, 2) for _ in range(3000)]
    counts, edges = vorkal.histogram(vorkal.asarray(data), bins=12, weights=vorkal.asarray(w))
    assert counts.tolist() == count_between(data, edges.tolist(), w)
    dens, edges = vorkal.histogram(vorkal.asarray(data), bins=vorkal.asarray([0.0, 1.0, 5.0, 10.0]),
                                   density=True)
    e = edges.tolist()
    area = math.fsum(d * (b - a) for d, a, b in zip(dens.tolist(), e, e[1:]))
    assert math.isclose(area, 1.0, rel_tol=1e-12)
    raw = count_between(data, e)
    assert all(math.isclose(d, c / 3000 / (b - a), rel_tol=1e-12)
               for d, c, a, b in zip(dens.tolist(), raw, e, e[1:]))


@pytest.mark.parametrize("rule", ["sturges", "sqrt", "rice", "scott", "fd", "auto"])
def test_bin_rules(rule):
    rng = random.Random(8)
    data = [rng.gauss(0, 3) for _ in range(1000)]
    n, span = len(data), max(data) - min(data)
    q1, _, q3 = statistics.quantiles(data, n=4, method="inclusive")
    fd = 2 * (q3 - q1) * n ** (-1 / 3)
    sturges = math.ceil(math.log2(n) + 1)
    expect = {
        "sturges": sturges,
        "sqrt": math.ceil(math.sqrt(n)),
        "rice": math.ceil(2 * n ** (1 / 3)),
        "scott": math.ceil(span / (3.49 * statistics.pstdev(data) * n ** (-1 / 3))),
        "fd": math.ceil(span / fd),
        "auto": math.ceil(span / min(span / sturges, fd)),
    }[rule]
    edges = vorkal.histogram_bin_edges(vorkal.asarray(data), bins=rule)
    assert edges.shape == (expect + 1,)
    assert edges.tolist()[0] == min(data) and edges.tolist()[-1] == max(data)
    counts, _ = vorkal.histogram(vorkal.asarray(data), bins=rule)
    assert sum(counts.tolist()) == n


@pytest.mark.parametrize("bins", [[1.0, 2.0, 3.0], [3.0, 2.0, 1.0], [0.0, 1.0, 1.0, 2.0], [5.0]])
@pytest.mark.parametrize("right", [False, True])
def test_digitize_like_bisect(bins, right):
    data = [-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0]
    got = vorkal.digitize(vorkal.asarray(data), vorkal.asarray(bins), right=right).tolist()
    if bins == sorted(bins):
        f = bisect.bisect_left if right else bisect.bisect_right
        expect = [f(bins, v) for v in data]
    else:
        asc = bins[::-1]
        f = bisect.bisect_left if right else bisect.bisect_right
        expect = [len(bins) - f(asc, v) for v in data]
    assert got == expect
    with pytest.raises(ValueError, match="monotonic"):
        vorkal.digitize(vorkal.asarray(data), vorkal.asarray([1.0, 3.0, 2.0]))


def test_histogramdd_and_2d_count_like_python():
    rng = random.Random(10)
    pts = [(rng.uniform(0, 4), rng.uniform(-1, 1), rng.uniform(0, 1)) for _ in range(2000)]
    pts += [(4.0, 1.0, 1.0), (0.0, -1.0, 0.0), (NAN, 0.0, 0.5), (5.0, 0.0, 0.5)]
    sample = vorkal.asarray([list(p) for p in pts])
    h, edges = vorkal.histogramdd(sample, bins=(4, 3, 2), range=[(0, 4), (-1, 1), (0, 1)])
    assert h.shape == (4, 3, 2)
    e = [ed.tolist() for ed in edges]
    expect = [[[0] * 2 for _ in range(3)] for _ in range(4)]
    for p in pts:
        idx = []
        for v, ed in zip(p, e):
            if v != v or v < ed[0] or v > ed[-1]:
                break
            idx.append(min(bisect.bisect_right(ed, v) - 1, len(ed) - 2))
        else:
            expect[idx[0]][idx[1]][idx[2]] += 1
    assert h.tolist() == expect
    xs, ys = [p[0] for p in pts[:500]], [p[1] for p in pts[:500]]
    h2, xe, ye = vorkal.histogram2d(vorkal.asarray(xs), vorkal.asarray(ys), bins=[2, vorkal.asarray([-1.0, 0.0, 1.0])])
    xe, ye = xe.tolist(), ye.tolist()
    grid = [[0, 0], [0, 0]]
    for a, b in zip(xs, ys):
        grid[min(bisect.bisect_right(xe, a) - 1, 1)][min(bisect.bisect_right(ye, b) - 1, 1)] += 1
    assert h2.tolist() == grid
    dens, _ = vorkal.histogramdd(sample, bins=2, range=[(0, 4), (-1, 1), (0, 1)], density=True)
    assert math.isclose(math.fsum(v for plane in dens.tolist() for row in plane for v in row) * 2 * 1 * 0.5, 1.0)
