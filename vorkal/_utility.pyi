import builtins
from typing import SupportsIndex

from vorkal._core._engine import ndarray

__all__ = ["all", "any", "diff"]

_Axis = SupportsIndex | tuple[SupportsIndex, ...] | None

def all(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray:
    """True where every element over ``axis`` is non-zero."""
def any(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray:
    """True where some element over ``axis`` is non-zero."""
def diff(
    x: ndarray, /, *, axis: SupportsIndex = -1, n: SupportsIndex = 1,
    prepend: ndarray | None = None, append: ndarray | None = None,
) -> ndarray:
    """The ``n``-th forward difference along ``axis``."""
