"""Statistical functions of the array API standard.

Reductions run in the core's reduction walk (``_engine._reduce``): any axis or
tuple of axes, ``keepdims``, split over threads for large inputs with results
that do not depend on the thread count.  Floating sums are pairwise; ``var``
and ``std`` merge per-block two-pass statistics.
"""

from vorkal import _reduce_support

__all__ = [
    "cumulative_prod",
    "cumulative_sum",
    "max",
    "mean",
    "min",
    "prod",
    "std",
    "sum",
    "var",
]


def max(x, /, *, axis=None, keepdims=False):
    """The largest element over ``axis`` (None: all axes; an int or a tuple).

    NaN propagates; an empty reduction raises ValueError.

    >>> import vorkal
    >>> vorkal.max(vorkal.asarray([[1.0, 5.0], [3.0, 2.0]]), axis=1).tolist()
    [5.0, 3.0]
    """
    return _reduce_support.run("max", x, axis, keepdims)


def min(x, /, *, axis=None, keepdims=False):
    """The smallest element over ``axis``; NaN propagates; empty raises ValueError.

    >>> import vorkal
    >>> vorkal.min(vorkal.asarray([4, -2, 7])).tolist()
    -2
    """
    return _reduce_support.run("min", x, axis, keepdims)


def sum(x, /, *, axis=None, dtype=None, keepdims=False):
    """The sum over ``axis``, pairwise for floating types.

    Without ``dtype``, signed integers sum as int64 and unsigned ones as
    uint64 (wrapping on overflow); floating types keep their type.  With
    ``dtype`` the input is summed in that type.  The empty sum is 0.

    >>> import vorkal
    >>> vorkal.sum(vorkal.asarray([[1, 2], [3, 4]]), axis=0).tolist()
    [4, 6]
    """
    return _reduce_support.run("sum", x, axis, keepdims, dtype)


def prod(x, /, *, axis=None, dtype=None, keepdims=False):
    """The product over ``axis``; result types as for :func:`sum`; the empty product is 1.

    >>> import vorkal
    >>> vorkal.prod(vorkal.asarray([2.0, 3.0, 4.0])).tolist()
    24.0
    """
    return _reduce_support.run("prod", x, axis, keepdims, dtype)


def mean(x, /, *, axis=None, keepdims=False):
    """The arithmetic mean of a floating array over ``axis`` (NaN when empty).

    >>> import vorkal
    >>> vorkal.mean(vorkal.asarray([1.0, 2.0, 6.0])).tolist()
    3.0
    """
    return _reduce_support.run("mean", x, axis, keepdims)


def var(x, /, *, axis=None, correction=0.0, keepdims=False):
    """The variance of a real floating array over ``axis``.

    ``correction`` is subtracted from the element count in the divisor
    (0: population variance, 1: the unbiased sample variance); NaN when the
    divisor is not positive.

    >>> import vorkal
    >>> vorkal.var(vorkal.asarray([1.0, 2.0, 3.0, 4.0]), correction=1).tolist()
    1.6666666666666667
    """
    return _reduce_support.run("var", x, axis, keepdims, None, correction)


def std(x, /, *, axis=None, correction=0.0, keepdims=False):
    """The standard deviation: the square root of :func:`var`.

    >>> import vorkal
    >>> vorkal.std(vorkal.asarray([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0])).tolist()
    2.0
    """
    return _reduce_support.run("std", x, axis, keepdims, None, correction)


def cumulative_sum(x, /, *, axis=None, dtype=None, include_initial=False):
    """Running sums along ``axis`` (optional for 1-d input).

    Result types as for :func:`sum`.  With ``include_initial`` the result
    starts with the empty sum, 0, and is one longer along ``axis``.

    >>> import vorkal
    >>> vorkal.cumulative_sum(vorkal.asarray([1, 2, 3]), include_initial=True).tolist()
    [0, 1, 3, 6]
    """
    from vorkal import _scan

    return _scan.cumulative("sum", x, axis, dtype, include_initial)


def cumulative_prod(x, /, *, axis=None, dtype=None, include_initial=False):
    """Running products along ``axis``; see :func:`cumulative_sum`.

    >>> import vorkal
    >>> vorkal.cumulative_prod(vorkal.asarray([1.0, 2.0, 3.0])).tolist()
    [1.0, 2.0, 6.0]
    """
    from vorkal import _scan

    return _scan.cumulative("prod", x, axis, dtype, include_initial)
