"""Argument checks shared by the creation, manipulation and indexing functions.

Axes, devices and default dtypes are read the same way everywhere: an axis
out of range raises :class:`AxisError` (both a ValueError and an
IndexError, as callers of array libraries catch either), a device other
than vorkal's one CPU raises ValueError.
"""

from __future__ import annotations

import builtins
import operator
from typing import Any

from vorkal._core import _engine

ndarray = _engine.ndarray


class AxisError(ValueError, IndexError):
    """An axis argument outside ``[-ndim, ndim)``."""


def check_device(device: object) -> None:
    """Raise ValueError unless ``device`` is None or vorkal's one device."""
    try:
        from vorkal._info import check_device as check
    except ImportError:
        if device is not None and device != "cpu":
            raise ValueError(f"unsupported device {device!r}: vorkal has only the device 'cpu'")
        return
    check(device)


def normalize_axis(axis: Any, ndim: int) -> int:
    """``axis`` as an index into ``range(ndim)``; negative axes count from the end."""
    if isinstance(axis, builtins.bool):
        raise TypeError("an axis must be an integer, not bool")
    k = operator.index(axis)
    if not -ndim <= k < ndim:
        raise AxisError(f"axis {k} is out of bounds for an array of {ndim} dimensions")
    return k + ndim if k < 0 else k


def normalize_axes(axes: Any, ndim: int, what: str = "axis") -> tuple[int, ...]:
    """An int or a sequence of ints as distinct axes into ``range(ndim)``."""
    seq = (axes,) if not isinstance(axes, (tuple, list)) else tuple(axes)
    out = tuple(normalize_axis(a, ndim) for a in seq)
    if len(set(out)) != len(out):
        raise ValueError(f"repeated axis in {what} {axes!r}")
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


def result_type(*arrays_and_dtypes: Any) -> Any:
    """The standard's promoted dtype of arrays and dtypes."""
    try:
        from vorkal._dtypes import result_type as promote
    except ImportError:
        # Before the promotion table is there: equal dtypes only.
        dts = {a.dtype if isinstance(a, ndarray) else a for a in arrays_and_dtypes}
        if len(dts) != 1:
            raise TypeError(f"cannot promote dtypes {sorted(map(str, dts))}")
        return dts.pop()
    return promote(*arrays_and_dtypes)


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
