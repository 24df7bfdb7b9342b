from typing import NamedTuple

from vorkal._core._engine import ndarray

__all__ = ["isin", "unique_all", "unique_counts", "unique_inverse", "unique_values"]

class UniqueAllResult(NamedTuple):
    values: ndarray
    indices: ndarray
    inverse_indices: ndarray
    counts: ndarray

class UniqueCountsResult(NamedTuple):
    values: ndarray
    counts: ndarray

class UniqueInverseResult(NamedTuple):
    values: ndarray
    inverse_indices: ndarray

def unique_values(x: ndarray, /) -> ndarray:
    """The distinct values of ``x``, sorted."""
def unique_counts(x: ndarray, /) -> UniqueCountsResult:
    """The distinct values of ``x`` and how often each occurs."""
def unique_inverse(x: ndarray, /) -> UniqueInverseResult:
    """The distinct values of ``x`` and the index of each element's value."""
def unique_all(x: ndarray, /) -> UniqueAllResult:
    """Values, first positions, inverse indices and counts."""
def isin(
    x1: ndarray | bool | int | float | complex, x2: ndarray | bool | int | float | complex, /,
    *, invert: bool = False,
) -> ndarray:
    """Whether each element of ``x1`` occurs in ``x2``."""
