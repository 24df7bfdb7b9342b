from typing import SupportsIndex

from vorkal._core._engine import ndarray

__all__ = ["argsort", "sort"]

def sort(
    x: ndarray, /, *, axis: SupportsIndex = -1, descending: bool = False, stable: bool = True
) -> ndarray:
    """A sorted copy of ``x`` along ``axis``."""
def argsort(
    x: ndarray, /, *, axis: SupportsIndex = -1, descending: bool = False, stable: bool = True
) -> ndarray:
    """The indices that sort ``x`` along ``axis``."""
