from collections.abc import Sequence
from typing import Any, Literal, SupportsIndex, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any
_Norm: TypeAlias = Literal["backward", "ortho", "forward"] | None
_Shape: TypeAlias = SupportsIndex | Sequence[SupportsIndex]
_Axes: TypeAlias = SupportsIndex | Sequence[SupportsIndex]

__all__ = [
    "fft", "ifft", "rfft", "irfft", "hfft", "ihfft",
    "fft2", "ifft2", "fftn", "ifftn", "rfft2", "irfft2", "rfftn", "irfftn",
    "fftfreq", "rfftfreq", "fftshift", "ifftshift", "next_fast_len",
    "dct", "idct", "dst", "idst", "dctn", "idctn", "dstn", "idstn",
]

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
def hfft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def ihfft(
    a: _ArrayLike,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def fft2(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = (-2, -1),
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def ifft2(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = (-2, -1),
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def rfft2(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = (-2, -1),
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def irfft2(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = (-2, -1),
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def fftn(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def ifftn(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def rfftn(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def irfftn(
    a: _ArrayLike,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
) -> ndarray: ...
def fftfreq(
    n: SupportsIndex, d: float = 1.0, *, dtype: Any = None, device: str | None = None
) -> ndarray: ...
def rfftfreq(
    n: SupportsIndex, d: float = 1.0, *, dtype: Any = None, device: str | None = None
) -> ndarray: ...
def fftshift(x: _ArrayLike, axes: _Axes | None = None) -> ndarray: ...
def ifftshift(x: _ArrayLike, axes: _Axes | None = None) -> ndarray: ...
def next_fast_len(target: SupportsIndex, real: bool = False) -> int: ...
def dct(
    x: _ArrayLike,
    type: int = 2,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def idct(
    x: _ArrayLike,
    type: int = 2,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def dst(
    x: _ArrayLike,
    type: int = 2,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def idst(
    x: _ArrayLike,
    type: int = 2,
    n: SupportsIndex | None = None,
    axis: SupportsIndex = -1,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def dctn(
    x: _ArrayLike,
    type: int = 2,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def idctn(
    x: _ArrayLike,
    type: int = 2,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def dstn(
    x: _ArrayLike,
    type: int = 2,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
def idstn(
    x: _ArrayLike,
    type: int = 2,
    s: _Shape | None = None,
    axes: _Axes | None = None,
    norm: _Norm = None,
    out: ndarray | None = None,
    workers: SupportsIndex | None = None,
    orthogonalize: bool | None = None,
) -> ndarray: ...
