"""Indexing functions of the array API standard.

Both gather natively with every index bounds-checked: an index outside
``[-n, n)`` raises IndexError; negative indices count from the end.
"""

from __future__ import annotations

from typing import Any

from vorkal import _arguments as _args
from vorkal._core import _engine

__all__ = ["take", "take_along_axis"]

ndarray = _engine.ndarray


def _index_array(indices: Any) -> ndarray:
    indices = _args.as_array(indices, "indices")
    if indices.dtype.kind not in "iu":
        raise TypeError(f"indices must have an integer dtype, not {indices.dtype}")
    return indices


def take(x: ndarray, indices: ndarray, /, *, axis: int | None = None) -> ndarray:
    """The elements of ``x`` at ``indices`` along ``axis`` (optional for a 1-d ``x``).

    The result has ``x``'s shape with the axis replaced by ``indices``'s
    shape.

    >>> take(asarray([10, 20, 30]), asarray([2, 0])).tolist()
    [30, 10]
    """
    x = _args.as_array(x)
    indices = _index_array(indices)
    if axis is None:
        if x.ndim != 1:
            raise ValueError("take needs an axis for an array of more than one dimension")
        axis = 0
    if x.ndim == 0:
        raise ValueError("take needs an array of at least one dimension")
    ax = _args.normalize_axis(axis, x.ndim)
    return _engine._advanced_getitem(x, (slice(None),) * ax + (indices,))


def take_along_axis(x: ndarray, indices: ndarray, /, *, axis: int = -1) -> ndarray:
    """The elements of ``x`` at ``indices`` along ``axis``, matched with the
    other axes position by position (``indices`` broadcasts against ``x`` on
    them)."""
    x = _args.as_array(x)
    indices = _index_array(indices)
    if indices.ndim != x.ndim:
        raise ValueError(
            f"indices must have as many dimensions as x ({x.ndim}), not {indices.ndim}"
        )
    ax = _args.normalize_axis(axis, x.ndim)
    key: list[Any] = []
    for d in range(x.ndim):
        if d == ax:
            key.append(indices)
            continue
        shape = [1] * x.ndim
        shape[d] = x.shape[d]
        coord = _engine.zeros((x.shape[d],), "int64")
        if x.shape[d]:
            _engine._fill_linear(coord, 0, 1)
        key.append(coord.reshape(tuple(shape)))
    return _engine._advanced_getitem(x, tuple(key))
