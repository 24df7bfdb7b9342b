from typing import Any, Literal, Sequence, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any
_Optimize: TypeAlias = bool | Literal["greedy", "optimal"] | str | Sequence[Any] | None

__all__ = ["einsum", "einsum_path"]

def einsum(
    subscripts: str, /, *operands: _ArrayLike, optimize: _Optimize = True, out: ndarray | None = None
) -> ndarray: ...
def einsum_path(
    subscripts: str, /, *operands: _ArrayLike, optimize: _Optimize = "greedy"
) -> tuple[list[Any], str]: ...
