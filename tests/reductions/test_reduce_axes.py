"""Reductions over axes, axis tuples and keepdims against the pure-Python
model, and the errors of bad axes and empty reductions."""

import math
import statistics
from fractions import Fraction

import pytest
from reduce_model import reduce_model

import vorkal
from vorkal import _searching, _statistical, _utility

SHAPES_AXES = [
    ((), None),
    ((5,), None),
    ((5,), 0),
    ((5,), -1),
    ((3, 4), 0),
    ((3, 4), 1),
    ((3, 4), (0, 1)),
    ((3, 4), ()),
    ((2, 3, 4), (0, 2)),
    ((2, 3, 4), (2, 0)),
    ((2, 3, 4), (-1, 1)),
    ((2, 3, 4), 1),
    ((4, 1, 3), (0, 1)),
]


def nested(shape, f):
    def build(prefix, dims):
        if not dims:
            return f(prefix)
        return [build(prefix + (i,), dims[1:]) for i in range(dims[0])]

    return build((), shape)


def int_values(idx):
    # Distinct, sign-mixed and not monotone, so orders and positions matter.
    h = 0
    for i in idx:
        h = h * 7 + i + 1
    return (h * 37) % 23 - 11


def python_prod(vals):
    r = 1
    for v in vals:
        r *= v
    return r


FUNCTIONS = [
    (_statistical.sum, sum),
    (_statistical.prod, python_prod),
    (_statistical.max, max),
    (_statistical.min, min),
]


@pytest.mark.parametrize("keepdims", [False, True])
@pytest.mark.parametrize("shape,axis", SHAPES_AXES)
@pytest.mark.parametrize("func,model", FUNCTIONS)
def test_integer_reductions_match_model(func, model, shape, axis, keepdims):
    data = nested(shape, int_values)
    x = vorkal.asarray(data, "int64")
    got = func(x, axis=axis, keepdims=keepdims)
    assert got.tolist() == reduce_model(data, shape, axis, keepdims, model)


@pytest.mark.parametrize("keepdims", [False, True])
@pytest.mark.parametrize("shape,axis", SHAPES_AXES)
def test_float_mean_matches_model(shape, axis, keepdims):
    data = nested(shape, lambda idx: int_values(idx) / 4)
    x = vorkal.asarray(data, "float64")
    got = _statistical.mean(x, axis=axis, keepdims=keepdims)
    # Quarter-integers: every partial sum is exact, so the mean is the
    # correctly rounded quotient.
    want = reduce_model(data, shape, axis, keepdims, lambda v: sum(v) / len(v))
    assert got.tolist() == want


@pytest.mark.parametrize("shape", [(5,), (3, 4), (2, 3, 4)])
@pytest.mark.parametrize("axis", [None, 0, -1])
@pytest.mark.parametrize(
    "func,model",
    [
        (_searching.argmax, lambda v: v.index(max(v))),
        (_searching.argmin, lambda v: v.index(min(v))),
    ],
)
def test_arg_reductions_give_first_position(func, model, shape, axis):
    # Many ties: values in -2..2.
    data = nested(shape, lambda idx: int_values(idx) % 5 - 2)
    x = vorkal.asarray(data, "float64")
    got = func(x, axis=axis)
    assert got.dtype.name == "int64"
    assert got.tolist() == reduce_model(data, shape, axis, False, model)


@pytest.mark.parametrize(
    "func,kwargs,err",
    [
        (_statistical.sum, {"axis": (0, 0)}, ValueError),
        (_statistical.sum, {"axis": (1, -1)}, ValueError),
        (_statistical.max, {"axis": 2}, IndexError),
        (_statistical.prod, {"axis": -3}, IndexError),
        (_statistical.sum, {"axis": 1.0}, TypeError),
        (_statistical.sum, {"axis": True}, TypeError),
        (_searching.argmax, {"axis": (0,)}, TypeError),
    ],
)
def test_bad_axes_raise(func, kwargs, err):
    with pytest.raises(err):
        func(vorkal.zeros((2, 3)), **kwargs)


@pytest.mark.parametrize("func", [_statistical.max, _statistical.min, _searching.argmax])
def test_empty_reduction_without_identity_raises(func):
    with pytest.raises(ValueError, match="empty"):
        func(vorkal.zeros((0, 3)), axis=0)
    # Nothing to reduce into: an empty result, no error.
    assert func(vorkal.zeros((0, 3)), axis=1).shape == (0,)


@pytest.mark.parametrize(
    "func,dtype,want",
    [
        (_statistical.sum, "float64", 0.0),
        (_statistical.sum, "int32", 0),
        (_statistical.prod, "float64", 1.0),
        (_statistical.prod, "uint64", 1),
        (_statistical.mean, "float64", math.nan),
        (_statistical.var, "float64", math.nan),
    ],
)
def test_empty_reductions_with_identity(func, dtype, want):
    got = func(vorkal.zeros((0, 2), dtype), axis=0).tolist()
    assert len(got) == 2
    for g in got:
        assert (math.isnan(g) and math.isnan(want)) or (g == want and not math.copysign(1, g) < 0)


@pytest.mark.parametrize(
    "dtype,kwargs,want",
    [
        ("int32", {}, "int64"),
        ("int64", {}, "int64"),
        ("uint64", {}, "uint64"),
        ("float32", {}, "float32"),
        ("float64", {}, "float64"),
        ("complex64", {}, "complex64"),
        ("int32", {"dtype": "float64"}, "float64"),
        ("float32", {"dtype": "float64"}, "float64"),
        ("int64", {"dtype": "int32"}, "int32"),
    ],
)
def test_sum_result_dtypes(dtype, kwargs, want):
    assert _statistical.sum(vorkal.zeros((3,), dtype), **kwargs).dtype.name == want
    assert _statistical.prod(vorkal.zeros((3,), dtype), **kwargs).dtype.name == want


def test_sum_with_dtype_casts_before_summing():
    # int64 values summed as int32 wrap modulo 2**32.
    x = vorkal.asarray([2**31 - 1, 2**31 - 1, 2], "int64")
    assert _statistical.sum(x, dtype="int32").tolist() == 0
    assert _statistical.sum(x).tolist() == 2**32


def test_complex_sum_and_mean():
    x = vorkal.asarray([1 + 2j, 3 - 1j, -0.5 + 0.25j], "complex128")
    assert _statistical.sum(x).tolist() == 3.5 + 1.25j
    assert _statistical.mean(x).tolist() == (3.5 + 1.25j) / 3
    assert _statistical.prod(x).tolist() == (1 + 2j) * (3 - 1j) * (-0.5 + 0.25j)


def test_strided_and_transposed_inputs():
    data = nested((4, 6), int_values)
    x = vorkal.asarray(data, "int64")
    t = x.transpose()
    assert _statistical.sum(t, axis=1).tolist() == [sum(c) for c in zip(*data)]
    sliced = x[::2, 1::2]
    want = [sum(data[i][j] for i in range(0, 4, 2)) for j in range(1, 6, 2)]
    assert _statistical.sum(sliced, axis=0).tolist() == want


def wrap(v, dtype):
    bits = int(dtype.lstrip("uint"))
    v %= 2**bits
    return v - 2**bits if not dtype.startswith("u") and v >= 2 ** (bits - 1) else v


@pytest.mark.parametrize(
    "src,dst",
    [
        ("int64", "int8"),
        ("int64", "uint16"),
        ("uint64", "int32"),
        ("int16", "uint8"),
        ("uint8", "int64"),
        ("int8", "uint32"),
        ("bool", "int16"),
    ],
)
@pytest.mark.parametrize("func,model", [(_statistical.sum, sum), (_statistical.prod, python_prod)])
def test_integer_dtype_argument_gives_the_low_bits(src, dst, func, model):
    vals = {"bool": [True, False, True, True]}.get(src, [1, 2, 3, 100, 77, 120, 9])
    got = func(vorkal.asarray(vals, src), dtype=dst)
    assert got.dtype.name == dst
    assert got.tolist() == wrap(model(int(v) for v in vals), dst)


# Short reduced axes, where the walk folds many whole sequences a run of the
# last kept axis at a time: every length up to the generic one, the reduced
# axis first, last and in the middle, runs cut by the kept axes (7 x 3).
SHORT_AXES = [((301, n), 1) for n in (1, 2, 3, 4, 5, 9)] + [
    ((3, 301), 0),
    ((2, 5, 3), 1),
    ((7, 4, 3), 1),
    ((7, 2, 3), (0, 1)),
]

SHORT_FUNCTIONS = FUNCTIONS + [
    (_searching.argmax, lambda v: v.index(max(v))),
    (_searching.argmin, lambda v: v.index(min(v))),
    (_searching.count_nonzero, lambda v: sum(1 for e in v if e != 0)),
    (_utility.any, lambda v: any(v)),
    (_utility.all, lambda v: all(v)),
]


@pytest.mark.parametrize(
    "func,model,shape,axis",
    [
        (f, m, shape, axis)
        for f, m in SHORT_FUNCTIONS
        for shape, axis in SHORT_AXES
        # The arg-functions take one axis.
        if isinstance(axis, int) or f not in (_searching.argmax, _searching.argmin)
    ],
)
def test_short_axes_match_model(func, model, shape, axis):
    # Zeros among the values, so that all, any and count_nonzero differ.
    data = nested(shape, lambda idx: int_values(idx) % 9 - 4)
    got = func(vorkal.asarray(data, "int64"), axis=axis)
    assert got.tolist() == reduce_model(data, shape, axis, False, model)


@pytest.mark.parametrize("shape,axis", SHORT_AXES)
def test_short_float_axes_match_model(shape, axis):
    data = nested(shape, lambda idx: int_values(idx) / 4 + 0.125)
    x = vorkal.asarray(data, "float64")
    # Eighths: sums exact, means correctly rounded; var within a few
    # roundings of the exact moment.
    assert _statistical.sum(x, axis=axis).tolist() == reduce_model(
        data, shape, axis, False, math.fsum
    )
    assert _statistical.mean(x, axis=axis).tolist() == reduce_model(
        data, shape, axis, False, lambda v: math.fsum(v) / len(v)
    )
    got = flat(_statistical.var(x, axis=axis).tolist())
    want = flat(
        reduce_model(data, shape, axis, False, lambda v: statistics.pvariance(map(Fraction, v)))
    )
    assert all(abs(Fraction(g) - w) <= 8 * Fraction(2.0**-52) * w for g, w in zip(got, want))


def flat(v):
    return [e for row in v for e in flat(row)] if isinstance(v, list) else [v]
