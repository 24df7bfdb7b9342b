"""Vector and matrix norms."""

import math

import vorkal as _vk
from vorkal import _arguments

from . import _run

_MATRIX_ORDERS = {
    "fro": "matrix_norm_fro", "nuc": "matrix_norm_nuc",
    2: "matrix_norm_2", -2: "matrix_norm_m2", 1: "matrix_norm_1",
    -1: "matrix_norm_m1", math.inf: "matrix_norm_inf", -math.inf: "matrix_norm_minf",
}


def _norm_input(func, x):
    x = _vk.asarray(x)
    if x.dtype.kind in "iub":
        return x.astype("float64")
    return _run.floating(func, x)


def vector_norm(x, /, *, axis=None, keepdims=False, ord=2):
    """Vector norm of `x` over `axis`.

    Parameters
    ----------
    x : array_like
    axis : int, tuple of int or None, optional
        The axes that form the vectors; None: all of them.
    keepdims : bool, optional
        Keep the reduced axes as size-1 dimensions.
    ord : int or float, optional
        ``p >= 1`` the p-norm (default 2), ``inf`` the largest magnitude,
        ``-inf`` the smallest, ``0`` the number of non-zero elements,
        other values ``sum(abs(x)**ord)**(1/ord)``.

    Returns
    -------
    ndarray
        Real: float64 for integers, else the precision of `x`.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.vector_norm([3.0, -4.0]).tolist()
    5.0
    >>> linalg.vector_norm([[1.0, -2.0], [3.0, -4.0]], axis=1, ord=1).tolist()
    [3.0, 7.0]
    """
    a = _norm_input("vector_norm", x)
    if isinstance(ord, bool) or not isinstance(ord, int | float):
        raise TypeError(f"vector_norm: ord must be an int or a float, got {ord!r}")
    if math.isnan(ord):
        raise ValueError("vector_norm: ord must not be NaN")
    nd = a.ndim
    if axis is None:
        axes = list(range(nd))
    else:
        if isinstance(axis, list):
            raise TypeError(f"vector_norm: axis must be an int or a tuple of ints, got {axis!r}")
        axes = list(_arguments.normalize_axes(axis, nd, "axis", "vector_norm"))
    kept = [i for i in range(nd) if i not in axes]
    moved = a.transpose(tuple(kept + axes)) if nd else a
    kept_shape = tuple(a.shape[i] for i in kept)
    length = math.prod(a.shape[i] for i in axes)
    vectors = moved.reshape(kept_shape + (length,))
    real = _run.real_dtype(a.dtype)
    out = _run.stacked().vector_norm(vectors, _vk.asarray(float(ord), dtype=real))
    if keepdims:
        out = out.reshape(tuple(1 if i in axes else a.shape[i] for i in range(nd)))
    return out


def matrix_norm(x, /, *, keepdims=False, ord="fro"):
    """Matrix norm of each matrix of a stack.

    Parameters
    ----------
    x : array_like, shape (..., M, N)
    keepdims : bool, optional
        Keep the last two axes as size-1 dimensions.
    ord : {"fro", "nuc", 1, -1, 2, -2, inf, -inf}, optional
        Frobenius (default), nuclear (sum of singular values), largest /
        smallest absolute column sum (1 / -1), largest / smallest singular
        value (2 / -2), largest / smallest absolute row sum (inf / -inf).

    Returns
    -------
    ndarray
        Real: float64 for integers, else the precision of `x`.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.matrix_norm([[1.0, -2.0], [3.0, -4.0]], ord=1).tolist()
    6.0
    >>> linalg.matrix_norm([[3.0, 0.0], [0.0, 4.0]], ord=2).tolist()
    4.0
    """
    a = _norm_input("matrix_norm", x)
    _run.matrices("matrix_norm", a)
    key = ord
    if isinstance(ord, bool):
        key = None
    elif isinstance(ord, float) and ord.is_integer():
        key = int(ord) if math.isfinite(ord) else ord
    name = _MATRIX_ORDERS.get(key) if key is not None else None
    if name is None:
        raise ValueError(
            f"matrix_norm: ord must be 'fro', 'nuc', 1, -1, 2, -2, inf or -inf, got {ord!r}"
        )
    out = _run.call(getattr(_run.stacked(), name), a)
    if keepdims:
        out = out.reshape(tuple(a.shape[:-2]) + (1, 1))
    return out
