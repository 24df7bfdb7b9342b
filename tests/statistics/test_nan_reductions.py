"""NaN-aware reductions against math.fsum, statistics.fmean/pvariance and
plain Python over the kept values; the same bits at any thread count."""

import itertools
import math
import random
import statistics
import struct

import pytest

import vorkal

NAN, INF = float("nan"), float("inf")


@pytest.fixture
def restore_threads():
    before = vorkal.get_num_threads()
    yield
    vorkal.set_num_threads(before)


def grid(seed, shape=(5, 6, 7), nan_rate=0.3):
    rng = random.Random(seed)
    n = math.prod(shape)
    flat = [NAN if rng.random() < nan_rate else rng.uniform(-1e3, 1e3) for _ in range(n)]
    for k in range(shape[-1]):  # one all-NaN lane
        flat[k] = NAN
    return flat, shape


def lanes(flat, shape, axes):
    """{result position: [values of the lane]} in C order of the kept axes."""
    rest = [d for d in range(len(shape)) if d not in axes]
    out = []
    strides = [math.prod(shape[d + 1:]) for d in range(len(shape))]
    for outer in itertools.product(*[range(shape[d]) for d in rest]):
        lane = []
        for inner in itertools.product(*[range(shape[d]) for d in axes]):
            off = sum(i * strides[d] for d, i in zip(rest, outer))
            off += sum(i * strides[d] for d, i in zip(axes, inner))
            lane.append(flat[off])
        out.append(lane)
    return out


def kept(lane):
    return [v for v in lane if v == v]


ORACLES = {
    "nansum": lambda k: math.fsum(k),
    "nanmean": lambda k: statistics.fmean(k) if k else NAN,
    "nanvar": lambda k: statistics.pvariance(k) if k else NAN,
    "nanstd": lambda k: statistics.pstdev(k) if k else NAN,
    "nanmax": lambda k: max(k) if k else NAN,
    "nanmin": lambda k: min(k) if k else NAN,
    "nanprod": lambda k: math.prod(k),
}


@pytest.mark.parametrize("name", sorted(ORACLES))
@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("axis", [None, 0, 2, (0, 2), (1,)])
@pytest.mark.parametrize("keepdims", [False, True])
def test_against_python_over_kept_values(name, dtype, axis, keepdims):
    flat, shape = grid(1)
    if name == "nanprod":
        flat = [v if v != v else 1 + v / 1e4 for v in flat]
    x = vorkal.reshape(vorkal.asarray(flat, dtype=getattr(vorkal, dtype)), shape)
    stored = vorkal.reshape(x, (-1,)).tolist()
    got = getattr(vorkal, name)(x, axis=axis, keepdims=keepdims)
    axes = tuple(range(3)) if axis is None else tuple(
        a % 3 for a in ((axis,) if isinstance(axis, int) else axis))
    expect_shape = tuple(1 if d in axes else shape[d] for d in range(3)) if keepdims else tuple(
        shape[d] for d in range(3) if d not in axes)
    assert got.shape == expect_shape and got.dtype == x.dtype
    tol = 1e-5 if dtype == "float32" else 1e-12
    for g, lane in zip(vorkal.reshape(got, (-1,)).tolist(), lanes(stored, shape, axes)):
        e = ORACLES[name](kept(lane))
        if e != e:
            assert g != g
        else:
            assert math.isclose(g, e, rel_tol=tol, abs_tol=tol * 1e3), (g, e)


def test_all_nan_and_empty_results_and_correction():
    allnan = vorkal.asarray([[NAN, NAN], [1.0, NAN]])
    assert vorkal.nansum(allnan, axis=1).tolist() == [0.0, 1.0]
    assert vorkal.nanprod(allnan, axis=1).tolist() == [1.0, 1.0]
    assert [math.isnan(v) for v in vorkal.nanmean(allnan, axis=1).tolist()] == [True, False]
    assert [math.isnan(v) for v in vorkal.nanmax(allnan, axis=1).tolist()] == [True, False]
    assert math.isnan(vorkal.nanvar(allnan, axis=1, correction=1).tolist()[1])  # divisor 0
    assert math.isnan(vorkal.nanmean(vorkal.zeros((0,))).item())
    assert vorkal.nansum(vorkal.zeros((0,))).item() == 0.0
    with pytest.raises(ValueError):
        vorkal.nanmax(vorkal.zeros((0,)))
    k = [2.0, 4.0, 4.0, 5.0]
    x = vorkal.asarray([NAN, *k, NAN])
    assert math.isclose(vorkal.nanvar(x, correction=1).item(), statistics.variance(k), rel_tol=1e-15)
    assert math.isclose(vorkal.nanstd(x, correction=1).item(), statistics.stdev(k), rel_tol=1e-15)
    inf = vorkal.asarray([INF, NAN, 1.0])
    assert vorkal.nanmax(inf).item() == INF and vorkal.nansum(inf).item() == INF
    assert math.isnan(vorkal.nanvar(inf).item())


@pytest.mark.parametrize("name,pick", [("nanargmax", max), ("nanargmin", min)])
def test_arg_functions(name, pick):
    rng = random.Random(3)
    rows = [[NAN if rng.random() < 0.3 else float(rng.randint(0, 5)) for _ in range(9)]
            for _ in range(6)]
    rows[2][0] = 1.0
    got = getattr(vorkal, name)(vorkal.asarray(rows), axis=1).tolist()
    for g, row in zip(got, rows):
        best = pick(kept(row))
        assert g == row.index(best)  # the first occurrence
    flat = sum(rows, [])
    assert getattr(vorkal, name)(vorkal.asarray(rows)).item() == flat.index(pick(kept(flat)))
    keep = getattr(vorkal, name)(vorkal.asarray(rows), axis=0, keepdims=True)
    assert keep.shape == (1, 9)
    rows[4] = [NAN] * 9
    with pytest.raises(ValueError, match="position 4 holds only NaNs"):
        getattr(vorkal, name)(vorkal.asarray(rows), axis=1)
    with pytest.raises(TypeError, match="one axis"):
        getattr(vorkal, name)(vorkal.asarray(rows), axis=(0, 1))


@pytest.mark.parametrize("dtype", ["int8", "uint64", "int64"])
def test_integers_take_the_plain_reductions(dtype):
    info_max = vorkal.iinfo(getattr(vorkal, dtype)).max
    data = [info_max, 0, 1, info_max]
    x = vorkal.asarray(data, dtype=getattr(vorkal, dtype))
    assert vorkal.nanmax(x).item() == max(data)
    assert vorkal.nanargmin(x).item() == data.index(min(data))
    assert vorkal.nanmean(x).item() == statistics.fmean(data)
    assert vorkal.nansum(x).tolist() == vorkal.sum(x).tolist()


def test_complex_nansum_and_nanmean_skip_numbers_with_a_nan_part():
    x = vorkal.asarray([1 + 2j, complex(NAN, 1), complex(3, NAN), 3 - 1j])
    assert vorkal.nansum(x).item() == 4 + 1j
    assert vorkal.nanmean(x).item() == 2 + 0.5j
    assert vorkal.nanprod(x).item() == (1 + 2j) * (3 - 1j)


@pytest.mark.parametrize("name", ["nansum", "nanmean", "nanvar", "nanmax", "nanargmin"])
def test_same_bits_at_any_thread_count(name, restore_threads):
    rng = random.Random(12)
    flat = [NAN if rng.random() < 0.01 else rng.uniform(-1, 1) * 10 ** rng.randint(-8, 8)
            for _ in range(600_000)]
    x = vorkal.reshape(vorkal.asarray(flat), (3, 200_000))
    results = []
    for threads in (1, 2, 3, 8):
        vorkal.set_num_threads(threads)
        r = getattr(vorkal, name)(x, axis=1).tolist() + [getattr(vorkal, name)(x).item()]
        results.append([struct.pack("<d", float(v)) for v in r])
    assert all(r == results[0] for r in results)


def test_nancumulative_sum_and_nan_to_num():
    data = [1.0, NAN, 2.5, NAN, -1.0]
    assert vorkal.nancumulative_sum(vorkal.asarray(data)).tolist() == list(
        itertools.accumulate(v if v == v else 0.0 for v in data))
    m = vorkal.asarray([[NAN, 1.0], [2.0, NAN]])
    assert vorkal.nancumulative_sum(m, axis=1, include_initial=True).tolist() == [
        [0.0, 0.0, 1.0], [0.0, 2.0, 2.0]]
    big = vorkal.finfo(vorkal.float32).max
    y = vorkal.nan_to_num(vorkal.asarray([NAN, INF, -INF, 2.0], dtype=vorkal.float32))
    assert y.dtype == vorkal.float32 and y.tolist() == [0.0, big, -big, 2.0]
    z = vorkal.nan_to_num(vorkal.asarray([complex(NAN, INF)]), nan=1.0, posinf=5.0)
    assert z.tolist() == [1 + 5j]
    ints = vorkal.asarray([1, 2])
    assert vorkal.nan_to_num(ints).tolist() == [1, 2]


@pytest.mark.parametrize("name", ["float16", "bfloat16"])
def test_storage_floats_compute_in_float32(name):
    if not hasattr(vorkal, name):
        pytest.skip(f"this build has no {name}")
    data = [1.5, NAN, -2.0, 8.0, NAN, 0.25]
    x = vorkal.asarray(data, dtype=getattr(vorkal, name))
    k = [v for v in data if v == v]
    # Small dyadic values: every result below is exact in both formats.
    assert vorkal.nansum(x).item() == math.fsum(k) and vorkal.nansum(x).dtype == x.dtype
    assert vorkal.nanmax(x).item() == 8.0 and vorkal.nanmin(x).item() == -2.0
    assert vorkal.nanargmin(x).item() == 2
    assert vorkal.nanmean(vorkal.asarray([NAN, 1.0, 2.0], dtype=x.dtype)).item() == 1.5
    assert vorkal.nanvar(vorkal.asarray([NAN, 1.0, 3.0], dtype=x.dtype)).item() == 1.0
