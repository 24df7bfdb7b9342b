"""Stub of vorkal._creation."""

import builtins
from collections.abc import Iterator
from contextlib import AbstractContextManager
from typing import Any

from vorkal._core._engine import ndarray

__all__ = ['arange', 'asarray', 'empty', 'empty_like', 'eye', 'from_dlpack', 'full', 'full_like', 'linspace', 'meshgrid', 'ones', 'ones_like', 'tril', 'triu', 'zeros', 'zeros_like']

def asarray(obj: Any, /, dtype: Any=None, *, device: Any=None, copy: builtins.bool | None=None) -> ndarray:
    """Convert ``obj`` (an array, a DLPack or buffer exporter, a Python scalar
or nested sequences of these) to an array.

``dtype`` may also be given by position (as the core's ``asarray``
takes it).  ``copy=True`` always copies; ``copy=None`` copies only when needed (a
dtype change, a non-array input); ``copy=False`` never copies and raises
ValueError when a copy would be needed.

>>> asarray([1, 2, 3]).dtype
dtype('int64')"""
    ...

def empty(shape: Any, dtype: Any=None, *, device: Any=None) -> ndarray:
    """An array of the given shape; its contents are zero (never leftover memory)."""
    ...

def zeros(shape: Any, dtype: Any=None, *, device: Any=None) -> ndarray:
    """An array of zeros (float64 by default)."""
    ...

def ones(shape: Any, dtype: Any=None, *, device: Any=None) -> ndarray:
    """An array of ones (float64 by default)."""
    ...

def full(shape: Any, fill_value: Any, *, dtype: Any=None, device: Any=None) -> ndarray:
    """An array filled with ``fill_value``; without ``dtype`` the value's default dtype."""
    ...

def empty_like(x: ndarray, /, *, dtype: Any=None, device: Any=None) -> ndarray:
    """An array of ``x``'s shape (and dtype unless given); its contents are zero."""
    ...

def zeros_like(x: ndarray, /, *, dtype: Any=None, device: Any=None) -> ndarray:
    """Zeros of ``x``'s shape (and dtype unless given)."""
    ...

def ones_like(x: ndarray, /, *, dtype: Any=None, device: Any=None) -> ndarray:
    """Ones of ``x``'s shape (and dtype unless given)."""
    ...

def full_like(x: ndarray, /, fill_value: Any, *, dtype: Any=None, device: Any=None) -> ndarray:
    """``fill_value`` in an array of ``x``'s shape (and dtype unless given)."""
    ...

def arange(start: Any, /, stop: Any=None, step: Any=1, *, dtype: Any=None, device: Any=None) -> ndarray:
    """Evenly spaced values ``start, start + step, ...`` up to but excluding ``stop``.

With only ``start`` the values run from 0 to ``start``.  Integer
arguments give int64 by default, any float float64; the length is
``ceil((stop - start) / step)`` (exact for integers).

>>> arange(3).tolist()
[0, 1, 2]"""
    ...

def linspace(start: Any, stop: Any, /, num: int, *, dtype: Any=None, device: Any=None, endpoint: builtins.bool=True) -> ndarray:
    """``num`` evenly spaced values from ``start`` to ``stop`` (included when
``endpoint``, and then exactly ``stop``).

>>> linspace(0, 1, 5).tolist()
[0.0, 0.25, 0.5, 0.75, 1.0]"""
    ...

def eye(n_rows: int, n_cols: int | None=None, /, *, k: int=0, dtype: Any=None, device: Any=None) -> ndarray:
    """A 2-d array with ones on the ``k``-th diagonal and zeros elsewhere."""
    ...

def meshgrid(*arrays: ndarray, indexing: str='xy') -> tuple[ndarray, ...]:
    """Coordinate grids from 1-d arrays: ``indexing="xy"`` (Cartesian, the first
two axes swapped) or ``"ij"`` (matrix).  The result is a tuple of new arrays."""
    ...

def tril(x: ndarray, /, *, k: int=0) -> ndarray:
    """A copy of ``x`` with the elements above the ``k``-th diagonal of the last two axes zeroed."""
    ...

def triu(x: ndarray, /, *, k: int=0) -> ndarray:
    """A copy of ``x`` with the elements below the ``k``-th diagonal of the last two axes zeroed."""
    ...

def from_dlpack(x: Any, /, *, device: Any = None, copy: bool | None = None) -> ndarray:
    """An array sharing the memory of a DLPack producer x."""
    ...
