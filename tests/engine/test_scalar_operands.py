"""Bare Python scalars as ufunc operands: each call sees its own values, whether
calls follow one another or share one call."""
import struct

import pytest

from vorkal._core import _engine as vk


@pytest.mark.parametrize(
    "scalars,dtype",
    [
        ([0.5, -2.25, 1e300, float("-inf")], "float64"),
        ([1j, 2.5 - 3j, complex(-0.0, 7)], "complex128"),
        ([3, -(2**63), 2**63 - 1, 0], "int64"),
    ],
)
def test_successive_calls_each_see_their_scalar(tm, scalars, dtype):
    x = vk.zeros(3, dtype)
    for s in scalars:
        r = tm.add(x, s)
        assert r.dtype == dtype and r.tolist() == [s, s, s]


def test_two_scalars_of_one_type_in_one_call(tm):
    assert tm.add(1.5, 2.25).tolist() == 3.75
    assert tm.add(2j, 1 + 1j).tolist() == 1 + 3j
    assert tm.add(7, 8).tolist() == 15


def test_scalar_kinds_mix_and_widen(tm):
    x = vk.zeros(2, "float32")
    assert tm.add(x, 0.5).dtype == "float32"         # weak float keeps float32
    assert tm.add(x, 0.5).tolist() == [0.5, 0.5]
    assert tm.add(x, 0.1).tolist()[0] == struct.unpack("<f", struct.pack("<f", 0.1))[0]
    with pytest.raises(OverflowError, match="out of range for int64"):
        tm.add(vk.zeros(1, "int64"), 2**64)           # beyond the array's integer type



class _Float(float):
    pass


class _Int(int):
    pass


@pytest.mark.parametrize("plain,other", [(2.5, _Float(2.5)), (7, _Int(7)), (1, True)])
def test_exact_scalars_and_their_subclasses_give_the_same_result(tm, plain, other):
    # Exact Python numbers take a shorter conversion than everything else.
    x = vk.zeros(2, "float64")
    a, b = tm.add(x, plain), tm.add(x, other)
    assert (a.dtype, a.tolist()) == (b.dtype, b.tolist())


# first(x, y) -> x has rows bool, int8, float64 in that order.
@pytest.mark.parametrize(
    "x,y,row",
    [
        ([True], True, "bool"),        # a Python bool is weak for the bool row
        ([True], 1, "float64"),        # an int is not: it is int64, and only float64 holds that
        ([True], 1.5, "float64"),
        ([-3], True, "int8"),          # and a bool is weak for every numeric row
        ([-3], 100, "int8"),
        ([2.5], False, "float64"),
        (True, False, "bool"),         # bare scalars take their own types
        (3, True, "float64"),          # int64 (and bool) only fit the float64 row
    ],
)
def test_python_bool_and_int_operands_choose_rows(tm, x, y, row):
    dtype = {"bool": "bool", "int8": "int8", "float64": "float64"}
    xa = vk.array(x, "int8" if x == [-3] else None) if isinstance(x, list) else x
    r = tm.first(xa, y)
    assert r.dtype == vk.dtype(dtype[row])
    want = x[0] if isinstance(x, list) else x
    assert r.tolist() == ([want] if isinstance(x, list) else want)


def test_weak_int_that_does_not_fit_a_small_row_is_an_overflow_error(tm):
    with pytest.raises(OverflowError, match="out of range for int8"):
        tm.first(vk.array([1], "int8"), 128)


# The namespace's rule for a Python scalar beside arrays (README, promotion):
# one of a higher kind than every array gives the default dtype of its kind
# (but a complex keeps a floating array's precision); two Python scalars in
# `where` take their default dtypes.
# The expected values are Python's own arithmetic on the same numbers.
def _namespace():
    import vorkal

    return vorkal


PROMOTIONS = [
    # (expression, dtype, Python's values)
    ("xp.asarray([1, 2], dtype=xp.uint8) * 0.1", "float64", [1 * 0.1, 2 * 0.1]),
    ("xp.asarray([1, 2], dtype=xp.uint8) / 2", "float64", [0.5, 1.0]),
    ("xp.asarray([3], dtype=xp.int8) + 0.5", "float64", [3.5]),
    ("xp.asarray([3], dtype=xp.int16) - 0.1", "float64", [3 - 0.1]),
    ("xp.asarray([3], dtype=xp.uint64) * 0.1", "float64", [3 * 0.1]),
    ("xp.asarray([True, False]) * 0.5", "float64", [0.5, 0.0]),
    ("xp.asarray([2], dtype=xp.uint8) ** 0.5", "float64", [2 ** 0.5]),
    ("0.1 * xp.asarray([3], dtype=xp.int8)", "float64", [0.1 * 3]),
    ("xp.multiply(xp.asarray([3], dtype=xp.uint8), 0.1)", "float64", [3 * 0.1]),
    ("xp.asarray([2], dtype=xp.int8) * 1j", "complex128", [2j]),
    # Floating arrays keep their precision (the standard's rule).
    ("xp.asarray([0.5], dtype=xp.float32) * 2.0", "float32", [1.0]),
    ("xp.asarray([0.5], dtype=xp.float32) * 1j", "complex64", [0.5j]),
    # A Python int takes the integer array's dtype, a bool any array's; an
    # int beside bool arrays is int64.
    ("xp.asarray([3], dtype=xp.uint8) + 1", "uint8", [4]),
    ("xp.asarray([3], dtype=xp.int8) * True", "int8", [3]),
    ("xp.asarray([True, False]) + 1000", "int64", [1001, 1000]),
    ("xp.asarray([True]) & 6", "int64", [0]),
    # where: one scalar by the same rule, two by their default dtypes.
    ("xp.where(xp.asarray([True, False]), 0.1, 0.0)", "float64", [0.1, 0.0]),
    ("xp.where(xp.asarray([True, False]), 5, 0)", "int64", [5, 0]),
    ("xp.where(xp.asarray([True, False]), 1000, 0)", "int64", [1000, 0]),
    ("xp.where(xp.asarray([True, False]), 1, 0.5)", "float64", [1.0, 0.5]),
    ("xp.where(xp.asarray([True, False]), True, False)", "bool", [True, False]),
    ("xp.where(xp.asarray([True, False]), xp.asarray([1, 2], dtype=xp.uint8), 0.5)",
     "float64", [1.0, 0.5]),
    ("xp.where(xp.asarray([True, False]), xp.asarray([1, 2], dtype=xp.int8), 5)",
     "int8", [1, 5]),
    ("xp.where(xp.asarray([True, False]), xp.asarray([1, 2], dtype=xp.float32), 0.5)",
     "float32", [1.0, 0.5]),
]


@pytest.mark.parametrize("expression, dtype, values", PROMOTIONS)
def test_python_scalars_beside_arrays_promote_by_kind(expression, dtype, values):
    xp = _namespace()
    r = eval(expression)
    assert r.dtype == xp.dtype(dtype)
    assert r.tolist() == values


@pytest.mark.parametrize("expression, ufunc, value, dtype", [
    ("xp.asarray([1], dtype=xp.int8) + 1000", "add", 1000, "int8"),
    ("xp.asarray([1], dtype=xp.uint8) - (-1)", "subtract", -1, "uint8"),
    ("xp.asarray([1], dtype=xp.uint8) == 256", "equal", 256, "uint8"),
    ("xp.asarray([1], dtype=xp.int64) * 2**64", "multiply", 2**64, "int64"),
    ("xp.where(xp.asarray([True]), xp.asarray([1], dtype=xp.uint8), 1000)", "where", 1000,
     "uint8"),
])
def test_python_int_out_of_the_array_range_is_a_clear_error(expression, ufunc, value, dtype):
    xp = _namespace()
    with pytest.raises(OverflowError) as info:
        eval(expression)
    assert str(info.value) == (
        f"ufunc '{ufunc}': the Python int {value} is out of range for {dtype}, the dtype of "
        "the array operands, which a Python int takes; convert the array to a wider dtype "
        "first (astype)")


@pytest.mark.parametrize("threads", [1, 4])
def test_a_scalar_is_read_by_every_chunk_of_a_split_run(tm, threads):
    # 3 x 2 MiB touched: well past the size from which a run splits into chunks.
    n = 1 << 18
    x = vk.zeros(n)
    assert tm.add(x, 0.5, threads=threads).tolist() == [0.5] * n
    assert tm.add(-3, x, threads=threads).tolist() == [-3.0] * n
    assert tm.add(vk.zeros(n, "complex128"), 1 - 2j, threads=threads).tolist() == [1 - 2j] * n
