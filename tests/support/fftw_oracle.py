"""FFTW through ctypes, as an independent oracle for vorkal arrays.

The transforms run on the memory of C-contiguous, writeable vorkal arrays
(reached through the buffer protocol), one row at a time, unnormalised:

    fftw = Fftw("double")
    fftw.c2c(x_row, y_row, sign=-1)      # y = DFT(x), exponent sign -1
    fftw.r2c(x_row, y_row)               # y has len(x) // 2 + 1 elements
    fftw.c2r(x_row, y_row)               # len(y) points; x may be overwritten

Also: exact readout of array values (x87 extended values decoded from their
bytes), since ``tolist()`` rounds long double values to Python floats.
"""
from __future__ import annotations

import ctypes
from fractions import Fraction

FFTW_ESTIMATE = 1 << 6

# precision -> (library, prefix, real dtype, complex dtype)
PRECISIONS = {
    "single": ("libfftw3f.so.3", "fftwf_", "float32", "complex64"),
    "double": ("libfftw3.so.3", "fftw_", "float64", "complex128"),
    "extended": ("libfftw3l.so.3", "fftwl_", "longdouble", "clongdouble"),
}


def address(arr) -> int:
    """Address of the data of a C-contiguous, writeable array."""
    if not arr.flags.c_contiguous:
        raise ValueError("FFTW oracle needs C-contiguous rows")
    return ctypes.addressof((ctypes.c_char * arr.nbytes).from_buffer(arr))


class Fftw:
    def __init__(self, precision: str):
        library, prefix, _, _ = PRECISIONS[precision]
        lib = ctypes.CDLL(library)
        p, vp, i, u = ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_uint

        def fn(name, restype, *argtypes):
            f = getattr(lib, prefix + name)
            f.restype, f.argtypes = restype, list(argtypes)
            return f

        self._dft = fn("plan_dft_1d", p, i, vp, vp, i, u)
        self._r2c = fn("plan_dft_r2c_1d", p, i, vp, vp, u)
        self._c2r = fn("plan_dft_c2r_1d", p, i, vp, vp, u)
        self._execute = fn("execute", None, p)
        self._destroy = fn("destroy_plan", None, p)

    def _run(self, plan):
        if not plan:
            raise RuntimeError("FFTW refused the plan")
        try:
            self._execute(plan)
        finally:
            self._destroy(plan)

    def c2c(self, x, y, sign: int):
        self._run(self._dft(x.shape[-1], address(x), address(y), sign, FFTW_ESTIMATE))

    def r2c(self, x, y):
        self._run(self._r2c(x.shape[-1], address(x), address(y), FFTW_ESTIMATE))

    def c2r(self, x, y):
        self._run(self._c2r(y.shape[-1], address(x), address(y), FFTW_ESTIMATE))


def _x87(chunk: bytes) -> Fraction:
    mantissa = int.from_bytes(chunk[:8], "little")
    sign_exponent = int.from_bytes(chunk[8:10], "little")
    exponent = sign_exponent & 0x7FFF
    if exponent == 0x7FFF:
        raise ValueError("not a finite extended value")
    value = Fraction(mantissa, 1 << (16382 + 63)) if exponent == 0 else \
        Fraction(mantissa) * Fraction(2) ** (exponent - 16383 - 63)
    return -value if sign_exponent >> 15 else value


def exact(arr) -> list:
    """The values of an array, in C order, as exact Fractions (complex values
    as (real, imaginary) pairs)."""
    kind_complex = arr.dtype.kind == "c"
    if arr.dtype.name in ("longdouble", "clongdouble"):
        raw = bytes(memoryview(arr.copy()))
        reals = [_x87(raw[k:k + 16]) for k in range(0, len(raw), 16)]
    else:
        flat = arr.reshape(arr.size).tolist() if arr.ndim else [arr.item()]
        reals = []
        for v in flat:
            reals.extend((Fraction(v.real), Fraction(v.imag)) if kind_complex else (Fraction(v),))
    if kind_complex:
        return list(zip(reals[0::2], reals[1::2]))
    return reals
