from typing import SupportsIndex

from vorkal._core._engine import ndarray

__all__ = ["sliding_window_view"]

def sliding_window_view(
    x: ndarray,
    window_shape: SupportsIndex | tuple[SupportsIndex, ...],
    /,
    *,
    axis: SupportsIndex | tuple[SupportsIndex, ...] | None = None,
    step: SupportsIndex | tuple[SupportsIndex, ...] = 1,
) -> ndarray:
    """A read-only view of every window of ``window_shape`` sliding over ``x``."""
