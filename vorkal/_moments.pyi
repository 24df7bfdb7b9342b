import builtins
from typing import SupportsIndex, overload, Literal

from vorkal._core._engine import ndarray

__all__ = ["average", "corrcoef", "cov", "ptp"]

_Axis = SupportsIndex | tuple[SupportsIndex, ...] | None

@overload
def average(x: ndarray, /, *, axis: _Axis = None, weights: ndarray | None = None,
            returned: Literal[False] = False) -> ndarray: ...
@overload
def average(x: ndarray, /, *, axis: _Axis = None, weights: ndarray | None = None,
            returned: Literal[True]) -> tuple[ndarray, ndarray]: ...
def cov(x: ndarray, y: ndarray | None = None, /, *, rowvar: builtins.bool = True,
        correction: builtins.float = 1, fweights: ndarray | None = None,
        aweights: ndarray | None = None) -> ndarray: ...
def corrcoef(x: ndarray, y: ndarray | None = None, /, *,
             rowvar: builtins.bool = True) -> ndarray: ...
def ptp(x: ndarray, /, *, axis: _Axis = None, keepdims: builtins.bool = False) -> ndarray: ...
