"""Sorting functions of the array API standard.

NaNs sort after every number; descending order is the exact reverse of the
ascending value order, equal elements keeping their input order when
``stable``.  Sorting runs on Highway's vectorized quicksort where it applies
(made exactly stable for floating types, see ``sorting/sort_lane.cpp``).
"""

from vorkal._core import _engine

__all__ = ["argsort", "sort"]


def sort(x, /, *, axis=-1, descending=False, stable=True):
    """A sorted copy of ``x`` along ``axis``.

    >>> import vorkal
    >>> vorkal.sort(vorkal.asarray([3.0, float("nan"), -1.0, 2.0])).tolist()
    [-1.0, 2.0, 3.0, nan]
    """
    from vorkal import _scan
    from vorkal._core import _sorting

    x = _scan.ordered("sort", _scan.as_array(x))
    if x.ndim == 0:
        return x.copy()
    axis = _scan.axis_index(axis, x.ndim)
    out = _engine.array(x, x.dtype.str.replace(">", "<"))
    _sorting.sort(out, axis, bool(descending), bool(stable))
    return out


def argsort(x, /, *, axis=-1, descending=False, stable=True):
    """The int64 positions that sort ``x`` along ``axis``.

    >>> import vorkal
    >>> vorkal.argsort(vorkal.asarray([30, 10, 20, 10])).tolist()
    [1, 3, 2, 0]
    """
    from vorkal import _scan
    from vorkal._core import _sorting

    x = _scan.ordered("argsort", _scan.as_array(x))
    out = _engine.empty(x.shape, "int64")
    if x.ndim == 0:
        return out
    axis = _scan.axis_index(axis, x.ndim)
    x = _scan.native(x, x.dtype.str.replace(">", "<"))
    _sorting.argsort(x, out, axis, bool(descending), bool(stable))
    return out
