"""Utility functions of the array API standard: all, any, diff."""

from vorkal import _reduce_support

__all__ = ["all", "any", "diff"]


def all(x, /, *, axis=None, keepdims=False):
    """True where every element over ``axis`` is non-zero (NaN counts as non-zero).

    >>> import vorkal
    >>> vorkal.all(vorkal.asarray([[1, 0], [2, 3]]), axis=1).tolist()
    [False, True]
    """
    return _reduce_support.run("all", x, axis, keepdims)


def any(x, /, *, axis=None, keepdims=False):
    """True where some element over ``axis`` is non-zero.

    >>> import vorkal
    >>> vorkal.any(vorkal.asarray([0.0, -0.0, 2.5])).tolist()
    True
    """
    return _reduce_support.run("any", x, axis, keepdims)


def diff(x, /, *, axis=-1, n=1, prepend=None, append=None):
    """The ``n``-th forward difference along ``axis``, after joining
    ``prepend`` and ``append`` to ``x`` along it.

    >>> import vorkal
    >>> vorkal.diff(vorkal.asarray([1, 4, 9, 16])).tolist()
    [3, 5, 7]
    """
    from vorkal import _scan

    return _scan.diff(x, axis, n, prepend, append)
