"""vorkal/io/_vkl.py: vorkal's own file format (``.vkl``), laid down in
docs/format.md: a magic string and version, a JSON header naming each
array's dtype, shape and byte offset, then each array's bytes in C order,
64-byte aligned, so a file maps straight into arrays."""

from __future__ import annotations

import json
import math
import re
import mmap as _mmap
import os
import struct
from collections.abc import Iterator, Mapping
from typing import Any

import vorkal as _xp

from ._files import PathLike, atomic_writer, c_order_chunks, is_path, read_exact, read_into, write_all

MAGIC = b"\x93VKL\r\n\x1a\n"
VERSION = (1, 0)
ALIGN = 64
# Fixed part: magic, major, minor, six reserved zero bytes, header length.
_PREAMBLE = struct.Struct("<8sBB6xQ")
# A header this long would describe hundreds of thousands of arrays; a longer
# length field is taken for damage rather than read into memory.
MAX_HEADER = 16 << 20
_MAX_DIMS = 64
_MAX_NESTING = 32


def _dtype_doc(dt: Any) -> Any:
    if dt.fields is None:
        return dt.str
    fields = []
    offset = 0
    for name, (sub, at) in dt.fields.items():
        if at != offset:
            raise ValueError(f"save: record field {name!r} is not packed; vorkal writes packed records only")
        fields.append([name, _dtype_doc(sub)])
        offset += sub.itemsize
    return {"fields": fields}


def _dtype_from_doc(doc: Any, where: str, depth: int = 0) -> Any:
    if depth > _MAX_NESTING:
        raise ValueError(f"{where}: the record dtype is nested deeper than {_MAX_NESTING} levels")
    if isinstance(doc, str):
        # Only plain typestrs: the header never names a dtype by Python value.
        if not re.fullmatch(r"[<>|=][a-z]{1,2}[0-9]{1,2}", doc):
            raise ValueError(f"{where}: {doc!r} is not a dtype typestr")
        try:
            return _xp.dtype(doc)
        except (TypeError, ValueError) as e:
            raise ValueError(f"{where}: unknown dtype {doc!r}") from e
    if isinstance(doc, dict) and set(doc) == {"fields"} and isinstance(doc["fields"], list):
        pairs = []
        for item in doc["fields"]:
            if not (isinstance(item, list) and len(item) == 2 and isinstance(item[0], str)):
                raise ValueError(f"{where}: a record field must be [name, dtype]")
            pairs.append((item[0], _dtype_from_doc(item[1], where, depth + 1)))
        if not pairs:
            raise ValueError(f"{where}: a record dtype needs at least one field")
        try:
            return _xp.dtype([(n, d.str if d.fields is None else _record_spec(d)) for n, d in pairs])
        except (TypeError, ValueError) as e:
            raise ValueError(f"{where}: bad record dtype ({e})") from e
    raise ValueError(f"{where}: a dtype must be a typestr or {{\"fields\": [...]}}")


def _record_spec(dt: Any) -> list[tuple[str, Any]]:
    return [(n, s.str if s.fields is None else _record_spec(s)) for n, (s, _) in dt.fields.items()]


def _align(n: int) -> int:
    return -(-n // ALIGN) * ALIGN


def save(file: PathLike | Any, x: Any, /) -> None:
    """Save one array, or a dict of named arrays, in vorkal's ``.vkl`` format.

    ``file`` is a path or a binary file object.  To a path the bytes go to a
    temporary file in the same folder, flushed to disk and renamed over the
    target, so the old file survives any failure.  Any array can be saved:
    views are written in C order, with their dtype and byte order.

    >>> import os, tempfile, vorkal as xp
    >>> path = os.path.join(tempfile.mkdtemp(), "a.vkl")
    >>> xp.save(path, xp.arange(6).reshape((2, 3)).T)
    >>> xp.load(path).tolist()
    [[0, 3], [1, 4], [2, 5]]
    >>> xp.save(path, {"w": xp.ones(2), "b": xp.zeros(1, dtype=xp.int8)})
    >>> sorted(xp.load(path))
    ['b', 'w']
    """
    single = not isinstance(x, Mapping)
    items = [("", x)] if single else list(x.items())
    arrays = []
    for name, value in items:
        if not isinstance(name, str):
            raise TypeError(f"save: array names must be strings, not {type(name).__name__}")
        arrays.append((name, _xp.asarray(value)))
    entries = []
    for name, a in arrays:
        if a.ndim > _MAX_DIMS:
            raise ValueError(f"save: {a.ndim} dimensions; at most {_MAX_DIMS}")
        entries.append({"name": name, "dtype": _dtype_doc(a.dtype), "shape": list(a.shape), "nbytes": a.nbytes})
    # Offsets depend on the header's length, which depends on the offsets'
    # digits: lay out until it settles (twice at most in practice).
    header_len = 0
    while True:
        offset = _align(_PREAMBLE.size + header_len)
        for e in entries:
            e["offset"] = offset
            offset = _align(offset + e["nbytes"])
        text = json.dumps({"arrays": entries, "single": single}, separators=(",", ":")).encode()
        if len(text) <= header_len:
            break
        header_len = len(text)
    header = text.ljust(header_len, b" ")
    if is_path(file):
        with atomic_writer(file) as f:
            _write(f, header, entries, arrays)
    else:
        _write(file, header, entries, arrays)


def _write(f: Any, header: bytes, entries: list[dict[str, Any]], arrays: list[tuple[str, Any]]) -> None:
    pos = 0

    def put(data: memoryview | bytes) -> None:
        nonlocal pos
        write_all(f, memoryview(data))
        pos += len(data) if isinstance(data, bytes) else data.nbytes

    put(_PREAMBLE.pack(MAGIC, *VERSION, len(header)))
    put(header)
    zeros = bytes(ALIGN)
    for e, (_, a) in zip(entries, arrays):
        put(zeros[: e["offset"] - pos])
        for chunk in c_order_chunks(a):
            put(chunk)


class Archive(Mapping[str, Any]):
    """The arrays of a ``.vkl`` file, by name (read-only)."""

    def __init__(self, arrays: dict[str, Any]) -> None:
        self._arrays = arrays

    def __getitem__(self, name: str) -> Any:
        return self._arrays[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._arrays)

    def __len__(self) -> int:
        return len(self._arrays)

    def __repr__(self) -> str:
        inner = ", ".join(f"{n!r}: {a.dtype}{list(a.shape)}" for n, a in self._arrays.items())
        return f"<vorkal.io.Archive {{{inner}}}>"


def _int(v: Any) -> bool:
    return isinstance(v, int) and not isinstance(v, bool)


def _parse_header(head: bytes, size: int, where: str) -> tuple[bool, list[tuple[str, Any, tuple[int, ...], int]]]:
    """The checked list of (name, dtype, shape, offset); every offset and size
    is held against the file's length before any data is touched."""
    try:
        doc = json.loads(head.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise ValueError(f"{where}: the header is not valid JSON ({e})") from None
    if not isinstance(doc, dict) or not isinstance(doc.get("arrays"), list) or not isinstance(doc.get("single"), bool):
        raise ValueError(f"{where}: the header must be an object with 'arrays' (a list) and 'single' (a bool)")
    single = doc["single"]
    data_start = _align(_PREAMBLE.size + len(head))
    out = []
    names = set()
    for i, e in enumerate(doc["arrays"]):
        at = f"{where}: array {i}"
        if not isinstance(e, dict) or not {"name", "dtype", "shape", "offset", "nbytes"} <= set(e):
            raise ValueError(f"{at}: needs name, dtype, shape, offset and nbytes")
        name, shape, offset, nbytes = e["name"], e["shape"], e["offset"], e["nbytes"]
        if not isinstance(name, str):
            raise ValueError(f"{at}: the name must be a string")
        at = f"{where}: array {name!r}"
        if name in names:
            raise ValueError(f"{at}: the name appears twice")
        names.add(name)
        dt = _dtype_from_doc(e["dtype"], at)
        if not isinstance(shape, list) or len(shape) > _MAX_DIMS or not all(_int(n) and n >= 0 for n in shape):
            raise ValueError(f"{at}: the shape must be a list of at most {_MAX_DIMS} non-negative ints")
        if not (_int(offset) and _int(nbytes)) or offset < 0 or nbytes < 0:
            raise ValueError(f"{at}: offset and nbytes must be non-negative ints")
        want = math.prod(shape) * dt.itemsize
        if nbytes != want:
            raise ValueError(f"{at}: nbytes is {nbytes}, but shape {tuple(shape)} of {dt} takes {want}")
        if offset % ALIGN or offset < data_start:
            raise ValueError(f"{at}: offset {offset} is not a multiple of {ALIGN} past the header")
        if offset + nbytes > size:
            raise ValueError(f"{at}: bytes {offset}..{offset + nbytes} lie past the end of the file ({size} bytes)")
        out.append((name, dt, tuple(shape), offset))
    spans = sorted((off, off + math.prod(s) * d.itemsize, n) for n, d, s, off in out)
    for (a0, a1, an), (b0, b1, bn) in zip(spans, spans[1:]):
        if b0 < a1 and b1 > b0:
            raise ValueError(f"{where}: arrays {an!r} and {bn!r} overlap")
    if single and (len(out) != 1 or out[0][0] != ""):
        raise ValueError(f"{where}: a single-array file holds exactly one unnamed array")
    return single, out


def load(file: PathLike | Any, *, mmap: str | None = None) -> Any:
    """Load a ``.vkl`` file: the array, or a read-only mapping of name to array.

    ``mmap`` maps a file given by path instead of reading it: ``"r"`` gives
    read-only views of the file (no copy, constant time), ``"c"`` writeable
    views whose writes stay in memory (copy on write), ``"r+"`` views whose
    writes go to the file.  Loading never runs code from the file; every
    offset and size is checked against the file first, and a damaged or
    truncated file is a ValueError that says what is wrong and where.

    >>> import os, tempfile, vorkal as xp
    >>> path = os.path.join(tempfile.mkdtemp(), "big.vkl")
    >>> xp.save(path, xp.linspace(0, 1, 5))
    >>> view = xp.load(path, mmap="r")
    >>> view.tolist(), view.flags.writeable
    ([0.0, 0.25, 0.5, 0.75, 1.0], False)
    """
    access = {None: None, "r": _mmap.ACCESS_READ, "c": _mmap.ACCESS_COPY, "r+": _mmap.ACCESS_WRITE}
    if mmap not in access:
        raise ValueError(f"load: mmap must be None, 'r', 'c' or 'r+', not {mmap!r}")
    if is_path(file):
        where = f"load: {os.fsdecode(os.fspath(file))}"
        with open(file, "r+b" if mmap == "r+" else "rb") as f:
            return _load(f, os.fstat(f.fileno()).st_size, where, access[mmap])
    if mmap is not None:
        raise ValueError("load: mmap needs a path, not a file object")
    where = "load"
    start = file.tell() if file.seekable() else 0
    size = os.fstat(file.fileno()).st_size - start if hasattr(file, "fileno") and _has_fileno(file) else None
    return _load(file, size, where, None, start)


def _has_fileno(f: Any) -> bool:
    try:
        f.fileno()
    except (OSError, AttributeError, ValueError):
        return False
    return True


def _load(f: Any, size: int | None, where: str, access: int | None, start: int = 0) -> Any:
    pre = read_exact(f, _PREAMBLE.size, where)
    magic, major, _minor, header_len = _PREAMBLE.unpack(pre)
    if magic != MAGIC:
        raise ValueError(f"{where}: not a .vkl file (bad magic bytes)")
    if major != VERSION[0]:
        raise ValueError(f"{where}: format version {major} is not supported (this vorkal reads version {VERSION[0]})")
    if header_len > MAX_HEADER:
        raise ValueError(f"{where}: header length {header_len} exceeds the limit of {MAX_HEADER} bytes")
    if size is not None and _PREAMBLE.size + header_len > size:
        raise ValueError(f"{where}: the header runs past the end of the file")
    head = read_exact(f, header_len, where)
    if size is None:
        # A stream: read the rest to learn its length (no mapping possible).
        rest = f.read()
        size = _PREAMBLE.size + header_len + len(rest)
        single, layout = _parse_header(head, size, where)
        base = _PREAMBLE.size + header_len
        out = {}
        for name, dt, shape, offset in layout:
            n = math.prod(shape) * dt.itemsize
            out[name] = _xp.frombuffer(bytearray(rest[offset - base : offset - base + n]), dt).reshape(shape)
        return out[""] if single else Archive(out)
    single, layout = _parse_header(head, size, where)
    out = {}
    if access is not None:
        mapped = _mmap.mmap(f.fileno(), 0, access=access) if size else None
        whole = memoryview(mapped) if mapped is not None else memoryview(b"")
        for name, dt, shape, offset in layout:
            n = math.prod(shape) * dt.itemsize
            out[name] = _xp.frombuffer(whole[offset : offset + n], dt).reshape(shape)
    else:
        for name, dt, shape, offset in sorted(layout, key=lambda t: t[3]):
            a = _xp.empty(shape, dtype=dt)
            if a.nbytes:
                f.seek(start + offset)
                read_into(f, memoryview(a).cast("B"), where)
            out[name] = a
    return out[""] if single else Archive(out)
