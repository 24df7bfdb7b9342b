import builtins
from typing import Literal, Sequence

from vorkal._core._engine import ndarray

__all__ = [
    "bincount",
    "digitize",
    "histogram",
    "histogram2d",
    "histogram_bin_edges",
    "histogramdd",
]

_Rule = Literal["auto", "fd", "rice", "scott", "sqrt", "sturges"]
_Bins = builtins.int | _Rule | ndarray | Sequence[builtins.float]
_Range = tuple[builtins.float, builtins.float] | None

def bincount(x: ndarray, /, *, weights: ndarray | None = None,
             minlength: builtins.int = 0) -> ndarray: ...
def digitize(x: ndarray, bins: ndarray, /, *, right: builtins.bool = False) -> ndarray: ...
def histogram(x: ndarray, /, bins: _Bins = 10, *, range: _Range = None,
              density: builtins.bool = False,
              weights: ndarray | None = None) -> tuple[ndarray, ndarray]: ...
def histogram_bin_edges(x: ndarray, /, bins: _Bins = 10, *, range: _Range = None,
                        weights: ndarray | None = None) -> ndarray: ...
def histogramdd(sample: ndarray | Sequence[ndarray], /,
                bins: builtins.int | Sequence[builtins.int | ndarray] = 10, *,
                range: Sequence[tuple[builtins.float, builtins.float] | None] | None = None,
                density: builtins.bool = False,
                weights: ndarray | None = None) -> tuple[ndarray, list[ndarray]]: ...
def histogram2d(x: ndarray, y: ndarray, /,
                bins: builtins.int | Sequence[builtins.int | ndarray] = 10, *,
                range: Sequence[tuple[builtins.float, builtins.float] | None] | None = None,
                density: builtins.bool = False,
                weights: ndarray | None = None) -> tuple[ndarray, ndarray, ndarray]: ...
