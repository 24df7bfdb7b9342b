"""Manipulation functions of the array API standard.

Functions that only rearrange axes (``permute_dims``, ``moveaxis``,
``expand_dims``, ``squeeze``, ``flip``, ``unstack``, ``broadcast_to``) return
views sharing ``x``'s memory; broadcast views are read-only, as several of
their elements are one memory location.  The others return new arrays:
``concat`` and ``stack`` allocate the result once and copy each input into
its place.
"""

from __future__ import annotations

import builtins
import operator
from typing import Any

from vorkal import _arguments as _args
from vorkal._core import _engine

__all__ = [
    "broadcast_arrays",
    "broadcast_shapes",
    "broadcast_to",
    "concat",
    "expand_dims",
    "flip",
    "moveaxis",
    "permute_dims",
    "repeat",
    "reshape",
    "roll",
    "squeeze",
    "stack",
    "tile",
    "unstack",
]

ndarray = _engine.ndarray


def broadcast_shapes(*shapes: tuple[int, ...]) -> tuple[int, ...]:
    """The shape that arrays of the given shapes broadcast to (ValueError when they do not)."""
    result: list[int] = []
    for shape in shapes:
        dims = tuple(operator.index(d) for d in shape)
        if len(dims) > len(result):
            result = [1] * (len(dims) - len(result)) + result
        for i, d in enumerate(dims):
            j = len(result) - len(dims) + i
            if d == result[j] or d == 1:
                continue
            if result[j] != 1:
                raise ValueError(f"shapes {shapes!r} do not broadcast together")
            result[j] = d
    return tuple(result)


def broadcast_to(x: ndarray, /, shape: tuple[int, ...]) -> ndarray:
    """A read-only view of ``x`` broadcast to ``shape``."""
    x = _args.as_array(x)
    return _engine._broadcast_to(x, _args.shape_arg(shape))


def broadcast_arrays(*arrays: ndarray) -> tuple[ndarray, ...]:
    """Read-only views of the arrays broadcast to their common shape."""
    shape = broadcast_shapes(*(_args.as_array(a).shape for a in arrays))
    return tuple(_engine._broadcast_to(a, shape) for a in arrays)


def _place(axis: int, ndim: int, index: Any) -> tuple[Any, ...]:
    return (slice(None),) * axis + (index,) + (slice(None),) * (ndim - axis - 1)


def concat(
    arrays: tuple[ndarray, ...] | list[ndarray], /, *, axis: int | None = 0
) -> ndarray:
    """The arrays joined along an existing ``axis`` (flattened first when ``axis`` is None).

    Every other axis must match; the result has the promoted dtype.
    """
    arrays = [_args.as_array(a, "each array to concat") for a in arrays]
    if not arrays:
        raise ValueError("concat needs at least one array")
    if axis is None:
        arrays = [a.reshape(-1) for a in arrays]
        axis = 0
    ndim = arrays[0].ndim
    if ndim == 0:
        raise ValueError("0-d arrays cannot be concatenated along an axis")
    ax = _args.normalize_axis(axis, ndim)
    first = arrays[0].shape
    total = 0
    for a in arrays:
        if a.ndim != ndim or a.shape[:ax] != first[:ax] or a.shape[ax + 1 :] != first[ax + 1 :]:
            raise ValueError(
                f"concat along axis {ax} needs equal shapes elsewhere: {first} and {a.shape}"
            )
        total += a.shape[ax]
    dt = _args.result_type(*arrays)
    out = _engine.empty(first[:ax] + (total,) + first[ax + 1 :], dt)
    at = 0
    for a in arrays:
        n = a.shape[ax]
        if n:
            out[_place(ax, ndim, slice(at, at + n))] = a
        at += n
    return out


def stack(arrays: tuple[ndarray, ...] | list[ndarray], /, *, axis: int = 0) -> ndarray:
    """The arrays, all of one shape, joined along a new ``axis``."""
    arrays = [_args.as_array(a, "each array to stack") for a in arrays]
    if not arrays:
        raise ValueError("stack needs at least one array")
    shape = arrays[0].shape
    for a in arrays:
        if a.shape != shape:
            raise ValueError(f"stack needs arrays of one shape: {shape} and {a.shape}")
    ndim = len(shape) + 1
    ax = _args.normalize_axis(axis, ndim)
    dt = _args.result_type(*arrays)
    out = _engine.empty(shape[:ax] + (len(arrays),) + shape[ax:], dt)
    expanded = shape[:ax] + (1,) + shape[ax:]
    for i, a in enumerate(arrays):
        out[_place(ax, ndim, slice(i, i + 1))] = a.reshape(expanded)
    return out


def unstack(x: ndarray, /, *, axis: int = 0) -> tuple[ndarray, ...]:
    """Views of ``x``'s slices along ``axis``, that axis removed."""
    x = _args.as_array(x)
    if x.ndim == 0:
        raise ValueError("a 0-d array cannot be unstacked")
    ax = _args.normalize_axis(axis, x.ndim)
    rest = x.shape[:ax] + x.shape[ax + 1 :]
    return tuple(
        x[_place(ax, x.ndim, slice(i, i + 1))].reshape(rest) for i in range(x.shape[ax])
    )


def expand_dims(x: ndarray, /, axis: int | tuple[int, ...] = 0) -> ndarray:
    """A view of ``x`` with axes of length one inserted at ``axis`` (an int or a
    tuple, positions in the result)."""
    x = _args.as_array(x)
    many = isinstance(axis, tuple)
    axes = axis if many else (axis,)
    ndim = x.ndim + len(axes)
    new = _args.normalize_axes(axes, ndim, "expand_dims axis")
    dims = iter(x.shape)
    shape = tuple(1 if i in new else next(dims) for i in range(ndim))
    return x.reshape(shape)


def squeeze(x: ndarray, /, axis: int | tuple[int, ...]) -> ndarray:
    """A view of ``x`` without the given axes, each of which must have length one."""
    x = _args.as_array(x)
    axes = _args.normalize_axes(axis, x.ndim, "squeeze axis")
    for a in axes:
        if x.shape[a] != 1:
            raise ValueError(f"cannot squeeze axis {a} of length {x.shape[a]}")
    return x.reshape(tuple(d for i, d in enumerate(x.shape) if i not in axes))


def permute_dims(x: ndarray, /, axes: tuple[int, ...]) -> ndarray:
    """A view of ``x`` with its axes in the order ``axes`` (negative entries count from the end)."""
    x = _args.as_array(x)
    perm = _args.normalize_axes(tuple(axes), x.ndim, "permute_dims axes")
    if len(perm) != x.ndim:
        raise ValueError(f"axes {axes!r} do not permute the {x.ndim} axes of the array")
    return x.transpose(perm)


def moveaxis(
    x: ndarray, source: int | tuple[int, ...], destination: int | tuple[int, ...], /
) -> ndarray:
    """A view of ``x`` with the ``source`` axes moved to the ``destination`` positions."""
    x = _args.as_array(x)
    src = _args.normalize_axes(source, x.ndim, "moveaxis source")
    dst = _args.normalize_axes(destination, x.ndim, "moveaxis destination")
    if len(src) != len(dst):
        raise ValueError("moveaxis needs as many destination axes as source axes")
    order = [a for a in range(x.ndim) if a not in src]
    for d, s in sorted(zip(dst, src)):
        order.insert(d, s)
    return x.transpose(tuple(order))


def flip(x: ndarray, /, *, axis: int | tuple[int, ...] | None = None) -> ndarray:
    """A view of ``x`` with the order of elements along ``axis`` (default: every axis) reversed."""
    x = _args.as_array(x)
    axes = set(range(x.ndim)) if axis is None else set(_args.normalize_axes(axis, x.ndim))
    return x[tuple(slice(None, None, -1) if i in axes else slice(None) for i in range(x.ndim))]


def reshape(
    x: ndarray, /, shape: tuple[int, ...], *, copy: builtins.bool | None = None
) -> ndarray:
    """``x``'s elements in C order arranged in ``shape`` (one entry may be -1).

    ``copy=None`` gives a view when the strides allow; ``copy=True`` always
    copies; ``copy=False`` raises ValueError when a view is impossible.
    """
    x = _args.as_array(x)
    shape = tuple(operator.index(d) for d in shape)
    if copy not in (None, True, False):
        raise ValueError(f"copy must be True, False or None, not {copy!r}")
    out = x.reshape(shape)
    # The core's reshape gives a view whenever the strides allow, else a
    # fresh array that owns its memory.
    copied = out.flags.owndata
    if copy is False and copied:
        raise ValueError("reshape(copy=False): the strides of x do not allow a view")
    if copy and not copied:
        out = out.copy()
    return out


def roll(
    x: ndarray,
    /,
    shift: int | tuple[int, ...],
    *,
    axis: int | tuple[int, ...] | None = None,
) -> ndarray:
    """A copy of ``x`` with elements shifted along ``axis`` (every element, in
    C order, when ``axis`` is None); elements past the end come back at the start."""
    x = _args.as_array(x)
    if axis is None:
        if isinstance(shift, tuple):
            raise ValueError("roll without axis takes a single shift")
        return roll(x.reshape(-1), shift, axis=0).reshape(x.shape)
    axes = axis if isinstance(axis, tuple) else (axis,)
    # An int shift moves every axis given, even none (axis=()).
    shifts = shift if isinstance(shift, tuple) else (shift,) * len(axes)
    if len(shifts) == 1 and len(axes) > 1:
        shifts = shifts * len(axes)
    if len(shifts) != len(axes):
        raise ValueError("roll needs one shift per axis")
    total: dict[int, int] = {}
    for s, a in zip(shifts, axes):
        ax = _args.normalize_axis(a, x.ndim)
        total[ax] = total.get(ax, 0) + operator.index(s)
    out = x
    for ax, s in total.items():
        n = x.shape[ax]
        k = s % n if n else 0
        if k:
            out = concat(
                (out[_place(ax, x.ndim, slice(n - k, None))], out[_place(ax, x.ndim, slice(0, n - k))]),
                axis=ax,
            )
    return out.copy() if out is x else out


def repeat(
    x: ndarray, repeats: int | ndarray, /, *, axis: int | None = None
) -> ndarray:
    """``x``'s elements each repeated ``repeats`` times (an int, or one count per
    element along ``axis``); ``axis=None`` works on the flattened array."""
    x = _args.as_array(x)
    if axis is None:
        x = x.reshape(-1)
        axis = 0
    ax = _args.normalize_axis(axis, x.ndim)
    n = x.shape[ax]
    if isinstance(repeats, ndarray):
        if repeats.dtype.kind not in "iu":
            raise TypeError("repeats must have an integer dtype")
        counts = repeats.reshape(-1).tolist()
        if repeats.ndim > 1:
            raise ValueError("repeats must be an int or a 1-d array")
    else:
        if isinstance(repeats, builtins.bool):
            raise TypeError("repeats must be an int or an array")
        counts = [operator.index(repeats)]
    if len(counts) == 1:
        counts = counts * n
    if len(counts) != n:
        raise ValueError(f"repeats has {len(counts)} entries for an axis of length {n}")
    if any(c < 0 for c in counts):
        raise ValueError("repeats must not be negative")
    shape = x.shape[:ax] + (sum(counts),) + x.shape[ax + 1 :]
    out = _engine.empty(shape, x.dtype)
    at = 0
    for i, c in enumerate(counts):
        if c:
            out[_place(ax, x.ndim, slice(at, at + c))] = x[_place(ax, x.ndim, slice(i, i + 1))]
        at += c
    return out


def tile(x: ndarray, repetitions: tuple[int, ...], /) -> ndarray:
    """``x`` repeated ``repetitions[i]`` times along each axis (the shorter of
    the two is padded with leading ones)."""
    x = _args.as_array(x)
    if not isinstance(repetitions, tuple | list):
        raise TypeError(
            f"tile: repetitions must be a tuple of ints, one per axis, not "
            f"{type(repetitions).__name__} (tile(x, ({repetitions!r},)) repeats the last axis)")
    reps = tuple(operator.index(r) for r in repetitions)
    if any(r < 0 for r in reps):
        raise ValueError("repetitions must not be negative")
    nd = max(x.ndim, len(reps))
    reps = (1,) * (nd - len(reps)) + reps
    shape = (1,) * (nd - x.ndim) + x.shape
    spread = tuple(v for pair in zip((1,) * nd, shape) for v in pair)
    target = tuple(v for pair in zip(reps, shape) for v in pair)
    out = _engine.empty(target, x.dtype)
    out[...] = x.reshape(spread)
    return out.reshape(tuple(r * d for r, d in zip(reps, shape)))
