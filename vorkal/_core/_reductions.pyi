"""Reduction kernels (capsules read by _engine._reduce) and lane functions."""

from typing import Any

from vorkal._core._engine import ndarray, ufunc

sum: Any
prod: Any
mean: Any
max: Any
min: Any
argmax: Any
argmin: Any
all: Any
any: Any
count_nonzero: Any
var: Any
std: Any
nansum: Any
nanprod: Any
nanmean: Any
nanvar: Any
nanstd: Any
nanmax: Any
nanmin: Any
nanargmax: Any
nanargmin: Any

def cumulative(x: ndarray, out: ndarray, axis: int, prod: bool, include_initial: bool, /) -> None:
    """Running sums (prod false) or products of x along axis into out."""

def diff(x: ndarray, out: ndarray, axis: int, /) -> None:
    """out = x[1:] - x[:-1] along axis (bool: x[1:] != x[:-1])."""

def nonzero_fill(x: ndarray, out: ndarray, /) -> int:
    """The indices of x's non-zero elements into the int64 array out of shape (x.ndim, count)."""

def bincount(x: ndarray, weights: ndarray | None, minlength: int, /) -> bytearray:
    """A bytearray of the int64 counts (or float64 summed weights) of each value of the 1-d
    integer x."""

def histogram(x: ndarray, weights: ndarray | None, edges: ndarray, uniform: bool,
              out: ndarray, /) -> None:
    """Counts (or sums the float64 weights of) x between the ascending float64 edges into out."""

def make_where() -> ufunc:
    """A new ufunc where(condition, x1, x2)."""
