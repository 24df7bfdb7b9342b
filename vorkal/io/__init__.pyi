import os
from collections.abc import Iterator, Mapping, Sequence
from typing import IO, Any, Literal

from vorkal import dtype, ndarray

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

__all__ = [
    "Archive",
    "SafetensorsFile",
    "fromfile",
    "load",
    "load_safetensors",
    "loadtxt",
    "save",
    "save_safetensors",
    "savetxt",
    "tofile",
]

class Archive(Mapping[str, ndarray]):
    def __getitem__(self, name: str) -> ndarray: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

class SafetensorsFile(Mapping[str, ndarray]):
    metadata: dict[str, str] | None
    def __getitem__(self, name: str) -> ndarray: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

def save(file: _Path | IO[bytes], x: ndarray | Mapping[str, ndarray], /) -> None: ...
def load(file: _Path | IO[bytes], *, mmap: Literal["r", "c", "r+"] | None = None) -> Any: ...
def load_safetensors(path: _Path, *, mmap: bool = True) -> SafetensorsFile: ...
def save_safetensors(
    path: _Path, tensors: Mapping[str, ndarray], *, metadata: Mapping[str, str] | None = None
) -> None: ...
def loadtxt(
    file: _Path | IO[str] | IO[bytes],
    *,
    dtype: dtype | Any = None,
    delimiter: str | None = None,
    comments: str | Sequence[str] | None = "#",
    skiprows: int = 0,
    usecols: int | Sequence[int] | None = None,
    max_rows: int | None = None,
    encoding: str = "utf-8",
    ndmin: int = 0,
) -> ndarray: ...
def savetxt(
    file: _Path | IO[str] | IO[bytes],
    x: ndarray,
    *,
    fmt: str | Sequence[str] | None = "%.18e",
    delimiter: str = " ",
    newline: str = "\n",
    header: str = "",
    footer: str = "",
    comments: str = "# ",
) -> None: ...
def fromfile(file: _Path | IO[bytes], dtype: dtype | Any, *, count: int = -1, offset: int = 0) -> ndarray: ...
def tofile(x: ndarray, file: _Path | IO[bytes], /) -> None: ...
