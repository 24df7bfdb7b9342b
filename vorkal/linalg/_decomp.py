"""QR decomposition through LAPACK's geqrf (Householder factorisation) and
orgqr/ungqr (forming Q from the reflectors), stacked."""

from collections import namedtuple

from . import _run

QRResult = namedtuple("QRResult", ["Q", "R"])
QRResult.__doc__ = """The factors of ``x = Q @ R`` returned by `qr`."""

_MODES = ("reduced", "complete", "r")


def qr(x, /, *, mode="reduced"):
    """Compute the QR decomposition of a matrix.

    Factor ``x`` (m x n) as ``Q @ R`` with Q having orthonormal columns
    (unitary columns for complex input) and R upper triangular.

    Parameters
    ----------
    x : array_like, shape (..., m, n)
        The matrix, or a stack of matrices in the leading axes.  Integers
        are factored in double precision; float32 and complex64 in single
        precision.
    mode : {"reduced", "complete", "r"}, optional
        "reduced" (default): Q is (m, k) and R is (k, n), k = min(m, n).
        "complete": Q is (m, m) and R is (m, n).
        "r": only R, (k, n).

    Returns
    -------
    QRResult or ndarray
        ``(Q, R)`` as a named tuple, or R alone for ``mode="r"``.  The
        diagonal of R may hold negative (or, for complex input, non-real)
        entries.

    Notes
    -----
    LAPACK's Householder steps add an entry to its column's norm, so a
    matrix whose columns have norms within a factor of about two of the
    largest double (near 1e308) can overflow there and give infinities or
    NaNs in Q and R although every entry is finite.  Scale such a matrix by
    a power of two first: ``c * x`` factors as ``Q @ (c * R)``, exactly.

    Raises
    ------
    ValueError
        If `x` has fewer than two dimensions or `mode` is unknown.
    TypeError
        For extended-precision or non-numeric input.
    LinAlgError
        If a matrix holds infinity or NaN (naming the first such matrix of
        a stack), as `lstsq` does.

    Examples
    --------
    >>> from vorkal import linalg
    >>> q, r = linalg.qr([[3.0, 1.0], [4.0, 2.0]])
    >>> [[round(v, 12) for v in row] for row in q.tolist()]
    [[-0.6, -0.8], [-0.8, 0.6]]
    >>> [[round(v, 12) for v in row] for row in r.tolist()]
    [[-5.0, -2.2], [0.0, 0.4]]
    >>> linalg.qr([[1.0, 2.0, 3.0]], mode="complete").R.shape
    (1, 3)
    >>> linalg.qr([[1.0], [0.0], [0.0]], mode="r").tolist()
    [[1.0]]
    """
    if not isinstance(mode, str) or mode not in _MODES:
        raise ValueError(
            f"qr: invalid mode {mode!r}; expected one of "
            '"reduced", "complete" or "r"'
        )
    x = _run.floating("qr", x)
    if x.ndim < 2:
        raise ValueError(
            f"qr: x must have at least two dimensions, got {x.ndim}"
        )
    _run.matrices("qr", x)
    module = _run.stacked()
    if mode == "r":
        return _run.call(module.qr_r, x)
    ufunc = module.qr_complete if mode == "complete" else module.qr_reduced
    q, r = _run.call(ufunc, x)
    return QRResult(q, r)
