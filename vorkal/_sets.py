"""Set functions of the array API standard.

The distinct values come from sorting the flattened input: NaN equals
nothing, so every NaN is a distinct value with a count of one; -0.0 and 0.0
are one value (the first in sorted order stands for both).
"""

from typing import NamedTuple

from vorkal._core import _engine

__all__ = ["isin", "unique_all", "unique_counts", "unique_inverse", "unique_values"]


class UniqueAllResult(NamedTuple):
    values: object
    indices: object
    inverse_indices: object
    counts: object


class UniqueCountsResult(NamedTuple):
    values: object
    counts: object


class UniqueInverseResult(NamedTuple):
    values: object
    inverse_indices: object


def _unique(func, x, want_indices, want_inverse, want_counts):
    from vorkal import _scan
    from vorkal._core import _sorting

    x = _scan.ordered(func, _scan.as_array(x))
    shape = x.shape
    flat = _engine.array(x, x.dtype.str.replace(">", "<")).reshape(-1)
    n = flat.shape[0]
    perm = _engine.empty((n,), "int64") if want_indices or want_inverse else None
    k = _sorting.unique_sort(flat, perm)
    values = _engine.empty((k,), flat.dtype)
    indices = _engine.empty((k,), "int64") if want_indices else None
    inverse = _engine.empty((n,), "int64") if want_inverse else None
    counts = _engine.empty((k,), "int64") if want_counts else None
    _sorting.unique_fill(flat, perm, values, indices, inverse, counts)
    if inverse is not None:
        inverse = inverse.reshape(shape)
    return values, indices, inverse, counts


def unique_values(x, /):
    """The distinct values of ``x``, ascending, as a 1-d array.

    >>> import vorkal
    >>> vorkal.unique_values(vorkal.asarray([[3, 1], [3, 2]])).tolist()
    [1, 2, 3]
    """
    return _unique("unique_values", x, False, False, False)[0]


def unique_counts(x, /):
    """``(values, counts)``: the distinct values and how often each occurs.

    >>> import vorkal
    >>> [a.tolist() for a in vorkal.unique_counts(vorkal.asarray([5, 1, 5]))]
    [[1, 5], [1, 2]]
    """
    values, _, _, counts = _unique("unique_counts", x, False, False, True)
    return UniqueCountsResult(values, counts)


def unique_inverse(x, /):
    """``(values, inverse_indices)``: ``values[inverse_indices]`` rebuilds ``x``.

    >>> import vorkal
    >>> [a.tolist() for a in vorkal.unique_inverse(vorkal.asarray([5, 1, 5]))]
    [[1, 5], [1, 0, 1]]
    """
    values, _, inverse, _ = _unique("unique_inverse", x, False, True, False)
    return UniqueInverseResult(values, inverse)


def unique_all(x, /):
    """``(values, indices, inverse_indices, counts)``; ``indices`` holds each
    value's first position in the flattened ``x``.

    >>> import vorkal
    >>> [a.tolist() for a in vorkal.unique_all(vorkal.asarray([5, 1, 5]))]
    [[1, 5], [1, 0], [1, 0, 1], [1, 2]]
    """
    return UniqueAllResult(*_unique("unique_all", x, True, True, True))


def isin(x1, x2, /, *, invert=False):
    """Whether each element of ``x1`` occurs in ``x2`` (NaN never does); a
    Python scalar on either side takes the other side's dtype.

    >>> import vorkal
    >>> vorkal.isin(vorkal.asarray([1, 2, 3]), vorkal.asarray([3, 1])).tolist()
    [True, False, True]
    """
    from vorkal import _scan
    from vorkal._core import _sorting

    x1, x2 = _scan.common_arrays(x1, x2)
    _scan.ordered("isin", x1)
    flat = _engine.array(x2).reshape(-1)
    _sorting.unique_sort(flat, None)
    out = _engine.empty(x1.shape, "bool")
    _sorting.isin(x1, flat, out, bool(invert))
    return out
