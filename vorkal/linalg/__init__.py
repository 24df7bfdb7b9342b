"""Dense linear algebra: the array API standard's linalg extension, computed
by LAPACK and BLAS on stacks of matrices.

Every function maps over the leading (batch) dimensions of its operands,
which broadcast against each other.  Big stacks are split over vorkal's
threads (OpenBLAS then runs one thread per matrix); a single big matrix uses
OpenBLAS's own threads.

Functions
---------
cholesky, cross, det, diagonal, eig, eigh, eigvals, eigvalsh, inv, matmul,
matrix_norm, matrix_power, matrix_rank, matrix_transpose, outer, pinv, qr,
slogdet, solve, svd, svdvals, tensordot, trace, vecdot, vector_norm
    As the standard defines them; ``qr`` also takes ``mode="r"``.
lstsq
    Minimum-norm least-squares solution of ``a @ x = b``.
cond, multi_dot
    Condition numbers; a chain of products in the cheapest order (beyond
    the standard).

Exceptions
----------
LinAlgError
    A computation failed: a singular matrix for `solve`/`inv`, one not
    positive definite for `cholesky`, no convergence, or infinity/NaN input
    to the decompositions that iterate.  The message names the function and,
    for a stack, the first failing matrix.  A subclass of ValueError.

Floating input is computed in its own precision (float32, float64,
complex64, complex128); integers in double precision.

Examples
--------
>>> from vorkal import linalg
>>> x, residuals, rank, s = linalg.lstsq([[1.0, 0.0], [0.0, 2.0]], [3.0, 4.0])
>>> [round(v, 12) for v in x.tolist()], rank
([3.0, 2.0], 2)
>>> linalg.solve([[[2.0]], [[4.0]]], [[[1.0]], [[1.0]]]).tolist()
[[[0.5]], [[0.25]]]
"""

# Each name is imported from its module on first use: a first `solve` loads
# the solvers only, not the decompositions, products, norms and the rest.
_MODULE_OF = {
    **dict.fromkeys(("cond", "multi_dot"), "_cond_dot"),
    **dict.fromkeys(("QRResult", "qr"), "_decomp"),
    "LinAlgError": "_lapack",
    "lstsq": "_lstsq",
    **dict.fromkeys(("matrix_norm", "vector_norm"), "_norms"),
    **dict.fromkeys(("cross", "diagonal", "matmul", "matrix_power", "matrix_transpose", "outer",
                     "tensordot", "trace", "vecdot"), "_products"),
    **dict.fromkeys(("SlogdetResult", "cholesky", "det", "inv", "slogdet", "solve"), "_solvers"),
    **dict.fromkeys(("EigResult", "EighResult", "SVDResult", "eig", "eigh", "eigvals", "eigvalsh",
                     "matrix_rank", "pinv", "svd", "svdvals"), "_spectral"),
}

__all__ = [
    "cholesky",
    "cross",
    "det",
    "diagonal",
    "eig",
    "eigh",
    "eigvals",
    "eigvalsh",
    "inv",
    "lstsq",
    "matmul",
    "matrix_norm",
    "matrix_power",
    "matrix_rank",
    "matrix_transpose",
    "outer",
    "pinv",
    "qr",
    "slogdet",
    "solve",
    "svd",
    "svdvals",
    "tensordot",
    "trace",
    "vecdot",
    "vector_norm",
    "LinAlgError",
    "EigResult",
    "EighResult",
    "QRResult",
    "SVDResult",
    "SlogdetResult",
    "cond",
    "multi_dot",
]


def __getattr__(name: str):
    module = _MODULE_OF.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib

    from vorkal import _import_lock

    with _import_lock:
        value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
        globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(__all__))
