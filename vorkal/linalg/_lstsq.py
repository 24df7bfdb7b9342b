"""Minimum-norm least squares through LAPACK's gelsd (SVD, divide and
conquer)."""

import math
import sys

import vorkal as _vk

from . import _lapack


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
    both are (computed in double precision).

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
    A = _vk.asarray(a)
    B = _vk.asarray(b)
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
    prec = _lapack.precision("lstsq", A.dtype, B.dtype)
    nrhs = 1 if B.ndim == 1 else B.shape[1]
    _lapack.check_size("lstsq", m, n, nrhs)
    k = min(m, n)
    if rcond is None:
        rcond = sys.float_info.epsilon * max(m, n)
    rcond = float(rcond)
    if math.isnan(rcond):
        raise ValueError("lstsq: rcond must be a number, not NaN")
    # LAPACK quietly replaces a cut-off of 1 or more by machine precision;
    # such a cut-off zeroes every singular value, so the answer is rank 0
    # and x = 0, which is settled here after LAPACK has given s.
    zero_all = rcond >= 1.0

    # B goes in and X comes out in the same column-major buffer, with room
    # for the longer of the two columns; one spare column when there are no
    # right-hand sides, so LAPACK never sees an empty buffer.
    ldb = max(1, m, n)
    cols = max(1, nrhs)
    bf = _vk.zeros((cols, ldb), dtype=prec.compute)
    if B.ndim == 1:
        bf[0, :m] = B
    elif nrhs:
        bf[:nrhs, :m] = B.T

    _lapack.check_finite("lstsq", A, bf)
    if k == 0:
        rank = 0
        s = _vk.zeros((0,), dtype="float64")
    else:
        rank, s = _gelsd(A, bf, ldb, cols, -1.0 if zero_all else rcond, prec)
        if zero_all:
            rank = 0
            bf[...] = 0

    # astype makes the one C-ordered copy, in the result precision.
    x = (bf[0, :n] if B.ndim == 1 else bf[:nrhs, :n].T).astype(prec.result)
    if rank == n and m > n:
        # gelsd leaves the residual components in rows n..m-1 of each column.
        sums = [
            math.fsum(abs(v) ** 2 for v in bf[j, n:m].tolist()) for j in range(nrhs)
        ]
        residuals = _vk.array(sums, dtype="float64") if sums else _vk.zeros((0,))
    else:
        residuals = _vk.zeros((0,), dtype="float64")
    return x, prec.finish_real(residuals), rank, prec.finish_real(s)


def _gelsd(A, bf, ldb, cols, rcond, prec):
    m, n = A.shape
    k = min(m, n)
    lda = max(1, m)
    af = _lapack.column_major(A, prec.compute)
    s = _vk.empty((k,), dtype="float64")
    # Zero-filled, so a query that reports nothing still reads as size 1.
    work = _vk.zeros((1,), dtype=prec.compute)
    iwork = _vk.zeros((1,), dtype="int32")
    if prec.is_complex:
        routine = "zgelsd"
        rwork = _vk.zeros((1,), dtype="float64")
        _lapack.call(routine, m, n, cols, af, lda, bf, ldb, s, rcond, 0,
                     work, -1, rwork, iwork, 0)
        lwork = _lapack.workspace(work)
        work = _vk.empty((lwork,), dtype=prec.compute)
        rwork = _vk.empty((_lapack.workspace(rwork),), dtype="float64")
        iwork = _vk.empty((_lapack.workspace(iwork),), dtype="int32")
        result = _lapack.call(routine, m, n, cols, af, lda, bf, ldb, s, rcond, 0,
                              work, lwork, rwork, iwork, 0)
    else:
        routine = "dgelsd"
        _lapack.call(routine, m, n, cols, af, lda, bf, ldb, s, rcond, 0,
                     work, -1, iwork, 0)
        lwork = _lapack.workspace(work)
        work = _vk.empty((lwork,), dtype=prec.compute)
        iwork = _vk.empty((_lapack.workspace(iwork),), dtype="int32")
        result = _lapack.call(routine, m, n, cols, af, lda, bf, ldb, s, rcond, 0,
                              work, lwork, iwork, 0)
    info = result["info"]
    if info > 0:
        raise _lapack.LinAlgError(
            "lstsq: the singular value decomposition did not converge "
            f"({info} off-diagonal elements of an intermediate bidiagonal form "
            f"did not reach zero; LAPACK {routine} info={info})"
        )
    return result["rank"], s
