"""Elementwise calls whose runs are short (broadcast and strided operands,
gathered into tiles by the core): every dtype, byte order, out= with and
without a cast, in place, empty shapes and negative strides, on one thread
and split over several, against a naive loop over ndindex's broadcast
indices on Python lists."""
import itertools

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from ndindex import iter_indices

import vorkal as xp

INTS = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"]
FLOATS = ["float16", "float32", "float64", "complex64", "complex128"]
SWAPPED = [">i2", ">i4", ">u8", ">f4", ">f8", ">c8", ">c16"]


def py_value(dtype, i):
    """A distinct value per index, exact in every dtype (small, so no
    difference of two of them overflows a signed type)."""
    v = i % 50
    if dtype == "bool":
        return i % 3 == 0
    if "c" in dtype:
        return complex(v, -(i % 7))
    if "f" in dtype:
        return float(v)
    return v


def nested(shape, dtype, start=0):
    """A nested list of `shape` with values py_value(dtype, start + flat index)."""
    if not shape:
        return py_value(dtype, start)
    size = 1
    for n in shape[1:]:
        size *= n
    return [nested(shape[1:], dtype, start + i * size) for i in range(shape[0])]


def py_slice(v, index):
    """Python's own list slicing, axis by axis: the oracle's view of an input."""
    if not index:
        return v
    return [py_slice(row, index[1:]) for row in v[index[0]]]


def py_item(v, idx):
    for i in idx:
        v = v[i]
    return v


def op_for(dtype):
    if dtype == "bool":
        return xp.logical_xor, lambda a, b: a != b
    if dtype.startswith("u") or dtype.startswith(">u"):
        # A sum (at most 98) rather than a difference, which could wrap.
        return xp.add, lambda a, b: a + b
    return xp.subtract, lambda a, b: a - b


def strided(shape, dtype, steps):
    """An array of `shape` read with the given step per axis (negative steps
    walk backwards), and the Python list it must equal."""
    base_shape = tuple(n * abs(s) for n, s in zip(shape, steps))
    values = nested(base_shape, dtype.lstrip("<>"))
    size = 1
    for n in base_shape:
        size *= n
    flat = [py_value(dtype.lstrip("<>"), i) for i in range(size)]
    index = tuple(slice(None, None, s) for s in steps)
    arr = xp.reshape(xp.asarray(flat, dtype=dtype), base_shape)[index]
    return arr, py_slice(values, index)


def expected(fn, shape, x_shape, y_shape, xv, yv):
    out = nested(shape, "int64")  # placeholder structure, overwritten
    for ix, iy, io in iter_indices(x_shape, y_shape, shape):
        a, b = py_item(xv, ix.raw), py_item(yv, iy.raw)
        if not io.raw:
            return fn(a, b)
        row = py_item(out, io.raw[:-1])
        row[io.raw[-1]] = fn(a, b)
    return out


def broadcast(xs, ys):
    nd = max(len(xs), len(ys))
    xs, ys = (1,) * (nd - len(xs)) + xs, (1,) * (nd - len(ys)) + ys
    return tuple(b if a == 1 else a for a, b in zip(xs, ys))


def check(result, want, dtype):
    got = result.tolist()
    assert got == want, (dtype, got, want)


# Shapes whose last axes are short and broadcast in turn.
dims = st.sampled_from([0, 1, 2, 3, 5, 8, 17])


@st.composite
def cases(draw):
    nd = draw(st.integers(1, 4))
    shape = tuple(draw(dims) for _ in range(nd))
    ops = []
    for _ in range(2):
        keep = draw(st.integers(0, nd))  # trailing axes the operand has
        own = tuple(n if draw(st.booleans()) else 1 for n in shape[nd - keep:])
        steps = tuple(draw(st.sampled_from([1, 2, -1, -3])) for _ in own)
        ops.append((own, steps))
    dtype = draw(st.sampled_from(INTS + FLOATS + SWAPPED + ["bool"]))
    other = draw(st.sampled_from([dtype] + MIXED.get(dtype, [])))
    return shape, ops, dtype, other


# Second inputs of another dtype: the call converts one input first.
MIXED = {"int8": ["int16", "float64"], "uint8": ["uint32", ">i4"], "int32": ["float64"],
         "float32": ["complex128", ">f8"], ">i2": ["float32"], "float16": ["float32"]}


@settings(max_examples=300, deadline=None, derandomize=True)
@given(cases())
def test_broadcast_strided_operands_match_a_naive_loop(case):
    shape, ((xs, xsteps), (ys, ysteps)), dtype, other = case
    x, xv = strided(xs, dtype, xsteps)
    y, yv = strided(ys, other, ysteps)
    ufunc, fn = op_for(dtype)
    full = broadcast(xs, ys)
    check(ufunc(x, y), expected(fn, full, xs, ys, xv, yv), dtype)


# Outputs of the loop's type in either byte order.
OUT_DTYPES = {"int8": "int8", "uint16": ">u2", "float32": "float32", "float64": ">f8",
              "complex64": ">c8", "complex128": "complex128", "bool": "bool"}


@settings(max_examples=150, deadline=None, derandomize=True)
@given(cases(), st.sampled_from(sorted(OUT_DTYPES)), st.sampled_from([1, -2]),
       st.booleans())
def test_out_strided_swapped_and_in_place(case, dtype, out_step, in_place):
    shape, ((xs, xsteps), (ys, ysteps)), _, _ = case
    ufunc, fn = op_for(dtype)
    full = broadcast(xs, ys)
    x, xv = strided(xs, dtype, xsteps)
    y, yv = strided(ys, dtype, ysteps)
    want = expected(fn, full, xs, ys, xv, yv)
    if in_place and tuple(x.shape) == full:
        ufunc(x, y, out=x)  # x's own strides, read and written by one call
        check(x, want, dtype)
        return
    # A strided output, starting from values the call must overwrite.
    steps = (1,) * (len(full) - 1) + (out_step,) if full else ()
    out, _ = strided(full, OUT_DTYPES[dtype], steps)
    assert ufunc(x, y, out=out) is out
    check(out, want, dtype)


# Large enough to be cut into chunks (on one thread and on several), with
# runs of 2, 3 and 12: chunks then start inside runs and inside blocks.
@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize(
    "xs, ys",
    [((4_000, 1, 2), (1, 8, 2)), ((3, 3_001, 1, 3), (1, 1, 2, 3)), ((1_000, 1, 12), (1, 5, 12)),
     ((1, 2), (30_000, 2))],
)
def test_large_broadcasts_split_into_chunks(xs, ys, threads):
    dtype = "float64"
    x, xv = strided(xs, dtype, (1,) * len(xs))
    y, yv = strided(ys, dtype, (-1,) * len(ys))
    full = broadcast(xs, ys)
    want = expected(lambda a, b: a - b, full, xs, ys, xv, yv)
    before = xp.get_num_threads()
    try:
        xp.set_num_threads(threads)
        check(xp.subtract(x, y), want, dtype)
    finally:
        xp.set_num_threads(before)
