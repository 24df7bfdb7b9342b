"""sort and argsort against Python's sorted (stable, with a NaN-last key)."""

import math
import random
import struct

import pytest

import vorkal
from vorkal import _sorting


def key(v):
    # NaN after everything; -0.0 and 0.0 equal (as Python compares them).
    return (1, 0.0) if isinstance(v, float) and math.isnan(v) else (0, v)


def descending_order(vals):
    idx = list(range(len(vals)))
    # Stable sort on the key, reverse=True keeps equal elements in input order.
    return sorted(idx, key=lambda i: key(vals[i]), reverse=True)


def sample(kind, n, seed):
    rng = random.Random(seed)
    if kind == "int64":
        return [rng.randint(-5, 5) * 10**rng.randint(0, 17) for _ in range(n)]
    if kind == "uint64":
        return [rng.choice([0, 1, 2**63, 2**64 - 1, rng.randrange(2**64)]) for _ in range(n)]
    if kind == "int32":
        return [rng.randint(-(2**31), 2**31 - 1) for _ in range(n)]
    vals = [rng.choice([rng.uniform(-1e3, 1e3), 0.0, -0.0, math.inf, -math.inf, math.nan, 1.5])
            for _ in range(n)]
    return vals


SIZES = [0, 1, 2, 17, 255, 256, 257, 5000]


@pytest.mark.parametrize("dtype", ["int32", "int64", "uint64", "float64", "float32"])
@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("descending", [False, True])
def test_argsort_is_the_stable_order(dtype, n, descending):
    vals = vorkal.asarray(sample(dtype, n, n), dtype).tolist()
    got = _sorting.argsort(vorkal.asarray(vals, dtype), descending=descending).tolist()
    if descending:
        want = descending_order(vals)
    else:
        want = sorted(range(n), key=lambda i: key(vals[i]))
    assert got == want


def bits(v):
    return struct.pack("<d", v)


@pytest.mark.parametrize("dtype", ["int32", "int64", "uint64", "float64", "float32"])
@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("descending", [False, True])
def test_stable_sort_is_exact(dtype, n, descending):
    vals = vorkal.asarray(sample(dtype, n, n + 1), dtype).tolist()
    got = _sorting.sort(vorkal.asarray(vals, dtype), descending=descending).tolist()
    order = descending_order(vals) if descending else sorted(range(n), key=lambda i: key(vals[i]))
    want = [vals[i] for i in order]
    if dtype.startswith("float"):
        # Bit for bit: signed zeros keep their input order.
        assert [bits(v) for v in got] == [bits(v) for v in want]
    else:
        assert got == want


@pytest.mark.parametrize("dtype", ["float64", "float32"])
@pytest.mark.parametrize("nan_at", [None, 2047, 2048, 4500])
@pytest.mark.parametrize("descending", [False, True])
def test_stable_sort_is_exact_with_a_late_nan(dtype, nan_at, descending):
    # Signed zeros throughout; a NaN (one with a payload) only late in a long
    # array, or none at all.
    n = 5000
    rng = random.Random(nan_at or 0)
    vals = vorkal.asarray([rng.choice([rng.uniform(-10, 10), 0.0, -0.0, math.inf]) for _ in range(n)],
                          dtype).tolist()
    if nan_at is not None:
        vals[nan_at] = struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000123))[0]
        vals[-1] = math.nan
    x = vorkal.asarray(vals, dtype)
    vals = x.tolist()
    got = _sorting.sort(x, descending=descending).tolist()
    order = descending_order(vals) if descending else sorted(range(n), key=lambda i: key(vals[i]))
    assert [bits(v) for v in got] == [bits(vals[i]) for i in order]


@pytest.mark.parametrize("n", [3, 300, 3000])
def test_unstable_sort_orders_values(n):
    vals = sample("float64", n, 99)
    got = _sorting.sort(vorkal.asarray(vals), stable=False).tolist()
    assert [key(v) for v in got] == sorted(key(v) for v in vals)


@pytest.mark.parametrize("dtype", ["int8", "uint8", "int16", "uint16", "uint32", "bool"])
def test_narrow_types(dtype):
    try:
        vorkal.dtype(dtype)
    except (TypeError, ValueError):
        pytest.skip(f"{dtype} is not built into this core yet")
    rng = random.Random(3)
    if dtype == "bool":
        vals = [rng.random() < 0.5 for _ in range(600)]
    else:
        bits_ = int(dtype.lstrip("uint")) if dtype.startswith("u") else int(dtype[3:])
        lo, hi = (0, 2**bits_ - 1) if dtype.startswith("u") else (-(2 ** (bits_ - 1)), 2 ** (bits_ - 1) - 1)
        vals = [rng.randint(lo, hi) for _ in range(600)]
    for descending in (False, True):
        got = _sorting.sort(vorkal.asarray(vals, dtype), descending=descending).tolist()
        assert got == sorted(vals, reverse=descending)


@pytest.mark.parametrize("axis", [0, 1, -1])
def test_sort_along_axes_of_strided_input(axis):
    rng = random.Random(8)
    data = [[rng.randint(0, 9) for _ in range(7)] for _ in range(5)]
    x = vorkal.asarray(data, "int64").transpose()  # 7 x 5, not contiguous
    lanes = [list(c) for c in zip(*data)]  # rows of the transpose
    got = _sorting.sort(x, axis=axis).tolist()
    if axis == 0:
        cols = [sorted(c) for c in zip(*lanes)]
        want = [list(r) for r in zip(*cols)]
    else:
        want = [sorted(r) for r in lanes]
    assert got == want
    gi = _sorting.argsort(x, axis=axis).tolist()
    if axis == 0:
        want_i = [list(r) for r in zip(*[sorted(range(7), key=c.__getitem__) for c in zip(*lanes)])]
    else:
        want_i = [sorted(range(5), key=r.__getitem__) for r in lanes]
    assert gi == want_i


def test_sort_leaves_input_alone():
    x = vorkal.asarray([3, 1, 2])
    _sorting.sort(x)
    assert x.tolist() == [3, 1, 2]


def test_sort_bad_axis():
    with pytest.raises(IndexError):
        _sorting.sort(vorkal.zeros((2, 2)), axis=2)


def stable_order(vals, descending):
    if descending:
        return descending_order(vals)
    return sorted(range(len(vals)), key=lambda i: key(vals[i]))


# Bit patterns of the two-byte floats: NaNs of both signs with payloads,
# signed zeros, infinities, the extremes and a spread of ordinary values.
_HALF_SPECIALS = [0x7E00, 0xFE00, 0x7C01, 0xFFFF, 0x0000, 0x8000, 0x7C00, 0xFC00, 0x0001,
                  0x8001, 0x7BFF, 0xFBFF, 0x3C00]
_BF16_SPECIALS = [0x7FC0, 0xFFC0, 0x7F81, 0xFFFF, 0x0000, 0x8000, 0x7F80, 0xFF80, 0x0001,
                  0x8001, 0x7F7F, 0xFF7F, 0x3F80]


@pytest.mark.parametrize("dtype, specials", [("float16", _HALF_SPECIALS),
                                             ("bfloat16", _BF16_SPECIALS)])
@pytest.mark.parametrize("descending", [False, True])
def test_argsort_of_two_byte_floats(dtype, specials, descending):
    rng = random.Random(21)
    raw = [rng.choice(specials) if rng.random() < 0.4 else rng.randrange(1 << 16)
           for _ in range(3000)]
    x = vorkal.asarray(raw, "uint16").view(dtype)
    vals = x.tolist()
    assert _sorting.argsort(x, descending=descending).tolist() == stable_order(vals, descending)


@pytest.mark.parametrize("descending", [False, True])
def test_argsort_of_bools_and_nan_payloads(descending):
    rng = random.Random(22)
    flags = [rng.random() < 0.5 for _ in range(2000)]
    got = _sorting.argsort(vorkal.asarray(flags), descending=descending).tolist()
    assert got == stable_order(flags, descending)
    nans = [0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0xFFFFFFFFFFFFFFFF,
            0x8000000000000000, 0x0, 0x7FF0000000000000, 0xFFF0000000000000, 0x1]
    vals = [struct.unpack("<d", struct.pack("<Q", rng.choice(nans)))[0] if rng.random() < 0.5
            else rng.uniform(-1, 1) for _ in range(2000)]
    got = _sorting.argsort(vorkal.asarray(vals), descending=descending).tolist()
    assert got == stable_order(vals, descending)


def clustered(dtype, n, seed):
    # The extremes of the type spread the keys over all 64 bits, so keys that
    # differ only in their low bits share a word's key part: runs of a few
    # thousand (a cluster of distinct values and one of repeats) and a
    # scattering of short ones, in shuffled order.
    rng = random.Random(seed)
    lo, hi = (0, 2**64 - 1) if dtype == "uint64" else (-(2**63), 2**63 - 1)
    vals = [lo, hi] * 4
    vals += [lo + (5 << 13) + rng.randrange(1 << 13) for _ in range(n // 2)]
    vals += [lo + (9 << 13) + 77] * (n // 8)
    vals += [lo + (rng.randrange(16, 272) << 13) + rng.randrange(3) for _ in range(n // 4)]
    vals += [rng.randint(lo, hi) for _ in range(n - len(vals))]
    rng.shuffle(vals)
    return vals


@pytest.mark.parametrize("dtype", ["int64", "uint64"])
@pytest.mark.parametrize("descending", [False, True])
def test_argsort_of_keys_clustered_far_apart(dtype, descending):
    vals = clustered(dtype, 6000, 23)
    got = _sorting.argsort(vorkal.asarray(vals, dtype), descending=descending).tolist()
    assert got == stable_order(vals, descending)


@pytest.mark.parametrize("dtype", ["float64", "float16", "int32"])
@pytest.mark.parametrize("shape, step", [((700, 5), (-2, 1)), ((6, 900), (-1, -3))],
                         ids=["long-columns", "long-rows"])
def test_argsort_of_long_strided_lanes(dtype, shape, step):
    rng = random.Random(24)
    pool = [0.0, -0.0, 1.0, 3.0] + ([math.nan] if dtype != "int32" else [])
    rows = [[rng.choice(pool + [float(rng.randint(-9, 9))]) for _ in range(shape[1])]
            for _ in range(shape[0])]
    x = vorkal.asarray(rows, dtype)[::step[0], ::step[1]]  # reversed and strided
    vals = x.tolist()
    cols = [stable_order(list(c), False) for c in zip(*vals)]
    assert [list(r) for r in zip(*cols)] == _sorting.argsort(x, axis=0).tolist()
    assert [stable_order(r, False) for r in vals] == _sorting.argsort(x, axis=1).tolist()
