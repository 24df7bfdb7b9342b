"""Padding an array: ``pad``.

The result is allocated once; ``x`` is copied into its centre and the
padded regions are filled with slice assignments, axis after axis, so the
corners take the padding of the earlier axes padded again along the later
ones.  Reflections and wraps wider than the axis copy from the part of the
result already filled, so the work grows with the number of doublings, not
with the number of repeats.
"""

from __future__ import annotations

import builtins
import operator
from typing import Any

from vorkal._core import _engine

__all__ = ["pad"]

ndarray = _engine.ndarray

_MODES = (
    "constant",
    "edge",
    "linear_ramp",
    "maximum",
    "mean",
    "median",
    "minimum",
    "reflect",
    "symmetric",
    "wrap",
    "empty",
)
_STAT_MODES = ("maximum", "mean", "median", "minimum")


def _pairs(value: Any, ndim: int, what: str, convert: Any) -> list[tuple[Any, Any]]:
    """An int, a pair or one pair per axis as one ``(before, after)`` per axis."""
    if isinstance(value, ndarray):
        value = value.tolist()
    if not isinstance(value, (tuple, list)):
        v = convert(value)
        return [(v, v)] * ndim
    rows = list(value)
    if rows and all(not isinstance(r, (tuple, list)) for r in rows):
        # (v,) or (before, after) for every axis.
        rows = [rows]
    if len(rows) == 1:
        rows = rows * ndim
    if len(rows) != ndim:
        raise ValueError(
            f"{what} must be a number, a pair or one pair per axis ({ndim}), got {value!r}"
        )
    out = []
    for r in rows:
        r = list(r) if isinstance(r, (tuple, list)) else [r]
        if len(r) == 1:
            r = r * 2
        if len(r) != 2:
            raise ValueError(f"{what} must hold pairs (before, after), got {value!r}")
        out.append((convert(r[0]), convert(r[1])))
    return out


def _width(v: Any) -> int:
    if isinstance(v, builtins.bool):
        raise TypeError("pad widths must be integers, not bool")
    w = operator.index(v)
    if w < 0:
        raise ValueError(f"pad widths must be non-negative, got {w}")
    return w


def _value(v: Any) -> Any:
    if isinstance(v, ndarray):
        return v.item()
    if not isinstance(v, (builtins.bool, int, float, complex)):
        raise TypeError(f"pad values must be numbers, not {type(v).__name__}")
    return v


def _stat_length(v: Any) -> int | None:
    if v is None:
        return None
    w = _width(v)
    if w == 0:
        raise ValueError("stat_length must be at least 1")
    return w


class _Axis:
    """Slices of the result along one axis, the other axes at their current regions."""

    def __init__(self, region: list[slice], axis: int) -> None:
        self.region = region
        self.axis = axis

    def at(self, start: int, stop: int, step: int = 1) -> tuple[slice, ...]:
        r = list(self.region)
        if step > 0:
            r[self.axis] = slice(start, stop)
        else:
            # Elements stop-1 down to start.
            r[self.axis] = slice(stop - 1, start - 1 if start > 0 else None, -1)
        return tuple(r)


def _reflect_fill(
    res: ndarray, ax: _Axis, lo: int, n: int, total: int, symmetric: bool, odd: bool
) -> None:
    period = n if symmetric else n - 1
    left, right = lo, lo + n  # the filled part [left, right) of the axis
    while left > 0 or right < total:
        # Sources whose length is a multiple of the period keep each
        # reflection on a boundary of the pattern, so the repeats line up.
        if left > 0:
            avail = (right - left - (0 if symmetric else 1)) // period * period
            k = builtins.min(left, avail)
            s0 = left if symmetric else left + 1
            src = res[ax.at(s0, s0 + k, -1)]
            if odd:
                src = 2 * res[ax.at(left, left + 1)] - src
            res[ax.at(left - k, left)] = src
            left -= k
        if right < total:
            avail = (right - left - (0 if symmetric else 1)) // period * period
            k = builtins.min(total - right, avail)
            s1 = right if symmetric else right - 1
            src = res[ax.at(s1 - k, s1, -1)]
            if odd:
                src = 2 * res[ax.at(right - 1, right)] - src
            res[ax.at(right, right + k)] = src
            right += k


def _wrap_fill(res: ndarray, ax: _Axis, lo: int, n: int, total: int) -> None:
    left, right = lo, lo + n
    while left > 0 or right < total:
        if left > 0:
            avail = (right - left) // n * n
            k = builtins.min(left, avail)
            res[ax.at(left - k, left)] = res[ax.at(left - k + avail, left + avail)]
            left -= k
        if right < total:
            avail = (right - left) // n * n
            k = builtins.min(total - right, avail)
            res[ax.at(right, right + k)] = res[ax.at(right - avail, right - avail + k)]
            right += k


def _is_integer(dtype: Any) -> bool:
    return dtype.kind in "iub"


def _stat(mode: str, part: ndarray, axis: int, dtype: Any) -> ndarray:
    from vorkal import _statistical as st

    if mode == "maximum":
        return st.max(part, axis=axis, keepdims=True)
    if mode == "minimum":
        return st.min(part, axis=axis, keepdims=True)
    if mode == "mean":
        m = st.mean(part if not _is_integer(dtype) else part.astype("float64"), axis=axis,
                    keepdims=True)
        return _round_for(m, dtype)
    return _median(part, axis, dtype)


def _median(part: ndarray, axis: int, dtype: Any) -> ndarray:
    from vorkal import _elementwise as ew
    from vorkal import _sorting
    from vorkal import _utility

    work = part if not _is_integer(dtype) else part.astype("float64")
    s = _sorting.sort(work, axis=axis)
    n = s.shape[axis]
    ax = _Axis([slice(None)] * s.ndim, axis)
    mid = s[ax.at(n // 2, n // 2 + 1)]
    if n % 2 == 0:
        mid = (s[ax.at(n // 2 - 1, n // 2)] + mid) / 2
    if dtype.kind in "fc":
        # The median of values with a NaN is NaN (sorting puts NaNs last).
        from vorkal import _searching

        mid = _searching.where(_utility.any(ew.isnan(part), axis=axis, keepdims=True),
                               float("nan"), mid)
    return _round_for(mid, dtype)


def _round_for(values: ndarray, dtype: Any) -> ndarray:
    if not _is_integer(dtype):
        return values
    from vorkal import _elementwise as ew

    return ew.round(values)


def _ramp(edge: ndarray, end: Any, width: int, axis: int, ndim: int, dtype: Any,
          before: bool) -> ndarray:
    """``width`` values on the line from ``end`` (the outer end) toward ``edge``."""
    from vorkal import _creation
    from vorkal import _elementwise as ew

    shape = [1] * ndim
    shape[axis] = width
    # Before the axis the outer end comes first; after it, the element
    # next to the axis does.
    steps = (_creation.arange(width) if before else _creation.arange(width - 1, -1, -1))
    steps = steps.reshape(tuple(shape))
    if dtype.kind in "iu" and dtype.itemsize <= 4:
        # Exactly floor(end + (edge - end) * step / width): no product of
        # these overflows int64.
        e = edge.astype("int64")
        return ew.floor_divide(end * width + (e - end) * steps, width)
    exact = dtype.kind in "fc"
    e = edge if exact else edge.astype("float64")
    ramp = end + (e - end) * (steps.astype("float64") / width)
    return ramp if exact else ew.floor(ramp)


def pad(
    x: Any,
    pad_width: Any,
    /,
    *,
    mode: str = "constant",
    constant_values: Any = 0,
    end_values: Any = 0,
    reflect_type: str = "even",
    stat_length: Any = None,
) -> ndarray:
    """``x`` padded by ``pad_width`` elements before and after each axis.

    ``pad_width`` is an int (every side), a pair ``(before, after)`` (every
    axis) or one pair per axis.  ``mode``:

    - ``"constant"``: ``constant_values`` (a number, a pair or one pair per
      axis, like ``pad_width``);
    - ``"edge"``: the edge element repeated;
    - ``"linear_ramp"``: a straight line from ``end_values`` at the outer
      end to the edge element (integers rounded down);
    - ``"maximum"``, ``"mean"``, ``"median"``, ``"minimum"``: the statistic
      of the whole axis, or of the ``stat_length`` elements nearest each
      side (integers rounded to nearest, ties to even);
    - ``"reflect"``: mirrored about the edge element, which is not repeated;
      ``"symmetric"``: mirrored with the edge repeated;
      ``reflect_type="odd"`` subtracts the mirrored values from twice the
      edge (a point reflection);
    - ``"wrap"``: the axis repeated periodically;
    - ``"empty"``: unspecified values.

    Reflections and wraps wider than the axis repeat: the padding continues
    the mirrored (or periodic) pattern as far as it is needed.  Padding an
    axis of length 0 is possible only with ``"constant"`` and ``"empty"``.
    The result has ``x``'s dtype.

    Examples
    --------
    >>> import vorkal as xp
    >>> x = xp.asarray([1, 2, 3])
    >>> xp.pad(x, 2).tolist()
    [0, 0, 1, 2, 3, 0, 0]
    >>> xp.pad(x, (1, 2), mode="edge").tolist()
    [1, 1, 2, 3, 3, 3]
    >>> xp.pad(x, 4, mode="reflect").tolist()
    [1, 2, 3, 2, 1, 2, 3, 2, 1, 2, 3]
    >>> xp.pad(x, 2, mode="symmetric").tolist()
    [2, 1, 1, 2, 3, 3, 2]
    >>> xp.pad(x, 2, mode="wrap").tolist()
    [2, 3, 1, 2, 3, 1, 2]
    >>> xp.pad(xp.asarray([1.0, 2.0]), (3, 0), mode="linear_ramp").tolist()
    [0.0, 0.3333333333333333, 0.6666666666666666, 1.0, 2.0]
    >>> xp.pad(xp.asarray([[1, 2], [3, 4]]), ((0, 1), (1, 0)), mode="mean").tolist()
    [[2, 1, 2], [4, 3, 4], [2, 2, 3]]
    """
    from vorkal import _creation

    if not isinstance(x, ndarray):
        x = _creation.asarray(x)
    if not isinstance(mode, str) or mode not in _MODES:
        raise ValueError(f"mode must be one of {', '.join(_MODES)}; got {mode!r}")
    if reflect_type not in ("even", "odd"):
        raise ValueError(f"reflect_type must be 'even' or 'odd', got {reflect_type!r}")
    ndim = x.ndim
    widths = _pairs(pad_width, ndim, "pad_width", _width)
    shape = tuple(n + a + b for n, (a, b) in zip(x.shape, widths))
    res = _creation.empty(shape, dtype=x.dtype)
    centre = [slice(a, a + n) for n, (a, _) in zip(x.shape, widths)]
    res[tuple(centre)] = x
    if mode == "empty" or ndim == 0:
        return res
    if mode == "constant":
        values = _pairs(constant_values, ndim, "constant_values", _value)
    elif mode == "linear_ramp":
        values = _pairs(end_values, ndim, "end_values", _value)
    elif mode in _STAT_MODES:
        lengths = _pairs(stat_length, ndim, "stat_length", _stat_length)
    odd = reflect_type == "odd"

    region = list(centre)
    for axis in range(ndim):
        before, after = widths[axis]
        n = x.shape[axis]
        total = shape[axis]
        lo = before
        ax = _Axis(region, axis)
        if before or after:
            if n == 0 and mode != "constant":
                raise ValueError(
                    f"cannot pad an axis of length 0 with mode {mode!r} (axis {axis})"
                )
            if mode == "constant":
                res[ax.at(0, lo)] = values[axis][0]
                res[ax.at(lo + n, total)] = values[axis][1]
            elif mode == "edge" or (mode == "reflect" and n == 1):
                res[ax.at(0, lo)] = res[ax.at(lo, lo + 1)]
                res[ax.at(lo + n, total)] = res[ax.at(lo + n - 1, lo + n)]
            elif mode == "linear_ramp":
                if before:
                    res[ax.at(0, lo)] = _ramp(res[ax.at(lo, lo + 1)], values[axis][0],
                                              before, axis, ndim, x.dtype, True)
                if after:
                    res[ax.at(lo + n, total)] = _ramp(res[ax.at(lo + n - 1, lo + n)],
                                                      values[axis][1], after, axis, ndim,
                                                      x.dtype, False)
            elif mode in _STAT_MODES:
                sb, sa = lengths[axis]
                sb = n if sb is None else builtins.min(sb, n)
                sa = n if sa is None else builtins.min(sa, n)
                if before:
                    res[ax.at(0, lo)] = _stat(mode, res[ax.at(lo, lo + sb)], axis, x.dtype)
                if after:
                    res[ax.at(lo + n, total)] = _stat(
                        mode, res[ax.at(lo + n - sa, lo + n)], axis, x.dtype
                    )
            elif mode in ("reflect", "symmetric"):
                _reflect_fill(res, ax, lo, n, total, mode == "symmetric", odd)
            else:
                _wrap_fill(res, ax, lo, n, total)
        # Later axes see this one whole.
        region[axis] = slice(None)
    return res
