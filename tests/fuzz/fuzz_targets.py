# tests/fuzz/fuzz_targets.py: the fuzz targets, each checking vorkal against a pure-Python model.
"""Fuzz targets: ``target(data: bytes)`` runs one case built from data.

A target returns normally when vorkal behaved (a correct result, or one of
the expected errors for bad input) and raises anything else: an unexpected
exception type, or AssertionError when a value disagrees with the model.
Crashes end the process, which the engines report with the input.
"""

from __future__ import annotations

import cmath
import math
import pathlib
import struct
import sys

import fuzz_einsum
import fuzz_elementwise
import fuzz_index_arrays
import fuzz_io
import fuzz_manipulation
import fuzz_padding
import fuzz_random
import fuzz_reductions
import fuzz_statistics
import fuzzlib
import vorkal
from fuzzlib import (
    EXPECTED_ERRORS, NUMERIC_DTYPES, Data, Reject, check, close, expect_error,
    filled, flatten, nested, strided_view,
)

def _linalg_errors() -> None:
    from vorkal.linalg import LinAlgError, linsolve

    extra = (LinAlgError, linsolve.LapackError)
    if extra[1] not in fuzzlib.EXPECTED_ERRORS:
        fuzzlib.EXPECTED_ERRORS += extra


_linalg_errors()


def _too_big_to_try(nbytes: int) -> None:
    """Sizes the machine might really allocate are not worth a case: the
    point is that impossible sizes fail cleanly."""
    if 2**28 < nbytes < 2**44:
        raise Reject("large but possible allocation")


F32_MAX = 3.4028234663852886e38
F32_ROUND_UP = 3.4028235677973366e38  # at and past this a double rounds to inf in float32


def _f32(x: float) -> float:
    """x rounded to float32 as IEEE does (OverflowError past the rounding boundary)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def _model_store(value, dtype: str):
    """The Python value dtype holds after storing value, or the error type expected."""
    kind = vorkal.dtype(dtype).kind
    if kind == "b":
        return value != 0
    if kind in "iu":
        if isinstance(value, complex):
            return TypeError
        if isinstance(value, float):
            if math.isnan(value) or math.isinf(value):
                return OverflowError
        value = int(value)
        bits = vorkal.dtype(dtype).itemsize * 8
        lo, hi = (0, 2**bits - 1) if kind == "u" else (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1)
        return value if lo <= value <= hi else OverflowError
    if kind == "f":
        if isinstance(value, complex):
            return TypeError
        value = float(value)
        if dtype == "float32":
            try:
                return _f32(value)
            except OverflowError:
                return OverflowError
        return value
    value = complex(value)
    if dtype == "complex64":
        try:
            return complex(_f32(value.real), _f32(value.imag))
        except OverflowError:
            return OverflowError
    return value


def _same(got, want) -> bool:
    if isinstance(want, float) and isinstance(got, float) and math.isnan(want):
        return math.isnan(got)
    if isinstance(want, complex) and isinstance(got, complex):
        return _same(got.real, want.real) and _same(got.imag, want.imag)
    return got == want and type(got) is type(want) or (
        isinstance(got, float) and isinstance(want, float) and got == want)


def _python_value(d: Data, kind: str):
    if kind == "b":
        return d.bool()
    if kind == "i":
        return d.edge_int()
    if kind == "f":
        return d.float()
    return complex(d.float(), d.float())


def _check_padding(a) -> None:
    """The 6 padding bytes of every extended-precision value are zero."""
    if a.dtype.name not in ("longdouble", "clongdouble") or not a.flags.c_contiguous:
        return
    raw = bytes(memoryview(a))
    for i in range(0, len(raw), 16):
        check(raw[i + 10 : i + 16] == bytes(6), f"padding bytes not zero at {i}: {raw[i:i+16]!r}")


# ---------------------------------------------------------------- creation

def _dtype_desc(d: Data, depth: int):
    """A dtype description, sometimes malformed, with its expected itemsize (None: must fail)."""
    pick = d.int(0, 9)
    if pick <= 4 or depth <= 0:
        names = list(NUMERIC_DTYPES) + ["<f8", ">f8", "=i4", "|u8", ">c16", "<f16", "c32",
                                        "f2", "x", "", "<", "f8 ", "i9", "V8", ">V4"]
        name = d.choice(names)
        try:
            size = vorkal.dtype(name).itemsize if name in NUMERIC_DTYPES or name[:1] in "<>=|" and name[1:] in (
                "f8", "i4", "u8", "c16", "f16") else None
        except EXPECTED_ERRORS:
            size = None
        if name == "c32":
            size = 32
        return name, size
    if pick == 5:
        return d.choice((int, float, complex, str, None, 3, b"f8")), "any"
    count = d.int(0, 3)
    fields, total, names = [], 0, []
    valid = count > 0
    for _ in range(count):
        fname = d.choice(("a", "b", "c", "", "a", 1, "é"))
        sub, size = _dtype_desc(d, depth - 1)
        if d.rare(8):
            fields.append((fname,))
            valid = False
            continue
        fields.append((fname, sub))
        if not isinstance(fname, str) or fname == "" or fname in names or size in (None, "any"):
            valid = False
        else:
            names.append(fname)
            total += size
    return fields, (total if valid else None)


def _record_levels(desc) -> int:
    """The record levels on the deepest path of a description (0: not a record)."""
    if not isinstance(desc, list):
        return 0
    subs = [field[1] for field in desc if isinstance(field, tuple) and len(field) == 2]
    return 1 + max(map(_record_levels, subs), default=0)


def _creation_dtype(d: Data) -> None:
    depth = d.int(0, 3)
    desc, size = _dtype_desc(d, depth)
    if d.rare(8):
        # Deep nesting: refused past 32 levels, in linear time.  The levels
        # are counted on the deepest path, the wrapped description's included.
        levels = d.int(1, 40)
        for _ in range(levels):
            desc = [("f", desc)]
        total = _record_levels(desc)
        if total > 32:
            d.step(f"vorkal.dtype(<{total} nested levels>)")
            _, err = expect_error(vorkal.dtype, desc)
            # A malformed field met before the deepest level is reported first.
            want = ValueError if size not in (None, "any") else EXPECTED_ERRORS
            check(isinstance(err, want), f"nesting {total} deep not refused: {err!r}")
            return
    d.step(f"dt = vorkal.dtype({desc!r})")
    dt, err = expect_error(vorkal.dtype, desc)
    if dt is None:
        check(size is None or size == "any", f"valid description refused: {err!r}")
        return
    if size not in (None, "any"):
        check(dt.itemsize == size, f"itemsize {dt.itemsize}, expected {size}")
    check(vorkal.dtype(dt) == dt, "dtype(dt) != dt")
    check(vorkal.dtype(dt.str if dt.fields is None else dt) == dt, "round trip through str")
    if dt.fields is not None:
        offsets = sorted(off for _, off in dt.fields.values())
        check(all(0 <= o < max(dt.itemsize, 1) or dt.itemsize == 0 for o in offsets), "field offset")
    n = d.int(0, 3)
    d.step(f"zeros({n}, dt) and its bytes")
    a, err = expect_error(vorkal.zeros, n, dt)
    if a is not None:
        check(bytes(memoryview(a)) == bytes(n * dt.itemsize), "zeros not zero")


def _creation_nested(d: Data) -> None:
    ndim = d.int(0, 3)
    shape = tuple(d.int(0, 4) for _ in range(ndim))
    kinds = d.choice(("b", "i", "f", "c", "bi", "if", "bifc"))
    values = [_python_value(d, d.choice(kinds)) for _ in range(math.prod(shape))]
    obj = nested(values, shape) if shape else (values[0] if values else 0)
    if not shape:
        values = [obj]
    ragged = False
    if ndim >= 2 and shape[0] >= 2 and shape[1] >= 1 and d.rare(6):
        obj[1] = obj[1][:-1]
        ragged = True
    as_tuple = d.rare(8)
    if as_tuple and isinstance(obj, list):
        obj = tuple(obj)
    dtype = d.choice((None,) + NUMERIC_DTYPES + (">f8", ">i4", ">c16", "<u8"))
    d.step(f"a = vorkal.array({obj!r}, dtype={dtype!r})")
    a, err = expect_error(vorkal.array, obj, dtype)
    if ragged:
        check(isinstance(err, ValueError), f"ragged input gave {a!r} / {err!r}")
        return
    if dtype is None:
        if not values:
            want_type = "float64"
        elif all(isinstance(v, bool) for v in values):
            want_type = "bool"
        elif all(isinstance(v, int) for v in values):
            want_type = "int64"
        elif any(isinstance(v, complex) for v in values):
            want_type = "complex128"
        else:
            want_type = "float64"
    else:
        want_type = vorkal.dtype(dtype).name
    stored_type = vorkal.dtype(dtype).name if dtype else want_type
    want = [_model_store(v, stored_type) for v in values]
    if any(isinstance(w, type) for w in want):
        errors = {w for w in want if isinstance(w, type)}
        if a is not None and dtype is None and want_type == "int64":
            # Ints beyond int64 may still find a home (uint64): check the values.
            check(a.tolist() == obj if shape else a.item() == obj, "big ints changed")
            return
        if OverflowError in errors:
            errors.add(ValueError)  # NaN is no number: either error fits
        check(a is None and type(err) in errors, f"expected {errors}, got {err!r}")
        return
    check(a is not None, f"valid input refused: {err!r}")
    # Nested lists lose the dimensions after an empty one.
    seen = shape[: shape.index(0) + 1] if 0 in shape else shape
    check(a.shape == seen and a.dtype.name == want_type, f"shape {a.shape} dtype {a.dtype}")
    got = flatten(a.tolist())
    check(len(got) == len(want), "tolist length")
    for g, w in zip(got, want):
        check(_same(g, w) or (stored_type in ("longdouble", "clongdouble") and _same(g, w)),
              f"stored {w!r}, read back {g!r}")
    _check_padding(a)
    if shape and stored_type not in ("longdouble", "clongdouble"):
        # (Extended values come back as Python floats, rounded: no exact round trip.)
        d.step("b = vorkal.array(a.tolist(), dtype=a.dtype)")
        b = vorkal.array(a.tolist(), dtype=a.dtype)
        check(bytes(memoryview(b)) == bytes(memoryview(a.copy())), "tolist round trip changes bytes")


def _creation_buffer(d: Data) -> None:
    raw = d.raw(d.int(0, 48))
    dtype = d.choice(NUMERIC_DTYPES + (">f8", ">i4", "<c8"))
    start = d.int(0, 3)
    exporter = d.int(0, 6)
    dt = vorkal.dtype(dtype)

    class Exporter(vorkal.ndarray):
        def __buffer__(self, flags):
            return memoryview(bytearray(raw))

    if exporter == 0:
        source = raw
    elif exporter == 1:
        source = bytearray(raw)
    elif exporter == 2:
        source = memoryview(bytearray(raw))[start:]
    elif exporter == 3:
        source = vorkal.frombuffer(bytearray(raw), "uint8" if False else "int32") \
            if len(raw) % 4 == 0 else bytearray(raw)
    elif exporter == 4:
        source = Exporter((1,))
    elif exporter == 5:
        # Not contiguous: refused, never read past the view.
        source = memoryview(bytearray(raw))[::2]
    else:
        source = memoryview(bytearray(raw)).toreadonly()
    if exporter == 5:
        d.step(f"vorkal.frombuffer(memoryview(bytearray({raw!r}))[::2], {dtype!r})")
        a, err = expect_error(vorkal.frombuffer, source, dtype)
        check(a is None or len(source) <= 1 or source.contiguous, f"non-contiguous buffer taken: {a!r}")
        if a is not None:
            check(bytes(memoryview(a)) == bytes(source), "frombuffer of a strided view")
        return
    body = bytes(memoryview(source)) if exporter != 4 else raw
    d.step(f"a = vorkal.frombuffer({type(source).__name__}({body!r}), {dtype!r})")
    a, err = expect_error(vorkal.frombuffer, source, dtype)
    if a is None:
        check(len(body) % dt.itemsize != 0, f"valid buffer refused: {err!r}")
        return
    check(len(body) % dt.itemsize == 0, "frombuffer accepted a ragged length")
    check(a.shape == (len(body) // dt.itemsize,), f"shape {a.shape}")
    fmt = {"b": {1: "?"}, "i": {1: "b", 2: "h", 4: "i", 8: "q"}, "u": {1: "B", 2: "H", 4: "I", 8: "Q"},
           "f": {4: "f", 8: "d"}, "c": {8: "f", 16: "d"}}
    if dt.name in ("longdouble", "clongdouble"):
        want = None
    else:
        code = fmt[dt.kind][dt.itemsize]
        order = ">" if dt.byteorder == ">" else "<"
        flat = list(struct.unpack(f"{order}{len(body) // struct.calcsize(code)}{code}", body))
        want = flat if dt.kind != "c" else [complex(flat[i], flat[i + 1]) for i in range(0, len(flat), 2)]
    if want is not None:
        got = a.tolist()
        check(all(_same(g, w) for g, w in zip(got, want)) and len(got) == len(want),
              f"frombuffer read {got!r}, bytes say {want!r}")
    if exporter in (0, 6) and a.size:
        d.step("a[...] = 0 on a read-only buffer")
        _, err = expect_error(a.__setitem__, Ellipsis, 0)
        check(isinstance(err, ValueError) and bytes(memoryview(source)) == body,
              f"read-only buffer written: {err!r}")
        return
    if a.size > 1 and a.flags.writeable:
        step = d.choice((1, 2, -1))
        d.step(f"v = a[1::{step}]; del a; v[...] = 0")
        v = a[1::step]
        del a
        v[...] = 0
        check(all(x == 0 for x in v.tolist()), "write through a slice of frombuffer lost")


def _creation_astype(d: Data) -> None:
    src = d.choice(NUMERIC_DTYPES)
    dst = d.choice(NUMERIC_DTYPES + (">f8", ">c8", ">u8"))
    n = d.int(0, 5)
    kind = vorkal.dtype(src).kind
    values = []
    for _ in range(n):
        v = _python_value(d, {"b": "b", "u": "i", "i": "i", "f": "f", "c": "c"}[kind])
        stored = _model_store(v, src)
        if isinstance(stored, type):
            continue
        values.append(stored)
    d.step(f"a = vorkal.array({values!r}, dtype={src!r}).astype({dst!r})")
    a = vorkal.array(values, dtype=src) if values else vorkal.zeros(0, src)
    b, err = expect_error(a.astype, dst)
    dk = vorkal.dtype(dst)
    want = [_model_astype(v, dk) for v in values]
    check(b is not None, f"astype refused {values!r} -> {dk}: {err!r}")
    for v, g, w in zip(values, b.tolist(), want):
        check(_same(g, w), f"{v!r} -> {dk}: {g!r}, want {w!r}")
    if b is not None:
        _check_padding(b)


def _model_astype(x, dk):
    """The value x (held in some array) reads as after astype(dk)."""
    if dk.kind == "b":
        return x != 0
    if isinstance(x, complex) and dk.kind != "c":
        x = x.real
    if dk.kind in "iu":
        bits = dk.itemsize * 8
        if isinstance(x, float):
            lo = 0 if dk.kind == "u" else -(2 ** (bits - 1))
            if math.isnan(x):
                return 0
            return lo if x < lo else lo + 2**bits - 1 if x >= lo + 2**bits else int(x)
        w = x % 2**bits
        return w - 2**bits if dk.kind == "i" and w >= 2 ** (bits - 1) else w
    if dk.kind == "f":
        w = float(x)
        if dk.name == "float32":
            w = math.copysign(math.inf, w) if abs(w) >= F32_ROUND_UP else _f32(w)
        return w
    w = complex(x)
    if dk.name == "complex64":
        w = complex(*(math.copysign(math.inf, p) if abs(p) >= F32_ROUND_UP else _f32(p)
                      for p in (w.real, w.imag)))
    return w


def _creation_shapes(d: Data) -> None:
    ndim = d.int(0, 4)
    shape = tuple(d.edge_int() if d.rare(4) else d.int(0, 4) for _ in range(ndim))
    dtype = d.choice(NUMERIC_DTYPES)
    fn = d.choice((vorkal.zeros, vorkal.empty, vorkal.ndarray))
    d.step(f"{fn.__name__}({shape!r}, {dtype!r})")
    item = vorkal.dtype(dtype).itemsize
    total = math.prod(shape) * item if all(n >= 0 for n in shape) else None
    if any(n >= 2**63 for n in shape):
        total = None
    if total is not None:
        _too_big_to_try(total)
    a, err = expect_error(fn, shape, dtype)
    if total is None:
        check(isinstance(err, ValueError | OverflowError), f"negative or huge dimension: {err!r}")
        return
    if a is None:
        check(total > 2**28, f"valid shape refused: {err!r}")
        return
    check(a.shape == shape and a.nbytes == total, f"shape {a.shape} nbytes {a.nbytes}")
    check(bytes(memoryview(a)) == bytes(total), "not zero-filled")


def target_creation(d: Data) -> None:
    """Arrays from nested objects, buffers, dtype descriptions, conversions, shapes."""
    d.choice((_creation_nested, _creation_buffer, _creation_dtype, _creation_astype,
              _creation_shapes))(d)


# ---------------------------------------------------------------- indexing

def _model_index(obj, shape: tuple[int, ...], key):
    """Basic indexing on nested lists: (value, shape) or raises IndexError."""
    if not isinstance(key, tuple):
        key = (key,)
    n_axes = sum(1 for k in key if k is not None and k is not Ellipsis)
    if sum(1 for k in key if k is Ellipsis) > 1:
        raise IndexError("two ellipses")
    if n_axes > len(shape):
        raise IndexError("too many indices")
    if Ellipsis in key:
        i = key.index(Ellipsis)
        key = key[:i] + (slice(None),) * (len(shape) - n_axes) + key[i + 1 :]
    else:
        key = key + (slice(None),) * (len(shape) - n_axes)

    out_shape = _empty_shape(shape, key)

    def walk(o, ks):
        if not ks:
            return o
        k, rest = ks[0], ks[1:]
        if k is None:
            return [walk(o, rest)]
        if isinstance(k, int):
            return walk(o[k], rest)
        return [walk(o[j], rest) for j in range(len(o))[k]]

    return walk(obj, key), out_shape


def _empty_shape(shape, key):
    out = []
    for k in key:
        if k is None:
            out.append(1)
            continue
        n, shape = shape[0], shape[1:]
        if isinstance(k, int):
            if not -n <= k < n:
                raise IndexError("index out of range")
            continue
        out.append(len(range(n)[k]))
    return tuple(out)


def _random_key(d: Data, ndim: int):
    parts = []
    for _ in range(d.int(0, ndim + 2)):
        pick = d.int(0, 9)
        if pick <= 2:
            parts.append(d.edge_int() if d.rare(6) else d.small_int(-5, 5))
        elif pick <= 6:
            def bound():
                if d.bool():
                    return None
                return d.edge_int() if d.rare(6) else d.small_int(-6, 6)
            step = None if d.bool() else (d.edge_int() if d.rare(5) else d.choice((1, 2, 3, -1, -2, 0)))
            parts.append(slice(bound(), bound(), step))
        elif pick == 7:
            parts.append(None)
        else:
            parts.append(Ellipsis)
    if len(parts) == 1 and d.bool():
        return parts[0]
    return tuple(parts)


def target_indexing(d: Data) -> None:
    """Indexing, slicing, reshape, transpose and assignment against nested lists."""
    ndim = d.int(0, 4)
    shape = tuple(d.int(0, 4) for _ in range(ndim))
    if d.rare(8) and ndim:
        shape = shape[:-1] + (d.edge_int(),)
        if all(n >= 0 for n in shape):
            _too_big_to_try(math.prod(shape) * 16)
        d.step(f"vorkal.zeros({shape!r})")
        a, err = expect_error(vorkal.zeros, shape)
        check(a is None or math.prod(shape) <= 2**28, "huge shape accepted")
        if a is None:
            return
    dtype = d.choice(("float64", "int64", "int32", "complex128", "longdouble", ">f8"))
    values = list(range(1, math.prod(shape) + 1))
    model = nested(values, shape) if shape else 1
    a = strided_view(d, shape, dtype, values)
    conv = (lambda v: v) if vorkal.dtype(dtype).kind in "iu" else (
        float if vorkal.dtype(dtype).kind == "f" else complex)

    def as_model(m):
        return [as_model(x) for x in m] if isinstance(m, list) else conv(m)

    check(a.tolist() == as_model(model), "array does not hold its values")
    for _ in range(d.int(1, 3)):
        _modelable(shape)
        op = d.int(0, 6)
        if op <= 1:
            key = _random_key(d, len(shape))
            d.step(f"r = a[{key!r}]  (a.shape {shape})")
            try:
                want = _model_index(model, shape, key)
            except (IndexError, ValueError) as exc:
                want = exc
            got, err = expect_error(a.__getitem__, key)
            if isinstance(want, Exception):
                check(err is not None, f"model raised {want!r}, vorkal gave {got!r}")
                continue
            check(err is None, f"vorkal raised {err!r}, model gives {want!r}")
            wv, ws = want
            if isinstance(got, vorkal.ndarray):
                check(got.shape == ws, f"shape {got.shape}, model {ws}")
                _modelable(ws)
                check(got.tolist() == as_model(wv), f"values {got.tolist()}, model {wv}")
                if op == 1 and got.size and got.flags.writeable:
                    fill = d.small_int(-9, 9)
                    d.step(f"r[...] = {fill}")
                    got[...] = fill
                    flat_idx = _positions(model, shape, key)
                    for pos in flat_idx:
                        values[pos] = fill
                    _modelable(shape)
                    model = nested(values, shape) if shape else values[0]
                    check(a.tolist() == as_model(model), "assignment through a view went astray")
                else:
                    model, shape, a = wv, ws, got
                    values = flatten(model) if isinstance(model, list) else [model]
            else:
                check(ws == () and got == conv(wv), f"scalar {got!r}, model {wv!r}")
        elif op == 2:
            n = math.prod(shape)
            new = tuple(d.int(0, 4) for _ in range(d.int(0, 4)))
            if new and d.bool():
                i = d.int(0, len(new) - 1)
                new = new[:i] + (-1,) + new[i + 1 :]
            d.step(f"a = a.reshape({new!r})  (a.shape {shape})")
            got, err = expect_error(a.reshape, new)
            known = math.prod(x for x in new if x != -1)
            if -1 in new:
                ok = known > 0 and n % known == 0 and new.count(-1) == 1
                target = tuple(n // known if x == -1 else x for x in new) if ok else None
            else:
                ok = known == n
                target = new
            if not ok:
                check(err is not None or (-1 in new and known == 0 and n == 0),
                      f"reshape to {new} of {shape} accepted: {got and got.shape}")
                if err is None:
                    shape, a = got.shape, got
                    _modelable(shape)
                    model = nested(values, shape) if shape else values[0]
                continue
            check(got is not None and got.shape == target, f"reshape {new}: {err!r}")
            shape, a = target, got
            _modelable(shape)
            model = nested(values, shape) if shape else values[0]
            check(a.tolist() == as_model(model), "reshape reordered values")
        elif op == 3:
            perm = list(range(len(shape)))
            for i in range(len(perm) - 1, 0, -1):
                j = d.int(0, i)
                perm[i], perm[j] = perm[j], perm[i]
            if d.rare(6):
                bad = [d.edge_int() if d.rare(3) else d.small_int(-5, 5) for _ in range(d.int(0, 5))]
                if sorted(b % len(shape) if shape and -len(shape) <= b < len(shape) else b
                          for b in bad) != list(range(len(shape))):
                    d.step(f"a.transpose({bad})  (a.shape {shape})")
                    _, err = expect_error(a.transpose, bad)
                    check(err is not None, f"transpose accepted axes {bad} for shape {shape}")
                    continue
            d.step(f"a = a.transpose({perm})")
            a = a.transpose(perm)
            shape = tuple(shape[p] for p in perm)
            values = _transpose_flat(values, tuple(shape[perm.index(i)] for i in range(len(perm))), perm)
            _modelable(shape)
            model = nested(values, shape) if shape else values[0]
            check(a.tolist() == as_model(model), "transpose values")
            values = flatten(model) if isinstance(model, list) else [model]
            if shape:
                # Later assignment model assumes C-order storage of `values`.
                a = a.copy()
        elif op == 5 and shape and shape[0] >= 2 and a.flags.writeable:
            # Assignment between overlapping views of one array: copy semantics.
            k = d.int(1, shape[0] - 1)
            dst, src = d.choice(((slice(k, None), slice(None, -k)), (slice(None, -k), slice(k, None)),
                                 (slice(None, None, -1), slice(None)),
                                 (slice(None, None, 1), slice(None, None, -1))))
            d.step(f"a[{dst!r}] = a[{src!r}]  (a.shape {shape})")
            a[dst] = a[src]
            before = list(values)
            for p_dst, p_src in zip(_positions(model, shape, dst), _positions(model, shape, src)):
                values[p_dst] = before[p_src]
            model = nested(values, shape)
            check(a.tolist() == as_model(model), f"overlapping assignment: {a.tolist()}, model {model}")
        elif op == 6:
            # Copies, conversions and element access agree with the model.
            d.step("a.copy(), vorkal.array(a), vorkal.array(a, other dtype), list(a), item")
            check(a.copy().tolist() == as_model(model), "copy")
            check(vorkal.array(a).tolist() == as_model(model), "array(a)")
            other = d.choice(("complex128", "int64", ">f8", "longdouble"))
            conv2 = complex if other == "complex128" else int if other == "int64" else float
            if vorkal.dtype(dtype).kind != "c" or other == "complex128":
                got = vorkal.array(a, dtype=other).tolist()
                check(got == _map_nested(model, conv2), f"array(a, {other}): {got}")
            if shape:
                check(len(a) == shape[0], "len")
                rows = [r.tolist() if isinstance(r, vorkal.ndarray) else r for r in a]
                check(rows == as_model(model), "iteration")
            elif True:
                check(a.item() == conv(model), "item")
        else:
            fill = [d.small_int(-9, 9) for _ in range(shape[-1] if shape and 0 < shape[-1] <= 8 else 1)]
            bshape = (len(fill),) if shape and shape[-1] == len(fill) and d.bool() else ()
            value = fill if bshape else fill[0]
            d.step(f"a[...] = {value!r}")
            if not a.flags.writeable:
                continue
            a[...] = value
            if shape:
                values = [fill[i % len(fill)] if bshape else fill[0] for i in range(len(values))]
            else:
                values = [fill[0]]
            _modelable(shape)
            model = nested(values, shape) if shape else values[0]
            check(a.tolist() == as_model(model), "broadcast assignment")


def _modelable(shape) -> None:
    """Nested lists of an empty array still hold one list per leading index:
    shapes that would need millions of them are no case for the list model."""
    lead = 1
    for n in shape:
        if n == 0:
            break
        lead *= n
    if lead > 4096:
        raise Reject("too many nested lists to model")


def _map_nested(m, fn):
    return [_map_nested(x, fn) for x in m] if isinstance(m, list) else fn(m)


def _positions(model, shape, key):
    """Flat C-order positions selected by key (the model with positions as values)."""
    idx = nested(list(range(math.prod(shape))), shape) if shape else 0
    v, _ = _model_index(idx, shape, key)
    return flatten(v) if isinstance(v, list) else [v]


def _transpose_flat(values, old_shape, perm):
    """C-order values of the array of old_shape transposed by perm."""
    new_shape = tuple(old_shape[p] for p in perm)
    out = []
    n = math.prod(new_shape)
    old_strides = [math.prod(old_shape[i + 1 :]) for i in range(len(old_shape))]
    for flat in range(n):
        rem, pos = flat, 0
        for ax in range(len(new_shape) - 1, -1, -1):
            i = rem % new_shape[ax]
            rem //= new_shape[ax]
            pos += i * old_strides[perm[ax]]
        out.append(values[pos])
    return out


# ---------------------------------------------------------------- ufuncs

def _dft(x: list, m: int, sign: int, factor: float) -> list:
    """x truncated or zero-padded to m points, transformed naively."""
    x = (list(x) + [0] * m)[:m]
    return [factor * sum(x[j] * cmath.exp(sign * 2j * math.pi * j * k / m) for j in range(m))
            for k in range(m)]


def _irdft(x: list, n: int, factor: float) -> list:
    """The real n-point backward transform from the first n//2 + 1 terms."""
    x = (list(x) + [0] * n)[: n // 2 + 1]
    out = []
    for j in range(n):
        s = x[0].real if x else 0.0
        for k in range(1, (n + 1) // 2):
            s += 2 * (x[k] * cmath.exp(2j * math.pi * j * k / n)).real
        if n % 2 == 0 and n > 0:
            s += x[n // 2].real * (-1) ** j
        out.append(factor * s)
    return out


def _conv(a, b):
    return [sum(a[i] * b[k - i] for i in range(len(a)) if 0 <= k - i < len(b))
            for k in range(len(a) + len(b) - 1)]


def _pdist(rows):
    return [math.sqrt(sum((x - y) ** 2 for x, y in zip(rows[i], rows[j])))
            for i in range(len(rows)) for j in range(i + 1, len(rows))]


def _matmul(a, b, rows, inner, cols):
    return [[sum(a[i][k] * b[k][j] for k in range(inner)) for j in range(cols)]
            for i in range(rows)]


def _cumsum(a):
    out, s = [], 0
    for x in a:
        s += x
        out.append(s)
    return out


# Types an input may have for a row type, converted to it before the loop.
# Only byte-swapped types: they select the same row, whatever the others are.
_SAFE_FROM = {"float64": (">f8",), "int64": (">i8",), "complex128": (">c16",), "float32": (">f4",)}


def _core_sizes(d: Data, name: str):
    """Core shapes of the operands and a model mapping core inputs to the core output."""
    i, j, k = d.int(0, 4), d.int(0, 4), d.int(0, 4)
    if name == "inner1d":
        return [(i,), (i,)], (), lambda a, b: sum(x * y for x, y in zip(a, b))
    if name == "innerwt":
        return [(i,), (i,), (i,)], (), lambda a, b, c: sum(x * y * z for x, y, z in zip(a, b, c))
    if name == "matrix_multiply":
        return [(i, j), (j, k)], (i, k), lambda a, b: _matmul(a, b, i, j, k)
    if name == "matmul":
        shapes = [(i, j) if d.bool() else (j,), (j, k) if d.bool() else (j,)]
        out = tuple([i] if len(shapes[0]) == 2 else []) + tuple([k] if len(shapes[1]) == 2 else [])

        def model(a, b):
            a2 = a if len(shapes[0]) == 2 else [a]
            b2 = b if len(shapes[1]) == 2 else [[x] for x in b]
            r = _matmul(a2, b2, len(a2), j, k if len(shapes[1]) == 2 else 1)
            if len(shapes[1]) == 1:
                r = [row[0] for row in r]
            if len(shapes[0]) == 1:
                r = r[0]
            return r
        return shapes, out, model
    if name == "cumsum":
        return [(i,)], (i,), _cumsum
    if name == "cross1d":
        return [(3,), (3,)], (3,), lambda a, b: [a[1] * b[2] - a[2] * b[1],
                                                  a[2] * b[0] - a[0] * b[2],
                                                  a[0] * b[1] - a[1] * b[0]]
    if name == "conv1d_full":
        return [(i + 1,), (j + 1,)], (i + j + 1,), _conv
    if name == "euclidean_pdist":
        return [(i, j)], (i * (i - 1) // 2,), _pdist
    if name == "indexed_negative":
        # The probe loop marks the fourth element of each run -100.
        return [()], (), lambda a: {(-a + 2**31) % 2**32 - 2**31, -100}
    # The FFT ufuncs: (row, factor) -> row of a chosen length.
    m = d.int(0, 9)
    d.choice((1.0, 0.5, -2.0))  # (a decision kept so that saved inputs replay as before)
    return [(i + j,), ()], (m,), _spectral_model(name, m)


def _spectral_model(name: str, m: int):
    """The model of a transform ufunc with output rows of length m."""
    if name == "fft":
        return lambda x, f: _dft(x, m, -1, f)
    if name == "ifft":
        return lambda x, f: _dft(x, m, 1, f)
    if name == "rfft_n_even":
        return lambda x, f: _dft(x, 2 * m - 2, -1, f)[:m] if m else []
    if name == "rfft_n_odd":
        return lambda x, f: _dft(x, 2 * m - 1, -1, f)[:m] if m else []
    return lambda x, f: _irdft(x, m, f)


def _own_length(name: str, n: int) -> int:
    """The output length a transform ufunc gives itself without out= for
    input rows of length n (the public transforms' default), -1 for none."""
    if name in ("fft", "ifft"):
        return n if n >= 1 else -1
    if name in ("rfft_n_even", "rfft_n_odd"):
        return n // 2 + 1 if n >= 1 and n % 2 == (name == "rfft_n_odd") else -1
    return 2 * (n - 1) if n >= 2 else -1


def _loop_apply(model, ins, in_loops, loop_shape, in_cores):
    """Applies model over the broadcast loop shape; returns nested output lists."""
    def pick(v, lshape, idx):
        off = len(loop_shape) - len(lshape)
        for ax, n in enumerate(lshape):
            v = v[0 if n == 1 else idx[off + ax]]
        return v

    def rec(idx):
        if len(idx) == len(loop_shape):
            return model(*(pick(v, ls, idx) for v, ls in zip(ins, in_loops)))
        return [rec(idx + (t,)) for t in range(loop_shape[len(idx)])]
    return rec(())


def _tol_for(dtype: str) -> float:
    return {"float32": 1e-4, "complex64": 1e-4}.get(dtype, 1e-9)


def _close_nested(got, want, tol: float, what: str) -> None:
    g, w = flatten(got), flatten(want)
    check(len(g) == len(w), f"{what}: {len(g)} values, model {len(w)}")
    scale = 1 + max((abs(x) for x in w if not isinstance(x, set)), default=0)
    for x, y in zip(g, w):
        if isinstance(y, set):
            check(x in y, f"{what}: got {got!r}, model {want!r}")
            continue
        check(close(x, y, tol * scale), f"{what}: got {got!r}, model {want!r}")


def target_ufunc(d: Data) -> None:
    """Probe and FFT ufunc calls: random shapes, strides, dtypes, out= and at()."""
    from vorkal._core import _ufunc_probes as probes
    from vorkal.fft import _spectra

    names = ("inner1d", "innerwt", "matrix_multiply", "matmul", "cumsum", "cross1d",
             "conv1d_full", "euclidean_pdist", "indexed_negative", "at",
             "fft", "ifft", "rfft_n_even", "rfft_n_odd", "irfft", "elementwise_at")
    name = d.choice(names)
    if name == "at":
        return _ufunc_at(d, probes.indexed_negative)
    if name == "elementwise_at":
        return _elementwise_at(d)
    spectral = name in ("fft", "ifft", "rfft_n_even", "rfft_n_odd", "irfft")
    u = getattr(_spectra if spectral else probes, name)
    row = d.choice(u.types).split("->")
    in_types, out_type = row[0].split(","), row[1]
    core_in, core_out, model = _core_sizes(d, name)
    loop_shape = tuple(d.int(0, 3) for _ in range(d.int(0, 2)))
    ins, in_loops, arrays = [], [], []
    for t, core in zip(in_types, core_in):
        lshape = tuple(1 if d.rare(3) else n for n in loop_shape[len(loop_shape) - d.int(0, len(loop_shape)):])
        if name == "matmul" and len(core) == 1:
            lshape = ()  # a stack of vectors would read as matrices
        shape = lshape + core
        n = math.prod(shape)
        kind = vorkal.dtype(t).kind
        if spectral and core == ():
            vals = [d.choice((1.0, 0.5, -2.0))] * n
        elif kind == "c":
            vals = [complex(d.small_int(-4, 4), d.small_int(-4, 4)) for _ in range(n)]
        elif kind == "f":
            vals = [float(d.small_int(-4, 4)) for _ in range(n)]
        else:
            vals = [d.edge_int() if name == "indexed_negative" and d.rare(8) else d.small_int(-9, 9)
                    for _ in range(n)]
            if t == "int32":
                vals = [v if -(2**31) <= v < 2**31 else 1 for v in vals]
        arr = strided_view(d, shape, t, vals) if d.bool() else filled(vals, shape, t)
        if not shape:
            arr = vorkal.array(vals[0], dtype=t)
        if d.rare(4) and _SAFE_FROM.get(t):
            # An input of another type: converted to the row's type first.
            src = d.choice(_SAFE_FROM[t])
            arr = vorkal.array(arr, dtype=src)
        arrays.append(arr)
        ins.append(nested(vals, shape) if shape else vals[0])
        in_loops.append(lshape)
    # Loop dimensions actually used: broadcast of the inputs' loop shapes.
    nd = max((len(ls) for ls in in_loops), default=0)
    off = len(loop_shape) - nd
    bshape = tuple(loop_shape[off + ax] if any(
        len(ls) >= nd - ax and ls[ax - (nd - len(ls))] != 1 for ls in in_loops) else 1
        for ax in range(nd))
    out_kind = d.int(0, 6)
    out_shape = bshape + core_out
    out = None
    bad_shape = False
    if out_kind == 1:
        out = vorkal.zeros(out_shape, dtype=out_type)
    elif out_kind == 2:
        buf = bytearray(math.prod(out_shape) * vorkal.dtype(out_type).itemsize + 1)
        out = vorkal.frombuffer(memoryview(buf)[1:], out_type).reshape(out_shape)
    elif out_kind == 3 and bshape:
        wrong = tuple(1 if n != 1 else 2 for n in bshape)
        out = vorkal.zeros(wrong + core_out, dtype=out_type)
        bad_shape = True
    elif out_kind == 4 and arrays[0].shape == out_shape and arrays[0].dtype == vorkal.dtype(out_type) \
            and name in ("indexed_negative", "cumsum"):
        out = arrays[0]
    elif out_kind == 5 and arrays[0].dtype == vorkal.dtype(out_type) and arrays[0].flags.c_contiguous:
        # The output overlaps the first input, shifted by some elements.
        shift = d.int(1, 3)
        size = max(arrays[0].size, math.prod(out_shape)) + shift
        base = vorkal.zeros(size, dtype=out_type)
        first = base[shift:shift + arrays[0].size].reshape(arrays[0].shape)
        first[...] = arrays[0]
        arrays[0] = first
        out = base[: math.prod(out_shape)].reshape(out_shape)
    elif out_kind == 6 and out_shape:
        # A strided output: every other element of a larger array, maybe reversed.
        step = d.choice((2, -1, -2))
        big = out_shape[:-1] + (out_shape[-1] * abs(step),)
        out = vorkal.zeros(big, dtype=out_type)[..., ::step]
    if spectral and out is None:
        core_out = (_own_length(name, arrays[0].shape[-1]),)
        out_shape = bshape + core_out
        model = _spectral_model(name, core_out[0])
    sizes_known = all(n >= 0 for n in out_shape)
    kw = {} if out is None else {"out": out}
    d.step(f"{name}(*{[a.shape for a in arrays]}, {[a.dtype.name for a in arrays]}, "
           f"out={None if out is None else (out.shape, out.strides, out.dtype.name)}) "
           f"[out kind {out_kind}]")
    try:
        res, err = expect_error(u, *arrays, **kw)
    except RuntimeError as exc:
        # The FFT loops report an empty transform this way, by design.
        check(spectral and "empty" in str(exc) or "zero-length" in str(exc), f"{exc!r}")
        res, err = None, exc
    if bad_shape:
        # An output never takes a broadcast stride; one with more loop
        # elements than the inputs may drive the broadcast instead.
        shrunk = any(o == 1 and b != 1 for o, b in zip(wrong, bshape))
        check(err is not None or not shrunk, f"out of shape {out.shape} for loop shape {bshape} accepted")
        if err is not None:
            return
        bshape, out_shape = wrong, wrong + core_out
    if err is not None:
        # Spectral ufuncs take the output length from out= and need a point.
        check(spectral, f"{name} refused a valid call: {err!r}")
        points = {"rfft_n_even": 2 * core_out[0] - 2, "rfft_n_odd": 2 * core_out[0] - 1}.get(
            name, core_out[0])
        check(core_out[0] < 0 if out is None else points <= 0 or arrays[0].shape[-1] == 0,
              f"{name} refused a valid call: {err!r}")
        return
    check(sizes_known and res.shape == out_shape, f"result shape {res.shape}, expected {out_shape}")
    check(res.dtype.name == out_type, f"result dtype {res.dtype}")
    if out is not None:
        check(res is out or res.shape == out.shape, "result is not out")
    points = {"rfft_n_even": 2 * core_out[0] - 2, "rfft_n_odd": 2 * core_out[0] - 1}.get(
        name, core_out[0]) if spectral else 1
    if points <= 0:
        # No points to transform: the batched path may leave the output unwritten.
        return
    want = _loop_apply(model, ins, in_loops, bshape, core_in)
    _close_nested(res.tolist(), want, _tol_for(out_type), name)
    _check_padding(res)


def _ufunc_at(d: Data, u) -> None:
    n = d.int(0, 6)
    vals = [d.small_int(-9, 9) for _ in range(n)]
    if d.rare(6) and vals:
        vals[0] = -(2**31) + 1
    a = strided_view(d, (n,), "int32", vals) if d.bool() else vorkal.array(vals, dtype="int32")
    idx = [d.edge_int() if d.rare(8) else d.small_int(-7, 7) for _ in range(d.int(0, 6))]
    form = d.int(0, 3)
    if form == 0:
        indices = idx
    elif form == 1:
        idx = [i for i in idx if -(2**63) <= i < 2**63]
        indices = vorkal.array(idx, dtype="int64") if idx else vorkal.zeros(0, "int64")
    elif form == 2:
        indices = idx[0] if idx else 0
        idx = [indices]
    else:
        huge = d.choice((0, 2**40, 2**31))
        indices = vorkal.zeros((huge, huge, 0) if huge else (2, 0), "int64")
        idx = []
    shown = f"<int64 {indices.shape}>" if isinstance(indices, vorkal.ndarray) and not idx else repr(indices)
    d.step(f"indexed_negative.at(int32 {vals} {a.strides}, {shown})")
    before = a.tolist()
    _, err = expect_error(u.at, a, indices)
    fits = all(-n <= i < n for i in idx) and all(abs(i) < 2**63 for i in idx)
    if not fits or err is not None:
        check(not fits, f"at() refused valid indices: {err!r}")
        check(err is not None and a.tolist() == before, f"bad index accepted or array changed: {err!r}")
        return
    want = list(before)
    for count, i in enumerate(idx):
        # The probe's indexed loop marks its fourth index -200.
        want[i] = -200 if count == 3 else (-want[i] + 2**31) % 2**32 - 2**31
    check(a.tolist() == want, f"at() gave {a.tolist()}, model {want}")


class _DataChoices:
    """tests/support/at_model.py's source of choices, from the fuzz input."""

    def __init__(self, d: Data):
        self.pick = lambda options: d.choice(list(options))
        self.integer = d.int


def _elementwise_at(d: Data) -> None:
    """An elementwise ufunc's at() against at_model's naive loop; with an edge
    index, out of range or not, the call fails with nothing changed or matches."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
    import at_model

    case = at_model.make_case(_DataChoices(d), max_count=d.choice((3, 12, 40)))
    if case["indices"] and d.rare(3):
        edge = d.edge_int()
        case["indices"][d.int(0, len(case["indices"]) - 1)] = edge
        lo, hi = {"uint8": (0, 2**8), "int16": (-(2**15), 2**15), "int32": (-(2**31), 2**31)}.get(
            case["index_form"], (-(2**63), 2**63))
        if not lo <= edge < hi:
            case["index_form"] = "list"
    d.step(f"{case['ufunc']}.at {case}")
    n = len(case["target"])
    if all(-n <= i < n for i in case["indices"]):
        problem = at_model.check(vorkal, case)
        check(problem is None, f"at() differs from the loop: {problem}")
        return
    base, view, index, value = at_model.build(vorkal, case)
    before = base.tolist()
    u = getattr(vorkal, case["ufunc"])
    _, err = expect_error(u.at, view, index) if value is None else expect_error(u.at, view, index, value)
    # Beyond int64 the list may not even become an index array.
    check(err is not None and at_model.same(base.tolist(), before),
          f"an out-of-range index gave {err!r} and {base.tolist()} from {before}")


# ---------------------------------------------------------------- vorkal.fft

_PRECISION = {"int64": "complex128", "int32": "complex128", "uint64": "complex128",
              "float32": "complex64", "float64": "complex128", "longdouble": "clongdouble",
              "complex64": "complex64", "complex128": "complex128", "clongdouble": "clongdouble"}
_REAL_OF = {"complex64": "float32", "complex128": "float64", "clongdouble": "longdouble"}


def _along_axis(flat: list, shape: tuple[int, ...], axis: int, fn, out_len: int):
    """Applies fn to every 1-d row along axis; returns (flat C-order result, result shape)."""
    out_shape = shape[:axis] + (out_len,) + shape[axis + 1 :]
    outer = math.prod(shape[:axis])
    inner = math.prod(shape[axis + 1 :])
    n = shape[axis]
    result = [0] * math.prod(out_shape)
    for o in range(outer):
        for i in range(inner):
            row = [flat[(o * n + j) * inner + i] for j in range(n)]
            res = fn(row)
            for j in range(out_len):
                result[(o * out_len + j) * inner + i] = res[j]
    return result, out_shape


def target_fft(d: Data) -> None:
    """vorkal.fft functions against a naive DFT, with n, axis, norm and out=."""
    from vorkal import fft

    func = d.choice(("fft", "ifft", "rfft", "irfft", "fftfreq", "rfftfreq"))
    if func in ("fftfreq", "rfftfreq"):
        n = d.edge_int() if d.rare(6) else d.int(-1, 12)
        spacing = d.choice((1.0, 0.5, 3.0, 0.0, -1.0, math.inf))
        d.step(f"fft.{func}({n}, d={spacing})")
        _too_big_to_try(n * 8)
        got, err = expect_error(getattr(fft, func), n, spacing)
        if n <= 0 or not 0 < spacing < math.inf or n > 2**28:
            check(err is not None, f"{func}({n}, {spacing}) accepted")
            return
        check(err is None, f"{func}({n}, {spacing}) refused: {err!r}")
        ks = list(range(n // 2 + 1)) if func == "rfftfreq" else \
            list(range((n - 1) // 2 + 1)) + list(range(-(n // 2), 0))
        _close_nested(got.tolist(), [k / (n * spacing) for k in ks], 1e-12, func)
        return
    ndim = d.int(1, 3)
    shape = tuple(d.int(0, 5) for _ in range(ndim))
    dtype = d.choice(("int64", "float32", "float64", "longdouble", "complex64", "complex128",
                      "clongdouble", ">f8", ">c16"))
    kind = vorkal.dtype(dtype).kind
    count = math.prod(shape)
    if kind == "c":
        vals = [complex(d.small_int(-4, 4), d.small_int(-4, 4)) for _ in range(count)]
    else:
        vals = [d.small_int(-4, 4) for _ in range(count)]
        if kind == "f":
            vals = [float(v) for v in vals]
    x = strided_view(d, shape, dtype, vals)
    n = None if d.bool() else (d.edge_int() if d.rare(8) else d.int(-1, 9))
    axis = d.int(-ndim - 1, ndim)
    norm = d.choice((None, "backward", "ortho", "forward", "bogus"))
    ax = axis % ndim if -ndim <= axis < ndim else None
    length_in = shape[ax] if ax is not None else 0
    npts = n if n is not None else (2 * (length_in - 1) if func == "irfft" else length_in)
    real_in = func == "rfft"
    ctype = _PRECISION[vorkal.dtype(dtype).name]
    out_dtype = _REAL_OF[ctype] if func == "irfft" else ctype
    out_len = npts // 2 + 1 if func == "rfft" else npts
    valid = (ax is not None and norm != "bogus" and npts is not None and 1 <= npts <= 4096
             and not (real_in and kind == "c"))
    out_kind = d.int(0, 4)
    out = None
    out_shape = shape[:ax] + (out_len,) + shape[ax + 1 :] if valid else None
    if valid and out_kind == 1:
        out = vorkal.zeros(out_shape, dtype=out_dtype)
    elif valid and out_kind == 2:
        size = vorkal.dtype(out_dtype).itemsize
        buf = bytearray(math.prod(out_shape) * size + 1)
        out = vorkal.frombuffer(memoryview(buf)[1:], out_dtype).reshape(out_shape)
    elif valid and out_kind == 3 and vorkal.dtype(dtype) == vorkal.dtype(out_dtype) \
            and out_shape == shape and x.flags.writeable:
        out = x  # in place
    elif valid and out_kind == 4 and dtype in ("complex128", "complex64", "clongdouble", "float64"):
        # The output shares a buffer with the input, shifted.
        shift = d.int(0, 2)
        itemx, itemo = vorkal.dtype(dtype).itemsize, vorkal.dtype(out_dtype).itemsize
        nbytes = max(count * itemx, math.prod(out_shape) * itemo) + shift * itemx + itemo
        raw = bytearray(nbytes)
        x = vorkal.frombuffer(memoryview(raw)[shift * itemx: shift * itemx + count * itemx],
                              dtype).reshape(shape)
        x[...] = filled(vals, shape, dtype)
        out = vorkal.frombuffer(memoryview(raw)[: math.prod(out_shape) * itemo],
                                out_dtype).reshape(out_shape)
    if n is not None and n > 4096:
        _too_big_to_try(n * 32 * max(count, 1))
    d.step(f"fft.{func}(x{shape} {dtype}, n={n}, axis={axis}, norm={norm!r}, "
           f"out={None if out is None else (out.shape, out.dtype.name)}) [out kind {out_kind}]")
    got, err = expect_error(getattr(fft, func), x, n, axis, norm, out)
    if not valid:
        # A length too large to transform is fine when no row exists to transform.
        empty = ax is not None and math.prod(shape[:ax] + shape[ax + 1:]) == 0 and norm != "bogus" \
            and npts is not None and npts > 4096 and not (real_in and kind == "c")
        check(err is not None or empty, f"{func} accepted invalid arguments")
        if err is None:
            check(got.size == 0 and got.shape[ax] == (npts // 2 + 1 if real_in else npts),
                  f"{func} of no rows: shape {got.shape}")
        return
    check(err is None, f"{func} refused valid arguments: {err!r}")
    if out is not None:
        check(got is out or got.shape == out.shape, "result is not out")
    check(got.shape == out_shape and got.dtype.name == out_dtype,
          f"result {got.shape} {got.dtype}, expected {out_shape} {out_dtype}")
    scale = {None: 1.0, "backward": 1.0, "ortho": 1 / math.sqrt(npts), "forward": 1.0 / npts}[norm]
    if func in ("ifft", "irfft"):
        scale = {None: 1.0 / npts, "backward": 1.0 / npts, "ortho": 1 / math.sqrt(npts),
                 "forward": 1.0}[norm]
    if func == "fft":
        fn = lambda r: _dft(r, npts, -1, scale)
    elif func == "ifft":
        fn = lambda r: _dft(r, npts, 1, scale)
    elif func == "rfft":
        fn = lambda r: _dft(r, npts, -1, scale)[:out_len]
    else:
        fn = lambda r: _irdft(r, npts, scale)
    want, _ = _along_axis(vals, shape, ax, fn, out_len)
    _close_nested(got.tolist(), nested(want, out_shape), _tol_for(out_dtype), func)
    _check_padding(got)


# ---------------------------------------------------------------- vorkal.linalg

def _mat(flat, m, n):
    return [[flat[i * n + j] for j in range(n)] for i in range(m)]


def _conj_t(a):
    return [[a[i][j].conjugate() if isinstance(a[i][j], complex) else a[i][j]
             for i in range(len(a))] for j in range(len(a[0]) if a else 0)]


def _mm(a, b, inner):
    return [[sum(a[i][k] * b[k][j] for k in range(inner)) for j in range(len(b[0]) if b else 0)]
            for i in range(len(a))]


def target_linalg(d: Data) -> None:
    """qr and lstsq checked by reconstruction, orthogonality and normal equations."""
    from vorkal import linalg

    m, n = d.int(0, 5), d.int(0, 5)
    dtype = d.choice(("float64", "complex128", "float32", "complex64", "int64", "longdouble"))
    cplx = vorkal.dtype(dtype).kind == "c"
    flat = [complex(d.small_int(-4, 4), d.small_int(-4, 4)) if cplx else d.small_int(-4, 4)
            for _ in range(m * n)]
    wild = d.rare(8) and bool(flat)
    nonfinite = False
    if wild:
        big = 1e38 if dtype in ("float32", "complex64") else 1e308
        v = d.choice((math.inf, math.nan, big, -big, 1e-320))
        nonfinite = not math.isfinite(v)
        flat[d.int(0, len(flat) - 1)] = v
    if vorkal.dtype(dtype).kind == "f":
        flat = [float(v) for v in flat]
    a = strided_view(d, (m, n), dtype, flat) if not wild or vorkal.dtype(dtype).kind != "i" else None
    if a is None:
        return
    tol = 1e-3 if dtype in ("float32", "complex64") else 1e-9
    norm_a = math.sqrt(sum(abs(v) ** 2 for v in flat)) if not wild else 0.0
    if d.bool():
        mode = d.choice(("reduced", "complete", "r", "bogus"))
        d.step(f"linalg.qr(a{(m, n)} {dtype}, mode={mode!r})")
        res, err = expect_error(linalg.qr, a, mode=mode)
        if err is not None:
            check(mode == "bogus" or nonfinite or isinstance(err, linalg.LinAlgError)
                  or (dtype == "longdouble" and isinstance(err, TypeError)),
                  f"qr refused a valid matrix: {err!r}")
            return
        check(mode != "bogus", "qr accepted mode 'bogus'")
        check(dtype != "longdouble", "qr accepted longdouble")
        if wild:
            return
        k = min(m, n)
        if mode == "r":
            r = res
            check(r.shape == (k, n), f"r shape {r.shape}")
            rl = r.tolist()
            rhr = _mm(_conj_t(rl), rl, k)
            aha = _mm(_conj_t(_mat(flat, m, n)), _mat(flat, m, n), m)
            _close_nested(rhr, aha, tol * (1 + norm_a), "R^H R vs A^H A") if n else None
            return
        q, r = res
        qc = m if mode == "complete" else k
        check(q.shape == (m, qc) and r.shape == (qc, n), f"q {q.shape} r {r.shape}")
        ql, rl = q.tolist(), r.tolist()
        for i in range(qc):
            for j in range(min(i, n)):
                check(abs(rl[i][j]) == 0, f"R not upper triangular: {rl}")
        if m and n:
            _close_nested(_mm(ql, rl, qc), _mat(flat, m, n), tol * (1 + norm_a), "Q R vs A")
        if m and qc:
            eye = [[1.0 if i == j else 0.0 for j in range(qc)] for i in range(qc)]
            _close_nested(_mm(_conj_t(ql), ql, m), eye, tol * 10, "Q^H Q vs I")
        return
    nrhs = d.choice((None, 0, 1, 2))
    bflat = [complex(d.small_int(-4, 4), d.small_int(-4, 4)) if cplx else float(d.small_int(-4, 4))
             for _ in range(m * (nrhs or 1))]
    b = vorkal.array(bflat if nrhs is None else _mat(bflat, m, nrhs) if m else
                     vorkal.zeros((0, nrhs)), dtype=dtype if dtype != "int64" else "float64") \
        if nrhs != 0 or m else vorkal.zeros((0, 0))
    rcond = d.choice((None, None, -1.0, 0.0, 1e-10, 0.25, 1.0, 2.0, math.nan, math.inf, "x"))
    d.step(f"linalg.lstsq(a{(m, n)} {dtype}, b {bflat} nrhs={nrhs}, rcond={rcond!r})")
    res, err = expect_error(linalg.lstsq, a, b, rcond)
    bad_rcond = isinstance(rcond, str) or (isinstance(rcond, float) and math.isnan(rcond))
    if err is not None and rcond == math.inf and isinstance(err, ValueError):
        return  # refusing rcond >= 1 is as sound as rank 0
    if err is not None:
        check(nonfinite or bad_rcond or isinstance(err, linalg.LinAlgError) or m == 0 or n == 0
              or (dtype == "longdouble" and isinstance(err, TypeError)),
              f"lstsq refused valid input: {err!r}")
        return
    check(not bad_rcond and not nonfinite, f"lstsq accepted rcond={rcond!r} / non-finite input")
    check(dtype != "longdouble", "lstsq accepted longdouble")
    if wild:
        return
    x, residuals, rank, s = res
    k = min(m, n)
    check(x.shape == ((n,) if nrhs is None else (n, nrhs)), f"x shape {x.shape}")
    check(s.shape == (k,) and 0 <= rank <= k, f"s shape {s.shape}, rank {rank}")
    sl = s.tolist()
    check(all(sl[i] >= sl[i + 1] >= 0 for i in range(k - 1)), f"s not descending: {sl}")
    check(close(sum(v * v for v in sl), norm_a**2, tol * (1 + norm_a**2)), "sum s^2 != |A|_F^2")
    if isinstance(rcond, float) and rcond >= 1 and sl and sl[0] > 0:
        check(rank == 0, f"rcond={rcond} gave rank {rank}")
    if not m or not n:
        return
    xl = x.tolist()
    xm = [[v] for v in xl] if nrhs is None else xl
    bm = [[v] for v in bflat] if nrhs is None else _mat(bflat, m, nrhs)
    am = _mat(flat, m, n)
    r = [[sum(am[i][j] * xm[j][c] for j in range(n)) - bm[i][c] for c in range(len(bm[0]))]
         for i in range(m)]
    ahr = _mm(_conj_t(am), r, m)
    # A backward-stable solution leaves A^H r of order eps |A|^2 |x|; the
    # singular values cut off add up to cutoff |A| |b|.
    eff = max(rcond if isinstance(rcond, float) and rcond > 0 else 0.0, 1e-6 if tol > 1e-6 else 1e-12)
    bnorm = math.sqrt(sum(abs(v) ** 2 for v in bflat))
    xnorm = math.sqrt(sum(abs(v) ** 2 for v in flatten(xl)))
    _close_nested(ahr, [[0.0] * len(bm[0]) for _ in range(n)],
                  4 * eff * (1 + norm_a) ** 2 * (1 + bnorm) + tol * (1 + norm_a) ** 2 * (1 + xnorm),
                  "A^H (A x - b)")


def _residual_ok(got, want, scale, tol, what):
    diff = math.sqrt(sum(abs(g - w) ** 2 for rg, rw in zip(got, want) for g, w in zip(rg, rw)))
    check(diff <= tol * (1 + scale), f"{what}: residual {diff} > {tol} * (1 + {scale})")


def _hermitian_of_lower(m, n, cplx):
    """The Hermitian matrix LAPACK reads from the lower triangle of m (the
    imaginary part of the diagonal ignored)."""
    def at(i, j):
        if i == j:
            return m[i][i].real if cplx else m[i][i]
        return m[i][j] if i > j else (m[j][i].conjugate() if cplx else m[j][i])
    return [[at(i, j) for j in range(n)] for i in range(n)]


def target_linalg_stack(d: Data) -> None:
    """The stacked functions on stacks of small matrices (some singular,
    some holding infinity or NaN), checked by backward errors: A X = B, A
    inv(A) = I, L L^H = A, A V = V diag(w), U S Vh = A, and matmul against
    the definition."""
    from vorkal import linalg

    count, n = d.int(1, 3), d.int(0, 4)
    dtype = d.choice(("float64", "complex128", "float32", "complex64", "int32"))
    cplx = vorkal.dtype(dtype).kind == "c"
    mats = [[complex(d.small_int(-4, 4), d.small_int(-4, 4)) if cplx else float(d.small_int(-4, 4))
             for _ in range(n * n)] for _ in range(count)]
    wild = d.rare(6) and n > 0
    if wild:
        v = d.choice((math.inf, -math.inf, math.nan))
        mats[d.int(0, count - 1)][d.int(0, n * n - 1)] = v
    flat = [v for m in mats for v in m]
    if dtype == "int32" and wild:
        return
    a = strided_view(d, (count, n, n), dtype, flat)
    tol = 1e-3 if dtype in ("float32", "complex64") else 1e-9
    ms = [_mat(m, n, n) for m in mats]
    norm = max((math.sqrt(sum(abs(v) ** 2 for v in m)) if not wild else 0.0) for m in mats)
    func = d.choice(("solve", "inv", "det", "cholesky", "eigh", "eig", "svd", "matmul",
                     "pinv", "matrix_norm", "vector_norm"))
    d.step(f"linalg.{func}(a{(count, n, n)} {dtype}{' wild' if wild else ''})")
    if func == "matmul":
        res, err = expect_error(vorkal.matmul, a, a)
        check(err is None, f"matmul refused valid input: {err!r}")
        if not wild and dtype != "int32":
            for got, m in zip(res.tolist(), ms):
                _residual_ok(got, _mm(m, m, n), norm, tol * n, "matmul")
        return
    if func == "solve":
        res, err = expect_error(linalg.solve, a, a)
    elif func == "inv":
        res, err = expect_error(linalg.inv, a)
    elif func == "det":
        res, err = expect_error(linalg.det, a)
    elif func == "cholesky":
        # A^H A + I is positive definite; the raw matrix mostly is not.
        res, err = expect_error(linalg.cholesky, a, upper=d.bool())
    elif func == "eigh":
        res, err = expect_error(linalg.eigh, a)
    elif func == "eig":
        res, err = expect_error(linalg.eig, a)
    elif func == "svd":
        res, err = expect_error(linalg.svd, a, full_matrices=d.bool())
    elif func == "pinv":
        res, err = expect_error(linalg.pinv, a)
    elif func == "matrix_norm":
        res, err = expect_error(linalg.matrix_norm, a,
                                ord=d.choice(("fro", "nuc", 1, -1, 2, -2, math.inf, -math.inf)))
    else:
        res, err = expect_error(linalg.vector_norm, a, axis=d.choice((None, -1, (0, 2))),
                                ord=d.choice((2, 1, 0, -1, 0.5, math.inf, -math.inf)))
    if err is not None:
        check(isinstance(err, linalg.LinAlgError)
              and func in ("solve", "inv", "cholesky", "eigh", "eig", "svd", "pinv"),
              f"{func} raised {err!r}")
        check(wild or func in ("solve", "inv", "cholesky"), f"{func} failed on finite input: {err!r}")
        return
    check(not (wild and func in ("eigh", "eig", "svd", "pinv")),
          f"{func} accepted infinity or NaN")
    if wild or n == 0:
        return
    if func == "solve":
        for x, m in zip(res.tolist(), ms):
            xn = math.sqrt(sum(abs(v) ** 2 for row in x for v in row))
            _residual_ok(_mm(m, x, n), m, norm * (1 + xn), tol * n, "A X = A")
    elif func == "inv":
        eye = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
        for x, m in zip(res.tolist(), ms):
            xn = math.sqrt(sum(abs(v) ** 2 for row in x for v in row))
            _residual_ok(_mm(m, x, n), eye, norm * xn, tol * n, "A inv(A) = I")
    elif func == "cholesky":
        for f, m in zip(res.tolist(), ms):
            upper = all(f[i][j] == 0 for i in range(n) for j in range(i))
            rec = _mm(_conj_t(f), f, n) if upper and n > 1 else _mm(f, _conj_t(f), n)
            _residual_ok(rec, _hermitian_of_lower(m, n, cplx), norm, tol * n, "L L^H = A")
    elif func in ("eigh", "eig"):
        w, v = res
        for wl, vl, m in zip(w.tolist(), v.tolist(), ms):
            if func == "eigh":
                m = _hermitian_of_lower(m, n, cplx)
            av = _mm(m, vl, n)
            vw = [[vl[i][j] * wl[j] for j in range(n)] for i in range(n)]
            # Defective matrices give nearly parallel eigenvectors, but the
            # backward error of each pair stays small.
            _residual_ok(av, vw, norm, tol * n * (1 if func == "eigh" else 1e3), "A V = V w")
    elif func == "svd":
        u, sv, vh = res
        k = n
        for ul, sl, vl, m in zip(u.tolist(), sv.tolist(), vh.tolist(), ms):
            us = [[ul[i][j] * sl[j] for j in range(k)] for i in range(n)]
            _residual_ok(_mm(us, vl[:k], k), m, norm, tol * n, "U S Vh = A")


# ---------------------------------------------------------------- linsolve

def _linsolve_qr(d: Data, linsolve) -> None:
    """A consistent geqrf + orgqr pair (workspace queried first): Q R must give A back."""
    cplx = d.bool()
    ftype = "complex128" if cplx else "float64"
    m, n = d.int(1, 5), d.int(1, 5)
    k = min(m, n)
    lda = m + d.int(0, 2)
    vals = [complex(d.small_int(-4, 4), d.small_int(-4, 4)) if cplx else float(d.small_int(-4, 4))
            for _ in range(m * n)]
    a = vorkal.zeros(lda * n, ftype)
    for j in range(n):
        for i in range(m):
            a[j * lda + i] = vals[i * n + j]
    tau = vorkal.zeros(k, ftype)
    geqrf = linsolve.zgeqrf if cplx else linsolve.dgeqrf
    orgqr = linsolve.zungqr if cplx else linsolve.dorgqr
    query = vorkal.zeros(1, ftype)
    d.step(f"{geqrf.__name__}({m}, {n}, a, {lda}, tau, work, -1, 0) then the real call")
    res = geqrf(m, n, a, lda, tau, query, -1, 0)
    check(res["info"] == 0, f"workspace query: {res}")
    lwork = max(1, int(query[0].item().real))
    work = vorkal.zeros(lwork, ftype)
    res = geqrf(m, n, a, lda, tau, work, lwork, 0)
    check(res["info"] == 0, f"geqrf: {res}")
    flat = a.tolist()
    r = [[flat[j * lda + i] if j >= i else 0 for j in range(n)] for i in range(k)]
    d.step(f"{orgqr.__name__}({m}, {k}, {k}, a, {lda}, tau, work, {lwork}, 0)")
    res = orgqr(m, k, k, a, lda, tau, vorkal.zeros(max(lwork, k), ftype), max(lwork, k), 0)
    check(res["info"] == 0, f"orgqr: {res}")
    flat = a.tolist()
    q = [[flat[j * lda + i] for j in range(k)] for i in range(m)]
    norm = math.sqrt(sum(abs(v) ** 2 for v in vals))
    _close_nested(_mm(q, r, k), _mat(vals, m, n), 1e-9 * (1 + norm), "Q R vs A (raw wrappers)")


def target_linsolve(d: Data) -> None:
    """The raw LAPACK wrappers with random sizes, leading dimensions and arrays."""
    from vorkal.linalg import linsolve

    if d.rare(4):
        return _linsolve_qr(d, linsolve)
    name = d.choice(("dgeqrf", "zgeqrf", "dorgqr", "zungqr", "dgelsd", "zgelsd"))
    fn = getattr(linsolve, name)
    cplx = name[0] == "z"
    ftype = "complex128" if cplx else "float64"

    def dim():
        return d.edge_int() if d.rare(10) else d.int(0, 5)

    def arr(kind):
        pick = d.int(0, 9)
        if pick == 0:
            return d.choice((None, 3, [1.0, 2.0], b"\0" * 64))
        dt = kind if d.int(0, 5) else d.choice(("float32", "int32", "complex128", "float64", ">f8", "int64"))
        size = d.int(0, 64)
        if pick == 1:
            hshape = (d.choice((2**31, 2**40, 2**62)), d.choice((2**31, 2**40)), 0)
            return vorkal.zeros(hshape, dt)
        a = vorkal.zeros(size, dt)
        if pick == 2 and size > 1:
            return a[::2]
        if pick == 3:
            a.flags.writeable = False
        if pick == 4 and size:
            return a.reshape(1, size) if d.bool() else a[: size // 2]
        return a

    m, n = dim(), dim()
    k = dim()
    lda = d.choice((m, max(m, 1), n, 0, 1, dim()))
    lwork = d.choice((-1, 0, 1, 64, dim(), d.edge_int()))
    if name in ("dgeqrf", "zgeqrf"):
        args = [m, n, arr(ftype), lda, arr(ftype), arr(ftype), lwork, 0]
    elif name in ("dorgqr", "zungqr"):
        args = [m, n, k, arr(ftype), lda, arr(ftype), arr(ftype), lwork, 0]
    else:
        nrhs = dim()
        ldb = d.choice((max(m, n, 1), m, n, 0, dim()))
        rcond = d.choice((-1.0, 0.0, 1e-8, math.nan))
        args = [m, n, nrhs, arr(ftype), lda, arr(ftype), ldb, arr("float64"), rcond, 0,
                arr(ftype), lwork]
        if cplx:
            args.append(arr("float64"))
        args += [arr("int32" if not linsolve._ilp64 else "int64"), 0]
    if d.rare(8):
        i = d.int(0, len(args) - 1)
        args[i] = d.choice((None, 1.5, "x", 2**70, -(2**70)))
    d.step(f"linsolve.{name}(" + ", ".join(
        repr(v) if not isinstance(v, vorkal.ndarray) else
        f"<{v.dtype.name}{v.shape} w={v.flags.writeable} c={v.flags.c_contiguous}>" for v in args) + ")")
    res, err = expect_error(fn, *args)
    if err is None:
        check(isinstance(res, dict) and "info" in res, f"{name} returned {res!r}")


TARGETS = {
    "creation": target_creation,
    "indexing": target_indexing,
    "ufunc": target_ufunc,
    "fft": target_fft,
    "linalg": target_linalg,
    "linalg_stack": target_linalg_stack,
    "linsolve": target_linsolve,
    "reductions": fuzz_reductions.target_reductions,
    "sorting": fuzz_reductions.target_sorting,
    "elementwise": fuzz_elementwise.target_elementwise,
    "index_arrays": fuzz_index_arrays.target_index_arrays,
    "manipulation": fuzz_manipulation.target_manipulation,
    "padding": fuzz_padding.target_padding,
    "files": fuzz_io.target_files,
    "statistics": fuzz_statistics.target_statistics,
    "einsum": fuzz_einsum.target_einsum,
    "random": fuzz_random.target_random,
}


def run(name: str, data: bytes, verbose: bool = False) -> None:
    """Runs one input of one target; Reject (and KnownFault) mean "no case"."""
    d = Data(data, verbose)
    try:
        TARGETS[name](d)
    except Reject:
        raise
    except BaseException as exc:
        exc.add_note("steps:\n" + "\n".join("  " + s for s in d.trace))
        raise


if __name__ == "__main__":  # pragma: no cover - used by hand
    print(sorted(TARGETS), file=sys.stderr)
