"""Stub of vorkal._indexing."""

import builtins
from collections.abc import Iterator
from contextlib import AbstractContextManager
from typing import Any

from vorkal._core._engine import ndarray

__all__ = ['take', 'take_along_axis']

def take(x: ndarray, indices: ndarray, /, *, axis: int | None=None) -> ndarray:
    """The elements of ``x`` at ``indices`` along ``axis`` (optional for a 1-d ``x``).

The result has ``x``'s shape with the axis replaced by ``indices``'s
shape.

>>> take(asarray([10, 20, 30]), asarray([2, 0])).tolist()
[30, 10]"""
    ...

def take_along_axis(x: ndarray, indices: ndarray, /, *, axis: int=-1) -> ndarray:
    """The elements of ``x`` at ``indices`` along ``axis``, matched with the
other axes position by position (``indices`` broadcasts against ``x`` on
them)."""
    ...
