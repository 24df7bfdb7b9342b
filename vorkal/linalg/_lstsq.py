"""Minimum-norm least squares through LAPACK's gelsd (SVD, divide and
conquer), on the stacked machinery."""

import math
import sys

import vorkal as _vk

from . import _run


def lstsq(a, b, rcond=None):
    """Return the least-squares solution of ``a @ x = b``.

    Finds the x that minimises the Euclidean norm of ``b - a @ x``; when
    several do (``a`` rank-deficient or with more columns than rows), the
    one of least norm.  Singular values of ``a`` at or below ``rcond``
    times the largest count as zero.

    Parameters
    ----------
    a : array_like, shape (m, n)
        Coefficient matrix.
    b : array_like, shape (m,) or (m, k)
        Right-hand side, one column per system.
    rcond : float, optional
        Relative cut-off for small singular values.  Default: machine
        epsilon (double) times ``max(m, n)``.  Zero or a negative value uses
        machine precision; 1 or more counts every singular value as zero
        (rank 0, x = 0).

    Returns
    -------
    x : ndarray, shape (n,) or (n, k)
        The solution.
    residuals : ndarray, shape (1,), (k,) or (0,)
        Squared Euclidean norm of ``b - a @ x`` per column, when
        ``rank == n`` and ``m > n``; otherwise empty.
    rank : int
        Effective rank of ``a``.
    s : ndarray, shape (min(m, n),)
        Singular values of ``a``, largest first.

    Results are complex when `a` or `b` is, and in single precision when
    both are.

    Raises
    ------
    ValueError
        If `a` is not two-dimensional, `b` not one- or two-dimensional,
        their numbers of rows differ, they hold infinities or NaNs, or
        `rcond` is NaN.
    TypeError
        For extended-precision or non-numeric input.
    LinAlgError
        If the singular value decomposition does not converge.

    Examples
    --------
    Fit a line ``y = c0 + c1*t`` through four points:

    >>> from vorkal import linalg
    >>> t = [0.0, 1.0, 2.0, 3.0]
    >>> y = [1.0, 3.0, 5.0, 7.5]
    >>> x, residuals, rank, s = linalg.lstsq([[1.0, ti] for ti in t], y)
    >>> [round(v, 12) for v in x.tolist()]
    [0.9, 2.15]
    >>> round(residuals.tolist()[0], 12), rank
    (0.075, 2)
    """
    A = _run.floating("lstsq", a)
    B = _run.floating("lstsq", b)
    if A.ndim != 2:
        raise ValueError(f"lstsq: a must be two-dimensional, got {A.ndim} dimensions")
    if B.ndim not in (1, 2):
        raise ValueError(
            f"lstsq: b must be one- or two-dimensional, got {B.ndim} dimensions"
        )
    m, n = A.shape
    if B.shape[0] != m:
        raise ValueError(
            f"lstsq: a has {m} rows but b has {B.shape[0]}; they must be equal"
        )
    vector = B.ndim == 1
    if vector:
        B = B.reshape(m, 1)
    _run.matrices("lstsq", A, "a")
    _run.matrices("lstsq", B, "b")
    if rcond is None:
        rcond = sys.float_info.epsilon * max(m, n)
    rcond = float(rcond)
    if math.isnan(rcond):
        raise ValueError("lstsq: rcond must be a number, not NaN")
    common = _run.common_floating(A, B)
    A = A if A.dtype == common else A.astype(common)
    B = B if B.dtype == common else B.astype(common)
    real = _run.real_dtype(common)
    x, residuals, rank, s = _run.call(_run.stacked().lstsq, A, B,
                                      _vk.asarray(rcond, dtype=real))
    rank = rank.item()
    if vector:
        x = x.reshape(n)
    if not (rank == n and m > n):
        residuals = residuals[:0]
    return x, residuals, rank, s
