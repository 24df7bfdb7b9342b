from typing import Literal, SupportsIndex

from vorkal._core._engine import ndarray

__all__ = ["argmax", "argmin", "count_nonzero", "nonzero", "searchsorted", "where"]

_Scalar = bool | int | float | complex

def argmax(x: ndarray, /, *, axis: SupportsIndex | None = None, keepdims: bool = False) -> ndarray:
    """Position of the first largest element along ``axis``."""
def argmin(x: ndarray, /, *, axis: SupportsIndex | None = None, keepdims: bool = False) -> ndarray:
    """Position of the first smallest element along ``axis``."""
def count_nonzero(
    x: ndarray, /, *, axis: SupportsIndex | tuple[SupportsIndex, ...] | None = None,
    keepdims: bool = False,
) -> ndarray:
    """The number of non-zero elements over ``axis``."""
def nonzero(x: ndarray, /) -> tuple[ndarray, ...]:
    """The indices of the non-zero elements, one array per axis."""
def searchsorted(
    x1: ndarray, x2: ndarray | _Scalar, /, *, side: Literal["left", "right"] = "left",
    sorter: ndarray | None = None,
) -> ndarray:
    """Insertion points of ``x2`` in the sorted ``x1``."""
def where(condition: ndarray, x1: ndarray | _Scalar, x2: ndarray | _Scalar, /) -> ndarray:
    """Elements of ``x1`` where ``condition`` holds, else of ``x2``."""
