"""The `oracle` fixture of the vorkal.fft tests (tests/conftest.py offers it).

Transforms come from FFTW (libfftw3 in single, double and long double
precision, through ctypes); every value, ours and FFTW's, is read back from
its raw bytes into an exact Fraction, so extended-precision results are
compared without passing through Python floats.
"""

import ctypes
import struct
from decimal import Decimal, localcontext
from fractions import Fraction
from types import SimpleNamespace

import pytest

import vorkal

_FFTW_ESTIMATE = 1 << 6
_FFTW_FORWARD = -1
_FFTW_BACKWARD = 1

_LIBS = {
    "single": ("libfftw3f.so.3", "fftwf_", ctypes.c_float),
    "double": ("libfftw3.so.3", "fftw_", ctypes.c_double),
    "extended": ("libfftw3l.so.3", "fftwl_", ctypes.c_longdouble),
}

# Relative accuracy expected of a transform of a few dozen points.
TOLERANCE = {"single": 1e-5, "double": 1e-13, "extended": 1e-17}

PRECISION_OF = {
    "float32": "single", "complex64": "single",
    "float64": "double", "complex128": "double", "int64": "double",
    "int32": "double",
    "longdouble": "extended", "clongdouble": "extended",
}


def decode(raw, dtype):
    """Exact values of the elements in `raw` (C order) of a numeric dtype:
    Fractions, and (re, im) pairs of Fractions for complex types."""
    dt = vorkal.dtype(dtype)
    kind, size = dt.kind, dt.itemsize
    part = size // 2 if kind == "c" else size
    reals = [_decode_real(raw[i:i + part]) for i in range(0, len(raw), part)]
    if kind == "c":
        return list(zip(reals[0::2], reals[1::2]))
    return reals


def _decode_real(b):
    if len(b) == 4:
        return Fraction(struct.unpack("<f", b)[0])
    if len(b) == 8:
        return Fraction(struct.unpack("<d", b)[0])
    mantissa = int.from_bytes(b[0:8], "little")
    se = int.from_bytes(b[8:10], "little")
    exponent = se & 0x7FFF
    if exponent == 0x7FFF:
        raise AssertionError("non-finite extended value")
    value = Fraction(mantissa) * Fraction(2) ** (max(exponent, 1) - 16383 - 63)
    return -value if se >> 15 else value


def exact(arr):
    """Exact values of an array, flat in C order."""
    c = arr.copy()
    raw = memoryview(c).cast("B").tobytes() if c.size else b""
    return decode(raw, c.dtype)


def lines(flat, shape, axis):
    """The 1-d lines of a C-ordered flat list along `axis`, in C order of the
    remaining axes."""
    shape = tuple(shape)
    stride = 1
    for s in shape[axis + 1:]:
        stride *= s
    length = shape[axis]
    outer = 1
    for s in shape[:axis]:
        outer *= s
    result = []
    for o in range(outer):
        for inner in range(stride):
            base = o * length * stride + inner
            result.append([flat[base + j * stride] for j in range(length)])
    return result


def scale(norm, n, inverse):
    """The factor a transform of `n` points applies under `norm`."""
    norm = norm or "backward"
    if norm == "ortho":
        with localcontext() as ctx:
            ctx.prec = 60
            return Fraction(Decimal(1) / Decimal(n).sqrt())
    if (norm == "backward") == inverse:
        return Fraction(1, n)
    return Fraction(1)


def _parts(v):
    return v if isinstance(v, tuple) else (v, Fraction(0))


def relative_error(ours, ref):
    """Largest component difference relative to the largest reference
    component (at least 1)."""
    big = Fraction(1)
    worst = Fraction(0)
    for o, r in zip(ours, ref, strict=True):
        (ore, oim), (rre, rim) = _parts(o), _parts(r)
        big = max(big, abs(rre), abs(rim))
        worst = max(worst, abs(ore - rre), abs(oim - rim))
    return float(worst / big)


class Fftw:
    """Unscaled transforms of one row, computed by FFTW; the row is first
    truncated or zero-padded to what an n-point transform reads."""

    def __init__(self):
        self._api = {}
        for precision, (soname, prefix, real) in _LIBS.items():
            lib = ctypes.CDLL(soname)
            ptr = ctypes.c_void_p
            fns = {}
            for name, args in (
                ("plan_dft_1d", [ctypes.c_int, ptr, ptr, ctypes.c_int, ctypes.c_uint]),
                ("plan_dft_r2c_1d", [ctypes.c_int, ptr, ptr, ctypes.c_uint]),
                ("plan_dft_c2r_1d", [ctypes.c_int, ptr, ptr, ctypes.c_uint]),
                ("execute", [ptr]),
                ("destroy_plan", [ptr]),
            ):
                fn = getattr(lib, prefix + name)
                fn.argtypes = args
                fn.restype = ptr if name.startswith("plan") else None
                fns[name] = fn
            self._api[precision] = (fns, real)

    def _run(self, precision, kind, n, values, in_len, out_len, *extra):
        fns, real = self._api[precision]
        src = (real * in_len)(*values)
        dst = (real * out_len)()
        plan = fns[kind](n, ctypes.addressof(src), ctypes.addressof(dst), *extra,
                         _FFTW_ESTIMATE)
        assert plan, "FFTW refused to plan"
        try:
            fns["execute"](plan)
        finally:
            fns["destroy_plan"](plan)
        return _decode_real_run(bytes(dst), ctypes.sizeof(real))

    def c2c(self, row, n, inverse, precision):
        row = (list(row) + [0] * n)[:n]
        flat = []
        for v in row:
            v = complex(v)
            flat += [v.real, v.imag]
        out = self._run(precision, "plan_dft_1d", n, flat, 2 * n, 2 * n,
                        _FFTW_BACKWARD if inverse else _FFTW_FORWARD)
        return list(zip(out[0::2], out[1::2]))

    def r2c(self, row, n, precision):
        row = [float(v) for v in (list(row) + [0] * n)[:n]]
        m = n // 2 + 1
        out = self._run(precision, "plan_dft_r2c_1d", n, row, n, 2 * m)
        return list(zip(out[0::2], out[1::2]))

    def c2r(self, row, n, precision):
        m = n // 2 + 1
        row = (list(row) + [0] * m)[:m]
        flat = []
        for v in row:
            v = complex(v)
            flat += [v.real, v.imag]
        return self._run(precision, "plan_dft_c2r_1d", n, flat, 2 * m, n)


def _decode_real_run(raw, size):
    return [_decode_real(raw[i:i + size]) for i in range(0, len(raw), size)]


@pytest.fixture(scope="session")
def oracle():
    """FFTW and the exact-value helpers, for the test modules."""
    return SimpleNamespace(
        fftw=Fftw(), exact=exact, lines=lines, scale=scale,
        relative_error=relative_error, tolerance=TOLERANCE,
        precision_of=PRECISION_OF,
    )
