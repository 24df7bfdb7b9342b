"""Stub of vorkal._manipulation."""

import builtins
from collections.abc import Iterator
from contextlib import AbstractContextManager
from typing import Any

from vorkal._core._engine import ndarray

__all__ = ['broadcast_arrays', 'broadcast_shapes', 'broadcast_to', 'concat', 'expand_dims', 'flip', 'moveaxis', 'permute_dims', 'repeat', 'reshape', 'roll', 'squeeze', 'stack', 'tile', 'unstack']

def broadcast_shapes(*shapes: tuple[int, ...]) -> tuple[int, ...]:
    """The shape that arrays of the given shapes broadcast to (ValueError when they do not)."""
    ...

def broadcast_to(x: ndarray, /, shape: tuple[int, ...]) -> ndarray:
    """A read-only view of ``x`` broadcast to ``shape``."""
    ...

def broadcast_arrays(*arrays: ndarray) -> tuple[ndarray, ...]:
    """Read-only views of the arrays broadcast to their common shape."""
    ...

def concat(arrays: tuple[ndarray, ...] | list[ndarray], /, *, axis: int | None=0) -> ndarray:
    """The arrays joined along an existing ``axis`` (flattened first when ``axis`` is None).

Every other axis must match; the result has the promoted dtype."""
    ...

def stack(arrays: tuple[ndarray, ...] | list[ndarray], /, *, axis: int=0) -> ndarray:
    """The arrays, all of one shape, joined along a new ``axis``."""
    ...

def unstack(x: ndarray, /, *, axis: int=0) -> tuple[ndarray, ...]:
    """Views of ``x``'s slices along ``axis``, that axis removed."""
    ...

def expand_dims(x: ndarray, /, axis: int | tuple[int, ...]=0) -> ndarray:
    """A view of ``x`` with axes of length one inserted at ``axis`` (an int or a
tuple, positions in the result)."""
    ...

def squeeze(x: ndarray, /, axis: int | tuple[int, ...]) -> ndarray:
    """A view of ``x`` without the given axes, each of which must have length one."""
    ...

def permute_dims(x: ndarray, /, axes: tuple[int, ...]) -> ndarray:
    """A view of ``x`` with its axes in the order ``axes`` (negative entries count from the end)."""
    ...

def moveaxis(x: ndarray, source: int | tuple[int, ...], destination: int | tuple[int, ...], /) -> ndarray:
    """A view of ``x`` with the ``source`` axes moved to the ``destination`` positions."""
    ...

def flip(x: ndarray, /, *, axis: int | tuple[int, ...] | None=None) -> ndarray:
    """A view of ``x`` with the order of elements along ``axis`` (default: every axis) reversed."""
    ...

def reshape(x: ndarray, /, shape: tuple[int, ...], *, copy: builtins.bool | None=None) -> ndarray:
    """``x``'s elements in C order arranged in ``shape`` (one entry may be -1).

``copy=None`` gives a view when the strides allow; ``copy=True`` always
copies; ``copy=False`` raises ValueError when a view is impossible."""
    ...

def roll(x: ndarray, /, shift: int | tuple[int, ...], *, axis: int | tuple[int, ...] | None=None) -> ndarray:
    """A copy of ``x`` with elements shifted along ``axis`` (every element, in
C order, when ``axis`` is None); elements past the end come back at the start."""
    ...

def repeat(x: ndarray, repeats: int | ndarray, /, *, axis: int | None=None) -> ndarray:
    """``x``'s elements each repeated ``repeats`` times (an int, or one count per
element along ``axis``); ``axis=None`` works on the flattened array."""
    ...

def tile(x: ndarray, repetitions: tuple[int, ...], /) -> ndarray:
    """``x`` repeated ``repetitions[i]`` times along each axis (the shorter of
the two is padded with leading ones)."""
    ...
