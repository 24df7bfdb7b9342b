"""QR decomposition through LAPACK's geqrf (Householder factorisation) and
orgqr/ungqr (forming Q from the reflectors)."""

from collections import namedtuple
import math

import vorkal as _vk

from . import _lapack

QRResult = namedtuple("QRResult", ["Q", "R"])
QRResult.__doc__ = """The factors of ``a = Q @ R`` returned by `qr`."""

_MODES = ("reduced", "complete", "r")


def qr(a, mode="reduced"):
    """Compute the QR decomposition of a matrix.

    Factor ``a`` (m x n) as ``Q @ R`` with Q having orthonormal columns
    (unitary columns for complex input) and R upper triangular.

    Parameters
    ----------
    a : array_like, shape (..., m, n)
        The matrix, or a stack of matrices in the leading axes.  Integers
        are factored in double precision; float32 and complex64 give
        results in single precision (computed in double).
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
    a power of two first: ``c * a`` factors as ``Q @ (c * R)``, exactly.

    Raises
    ------
    ValueError
        If `a` has fewer than two dimensions, holds infinities or NaNs, or
        `mode` is unknown.
    TypeError
        For extended-precision or non-numeric input.
    LinAlgError
        If LAPACK reports a failure.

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
    x = _vk.asarray(a)
    if x.ndim < 2:
        raise ValueError(
            f"qr: a must have at least two dimensions, got {x.ndim}"
        )
    prec = _lapack.precision("qr", x.dtype)
    *lead, m, n = x.shape
    _lapack.check_size("qr", m, n)
    # As lstsq: LAPACK would turn them into NaNs all over Q and R.
    _lapack.check_finite("qr", x)
    k = min(m, n)
    rrows = m if mode == "complete" else k
    # Mode "r" never forms Q: give it no columns rather than an unused (m, k).
    qcols = {"complete": m, "reduced": k, "r": 0}[mode]

    lead = tuple(lead)
    batch = math.prod(lead)
    q = _vk.zeros(lead + (m, qcols), dtype=prec.compute)
    r = _vk.zeros(lead + (rrows, n), dtype=prec.compute)
    # A single matrix is a stack of one.
    stack_a = x.reshape(batch, m, n)
    stack_q = q.reshape(batch, m, qcols)
    stack_r = r.reshape(batch, rrows, n)
    for i in range(batch):
        _factor(stack_a[i], stack_q[i], stack_r[i], mode, prec)
    if mode == "r":
        return prec.finish(r)
    return QRResult(prec.finish(q), prec.finish(r))


def _factor(a, q, r, mode, prec):
    """Factor the 2-D `a` into the zero-filled views `q` and `r`."""
    m, n = a.shape
    k = min(m, n)
    qcols = q.shape[1]
    if k == 0:
        # Nothing to factor: Q is the identity (complete mode), R is empty.
        for i in range(qcols):
            q[i, i] = 1
        return

    z = prec.is_complex
    lda = max(1, m)
    af = _lapack.column_major(a, prec.compute)
    tau = _vk.empty((k,), dtype=prec.compute)
    geqrf = "zgeqrf" if z else "dgeqrf"
    work = _vk.zeros((1,), dtype=prec.compute)
    _lapack.call(geqrf, m, n, af, lda, tau, work, -1, 0)
    lwork = _lapack.workspace(work)
    work = _vk.empty((lwork,), dtype=prec.compute)
    _lapack.call(geqrf, m, n, af, lda, tau, work, lwork, 0)

    # R is the upper triangle of the factored matrix (column j is row j of af).
    factored = af.T
    for i in range(k):
        r[i, i:] = factored[i, i:]
    if mode == "r":
        return

    # Q is formed in place from the reflectors, which sit below the diagonal
    # of the first k columns; the columns past n (complete mode) start empty.
    qf = _vk.zeros((qcols, m), dtype=prec.compute)
    cols = min(n, qcols)
    qf[:cols] = af[:cols]
    orgqr = "zungqr" if z else "dorgqr"
    work = _vk.zeros((1,), dtype=prec.compute)
    _lapack.call(orgqr, m, qcols, k, qf, lda, tau, work, -1, 0)
    lwork = _lapack.workspace(work)
    work = _vk.empty((lwork,), dtype=prec.compute)
    _lapack.call(orgqr, m, qcols, k, qf, lda, tau, work, lwork, 0)
    q[...] = qf.T
