"""vorkal/io/_safetensors.py: the safetensors format of model weights: an
8-byte little-endian header length, a JSON header giving each tensor's dtype,
shape and byte range, then the tensors' little-endian bytes."""

from __future__ import annotations

import json
import math
import mmap as _mmap
import os
import struct
from collections.abc import Iterator, Mapping
from typing import Any

import vorkal as _xp

from ._files import PathLike, atomic_writer, c_order_chunks, read_exact, read_into, write_all

# The format's own cap on the header; larger is damage, not weights.
MAX_HEADER = 100 << 20
_MAX_DIMS = 64

# Format dtype code -> vorkal dtype name (getattr: a build may lack one).
_CODES = {
    "F64": "float64",
    "F32": "float32",
    "F16": "float16",
    "BF16": "bfloat16",
    "I64": "int64",
    "I32": "int32",
    "I16": "int16",
    "I8": "int8",
    "U64": "uint64",
    "U32": "uint32",
    "U16": "uint16",
    "U8": "uint8",
    "BOOL": "bool",
    "C64": "complex64",
}


def _dtype_of(code: Any, where: str) -> Any:
    name = _CODES.get(code) if isinstance(code, str) else None
    dt = getattr(_xp, name, None) if name else None
    if dt is None:
        raise ValueError(f"{where}: dtype {code!r} is not one vorkal reads (it reads {', '.join(_CODES)})")
    return _little(dt)


def _little(dt: Any) -> Any:
    d = _xp.dtype(dt)
    return d if d.byteorder in "<|" else _xp.dtype("<" + d.str[1:])


def _code_of(dt: Any, where: str) -> str:
    for code, name in _CODES.items():
        have = getattr(_xp, name, None)
        if have is not None and _xp.dtype(have).str[1:] == dt.str[1:] and dt.fields is None:
            if dt.kind == _xp.dtype(have).kind:
                return code
    raise ValueError(f"{where}: safetensors has no dtype for {dt}")


class SafetensorsFile(Mapping[str, Any]):
    """The tensors of a safetensors file, by name (read-only); ``metadata``
    holds the file's metadata dict, or None."""

    def __init__(self, tensors: dict[str, Any], metadata: dict[str, str] | None) -> None:
        self._tensors = tensors
        self.metadata = metadata

    def __getitem__(self, name: str) -> Any:
        return self._tensors[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._tensors)

    def __len__(self) -> int:
        return len(self._tensors)

    def __repr__(self) -> str:
        return f"<vorkal.io.SafetensorsFile with {len(self)} tensors>"


def _int(v: Any) -> bool:
    return isinstance(v, int) and not isinstance(v, bool)


def _layout(head: bytes, data_size: int, where: str) -> tuple[dict[str, Any] | None, list[tuple[str, Any, tuple[int, ...], int]]]:
    try:
        doc = json.loads(head.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise ValueError(f"{where}: the header is not valid JSON ({e})") from None
    if not isinstance(doc, dict):
        raise ValueError(f"{where}: the header must be a JSON object")
    metadata = doc.pop("__metadata__", None)
    if metadata is not None and not (
        isinstance(metadata, dict) and all(isinstance(k, str) and isinstance(v, str) for k, v in metadata.items())
    ):
        raise ValueError(f"{where}: __metadata__ must map strings to strings")
    out = []
    for name, e in doc.items():
        at = f"{where}: tensor {name!r}"
        if not isinstance(e, dict) or not {"dtype", "shape", "data_offsets"} <= set(e):
            raise ValueError(f"{at}: needs dtype, shape and data_offsets")
        dt = _dtype_of(e["dtype"], at)
        shape, span = e["shape"], e["data_offsets"]
        if not isinstance(shape, list) or len(shape) > _MAX_DIMS or not all(_int(n) and n >= 0 for n in shape):
            raise ValueError(f"{at}: the shape must be a list of at most {_MAX_DIMS} non-negative ints")
        if not (isinstance(span, list) and len(span) == 2 and all(_int(v) for v in span) and 0 <= span[0] <= span[1]):
            raise ValueError(f"{at}: data_offsets must be [begin, end] with 0 <= begin <= end")
        want = math.prod(shape) * dt.itemsize
        if span[1] - span[0] != want:
            raise ValueError(f"{at}: data_offsets span {span[1] - span[0]} bytes, but shape {tuple(shape)} of {e['dtype']} takes {want}")
        if span[1] > data_size:
            raise ValueError(f"{at}: bytes {span[0]}..{span[1]} lie past the end of the data ({data_size} bytes)")
        out.append((name, dt, tuple(shape), span[0]))
    spans = sorted((off, off + math.prod(s) * d.itemsize, n) for n, d, s, off in out)
    for (a0, a1, an), (b0, b1, bn) in zip(spans, spans[1:]):
        if b0 < a1 and b1 > b0:
            raise ValueError(f"{where}: tensors {an!r} and {bn!r} overlap")
    return metadata, out


def load_safetensors(path: PathLike, *, mmap: bool = True) -> SafetensorsFile:
    """Load a safetensors file: a read-only mapping of name to array.

    With ``mmap=True`` the arrays are read-only views of the mapped file (no
    copy); otherwise they are read into memory.  Every offset and size is
    checked against the file before the data is touched, and a tensor of a
    dtype vorkal lacks is a ValueError naming it.

    >>> import os, tempfile, vorkal as xp
    >>> from vorkal import io
    >>> path = os.path.join(tempfile.mkdtemp(), "w.safetensors")
    >>> io.save_safetensors(path, {"w": xp.eye(2, dtype=xp.float32)}, metadata={"format": "pt"})
    >>> f = io.load_safetensors(path)
    >>> f["w"].tolist(), f.metadata
    ([[1.0, 0.0], [0.0, 1.0]], {'format': 'pt'})
    """
    where = f"load_safetensors: {os.fsdecode(os.fspath(path))}"
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        (header_len,) = struct.unpack("<Q", read_exact(f, 8, where))
        if header_len > MAX_HEADER:
            raise ValueError(f"{where}: header length {header_len} exceeds the limit of {MAX_HEADER} bytes")
        if 8 + header_len > size:
            raise ValueError(f"{where}: the header runs past the end of the file")
        head = read_exact(f, header_len, where)
        base = 8 + header_len
        metadata, layout = _layout(head, size - base, where)
        tensors: dict[str, Any] = {}
        if mmap:
            mapped = _mmap.mmap(f.fileno(), 0, access=_mmap.ACCESS_READ) if size else None
            whole = memoryview(mapped) if mapped is not None else memoryview(b"")
            for name, dt, shape, offset in layout:
                n = math.prod(shape) * dt.itemsize
                tensors[name] = _xp.frombuffer(whole[base + offset : base + offset + n], dt).reshape(shape)
        else:
            for name, dt, shape, offset in layout:
                a = _xp.empty(shape, dtype=dt)
                if a.nbytes:
                    f.seek(base + offset)
                    read_into(f, memoryview(a).cast("B"), where)
                tensors[name] = a
    return SafetensorsFile(tensors, metadata)


def save_safetensors(path: PathLike, tensors: Mapping[str, Any], *, metadata: Mapping[str, str] | None = None) -> None:
    """Save named arrays as a safetensors file (written atomically).

    The arrays are written little-endian in C order; dtypes the format lacks
    (complex, longdouble, records) are a ValueError naming the tensor.

    >>> import os, tempfile, vorkal as xp
    >>> from vorkal import io
    >>> path = os.path.join(tempfile.mkdtemp(), "w.safetensors")
    >>> io.save_safetensors(path, {"bias": xp.zeros(3)})
    >>> io.load_safetensors(path)["bias"].shape
    (3,)
    """
    if metadata is not None and not all(isinstance(k, str) and isinstance(v, str) for k, v in metadata.items()):
        raise TypeError("save_safetensors: metadata must map strings to strings")
    entries: dict[str, Any] = {}
    if metadata is not None:
        entries["__metadata__"] = dict(metadata)
    arrays = []
    offset = 0
    for name in sorted(tensors):
        if not isinstance(name, str):
            raise TypeError(f"save_safetensors: tensor names must be strings, not {type(name).__name__}")
        if name == "__metadata__":
            raise ValueError("save_safetensors: '__metadata__' is reserved for the metadata")
        a = _xp.asarray(tensors[name])
        code = _code_of(a.dtype, f"save_safetensors: tensor {name!r}")
        if a.dtype.byteorder == ">":
            a = a.astype(_little(a.dtype))
        entries[name] = {"dtype": code, "shape": list(a.shape), "data_offsets": [offset, offset + a.nbytes]}
        offset += a.nbytes
        arrays.append(a)
    text = json.dumps(entries, separators=(",", ":")).encode()
    text = text.ljust(-(-len(text) // 8) * 8, b" ")
    with atomic_writer(path) as f:
        write_all(f, memoryview(struct.pack("<Q", len(text))))
        write_all(f, memoryview(text))
        for a in arrays:
            for chunk in c_order_chunks(a):
                write_all(f, chunk)
