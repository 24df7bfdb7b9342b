from typing import Any, Literal, NamedTuple, TypeAlias, overload

from vorkal import ndarray

_ArrayLike: TypeAlias = Any

__all__ = ["qr", "lstsq", "LinAlgError", "QRResult"]

class LinAlgError(ValueError): ...

class QRResult(NamedTuple):
    Q: ndarray
    R: ndarray

@overload
def qr(a: _ArrayLike, mode: Literal["reduced", "complete"] = "reduced") -> QRResult: ...
@overload
def qr(a: _ArrayLike, mode: Literal["r"]) -> ndarray: ...
def lstsq(
    a: _ArrayLike, b: _ArrayLike, rcond: float | None = None
) -> tuple[ndarray, ndarray, int, ndarray]: ...
