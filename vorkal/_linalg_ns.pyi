from typing import Any, Sequence, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any

__all__ = ["matmul", "matrix_transpose", "tensordot", "vecdot"]

def matmul(x1: _ArrayLike, x2: _ArrayLike, /) -> ndarray: ...
def matrix_transpose(x: _ArrayLike, /) -> ndarray: ...
def tensordot(
    x1: _ArrayLike,
    x2: _ArrayLike,
    /,
    *,
    axes: int | tuple[Sequence[int], Sequence[int]] = 2,
) -> ndarray: ...
def vecdot(x1: _ArrayLike, x2: _ArrayLike, /, *, axis: int = -1) -> ndarray: ...
