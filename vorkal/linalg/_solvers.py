"""Functions on the LU and Cholesky factorisations: solve, inv, det,
slogdet, cholesky."""

from collections import namedtuple

import vorkal as _vk

from . import _run

SlogdetResult = namedtuple("SlogdetResult", ["sign", "logabsdet"])
SlogdetResult.__doc__ = """The sign and natural log of the absolute value of a
determinant, returned by `slogdet`."""


def solve(x1, x2, /):
    """Solve ``x1 @ x = x2`` for each square matrix of a stack.

    Parameters
    ----------
    x1 : array_like, shape (..., M, M)
        Coefficient matrices.
    x2 : array_like, shape (M,) or (..., M, K)
        Right-hand sides: one vector (the same for every matrix), or
        matrices whose columns are solved for; leading dimensions broadcast
        against those of `x1`.

    Returns
    -------
    ndarray
        Shape (..., M) for a vector `x2`, else (..., M, K).

    Raises
    ------
    LinAlgError
        If a matrix is exactly singular; the message names the first such
        matrix of a stack.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.solve([[2.0, 0.0], [0.0, 4.0]], [2.0, 2.0]).tolist()
    [1.0, 0.5]
    """
    a = _run.floating("solve", x1)
    b = _run.floating("solve", x2)
    _run.matrices("solve", a, "x1", square=True)
    m = a.shape[-1]
    vector = b.ndim == 1
    if b.ndim == 0:
        raise ValueError("solve: x2 must have at least one dimension")
    rows = b.shape[0] if vector else b.shape[-2]
    if rows != m:
        raise ValueError(
            f"solve: x1 is {m} x {m} but x2 has {rows} rows "
            f"({'its only' if vector else 'second-to-last'} dimension); they must be equal"
        )
    if vector:
        b = b.reshape(m, 1)
    x = _run.call(_run.stacked().solve, a, b)
    return x.reshape(tuple(x.shape[:-1])) if vector else x


def inv(x, /):
    """The inverse of each square matrix of a stack.

    Raises
    ------
    LinAlgError
        If a matrix is exactly singular (naming the first such one).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.inv([[2.0, 0.0], [0.0, 4.0]]).tolist()
    [[0.5, 0.0], [0.0, 0.25]]
    """
    a = _run.floating("inv", x)
    _run.matrices("inv", a, square=True)
    out = _run.call(_run.stacked().inv, a)
    return out


def det(x, /):
    """The determinant of each square matrix of a stack (0 when singular).

    Examples
    --------
    >>> from vorkal import linalg
    >>> round(linalg.det([[1.0, 2.0], [3.0, 4.0]]).tolist(), 12)
    -2.0
    """
    a = _run.floating("det", x)
    _run.matrices("det", a, square=True)
    return _run.stacked().det(a)


def slogdet(x, /):
    """Sign and natural log of the absolute determinant of each square matrix.

    Free of the overflow of the determinant itself.  A singular matrix
    gives sign 0 and logabsdet -inf; for complex input the sign is a
    complex number of unit modulus.

    Returns
    -------
    SlogdetResult
        ``(sign, logabsdet)``; logabsdet is real.

    Examples
    --------
    >>> from vorkal import linalg
    >>> sign, logabsdet = linalg.slogdet([[0.0, 2.0], [3.0, 0.0]])
    >>> sign.tolist(), round(logabsdet.tolist(), 12)
    (-1.0, 1.791759469228)
    """
    a = _run.floating("slogdet", x)
    _run.matrices("slogdet", a, square=True)
    sign, logabs = _run.stacked().slogdet(a)
    return SlogdetResult(sign, logabs)


def cholesky(x, /, *, upper=False):
    """The Cholesky factor of each Hermitian positive-definite matrix.

    ``x = L @ L^H`` with L lower triangular, or ``x = U^H @ U`` with U upper
    triangular when `upper` is true.  Only the lower triangle of `x` is
    read.

    Raises
    ------
    LinAlgError
        If a matrix is not positive definite (naming the first such one).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.cholesky([[4.0, 2.0], [2.0, 5.0]]).tolist()
    [[2.0, 0.0], [1.0, 2.0]]
    """
    a = _run.floating("cholesky", x)
    _run.matrices("cholesky", a, square=True)
    module = _run.stacked()
    ufunc = module.cholesky_upper if upper else module.cholesky_lower
    out = _run.call(ufunc, a)
    return out
