from typing import Any, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any

__all__ = ["kron"]

def kron(a: _ArrayLike, b: _ArrayLike, /) -> ndarray: ...
