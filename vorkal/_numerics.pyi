from typing import Any, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any

__all__ = ["cumulative_trapezoid", "gradient", "interp", "trapezoid"]

def interp(
    x: _ArrayLike,
    xp: _ArrayLike,
    fp: _ArrayLike,
    /,
    *,
    left: complex | None = None,
    right: complex | None = None,
    period: float | None = None,
) -> ndarray: ...
def gradient(
    f: _ArrayLike, /, *varargs: Any, axis: int | tuple[int, ...] | None = None, edge_order: int = 1
) -> ndarray | tuple[ndarray, ...]: ...
def trapezoid(
    y: _ArrayLike, /, x: _ArrayLike | None = None, *, dx: float = 1.0, axis: int = -1
) -> ndarray: ...
def cumulative_trapezoid(
    y: _ArrayLike,
    /,
    x: _ArrayLike | None = None,
    *,
    dx: float = 1.0,
    axis: int = -1,
    initial: float | None = None,
) -> ndarray: ...
