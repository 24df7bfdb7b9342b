"""vorkal/io/_files.py: what every writer and reader shares: paths against
file objects, writes that never leave half a file under the target's name,
and the bytes of any array in C order."""

from __future__ import annotations

import contextlib
import os
import tempfile
from collections.abc import Iterator
from typing import IO, Any, Union

import vorkal as _xp

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Chunks of non-contiguous arrays copied to C order before writing: big
# enough that the per-chunk overhead vanishes, small enough to stay in cache
# levels and not double the memory of a huge array.
_CHUNK_BYTES = 16 << 20


def is_path(file: object) -> bool:
    return isinstance(file, (str, bytes, os.PathLike))


def _umask() -> int:
    # Read without the process-wide os.umask(0) dance, which races with other
    # threads creating files.
    try:
        with open("/proc/self/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


@contextlib.contextmanager
def atomic_writer(path: PathLike) -> Iterator[IO[bytes]]:
    """A binary file that replaces `path` only once it is complete.

    The bytes go to a temporary file in the same folder, which is flushed to
    disk (fsync) and renamed over the target; on any error it is removed, so
    a crash or a full disk never leaves a half-written file under the name
    and never damages the old one.
    """
    target = os.fspath(path)
    if isinstance(target, bytes):
        target = os.fsdecode(target)
    folder = os.path.dirname(os.path.abspath(target))
    base = os.path.basename(target)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=f".{base}.", suffix=".tmp")
    try:
        # mkstemp makes the file private; a saved array gets the mode any new
        # file of this process would (the old file's, when there is one).
        try:
            mode = os.stat(target).st_mode & 0o7777
        except FileNotFoundError:
            mode = 0o666 & ~_umask()
        os.fchmod(fd, mode)
        with os.fdopen(fd, "wb", buffering=0) as f:
            fd = -1
            yield f  # type: ignore[misc]
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, target)
        tmp = ""
        dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(dir_fd)
        finally:
            os.close(dir_fd)
    finally:
        if fd >= 0:
            os.close(fd)
        if tmp:
            with contextlib.suppress(OSError):
                os.unlink(tmp)


def write_all(f: Any, data: memoryview) -> None:
    """Writes every byte of `data` (raw files may take part of a write)."""
    n = data.nbytes
    done = 0
    while done < n:
        k = f.write(data[done:])
        if k is None:
            raise OSError("the file is non-blocking and took no bytes")
        done += k


def _padding_ranges(dt: Any, base: int = 0) -> list[tuple[int, int]]:
    """Byte ranges of an element that hold no value (longdouble padding)."""
    if dt.fields is not None:
        out: list[tuple[int, int]] = []
        for sub, offset in dt.fields.values():
            out.extend(_padding_ranges(sub, base + offset))
        return out
    if dt.kind == "f" and dt.itemsize == 16:
        return [(base + 10, base + 16)]
    if dt.kind == "c" and dt.itemsize == 32:
        return [(base + 10, base + 16), (base + 26, base + 32)]
    return []


def c_order_chunks(x: Any) -> Iterator[memoryview]:
    """The bytes of `x` in C order, as it stores them (its byte order), in
    chunks; longdouble padding comes out as zeros."""
    pads = _padding_ranges(x.dtype)
    if x.size == 0:
        return
    if x.flags.c_contiguous and not pads:
        yield memoryview(x).cast("B")
        return
    for part in _c_order_parts(x):
        if pads:
            raw = _xp.frombuffer(bytearray(memoryview(part).cast("B")), _xp.uint8)
            rows = raw.reshape((part.size, x.dtype.itemsize))
            for lo, hi in pads:
                rows[:, lo:hi] = 0
            yield memoryview(raw).cast("B")
        else:
            yield memoryview(part).cast("B")


def _c_order_parts(x: Any) -> Iterator[Any]:
    # Contiguous pieces of x in C order: whole when small, else blocks of the
    # first axis, recursing into rows that are themselves too big.
    if x.ndim == 0 or x.nbytes <= _CHUNK_BYTES:
        yield x if x.flags.c_contiguous else x.copy()
        return
    row = x.nbytes // x.shape[0]
    if row > _CHUNK_BYTES:
        for i in range(x.shape[0]):
            yield from _c_order_parts(x[i])
        return
    step = max(1, _CHUNK_BYTES // max(row, 1))
    for i in range(0, x.shape[0], step):
        block = x[i : i + step]
        yield block if block.flags.c_contiguous else block.copy()


def read_exact(f: Any, n: int, what: str) -> bytes:
    data = f.read(n)
    if data is None or len(data) != n:
        got = 0 if data is None else len(data)
        raise ValueError(f"{what}: the file ends after {got} of {n} bytes")
    return data


def read_into(f: Any, view: memoryview, what: str) -> None:
    done = 0
    n = view.nbytes
    while done < n:
        k = f.readinto(view[done:])
        if not k:
            raise ValueError(f"{what}: the file ends {n - done} bytes early")
        done += k
