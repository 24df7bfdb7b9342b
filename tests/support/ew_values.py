"""Helpers of the elementwise tests: dtype facts, edge values and array building."""
from __future__ import annotations

import pytest

from vorkal._core import _engine

INT_DTYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"]
FLOAT_DTYPES = ["float32", "float64"]
COMPLEX_DTYPES = ["complex64", "complex128"]


def dtype_known(name: str) -> bool:
    try:
        _engine.dtype(name)
    except TypeError:
        return False
    return True


def require_dtype(name: str) -> None:
    """Skips a case whose dtype the core does not have yet."""
    if not dtype_known(name):
        pytest.skip(f"the core has no dtype {name!r} yet")


def bits(name: str) -> int:
    return int("".join(c for c in name if c.isdigit()))


def int_range(name: str) -> tuple[int, int]:
    width = bits(name)
    if name.startswith("u"):
        return 0, 2**width - 1
    return -(2 ** (width - 1)), 2 ** (width - 1) - 1


def wrap(v: int, name: str) -> int:
    """v modulo 2**bits, in the range of integer dtype `name`."""
    lo, hi = int_range(name)
    span = hi - lo + 1
    return (v - lo) % span + lo


def int_values(name: str) -> list[int]:
    """The edge values of an integer dtype and a few ordinary ones."""
    lo, hi = int_range(name)
    pool = [lo, lo + 1, -9, -7, -2, -1, 0, 1, 2, 3, 7, 9, hi - 1, hi]
    return sorted({v for v in pool if lo <= v <= hi})


def arr(values, dtype: str):
    return _engine.asarray(values, dtype)
