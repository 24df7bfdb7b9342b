# tests/fuzz/fuzz_io.py: the file loaders against a model reader.
"""Target ``files`` (registered in fuzz_targets.TARGETS).

A case writes a few arrays as a ``.vkl`` or a safetensors file, then damages
it: fields of the header set to wrong values or types (offsets past the end,
unaligned or overlapping, sizes that disagree with shapes, huge or negative
shapes, unknown dtypes, deep records), the header length changed, the file
truncated or bytes overwritten.  A model reader written from the formats'
documents decides whether the file is valid and what it holds; vorkal must
then give exactly those arrays (dtype, shape and bytes), or a ValueError.
"""

from __future__ import annotations

import json
import math
import os
import re
import struct
import tempfile

import vorkal
from fuzzlib import Data, Reject, check
from vorkal import io

_DTYPES = ["|b1", "|u1", "<i2", ">i4", "<u8", "<f4", ">f8", "<c16", "<f16", "<f2", "<bf2"]
_ST = {"F16": "<f2", "BF16": "<bf2", "F64": "<f8", "F32": "<f4", "I64": "<i8", "I32": "<i4", "I16": "<i2", "I8": "|i1",
       "U64": "<u8", "U32": "<u4", "U16": "<u2", "U8": "|u1", "BOOL": "|b1", "C64": "<c8"}
_WILD = [-1, 0, 1, 3, 63, 64, 65, 2**31, 2**63, 2**64 + 64, -(2**63), 1.5, True, None, "7", [], {}]


class Invalid(Exception):
    pass


def _wild(d: Data, good):
    return good if d.int(0, 5) else d.choice(_WILD)


def _itemsize(doc, depth=0) -> int:
    if depth > 32:
        raise Invalid("deep")
    if isinstance(doc, str):
        m = re.fullmatch(r"[<>|=]([a-z]{1,2})([0-9]{1,2})", doc)
        if m is None:
            raise Invalid("typestr")
        if doc[1:] not in {s[1:] for s in _DTYPES} | {"i1", "u2", "u4", "i8", "f2", "bf2", "c8", "c32", "u1"}:
            raise Invalid("unknown")
        return int(m.group(2))
    if isinstance(doc, dict) and set(doc) == {"fields"} and isinstance(doc["fields"], list) and doc["fields"]:
        total = 0
        for f in doc["fields"]:
            if not (isinstance(f, list) and len(f) == 2 and isinstance(f[0], str)):
                raise Invalid("field")
            total += _itemsize(f[1], depth + 1)
        return total
    raise Invalid("dtype")


def _is_int(v) -> bool:
    return isinstance(v, int) and not isinstance(v, bool)


def _model_vkl(data: bytes):
    """(single, {name: (shape, bytes)}) or Invalid."""
    if len(data) < 24 or data[:8] != b"\x93VKL\r\n\x1a\n" or data[8] != 1:
        raise Invalid("preamble")
    (hlen,) = struct.unpack_from("<Q", data, 16)
    if hlen > 16 << 20 or 24 + hlen > len(data):
        raise Invalid("header length")
    try:
        doc = json.loads(data[24 : 24 + hlen].decode())
    except (ValueError, RecursionError):
        raise Invalid("json") from None
    if not isinstance(doc, dict) or not isinstance(doc.get("arrays"), list) or not isinstance(doc.get("single"), bool):
        raise Invalid("doc")
    start = -(-(24 + hlen) // 64) * 64
    out, spans = {}, []
    for e in doc["arrays"]:
        if not isinstance(e, dict) or not {"name", "dtype", "shape", "offset", "nbytes"} <= set(e):
            raise Invalid("entry")
        if not isinstance(e["name"], str) or e["name"] in out:
            raise Invalid("name")
        size = _itemsize(e["dtype"])
        shape, off, nb = e["shape"], e["offset"], e["nbytes"]
        if not isinstance(shape, list) or len(shape) > 64 or not all(_is_int(n) and n >= 0 for n in shape):
            raise Invalid("shape")
        if not (_is_int(off) and _is_int(nb)) or off < 0 or nb < 0 or nb != math.prod(shape) * size:
            raise Invalid("size")
        if off % 64 or off < start or off + nb > len(data):
            raise Invalid("offset")
        out[e["name"]] = (tuple(shape), data[off : off + nb])
        spans.append((off, off + nb))
    spans.sort()
    if any(b0 < a1 and b1 > b0 for (a0, a1), (b0, b1) in zip(spans, spans[1:])):
        raise Invalid("overlap")
    if doc["single"] and list(out) != [""]:
        raise Invalid("single")
    return doc["single"], out


def _model_st(data: bytes):
    if len(data) < 8:
        raise Invalid("short")
    (hlen,) = struct.unpack_from("<Q", data)
    if hlen > 100 << 20 or 8 + hlen > len(data):
        raise Invalid("header length")
    try:
        doc = json.loads(data[8 : 8 + hlen].decode())
    except (ValueError, RecursionError):
        raise Invalid("json") from None
    if not isinstance(doc, dict):
        raise Invalid("doc")
    meta = doc.pop("__metadata__", None)
    if meta is not None and not (isinstance(meta, dict) and all(isinstance(k, str) and isinstance(v, str) for k, v in meta.items())):
        raise Invalid("metadata")
    base, out, spans = 8 + hlen, {}, []
    for name, e in doc.items():
        if not isinstance(e, dict) or not {"dtype", "shape", "data_offsets"} <= set(e) or not isinstance(e["dtype"], str) or e["dtype"] not in _ST:
            raise Invalid("entry")
        shape, span = e["shape"], e["data_offsets"]
        if not isinstance(shape, list) or len(shape) > 64 or not all(_is_int(n) and n >= 0 for n in shape):
            raise Invalid("shape")
        if not (isinstance(span, list) and len(span) == 2 and all(_is_int(v) for v in span) and 0 <= span[0] <= span[1]):
            raise Invalid("span")
        if span[1] - span[0] != math.prod(shape) * _itemsize(_ST[e["dtype"]]) or base + span[1] > len(data):
            raise Invalid("size")
        out[name] = (tuple(shape), data[base + span[0] : base + span[1]])
        spans.append(tuple(span))
    spans.sort()
    if any(b0 < a1 and b1 > b0 for (a0, a1), (b0, b1) in zip(spans, spans[1:])):
        raise Invalid("overlap")
    return meta, out


def _arrays(d: Data, dtypes) -> dict:
    out = {}
    for i in range(d.int(1, 3)):
        shape = tuple(d.int(0, 3) for _ in range(d.int(0, 3)))
        dt = vorkal.dtype(d.choice(dtypes))
        n = math.prod(shape) * dt.itemsize
        raw = bytearray(d.raw(min(n, 64)).ljust(n, b"\x01"))
        if dt.kind == "b":
            raw = bytearray(b & 1 for b in raw)
        if dt.kind == "f" and dt.itemsize == 16:
            for k in range(0, n, 16):
                raw[k + 10 : k + 16] = bytes(6)
        out[f"a{i}"] = vorkal.frombuffer(raw, dt).reshape(shape) if n else vorkal.zeros(shape, dtype=dt)
    return out


def _damage(d: Data, data: bytes, header_at: int, header_len_at: int) -> bytes:
    hlen = struct.unpack_from("<Q", data, header_len_at)[0]
    doc = json.loads(data[header_at : header_at + hlen])
    entries = doc["arrays"] if isinstance(doc, dict) and "arrays" in doc else [v for k, v in doc.items() if k != "__metadata__"]
    for e in entries:
        for key in list(e):
            if d.rare(6):
                e[key] = _wild(d, e[key]) if not d.rare(4) else [e[key], e[key]]
            elif key in ("offset",) and d.rare(8):
                e[key] += d.choice([-64, -1, 1, 64, len(data)])
    if d.rare(8):
        deep = "<f8"
        for _ in range(d.int(1, 40)):
            deep = {"fields": [["x", deep]]}
        if entries:
            entries[0]["dtype"] = deep
    text = json.dumps(doc).encode()
    text = text.ljust(hlen, b" ") if len(text) <= hlen and d.bool() else text
    new = bytearray(data[:header_len_at] + struct.pack("<Q", len(text)) + data[header_len_at + 8 : header_at] + text)
    new += data[header_at + hlen :] if len(text) == hlen else data[header_at + hlen :]
    if d.rare(6):
        struct.pack_into("<Q", new, header_len_at, d.choice([0, 1, len(new), 2**40, 2**64 - 1]))
    if d.rare(4):
        del new[d.int(0, len(new)) :]
    for _ in range(d.int(0, 2)):
        if new and d.rare(3):
            new[d.int(0, len(new) - 1)] = d.byte()
    return bytes(new)


def target_files(d: Data) -> None:
    safet = d.bool()
    folder = tempfile.mkdtemp(prefix="vorkal-fuzz-")
    path = os.path.join(folder, "f")
    try:
        if safet:
            arrays = _arrays(d, list(_ST.values()))
            io.save_safetensors(path, arrays)
        else:
            arrays = _arrays(d, _DTYPES)
            vorkal.save(path, arrays if d.bool() or len(arrays) > 1 else arrays["a0"])
        with open(path, "rb") as f:
            data = f.read()
        if d.bool():
            data = _damage(d, data, 8 if safet else 24, 0 if safet else 16)
        with open(path, "wb") as f:
            f.write(data)
        d.step(f"{'safetensors' if safet else 'vkl'} file of {len(data)} bytes")
        try:
            want = _model_st(data) if safet else _model_vkl(data)
        except Invalid as why:
            want = None
            d.step(f"model: invalid ({why})")
        for mmap in (None, "r") if not safet else (True, False):
            try:
                got = io.load_safetensors(path, mmap=mmap) if safet else vorkal.load(path, mmap=mmap)
            except ValueError as exc:
                check(want is None, f"refused a valid file: {exc}")
                continue
            check(want is not None, "accepted an invalid file")
            tensors = want[1]
            if not safet and want[0]:
                got = {"": got}
            check(sorted(got) == sorted(tensors), f"names {sorted(got)} != {sorted(tensors)}")
            for name, (shape, raw) in tensors.items():
                a = got[name]
                check(a.shape == shape, f"{name}: shape {a.shape} != {shape}")
                check((bytes(memoryview(a).cast("B")) if a.size else b"") == raw, f"{name}: bytes differ")
    finally:
        for n in os.listdir(folder):
            os.unlink(os.path.join(folder, n))
        os.rmdir(folder)
    if not arrays:
        raise Reject("no arrays")
