from typing import Any, Literal, SupportsIndex, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any
_Norm: TypeAlias = Literal["backward", "ortho", "forward"] | None

__all__ = ["fft", "ifft", "rfft", "irfft", "fftfreq", "rfftfreq"]

def fft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def ifft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def rfft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def irfft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def fftfreq(n: SupportsIndex, d: float = 1.0) -> ndarray: ...
def rfftfreq(n: SupportsIndex, d: float = 1.0) -> ndarray: ...
