"""Functions on the eigen and singular value decompositions: eigh,
eigvalsh, eig, eigvals, svd, svdvals, pinv, matrix_rank.

Matrices holding infinity or NaN are refused with LinAlgError: the
iterations behind these functions have no meaningful result for them."""

from collections import namedtuple

import vorkal as _vk

from . import _run

EighResult = namedtuple("EighResult", ["eigenvalues", "eigenvectors"])
EighResult.__doc__ = """Eigenvalues (ascending) and eigenvectors (columns)
returned by `eigh`."""
EigResult = namedtuple("EigResult", ["eigenvalues", "eigenvectors"])
EigResult.__doc__ = """Eigenvalues and right eigenvectors (columns, complex)
returned by `eig`."""
SVDResult = namedtuple("SVDResult", ["U", "S", "Vh"])
SVDResult.__doc__ = """The factors of ``x = U @ diag(S) @ Vh`` returned by
`svd`."""

_CONVERGE = "did not converge"


def _square(func, x):
    a = _run.floating(func, x)
    _run.matrices(func, a, square=True)
    return a


def eigh(x, /):
    """Eigenvalues and eigenvectors of each Hermitian (real symmetric) matrix.

    Only the lower triangle of `x` is read.

    Returns
    -------
    EighResult
        ``(eigenvalues, eigenvectors)``: real eigenvalues in ascending
        order, shape (..., M); orthonormal eigenvectors in the columns,
        shape (..., M, M).

    Examples
    --------
    >>> from vorkal import linalg
    >>> w, v = linalg.eigh([[2.0, 1.0], [1.0, 2.0]])
    >>> [round(e, 12) for e in w.tolist()]
    [1.0, 3.0]
    """
    a = _square("eigh", x)
    w, v = _run.call(_run.stacked().eigh, a)
    return EighResult(w, v)


def eigvalsh(x, /):
    """Eigenvalues of each Hermitian (real symmetric) matrix, ascending.

    Examples
    --------
    >>> from vorkal import linalg
    >>> [round(e, 12) for e in linalg.eigvalsh([[2.0, 1.0], [1.0, 2.0]]).tolist()]
    [1.0, 3.0]
    """
    a = _square("eigvalsh", x)
    w = _run.call(_run.stacked().eigvalsh, a)
    return w


def eig(x, /):
    """Eigenvalues and right eigenvectors of each square matrix.

    Returns
    -------
    EigResult
        ``(eigenvalues, eigenvectors)``, both complex (complex64 for
        single-precision input): ``x @ v[..., :, j] = w[..., j] *
        v[..., :, j]`` with unit-norm eigenvector columns.  The order of the
        eigenvalues is unspecified.

    Examples
    --------
    >>> from vorkal import linalg
    >>> w, v = linalg.eig([[0.0, -1.0], [1.0, 0.0]])
    >>> sorted(w.tolist(), key=lambda z: z.imag)
    [-1j, 1j]
    """
    a = _square("eig", x)
    w, v = _run.call(_run.stacked().eig, a)
    return EigResult(w, v)


def eigvals(x, /):
    """Eigenvalues of each square matrix (complex; order unspecified).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.eigvals([[2.0, 0.0], [0.0, 3.0]]).tolist()
    [(2+0j), (3+0j)]
    """
    a = _square("eigvals", x)
    w = _run.call(_run.stacked().eigvals, a)
    return w


def svd(x, /, *, full_matrices=True):
    """Singular value decomposition ``x = U @ diag(S) @ Vh`` of each matrix.

    Parameters
    ----------
    x : array_like, shape (..., M, N)
    full_matrices : bool, optional
        True (default): U is (..., M, M) and Vh (..., N, N); False: U is
        (..., M, K) and Vh (..., K, N), K = min(M, N).

    Returns
    -------
    SVDResult
        ``(U, S, Vh)``; S real, descending, shape (..., K).

    Examples
    --------
    >>> from vorkal import linalg
    >>> u, s, vh = linalg.svd([[3.0, 0.0], [0.0, -4.0]])
    >>> s.tolist()
    [4.0, 3.0]
    """
    a = _run.floating("svd", x)
    _run.matrices("svd", a)
    module = _run.stacked()
    ufunc = module.svd_full if full_matrices else module.svd_reduced
    u, s, vh = _run.call(ufunc, a)
    return SVDResult(u, s, vh)


def svdvals(x, /):
    """Singular values of each matrix, descending (real).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.svdvals([[3.0, 0.0], [0.0, -4.0]]).tolist()
    [4.0, 3.0]
    """
    a = _run.floating("svdvals", x)
    _run.matrices("svdvals", a)
    s = _run.call(_run.stacked().svdvals, a)
    return s


def _rtol(func, a, rtol):
    real = _run.real_dtype(a.dtype)
    if rtol is None:
        return _vk.asarray(max(a.shape[-2:]) * _run.eps(a.dtype), dtype=real)
    r = _vk.asarray(rtol)
    if r.dtype.kind not in "iuf":
        raise TypeError(f"{func}: rtol must be a real number or array, got {r.dtype.str}")
    return r.astype(real)


def pinv(x, /, *, rtol=None):
    """Moore-Penrose pseudo-inverse of each matrix, through its SVD.

    Parameters
    ----------
    x : array_like, shape (..., M, N)
    rtol : float or array_like, optional
        Singular values at or below ``rtol`` times the largest count as
        zero; an array broadcasts against the stack.  Default:
        ``max(M, N)`` times the machine epsilon of `x`'s precision.

    Returns
    -------
    ndarray, shape (..., N, M)

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.pinv([[2.0, 0.0], [0.0, 0.0]]).tolist()
    [[0.5, 0.0], [0.0, 0.0]]
    """
    a = _run.floating("pinv", x)
    _run.matrices("pinv", a)
    r = _rtol("pinv", a, rtol)
    out = _run.call(_run.stacked().pinv, a, r)
    return out


def matrix_rank(x, /, *, rtol=None):
    """Rank of each matrix: its singular values above ``rtol`` times the
    largest (default rtol: ``max(M, N)`` times machine epsilon).

    Returns
    -------
    ndarray
        int64, shape (...).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.matrix_rank([[1.0, 2.0], [2.0, 4.0]]).tolist()
    1
    """
    a = _run.floating("matrix_rank", x)
    _run.matrices("matrix_rank", a)
    r = _rtol("matrix_rank", a, rtol)
    rank = _run.call(_run.stacked().matrix_rank, a, r)
    return rank
