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

from ._cond_dot import cond, multi_dot
from ._decomp import QRResult, qr
from ._lapack import LinAlgError
from ._lstsq import lstsq
from ._norms import matrix_norm, vector_norm
from ._products import (
    cross,
    diagonal,
    matmul,
    matrix_power,
    matrix_transpose,
    outer,
    tensordot,
    trace,
    vecdot,
)
from ._solvers import SlogdetResult, cholesky, det, inv, slogdet, solve
from ._spectral import (
    EigResult,
    EighResult,
    SVDResult,
    eig,
    eigh,
    eigvals,
    eigvalsh,
    matrix_rank,
    pinv,
    svd,
    svdvals,
)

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
