"""Argument checks shared by the namespace, vorkal.fft and vorkal.linalg.

Axes, devices and default dtypes are read the same way everywhere: an axis
that is not an integer raises TypeError, one out of range :class:`AxisError`
(both a ValueError and an IndexError, as callers of array libraries catch
either), a repeated one ValueError; a device other than vorkal's one CPU
raises ValueError.
"""

from __future__ import annotations

import builtins
import operator
from typing import Any

from vorkal._core import _engine
from vorkal._dtypes import result_type
from vorkal._info import check_device

__all__ = [
    "AxisError", "as_array", "check_device", "dtype_arg", "dtype_of", "normalize_axes",
    "normalize_axis", "result_type", "scalar_dtype", "shape_arg",
]

ndarray = _engine.ndarray


# The core's one class (the reductions raise it too): an axis argument
# outside ``[-ndim, ndim)``, both a ValueError and an IndexError.
AxisError = _engine.AxisError


def normalize_axis(axis: Any, ndim: int, func: str | None = None, *,
                   negative: bool = False) -> int:
    """``axis`` as an index into ``range(ndim)``; negative axes count from the
    end.  With `negative` only negative axes are accepted (the standard's
    rule for vecdot and cross), and the negative axis is returned.  `func`
    prefixes the messages."""
    prefix = f"{func}: " if func else ""
    if isinstance(axis, builtins.bool) or not hasattr(axis, "__index__"):
        raise TypeError(f"{prefix}axis must be an integer, not {type(axis).__name__}")
    k = operator.index(axis)
    if negative:
        if not -ndim <= k <= -1:
            raise AxisError(f"{prefix}axis {k} is out of range; it must be in [-{ndim}, -1]")
        return k
    if not -ndim <= k < ndim:
        raise AxisError(f"{prefix}axis {k} is out of bounds for an array of dimension {ndim}")
    return k + ndim if k < 0 else k


def normalize_axes(axes: Any, ndim: int, what: str = "axis",
                   func: str | None = None) -> tuple[int, ...]:
    """An int or a sequence of ints as distinct axes into ``range(ndim)``."""
    seq = (axes,) if not isinstance(axes, (tuple, list)) else tuple(axes)
    out = tuple(normalize_axis(a, ndim, func) for a in seq)
    if len(set(out)) != len(out):
        prefix = f"{func}: " if func else ""
        raise ValueError(f"{prefix}repeated axis in {what} {axes!r}")
    return out


def dtype_of(name: str) -> Any:
    """The core's dtype of a name."""
    return _engine.dtype(name)


def dtype_arg(dtype: Any) -> Any:
    """A dtype argument as a dtype object, or None."""
    if dtype is None or isinstance(dtype, _engine.dtype):
        return dtype
    return _engine.dtype(dtype)


def scalar_dtype(value: object) -> Any:
    """The default dtype of a Python scalar (bool, int, float, complex)."""
    if isinstance(value, builtins.bool):
        return _engine.dtype("bool")
    if isinstance(value, int):
        return _engine.dtype("int64")
    if isinstance(value, float):
        return _engine.dtype("float64")
    if isinstance(value, complex):
        return _engine.dtype("complex128")
    if isinstance(value, ndarray):
        return value.dtype
    raise TypeError(
        f"expected a bool, int, float or complex value, got {type(value).__name__}"
    )


def as_array(x: object, what: str = "x") -> Any:
    """``x`` when it is an array; a TypeError otherwise."""
    if not isinstance(x, ndarray):
        raise TypeError(f"{what} must be an array, not {type(x).__name__}")
    return x


def shape_arg(shape: Any) -> tuple[int, ...]:
    """An int or a sequence of ints as a shape tuple (negative entries refused)."""
    if isinstance(shape, (tuple, list)):
        dims = tuple(operator.index(d) for d in shape)
    else:
        dims = (operator.index(shape),)
    if any(d < 0 for d in dims):
        raise ValueError(f"negative dimensions are not allowed: {dims!r}")
    return dims
