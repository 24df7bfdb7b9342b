import builtins
from typing import Literal, Sequence, SupportsIndex

from vorkal._core._engine import ndarray

__all__ = [
    "argpartition",
    "median",
    "nanmedian",
    "nanpercentile",
    "nanquantile",
    "partition",
    "percentile",
    "quantile",
]

_Axis = SupportsIndex | tuple[SupportsIndex, ...] | None
_Kth = SupportsIndex | Sequence[SupportsIndex] | ndarray
_Q = builtins.float | Sequence[builtins.float] | ndarray
_Method = Literal[
    "inverted_cdf",
    "averaged_inverted_cdf",
    "closest_observation",
    "interpolated_inverted_cdf",
    "hazen",
    "weibull",
    "linear",
    "median_unbiased",
    "normal_unbiased",
    "lower",
    "higher",
    "nearest",
    "midpoint",
]

def partition(x: ndarray, kth: _Kth, /, *, axis: SupportsIndex | None = -1) -> ndarray: ...
def argpartition(x: ndarray, kth: _Kth, /, *, axis: SupportsIndex | None = -1) -> ndarray: ...
def quantile(x: ndarray, q: _Q, /, *, axis: _Axis = None, method: _Method = "linear",
             keepdims: builtins.bool = False, weights: ndarray | None = None) -> ndarray: ...
def percentile(x: ndarray, q: _Q, /, *, axis: _Axis = None, method: _Method = "linear",
               keepdims: builtins.bool = False, weights: ndarray | None = None) -> ndarray: ...
def median(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
def nanquantile(x: ndarray, q: _Q, /, *, axis: _Axis = None, method: _Method = "linear",
                keepdims: builtins.bool = False, weights: ndarray | None = None) -> ndarray: ...
def nanpercentile(x: ndarray, q: _Q, /, *, axis: _Axis = None, method: _Method = "linear",
                  keepdims: builtins.bool = False, weights: ndarray | None = None) -> ndarray: ...
def nanmedian(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
