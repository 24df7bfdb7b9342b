# tests/fuzz/fuzzlib.py: the byte decoder, trace and error rules shared by the fuzz targets.
"""Turns fuzzer bytes into decisions, deterministically.

The same bytes always make the same case, whichever engine produced them, so
an input saved in the corpus replays identically under pytest.  Past the end
of the data every read returns its smallest choice, which keeps short inputs
meaningful.
"""

from __future__ import annotations

import math
import struct

import vorkal

# Errors a hostile input may rightly get.  Anything else (SystemError,
# RuntimeError from the core, AssertionError from an oracle) is a finding.
EXPECTED_ERRORS: tuple[type[BaseException], ...] = (
    ValueError,
    TypeError,
    IndexError,
    OverflowError,
    MemoryError,
    BufferError,
)

# Values that sit on the edges the core must check.
EDGE_INTS = (
    0, 1, 2, 3, -1, -2, 7, 8, 2**31 - 1, -(2**31), 2**31, 2**32, 2**40,
    2**62, 2**63 - 1, -(2**63), 2**63, 2**64, -(2**62),
)
EDGE_FLOATS = (
    0.0, -0.0, 1.0, -1.5, 0.5, 1e-308, 5e-324, 1e308, -1e308, math.inf,
    -math.inf, math.nan, 3.4028234663852886e38, 3.4028235e38, 3.5e38,
    1.401298464324817e-45, 2.0**53 + 1, 65504.0,
)

NUMERIC_DTYPES = (
    "bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
    "float32", "float64", "longdouble", "complex64", "complex128", "clongdouble",
)


class Reject(Exception):
    """The input describes no case worth running (the engines skip it)."""


class Data:
    """Reads decisions from fuzzer bytes, front to back."""

    def __init__(self, data: bytes, verbose: bool = False) -> None:
        self._data = data
        self._pos = 0
        self.verbose = verbose
        self.trace: list[str] = []

    def byte(self) -> int:
        if self._pos >= len(self._data):
            return 0
        b = self._data[self._pos]
        self._pos += 1
        return b

    def int(self, lo: int, hi: int) -> int:
        """An integer in [lo, hi]."""
        span = hi - lo
        if span <= 0:
            return lo
        value = 0
        for _ in range((span.bit_length() + 7) // 8):
            value = (value << 8) | self.byte()
        return lo + value % (span + 1)

    def bool(self) -> bool:
        return self.byte() & 1 == 1

    def choice(self, seq):
        return seq[self.int(0, len(seq) - 1)]

    def rare(self, one_in: int = 16) -> bool:
        return self.int(0, one_in - 1) == 0

    def small_int(self, lo: int = -8, hi: int = 8) -> int:
        return self.int(lo, hi)

    def edge_int(self) -> int:
        return self.choice(EDGE_INTS) if self.bool() else self.small_int()

    def float(self) -> float:
        kind = self.int(0, 3)
        if kind == 0:
            return self.choice(EDGE_FLOATS)
        if kind == 1:
            raw = bytes(self.byte() for _ in range(8))
            return struct.unpack("<d", raw)[0]
        return float(self.small_int(-16, 16)) / self.choice((1, 2, 4))

    def raw(self, n: int) -> bytes:
        return bytes(self.byte() for _ in range(n))

    def step(self, text: str) -> None:
        """Record what the case is about to do (printed as it runs when verbose)."""
        self.trace.append(text)
        if self.verbose:
            print("  " + text, flush=True)


def expect_error(fn, *args, **kwargs):
    """Calls fn; returns (result, None) or (None, error) for expected errors."""
    try:
        return fn(*args, **kwargs), None
    except EXPECTED_ERRORS as exc:
        return None, exc


def check(cond: bool, message: str) -> None:
    if not cond:
        raise AssertionError(message)


def close(a: complex, b: complex, tol: float) -> bool:
    if isinstance(a, float | int) and isinstance(b, float | int):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= tol


def flatten(x) -> list:
    if isinstance(x, list):
        out = []
        for item in x:
            out.extend(flatten(item))
        return out
    return [x]


def nested(flat: list, shape: tuple[int, ...]):
    """flat (C order) as nested lists of the given shape."""
    if not shape:
        return flat[0]
    if len(shape) == 1:
        return list(flat[: shape[0]])
    inner = math.prod(shape[1:])
    return [nested(flat[i * inner : (i + 1) * inner], shape[1:]) for i in range(shape[0])]


def filled(values: list, shape: tuple[int, ...], dtype: str):
    """A new C-ordered array of shape holding values (which may be empty)."""
    if not shape:
        return vorkal.array(values[0], dtype=dtype)
    return vorkal.array(values, dtype=dtype).reshape(shape)


def strided_view(d: Data, shape: tuple[int, ...], dtype: str, values: list):
    """An array of shape and dtype holding values (C order), often a view with
    gaps, reversed axes or transposed strides, so loops see odd steps."""
    kind = d.int(0, 3) if math.prod(shape) <= 64 and max(shape, default=0) < 2**30 else 0
    if kind == 0 or not shape:
        d.step(f"x = vorkal.array({nested(values, shape)!r}, dtype={dtype!r})")
        return filled(values, shape, dtype)
    if kind == 1:
        # Every axis stepped by 2 (and maybe reversed) inside a larger array.
        steps = [d.choice((2, -1, -2)) for _ in shape]
        big = tuple(n * abs(s) for n, s in zip(shape, steps))
        view = vorkal.zeros(big, dtype=dtype)[tuple(slice(None, None, s) for s in steps)]
        view[...] = filled(values, shape, dtype)
        d.step(f"x = zeros({big}, {dtype!r})[steps {steps}][...] = {nested(values, shape)!r}")
        return view
    if kind == 2 and len(shape) >= 2:
        # A transposed copy, transposed back: Fortran-ordered strides.
        rev = tuple(reversed(shape))
        t = vorkal.zeros(rev, dtype=dtype)
        view = t.transpose()
        view[...] = filled(values, shape, dtype)
        d.step(f"x = zeros({rev}, {dtype!r}).transpose()[...] = {nested(values, shape)!r}")
        return view
    # Misaligned: the data starts one byte into a buffer.
    itemsize = vorkal.dtype(dtype).itemsize
    n = math.prod(shape)
    buf = bytearray(n * itemsize + 1)
    view = vorkal.frombuffer(memoryview(buf)[1:], dtype)
    view = view.reshape(shape) if shape else view
    view[...] = filled(values, shape, dtype)
    d.step(f"x = frombuffer(bytearray({n * itemsize + 1})[1:], {dtype!r}).reshape({shape})"
           f"[...] = {nested(values, shape)!r}")
    return view
