"""Sliding windows over an array as a view: ``sliding_window_view``.

The windows share ``x``'s memory (no copy); the core's ``_strided_view``
checks that every element of the view lies inside the memory ``x`` shows, so
no choice of window and step can reach outside it.
"""

from __future__ import annotations

import builtins
import operator
from typing import Any

from vorkal import _arguments as _args
from vorkal._core import _engine

__all__ = ["sliding_window_view"]

ndarray = _engine.ndarray
_strided_view = _engine._strided_view
_window_view = _engine._window_view


def _ints(value: Any, what: str) -> tuple[int, ...]:
    if isinstance(value, (tuple, list)):
        out = tuple(operator.index(v) for v in value)
    else:
        out = (operator.index(value),)
    if any(isinstance(v, builtins.bool) for v in (value if isinstance(value, (tuple, list))
                                                  else (value,))):
        raise TypeError(f"{what} must hold integers, not bool")
    return out


def sliding_window_view(
    x: ndarray,
    window_shape: int | tuple[int, ...],
    /,
    *,
    axis: int | tuple[int, ...] | None = None,
    step: int | tuple[int, ...] = 1,
) -> ndarray:
    """A read-only view of every window of ``window_shape`` sliding over ``x``.

    With ``axis=None`` the window has one length per axis of ``x``;
    otherwise ``axis`` names the axes that ``window_shape`` covers, one
    each (an axis may appear more than once: windows of windows).  The
    result has ``x``'s axes, each shortened to the window positions along
    it, followed by the window's axes: ``out[i, ..., j, ...]`` is
    ``x[i + j, ...]``.  ``step`` (one int, or one per window length) keeps
    every ``step``-th window position along the axis, for hops.

    The view shares ``x``'s memory and is read-only: its windows overlap,
    so one element of ``x`` appears many times.  Copy it (``.copy()``)
    before writing.

    Examples
    --------
    >>> import vorkal as xp
    >>> x = xp.arange(6)
    >>> xp.sliding_window_view(x, 3).tolist()
    [[0, 1, 2], [1, 2, 3], [2, 3, 4], [3, 4, 5]]
    >>> xp.sliding_window_view(x, 4, step=2).tolist()
    [[0, 1, 2, 3], [2, 3, 4, 5]]
    >>> m = xp.reshape(xp.arange(12), (3, 4))
    >>> v = xp.sliding_window_view(m, (2, 2))
    >>> v.shape, v[1, 2].tolist()
    ((2, 3, 2, 2), [[6, 7], [10, 11]])
    >>> xp.sliding_window_view(m, 3, axis=1).shape
    (3, 2, 3)
    """
    # Plain valid arguments take the native path (a view costs about as
    # much as a slice); anything else is checked and explained here.
    view = _window_view(x, window_shape, axis, step)
    if view is not None:
        return view
    x = _args.as_array(x)
    windows = _ints(window_shape, "window_shape")
    ndim = x.ndim
    if axis is None:
        if len(windows) != ndim:
            raise ValueError(
                f"window_shape {window_shape!r} needs one entry per axis of x ({ndim}) "
                "when axis is None"
            )
        axes: tuple[int, ...] = tuple(range(ndim))
    else:
        seq = axis if isinstance(axis, (tuple, list)) else (axis,)
        axes = tuple(_args.normalize_axis(a, ndim) for a in seq)
        if len(axes) != len(windows):
            raise ValueError(
                f"window_shape {window_shape!r} and axis {axis!r} must have the same length"
            )
    steps = _ints(step, "step")
    if len(steps) == 1:
        steps = steps * len(windows)
    elif len(steps) != len(windows):
        raise ValueError(f"step {step!r} must be one int or one per window length")
    shape = list(x.shape)
    strides = list(x.strides)
    for ax, w, s in zip(axes, windows, steps):
        if w < 0:
            raise ValueError(f"window lengths must be non-negative, got {w}")
        if s < 1:
            raise ValueError(f"steps must be at least 1, got {s}")
        if w > shape[ax]:
            raise ValueError(
                f"window length {w} is larger than axis {ax} of length {shape[ax]}"
            )
        shape[ax] = (shape[ax] - w) // s + 1
        strides[ax] *= s
    shape += windows
    strides += [x.strides[ax] for ax in axes]
    return _strided_view(x, tuple(shape), tuple(strides), 0)
