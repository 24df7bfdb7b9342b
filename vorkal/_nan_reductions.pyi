import builtins
from typing import SupportsIndex

from vorkal._core._engine import dtype, ndarray

__all__ = [
    "nan_to_num",
    "nanargmax",
    "nanargmin",
    "nancumulative_sum",
    "nanmax",
    "nanmean",
    "nanmin",
    "nanprod",
    "nanstd",
    "nansum",
    "nanvar",
]

_Axis = SupportsIndex | tuple[SupportsIndex, ...] | None

def nansum(x: ndarray, /, *, axis: _Axis = None, dtype: dtype | None = None,
           keepdims: builtins.bool = False) -> ndarray: ...
def nanprod(x: ndarray, /, *, axis: _Axis = None, dtype: dtype | None = None,
            keepdims: builtins.bool = False) -> ndarray: ...
def nanmean(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
def nanvar(x: ndarray, /, *, axis: _Axis = None, correction: builtins.float = 0.0,
           keepdims: builtins.bool = False) -> ndarray: ...
def nanstd(x: ndarray, /, *, axis: _Axis = None, correction: builtins.float = 0.0,
           keepdims: builtins.bool = False) -> ndarray: ...
def nanmax(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
def nanmin(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
def nanargmax(x: ndarray, /, *, axis: SupportsIndex | None = None,
              keepdims: builtins.bool = False) -> ndarray: ...
def nanargmin(x: ndarray, /, *, axis: SupportsIndex | None = None,
              keepdims: builtins.bool = False) -> ndarray: ...
def nancumulative_sum(x: ndarray, /, *, axis: SupportsIndex | None = None,
                      dtype: dtype | None = None,
                      include_initial: builtins.bool = False) -> ndarray: ...
def nan_to_num(x: ndarray, /, *, nan: builtins.float = 0.0, posinf: builtins.float | None = None,
               neginf: builtins.float | None = None) -> ndarray: ...
