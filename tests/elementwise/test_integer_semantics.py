"""Integer arithmetic: every result defined, against Python's exact integers.

Python ints are the oracle: the result of each operation taken modulo
2**bits, with the module's documented choices where C would be undefined
(division by zero, MIN // -1, shifts by negative or oversized amounts,
negative exponents).
"""
from __future__ import annotations

import itertools

import pytest
from ew_values import INT_DTYPES, arr, bits, int_range, int_values, require_dtype, wrap

import vorkal as vk
from vorkal._core import _elementwise as ew


def _floor_divide(a: int, b: int) -> int:
    return 0 if b == 0 else a // b


def _remainder(a: int, b: int) -> int:
    return 0 if b == 0 else a % b


def _pow(a: int, b: int, width: int) -> int:
    if b >= 0:
        return pow(a, b, 2**width)
    if a == 1:
        return 1
    if a == -1:
        return -1 if b % 2 else 1
    return 0


def _shift_left(a: int, b: int, bits: int) -> int:
    return 0 if b < 0 or b >= bits else a << b


def _shift_right(a: int, b: int, bits: int) -> int:
    if b < 0 or b >= bits:
        return -1 if a < 0 else 0
    return a >> b


BINARY = {
    "add": lambda a, b, bits: a + b,
    "subtract": lambda a, b, bits: a - b,
    "multiply": lambda a, b, bits: a * b,
    "floor_divide": lambda a, b, bits: _floor_divide(a, b),
    "remainder": lambda a, b, bits: _remainder(a, b),
    "bitwise_and": lambda a, b, bits: a & b,
    "bitwise_or": lambda a, b, bits: a | b,
    "bitwise_xor": lambda a, b, bits: a ^ b,
    "bitwise_left_shift": _shift_left,
    "bitwise_right_shift": _shift_right,
    "maximum": lambda a, b, bits: max(a, b),
    "minimum": lambda a, b, bits: min(a, b),
}

UNARY = {
    "negative": lambda a: -a,
    "positive": lambda a: a,
    "abs": abs,
    "square": lambda a: a * a,
    "sign": lambda a: (a > 0) - (a < 0),
    "bitwise_invert": lambda a: ~a,
    "ceil": lambda a: a,
    "floor": lambda a: a,
    "trunc": lambda a: a,
    "round": lambda a: a,
    "conj": lambda a: a,
}


def _pairs(dtype):
    values = int_values(dtype)
    return [list(c) for c in zip(*itertools.product(values, values))]


@pytest.mark.parametrize("dtype", INT_DTYPES)
@pytest.mark.parametrize("name", sorted(BINARY))
def test_binary_over_edge_values(name, dtype):
    require_dtype(dtype)
    xs, ys = _pairs(dtype)
    got = getattr(ew, name)(arr(xs, dtype), arr(ys, dtype))
    assert got.dtype == dtype
    want = [wrap(BINARY[name](a, b, bits(dtype)), dtype) for a, b in zip(xs, ys)]
    assert got.tolist() == want


@pytest.mark.parametrize("dtype", INT_DTYPES)
def test_pow_over_edge_values(dtype):
    require_dtype(dtype)
    lo, hi = int_range(dtype)
    bases = int_values(dtype)
    exponents = sorted({e for e in (-3, -2, -1, 0, 1, 2, 3, 7, 8, 63, 64, hi) if lo <= e <= hi})
    xs, ys = (list(c) for c in zip(*itertools.product(bases, exponents)))
    got = ew.pow(arr(xs, dtype), arr(ys, dtype))
    assert got.tolist() == [wrap(_pow(a, b, bits(dtype)), dtype) for a, b in zip(xs, ys)]


@pytest.mark.parametrize("dtype", INT_DTYPES)
@pytest.mark.parametrize("name", sorted(UNARY))
def test_unary_over_edge_values(name, dtype):
    require_dtype(dtype)
    xs = int_values(dtype)
    got = getattr(ew, name)(arr(xs, dtype))
    assert got.dtype == dtype
    assert got.tolist() == [wrap(UNARY[name](a), dtype) for a in xs]


@pytest.mark.parametrize("dtype", INT_DTYPES)
@pytest.mark.parametrize(
    "name,op",
    [
        ("equal", lambda a, b: a == b),
        ("not_equal", lambda a, b: a != b),
        ("less", lambda a, b: a < b),
        ("less_equal", lambda a, b: a <= b),
        ("greater", lambda a, b: a > b),
        ("greater_equal", lambda a, b: a >= b),
    ],
)
def test_comparisons_over_edge_values(name, op, dtype):
    require_dtype(dtype)
    xs, ys = _pairs(dtype)
    got = getattr(ew, name)(arr(xs, dtype), arr(ys, dtype))
    assert got.tolist() == [op(a, b) for a, b in zip(xs, ys)]


@pytest.mark.parametrize("dtype", ["int8", "int16", "int32", "int64"])
def test_most_negative_divided_by_minus_one_wraps(dtype):
    # The one quotient that overflows: it must wrap, not trap.
    require_dtype(dtype)
    lo, _ = int_range(dtype)
    x, y = arr([lo, lo], dtype), arr([-1, -1], dtype)
    assert ew.floor_divide(x, y).tolist() == [lo, lo]
    assert ew.remainder(x, y).tolist() == [0, 0]
    assert ew.abs(x).tolist() == [lo, lo]


@pytest.mark.parametrize(
    "x_dtype,y_dtype,want",
    [
        ("int8", "uint8", "int16"),
        ("int16", "uint16", "int32"),
        ("int32", "uint32", "int64"),
        ("uint8", "int32", "int32"),
        ("int8", "int64", "int64"),
        ("uint8", "uint32", "uint32"),
        ("int32", "int64", "int64"),
        ("uint64", "uint32", "uint64"),
    ],
)
def test_mixed_integer_promotion(x_dtype, y_dtype, want):
    # The standard's promotion table, from the order of the loop rows.
    require_dtype(x_dtype)
    require_dtype(y_dtype)
    got = ew.add(arr([1, 2], x_dtype), arr([3, 4], y_dtype))
    assert got.dtype == want and got.tolist() == [4, 6]


@pytest.mark.parametrize("dtype", INT_DTYPES)
def test_true_division_of_integers_is_float64(dtype):
    require_dtype(dtype)
    _, hi = int_range(dtype)
    got = ew.divide(arr([hi, 7, 0], dtype), arr([2, 2, 5], dtype))
    assert got.dtype == "float64"
    assert got.tolist() == [hi / 2, 3.5, 0.0]


@pytest.mark.parametrize(
    "dtype,value,want",
    [
        ("uint64", 2**64 - 1, 2**64 - 1),  # in range for uint64, past int64
        ("uint64", 2**63, 2**63),
        ("float64", 2**64, 2.0**64),  # an int beside a float array rounds
        ("float64", -(2**70), -(2.0**70)),
        ("float32", 2**100, 2.0**100),
    ],
)
def test_python_ints_beyond_int64_convert_to_the_array_type(dtype, value, want):
    r = ew.add(vk.zeros(2, dtype), value)
    assert r.dtype == dtype and r.tolist() == [want, want]
    r = ew.add(value, vk.zeros(2, dtype))
    assert r.dtype == dtype and r.tolist() == [want, want]


@pytest.mark.parametrize(
    "dtype,value",
    [("uint64", 2**64), ("uint64", -1), ("int64", 2**63), ("uint8", 2**64 - 1), ("float64", 10**400)],
)
def test_python_ints_the_array_type_cannot_hold_are_overflow_errors(dtype, value):
    with pytest.raises(OverflowError):
        ew.add(vk.zeros(1, dtype), value)
