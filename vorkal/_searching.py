"""Searching functions of the array API standard."""

from vorkal import _reduce_support
from vorkal._core import _engine

__all__ = ["argmax", "argmin", "count_nonzero", "nonzero", "searchsorted", "where"]


def argmax(x, /, *, axis=None, keepdims=False):
    """Position of the first largest element along ``axis`` (None: of the
    flattened array), as int64; the first NaN wins.

    >>> import vorkal
    >>> vorkal.argmax(vorkal.asarray([3.0, 9.0, 9.0, 1.0])).tolist()
    1
    """
    return _reduce_support.run("argmax", x, axis, keepdims)


def argmin(x, /, *, axis=None, keepdims=False):
    """Position of the first smallest element along ``axis``; see :func:`argmax`.

    >>> import vorkal
    >>> vorkal.argmin(vorkal.asarray([[3, 1], [0, 5]]), axis=0).tolist()
    [1, 0]
    """
    return _reduce_support.run("argmin", x, axis, keepdims)


def count_nonzero(x, /, *, axis=None, keepdims=False):
    """The number of non-zero elements over ``axis``, as int64.

    >>> import vorkal
    >>> vorkal.count_nonzero(vorkal.asarray([0, 3, 0, 7])).tolist()
    2
    """
    return _reduce_support.run("count_nonzero", x, axis, keepdims)


def nonzero(x, /):
    """A tuple of int64 index arrays, one per axis, of the non-zero elements
    in C order.  Zero-dimensional input raises ValueError.

    >>> import vorkal
    >>> [a.tolist() for a in vorkal.nonzero(vorkal.asarray([[0, 2], [3, 0]]))]
    [[0, 1], [1, 0]]
    """
    from vorkal import _scan

    return _scan.nonzero(x)


def searchsorted(x1, x2, /, *, side="left", sorter=None):
    """Insertion points of ``x2`` into the ascending 1-d ``x1`` (or ``x1``
    ordered by ``sorter``) that keep it sorted; ``side`` picks the first or
    the last such point among equal elements.  ``x2`` may be a Python scalar.

    >>> import vorkal
    >>> vorkal.searchsorted(vorkal.asarray([1.0, 2.0, 2.0, 5.0]), 2.0, side="right").tolist()
    3
    """
    from vorkal import _scan
    from vorkal._core import _sorting

    if side not in ("left", "right"):
        raise ValueError(f"side must be 'left' or 'right', not {side!r}")
    x1, x2 = _scan.common_arrays(x1, x2)
    _scan.ordered("searchsorted", x1)
    if x1.ndim != 1:
        raise ValueError("searchsorted: x1 must be one-dimensional")
    if sorter is not None:
        sorter = _sorter(_scan.as_array(sorter), x1.shape[0])
    out = _engine.empty(x2.shape, "int64")
    _sorting.searchsorted(x1, x2, out, side == "right", sorter)
    return out


def _sorter(sorter, n):
    """`sorter` as int64 positions into n elements: integers only (a float
    or bool array is refused, not truncated), each checked as its own dtype
    reads it, so a uint64 beyond int64 is not taken for a negative one."""
    from vorkal import _scan

    if sorter.dtype.kind not in "iu":
        raise TypeError(
            f"searchsorted: sorter must be an array of integer positions, not of dtype "
            f"{_scan.dtype_text(sorter.dtype)}")
    if sorter.ndim == 1 and sorter.shape[0] == n and n > 0:
        import vorkal

        lo, hi = int(vorkal.min(sorter)), int(vorkal.max(sorter))
        if lo < 0 or hi >= n:
            raise IndexError(
                f"searchsorted: sorter index {lo if lo < 0 else hi} is out of range for x1 "
                f"(positions 0 to {n - 1})")
    return _scan.native(sorter, "int64")


def where(condition, x1, x2, /):
    """Elements of ``x1`` where ``condition`` is true, else of ``x2``,
    broadcast together; ``x1`` and ``x2`` may be Python scalars.

    >>> import vorkal
    >>> vorkal.where(vorkal.asarray([True, False]), vorkal.asarray([1, 2]), 0).tolist()
    [1, 0]
    """
    from vorkal import _scan

    global _where_ufunc
    if _where_ufunc is None:
        from vorkal._core import _reductions

        _where_ufunc = _reductions.make_where()
    condition = _scan.as_array(condition)
    # One Python scalar follows the ufuncs' rule (the README's promotion
    # paragraph); two take the default dtypes of their kinds, as they would
    # without the condition beside them.
    if not isinstance(x1, _engine.ndarray) and not isinstance(x2, _engine.ndarray):
        x1, x2 = _engine.asarray(x1), _engine.asarray(x2)
    return _where_ufunc(condition, x1, x2)


_where_ufunc = None
