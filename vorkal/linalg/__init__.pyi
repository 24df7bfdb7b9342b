from typing import Any, Literal, NamedTuple, Sequence, TypeAlias, overload

from vorkal import dtype, ndarray

_ArrayLike: TypeAlias = Any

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

class LinAlgError(ValueError): ...

class QRResult(NamedTuple):
    Q: ndarray
    R: ndarray

class EigResult(NamedTuple):
    eigenvalues: ndarray
    eigenvectors: ndarray

class EighResult(NamedTuple):
    eigenvalues: ndarray
    eigenvectors: ndarray

class SVDResult(NamedTuple):
    U: ndarray
    S: ndarray
    Vh: ndarray

class SlogdetResult(NamedTuple):
    sign: ndarray
    logabsdet: ndarray

def cholesky(x: _ArrayLike, /, *, upper: bool = False) -> ndarray: ...
def cross(x1: _ArrayLike, x2: _ArrayLike, /, *, axis: int = -1) -> ndarray: ...
def det(x: _ArrayLike, /) -> ndarray: ...
def diagonal(x: _ArrayLike, /, *, offset: int = 0) -> ndarray: ...
def eig(x: _ArrayLike, /) -> EigResult: ...
def eigh(x: _ArrayLike, /) -> EighResult: ...
def eigvals(x: _ArrayLike, /) -> ndarray: ...
def eigvalsh(x: _ArrayLike, /) -> ndarray: ...
def inv(x: _ArrayLike, /) -> ndarray: ...
def lstsq(
    a: _ArrayLike, b: _ArrayLike, rcond: float | None = None
) -> tuple[ndarray, ndarray, int, ndarray]: ...
def matmul(x1: _ArrayLike, x2: _ArrayLike, /) -> ndarray: ...
def matrix_norm(
    x: _ArrayLike, /, *, keepdims: bool = False, ord: int | float | Literal["fro", "nuc"] = "fro"
) -> ndarray: ...
def matrix_power(x: _ArrayLike, n: int, /) -> ndarray: ...
def matrix_rank(x: _ArrayLike, /, *, rtol: float | _ArrayLike | None = None) -> ndarray: ...
def matrix_transpose(x: _ArrayLike, /) -> ndarray: ...
def outer(x1: _ArrayLike, x2: _ArrayLike, /) -> ndarray: ...
def pinv(x: _ArrayLike, /, *, rtol: float | _ArrayLike | None = None) -> ndarray: ...
@overload
def qr(x: _ArrayLike, /, *, mode: Literal["reduced", "complete"] = "reduced") -> QRResult: ...
@overload
def qr(x: _ArrayLike, /, *, mode: Literal["r"]) -> ndarray: ...
def slogdet(x: _ArrayLike, /) -> SlogdetResult: ...
def solve(x1: _ArrayLike, x2: _ArrayLike, /) -> ndarray: ...
def svd(x: _ArrayLike, /, *, full_matrices: bool = True) -> SVDResult: ...
def svdvals(x: _ArrayLike, /) -> ndarray: ...
def tensordot(
    x1: _ArrayLike,
    x2: _ArrayLike,
    /,
    *,
    axes: int | tuple[Sequence[int], Sequence[int]] = 2,
) -> ndarray: ...
def trace(
    x: _ArrayLike, /, *, offset: int = 0, dtype: dtype | str | None = None
) -> ndarray: ...
def vecdot(x1: _ArrayLike, x2: _ArrayLike, /, *, axis: int = -1) -> ndarray: ...
def vector_norm(
    x: _ArrayLike,
    /,
    *,
    axis: int | tuple[int, ...] | None = None,
    keepdims: bool = False,
    ord: int | float = 2,
) -> ndarray: ...
def cond(x: _ArrayLike, /, p: int | float | str | None = None) -> ndarray: ...
def multi_dot(arrays: Sequence[_ArrayLike], /) -> ndarray: ...
