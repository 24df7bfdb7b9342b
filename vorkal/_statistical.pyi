import builtins
from typing import SupportsIndex

from vorkal._core._engine import dtype, ndarray

__all__ = [
    "cumulative_prod",
    "cumulative_sum",
    "max",
    "mean",
    "min",
    "prod",
    "std",
    "sum",
    "var",
]

_Axis = SupportsIndex | tuple[SupportsIndex, ...] | None

def max(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray:
    """The largest element over ``axis``."""
def min(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray:
    """The smallest element over ``axis``."""
def sum(
    x: ndarray, /, *, axis: _Axis = None, dtype: dtype | None = None,
    keepdims: builtins.bool = False,
) -> ndarray:
    """The sum over ``axis``."""
def prod(
    x: ndarray, /, *, axis: _Axis = None, dtype: dtype | None = None,
    keepdims: builtins.bool = False,
) -> ndarray:
    """The product over ``axis``."""
def mean(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray:
    """The arithmetic mean over ``axis``."""
def var(
    x: ndarray, /, *, axis: _Axis = None, correction: int | float = 0.0,
    keepdims: builtins.bool = False,
) -> ndarray:
    """The variance over ``axis``."""
def std(
    x: ndarray, /, *, axis: _Axis = None, correction: int | float = 0.0,
    keepdims: builtins.bool = False,
) -> ndarray:
    """The standard deviation over ``axis``."""
def cumulative_sum(
    x: ndarray, /, *, axis: SupportsIndex | None = None, dtype: dtype | None = None,
    include_initial: builtins.bool = False,
) -> ndarray:
    """Running sums along ``axis``."""
def cumulative_prod(
    x: ndarray, /, *, axis: SupportsIndex | None = None, dtype: dtype | None = None,
    include_initial: builtins.bool = False,
) -> ndarray:
    """Running products along ``axis``."""
