"""vorkal/io/_raw.py: an array's bytes to a file and back, with nothing
else (no header: the reader supplies dtype and count)."""

from __future__ import annotations

import os
from typing import Any

import vorkal as _xp

from ._files import PathLike, c_order_chunks, is_path, read_into, write_all


def tofile(x: Any, file: PathLike | Any, /) -> None:
    """Write the bytes of ``x`` in C order (as stored: its byte order).

    >>> import os, tempfile, vorkal as xp
    >>> path = os.path.join(tempfile.mkdtemp(), "raw.bin")
    >>> xp.tofile(xp.arange(4, dtype=xp.int16), path)
    >>> xp.fromfile(path, xp.int16).tolist()
    [0, 1, 2, 3]
    """
    a = _xp.asarray(x)
    if is_path(file):
        with open(file, "wb", buffering=0) as f:
            for chunk in c_order_chunks(a):
                write_all(f, chunk)
    else:
        for chunk in c_order_chunks(a):
            write_all(file, chunk)


def fromfile(file: PathLike | Any, dtype: Any, *, count: int = -1, offset: int = 0) -> Any:
    """A 1-d array of ``count`` elements of ``dtype`` read from a file's bytes.

    ``offset`` bytes are skipped first; ``count=-1`` reads to the end, which
    must then hold a whole number of elements.

    >>> import os, tempfile, vorkal as xp
    >>> path = os.path.join(tempfile.mkdtemp(), "raw.bin")
    >>> xp.tofile(xp.asarray([1.5, 2.5, 3.5]), path)
    >>> xp.fromfile(path, xp.float64, count=2, offset=8).tolist()
    [2.5, 3.5]
    """
    dt = _xp.dtype(dtype)
    for name, v in (("count", count), ("offset", offset)):
        if not isinstance(v, int) or isinstance(v, bool):
            raise TypeError(f"fromfile: {name} must be an int, not {type(v).__name__}")
    if count < -1 or offset < 0:
        raise ValueError(f"fromfile: count must be -1 or more and offset non-negative (got {count}, {offset})")
    if is_path(file):
        with open(file, "rb") as f:
            return _read(f, os.fstat(f.fileno()).st_size, dt, count, offset)
    start = file.tell() if file.seekable() else 0
    if file.seekable():
        end = file.seek(0, os.SEEK_END)
        file.seek(start)
        return _read(file, end - start, dt, count, offset, start)
    data = file.read()
    return _from_bytes(data, dt, count, offset)


def _from_bytes(data: bytes, dt: Any, count: int, offset: int) -> Any:
    rest = max(len(data) - offset, 0)
    n = _count(rest, dt, count)
    return _xp.frombuffer(bytearray(data[offset : offset + n * dt.itemsize]), dt)


def _count(available: int, dt: Any, count: int) -> int:
    if count == -1:
        if available % dt.itemsize:
            raise ValueError(f"fromfile: {available} bytes are not a whole number of {dt} elements ({dt.itemsize} bytes)")
        return available // dt.itemsize
    if count * dt.itemsize > available:
        raise ValueError(f"fromfile: {count} elements of {dt} need {count * dt.itemsize} bytes; the file has {available} past the offset")
    return count


def _read(f: Any, size: int, dt: Any, count: int, offset: int, start: int = 0) -> Any:
    n = _count(max(size - offset, 0), dt, count)
    a = _xp.empty((n,), dtype=dt)
    if n:
        f.seek(start + offset)
        read_into(f, memoryview(a).cast("B"), "fromfile")
    return a
