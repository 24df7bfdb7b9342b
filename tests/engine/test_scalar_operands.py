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
        tm.add(vk.zeros(1), 2**64)                    # as any int beyond int64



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
