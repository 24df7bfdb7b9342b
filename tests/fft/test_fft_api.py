"""vorkal.fft against FFTW, over shapes, axes, lengths, dtypes and norms."""

import cmath
import math
import os
import random
import struct
import subprocess
import sys
from fractions import Fraction

import pytest

import vorkal
from vorkal import fft

NORMS = ["backward", "ortho", "forward"]

COMPLEX_OF = {"single": "complex64", "double": "complex128", "extended": "clongdouble"}
REAL_OF = {"single": "float32", "double": "float64", "extended": "longdouble"}

# (input shape, axis, n): natural length, truncation, zero-padding, every
# axis position, a length-1 axis and an empty batch.
COMPLEX_CASES = [
    ((8,), -1, None),
    ((7,), 0, None),
    ((12,), -1, 5),
    ((5,), -1, 12),
    ((3, 6), 0, None),
    ((3, 6), 1, 4),
    ((2, 3, 5), 1, 7),
    ((4, 1, 3), -3, 6),
    ((2, 5), -1, 1),
    ((0, 4), 1, None),
]

# rfft: even and odd numbers of points, truncated and padded.
RFFT_CASES = [
    ((8,), -1, None),
    ((9,), -1, None),
    ((10,), -1, 7),
    ((5,), -1, 8),
    ((4, 6), 0, None),
    ((3, 4, 5), 1, 5),
    ((2, 3), -1, 1),
    ((0, 6), -1, None),
]

# irfft: (input shape, axis, n); None means the default 2*(m-1).
IRFFT_CASES = [
    ((5,), -1, None),
    ((5,), -1, 9),
    ((4,), -1, 10),
    ((9,), -1, 6),
    ((3, 4), 0, None),
    ((2, 4, 3), 1, 7),
    ((2, 3), -1, 1),
    ((2, 3), -1, 2),
]


def _data(shape, is_complex, integer, seed):
    """Values exact in every precision (multiples of 1/64, or integers)."""
    rng = random.Random(seed)
    size = 1
    for s in shape:
        size *= s

    def real():
        return rng.randint(-9, 9) if integer else rng.randint(-512, 512) / 64

    if is_complex:
        return [complex(real(), real()) for _ in range(size)]
    return [real() for _ in range(size)]


def _array(flat, shape, dtype):
    return vorkal.array(flat, dtype=dtype).reshape(*shape)


def _scale_one(v, factor):
    if isinstance(v, tuple):
        return (v[0] * factor, v[1] * factor)
    return v * factor


def _check_result(oracle, result, dtype, shape, axis, expected_lines, precision):
    """The dtype and shape of `result`, then each line along `axis`."""
    assert result.dtype == vorkal.dtype(dtype)
    assert tuple(result.shape) == shape
    got = oracle.lines(oracle.exact(result), shape, axis)
    assert len(got) == len(expected_lines)
    for ours, ref in zip(got, expected_lines):
        err = oracle.relative_error(ours, ref)
        assert err <= oracle.tolerance[precision], (ours, ref, err)


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("dtype", ["int64", "float32", "float64", "longdouble",
                                   "complex64", "complex128", "clongdouble"])
@pytest.mark.parametrize("shape, axis, n", COMPLEX_CASES)
@pytest.mark.parametrize("func", ["fft", "ifft"])
def test_complex_transforms_match_fftw(oracle, func, shape, axis, n, dtype, norm):
    kind = vorkal.dtype(dtype).kind
    flat = _data(shape, kind == "c", kind == "i", seed=repr((shape, axis, n)))
    x = _array(flat, shape, dtype)
    precision = oracle.precision_of[dtype]
    inverse = func == "ifft"

    result = getattr(fft, func)(x, n=n, axis=axis, norm=norm)

    ax = axis % len(shape)
    npts = shape[ax] if n is None else n
    out_shape = shape[:ax] + (npts,) + shape[ax + 1:]
    factor = oracle.scale(norm, npts, inverse)
    expected = [
        [_scale_one(v, factor) for v in oracle.fftw.c2c(line, npts, inverse, precision)]
        for line in oracle.lines(flat, shape, ax)
    ]
    _check_result(oracle, result, COMPLEX_OF[precision], out_shape, ax, expected,
                  precision)


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("dtype", ["int64", "float32", "float64", "longdouble"])
@pytest.mark.parametrize("shape, axis, n", RFFT_CASES)
def test_rfft_matches_fftw(oracle, shape, axis, n, dtype, norm):
    flat = _data(shape, False, dtype == "int64", seed=repr((shape, n)))
    x = _array(flat, shape, dtype)
    precision = oracle.precision_of[dtype]

    result = fft.rfft(x, n=n, axis=axis, norm=norm)

    ax = axis % len(shape)
    npts = shape[ax] if n is None else n
    out_shape = shape[:ax] + (npts // 2 + 1,) + shape[ax + 1:]
    factor = oracle.scale(norm, npts, False)
    expected = [
        [_scale_one(v, factor) for v in oracle.fftw.r2c(line, npts, precision)]
        for line in oracle.lines(flat, shape, ax)
    ]
    _check_result(oracle, result, COMPLEX_OF[precision], out_shape, ax, expected,
                  precision)


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("dtype", ["complex64", "complex128", "clongdouble", "float64"])
@pytest.mark.parametrize("shape, axis, n", IRFFT_CASES)
def test_irfft_matches_fftw(oracle, shape, axis, n, dtype, norm):
    kind = vorkal.dtype(dtype).kind
    flat = _data(shape, kind == "c", False, seed=repr((shape, n, 1)))
    x = _array(flat, shape, dtype)
    precision = oracle.precision_of[dtype]

    result = fft.irfft(x, n=n, axis=axis, norm=norm)

    ax = axis % len(shape)
    npts = 2 * (shape[ax] - 1) if n is None else n
    out_shape = shape[:ax] + (npts,) + shape[ax + 1:]
    factor = oracle.scale(norm, npts, True)
    expected = [
        [v * factor for v in oracle.fftw.c2r(line, npts, precision)]
        for line in oracle.lines(flat, shape, ax)
    ]
    _check_result(oracle, result, REAL_OF[precision], out_shape, ax, expected,
                  precision)


def test_irfft_ignores_imaginary_dc_and_nyquist():
    plain = fft.irfft([4, 1 + 2j, 3], n=4)
    disturbed = fft.irfft([4 + 5j, 1 + 2j, 3 - 7j], n=4)
    assert plain.tolist() == disturbed.tolist()


@pytest.mark.parametrize("func, dtype", [("fft", ">c16"), ("fft", ">f8"),
                                         ("rfft", ">f4"), ("irfft", ">c8")])
def test_big_endian_input_gives_the_native_result(func, dtype):
    values = [1.5, -2.0, 0.25, 4.0, 3.0, 0.5]
    native = dtype.replace(">", "<")
    transform = getattr(fft, func)
    got = transform(vorkal.array(values, dtype=dtype))
    want = transform(vorkal.array(values, dtype=native))
    assert got.dtype == want.dtype and got.dtype.isnative
    assert got.tolist() == want.tolist()


def test_norm_none_is_backward():
    x = [1.5, -2.0, 0.25, 4.0, 3.0]
    assert fft.fft(x, norm=None).tolist() == fft.fft(x, norm="backward").tolist()
    assert fft.irfft(x, norm=None).tolist() == fft.irfft(x, norm="backward").tolist()


# ---------------------------------------------------------------------------
# Round trips: the input itself is the oracle.

@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("dtype, tol", [("complex64", 1e-5), ("complex128", 1e-13),
                                        ("clongdouble", 1e-17)])
@pytest.mark.parametrize("shape, axis", [((16,), 0), ((3, 11), 1), ((6, 2, 4), 0)])
def test_ifft_inverts_fft(oracle, shape, axis, dtype, tol, norm):
    flat = _data(shape, True, False, seed=3)
    x = _array(flat, shape, dtype)
    back = fft.ifft(fft.fft(x, axis=axis, norm=norm), axis=axis, norm=norm)
    assert back.dtype == x.dtype
    assert oracle.relative_error(oracle.exact(back), oracle.exact(x)) <= tol


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("dtype, tol", [("float32", 1e-5), ("float64", 1e-13),
                                        ("longdouble", 1e-17)])
@pytest.mark.parametrize("length", [1, 2, 7, 16, 33])
def test_irfft_inverts_rfft(oracle, length, dtype, tol, norm):
    flat = _data((2, length), False, False, seed=length)
    x = _array(flat, (2, length), dtype)
    back = fft.irfft(fft.rfft(x, norm=norm), n=length, norm=norm)
    assert back.dtype == x.dtype
    assert oracle.relative_error(oracle.exact(back), oracle.exact(x)) <= tol


# ---------------------------------------------------------------------------
# out=

def test_out_receives_the_result_in_any_layout(oracle):
    x = _array(_data((3, 8), True, False, seed=5), (3, 8), "complex128")
    plain = fft.fft(x, axis=1)
    contiguous = vorkal.zeros((3, 8), dtype="complex128")
    strided = vorkal.zeros((8, 3), dtype="complex128").T
    for out in (contiguous, strided):
        assert fft.fft(x, axis=1, out=out) is out
        assert out.tolist() == plain.tolist()


def test_out_may_be_the_input(oracle):
    x = _array(_data((4, 6), True, False, seed=6), (4, 6), "complex128")
    expected = fft.fft(x, axis=0)
    assert fft.fft(x, axis=0, out=x) is x
    assert oracle.relative_error(oracle.exact(x), oracle.exact(expected)) <= 1e-15


def test_rfft_and_irfft_write_into_out():
    x = vorkal.array([[1.0, 2.0, 3.0, 4.0, 5.0]] * 2, dtype="float32")
    spectrum = vorkal.zeros((2, 3), dtype="complex64")
    assert fft.rfft(x, out=spectrum) is spectrum
    signal = vorkal.zeros((2, 5), dtype="float32")
    assert fft.irfft(spectrum, n=5, out=signal) is signal
    assert [[round(v, 4) for v in row] for row in signal.tolist()] == x.tolist()


def _dft(x, sign=-1):
    """Naive DFT oracle in double precision."""
    n = len(x)
    return [sum(v * cmath.exp(sign * 2j * math.pi * j * k / n) for j, v in enumerate(x))
            for k in range(n)]


def _misaligned(shape, dtype):
    size = vorkal.dtype(dtype).itemsize * math.prod(shape)
    out = vorkal.frombuffer(memoryview(bytearray(size + 1))[1:], dtype).reshape(shape)
    assert not out.flags.aligned
    return out


@pytest.mark.parametrize("prec", ["single", "double", "extended"])
@pytest.mark.parametrize("name, n, real_in", [
    ("fft", 8, False), ("ifft", 8, False), ("rfft", 8, True), ("irfft", 8, False),
])
def test_misaligned_out_gets_the_aligned_result(prec, name, n, real_in):
    func = getattr(fft, name)
    x = vorkal.array([[float(j * j - 3 * k) for j in range(n)] for k in range(3)],
                     dtype=(REAL_OF if real_in else COMPLEX_OF)[prec])
    expected = func(x)
    out = _misaligned(expected.shape, expected.dtype)
    assert func(x, out=out) is out
    assert out.tolist() == expected.tolist()


@pytest.mark.parametrize("name, kw", [
    ("fft", {}), ("ifft", {}), ("rfft", {}), ("irfft", {}), ("hfft", {}), ("ihfft", {}),
    ("fftn", {}), ("rfftn", {}), ("irfftn", {}), ("dct", {}), ("idst", {"type": 1}),
    ("dctn", {"type": 4}),
])
@pytest.mark.parametrize("precision", ["float32", "float64"])
def test_byte_swapped_out_gets_the_result_converted(name, kw, precision):
    func = getattr(fft, name)
    x = vorkal.array([[float(j * j - 3 * k) for j in range(6)] for k in range(3)],
                     dtype=precision)
    expected = func(x, **kw)
    out = vorkal.zeros(expected.shape, dtype=">" + expected.dtype.str[1:])
    assert func(x, out=out, **kw) is out
    assert out.dtype.str[0] == ">" and out.tolist() == expected.tolist()


def test_out_partially_overlapping_the_input_reads_the_input_first():
    b = vorkal.array([1 + 0j, 2, 3, 4, 0])
    fft.fft(b[:4], out=b[1:])
    assert b.tolist() == [1, 10, -2 + 2j, -2, -2 - 2j]
    c = vorkal.array([1 + 0j, 2, 3, 4, 0])
    fft.ifft(c[1:], out=c[:4])
    assert [complex(round(v.real, 12), round(v.imag, 12)) for v in c.tolist()] == [
        2.25, -0.5 + 0.75j, 0.75, -0.5 - 0.75j, 0]


def test_rfft_output_sharing_the_input_buffer():
    raw = bytearray(16 * 5)
    x = vorkal.frombuffer(raw, "float64")[:8]
    values = [1.0, -2.0, 3.5, 0.25, 8.0, -1.0, 0.0, 2.0]
    x[...] = values
    out = vorkal.frombuffer(raw, "complex128")
    fft.rfft(x, out=out)
    want = _dft(values)[:5]
    assert max(abs(a - b) for a, b in zip(out.tolist(), want)) <= 1e-12


@pytest.mark.parametrize("call", [
    lambda: fft.rfft(vorkal.array([1.5, 2.5, -3.0, 4.0, 0.1], "longdouble")),
    lambda: fft.fft(vorkal.array([1.5, 2.5j, -3.0, 4.0], "clongdouble")),
    lambda: fft.ifft(vorkal.array([1.5, 2.5j, -3.0], "clongdouble"), n=7),
    lambda: fft.irfft(vorkal.array([1.5, 2.5j, -3.0], "clongdouble")),
    lambda: fft.fft(vorkal.array([1.5, 2.5, -3.0, 4.0], "longdouble"),
                    out=_misaligned((4,), "clongdouble")),
], ids=["rfft", "fft", "ifft", "irfft", "fft-misaligned-out"])
def test_extended_precision_results_have_zero_padding(call):
    raw = bytes(memoryview(call()))
    assert {raw[i + 10:i + 16] for i in range(0, len(raw), 16)} == {bytes(6)}


@pytest.mark.parametrize("out, exc, message", [
    (lambda: vorkal.zeros((4,), dtype="complex64"), TypeError,
     "fft: out must have dtype complex128, got <c8"),
    (lambda: vorkal.zeros((4,), dtype=">c8"), TypeError,
     "fft: out must have dtype complex128, got >c8"),
    (lambda: vorkal.zeros((5,), dtype="complex128"), ValueError,
     "fft: out has shape (5,), the result has shape (4,)"),
    (lambda: [0j] * 4, TypeError, "fft: out must be an array, not list"),
])
def test_bad_out_is_refused(out, exc, message):
    with pytest.raises(exc) as info:
        fft.fft([1, 2, 3, 4], out=out())
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# Argument errors

@pytest.mark.parametrize("call, exc, message", [
    (lambda: fft.fft([1, 2], n=0), ValueError,
     "fft: invalid number of data points (0); n must be at least 1"),
    (lambda: fft.ifft([1, 2], n=-3), ValueError,
     "ifft: invalid number of data points (-3); n must be at least 1"),
    (lambda: fft.rfft([], ), ValueError,
     "rfft: invalid number of data points (0); n must be at least 1"),
    (lambda: fft.fft([1, 2], axis=1), ValueError,
     "fft: axis 1 is out of bounds for an array of dimension 1"),
    (lambda: fft.irfft([[1, 2]], axis=-3), ValueError,
     "irfft: axis -3 is out of bounds for an array of dimension 2"),
    (lambda: fft.fft(5.0), ValueError,
     "fft: axis -1 is out of bounds for an array of dimension 0"),
    (lambda: fft.fft([1, 2], norm="unitary"), ValueError,
     "fft: invalid norm 'unitary'; expected one of \"backward\", \"ortho\" or \"forward\""),
    (lambda: fft.irfft([1 + 0j]), ValueError,
     "irfft: invalid number of data points (0) implied by an input of length 1; pass n"),
    (lambda: fft.rfft([1j, 2]), TypeError,
     "rfft: input must be real, got complex128; use fft for complex data"),
    (lambda: fft.fft([1, 2], n=2.5), TypeError, "fft: n must be an integer, not float"),
    (lambda: fft.fft([1, 2], axis=0.0), TypeError,
     "fft: axis must be an integer, not float"),
    (lambda: fft.fftfreq(0), ValueError, "fftfreq: invalid number of data points (0); n must be at least 1"),
    (lambda: fft.rfftfreq(4, d=0), ValueError,
     "rfftfreq: the sample spacing d must be positive and finite, got 0.0"),
    (lambda: fft.fftfreq(4, dtype="int32"), ValueError,
     "fftfreq: dtype must be a real floating-point type, not int32"),
    (lambda: fft.rfftfreq(4, dtype="complex128"), ValueError,
     "rfftfreq: dtype must be a real floating-point type, not complex128"),
    (lambda: fft.fftfreq(4, device="gpu"), ValueError,
     "fftfreq: unsupported device 'gpu'; vorkal arrays live on 'cpu'"),
])
def test_bad_arguments_raise_clear_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


def test_irfft_of_an_empty_axis_with_n_is_zero():
    result = fft.irfft(vorkal.zeros((2, 0), dtype="complex128"), n=4)
    assert result.tolist() == [[0.0] * 4] * 2


# ---------------------------------------------------------------------------
# Frequencies

def expected_frequencies(func, n, d):
    if func is fft.rfftfreq:
        return [k / (n * d) for k in range(n // 2 + 1)]
    return [(k if k < (n + 1) // 2 else k - n) / (n * d) for k in range(n)]


# Long ones too: each value is one division k / (n*d), whatever loop computes it.
@pytest.mark.parametrize("n", [1, 2, 5, 8, 11, 4097, 44_100])
@pytest.mark.parametrize("d", [1.0, 0.125, 3.0, 1 / 44_100])
def test_fftfreq_and_rfftfreq(n, d):
    assert fft.fftfreq(n, d).tolist() == expected_frequencies(fft.fftfreq, n, d)
    assert fft.rfftfreq(n, d).tolist() == expected_frequencies(fft.rfftfreq, n, d)
    assert fft.rfftfreq(n, d).dtype == vorkal.dtype("float64")


@pytest.mark.parametrize("func", [fft.fftfreq, fft.rfftfreq])
@pytest.mark.parametrize("n", [7, 1001])
def test_frequencies_in_single_precision(func, n):
    got = func(n, d=0.1, dtype="float32", device="cpu")
    assert got.dtype == vorkal.dtype("float32")
    want = expected_frequencies(func, n, 0.1)
    # float32 rounding of the double-precision values, to the last bit
    assert got.tolist() == [struct.unpack("f", struct.pack("f", v))[0] for v in want]


@pytest.mark.parametrize("func", [fft.fftfreq, fft.rfftfreq])
@pytest.mark.parametrize("n", [2**40, 2**62, 2**64])
def test_frequencies_of_impossible_lengths_fail_at_once(func, n):
    # Found by fuzzing: these built a Python list of n values first, and for
    # 2**62 never finished.
    with pytest.raises((ValueError, MemoryError)):
        func(n)


def smooth(m, primes):
    for p in primes:
        while m % p == 0:
            m //= p
    return m == 1


@pytest.mark.parametrize("real, primes", [(False, (2, 3, 5, 7, 11)), (True, (2, 3, 5))])
@pytest.mark.parametrize("target", [1, 2, 7, 13, 97, 1009, 4097, 199_999, 2**20 + 1, 10**9 + 7])
def test_next_fast_len_is_the_next_smooth_length(target, real, primes):
    got = fft.next_fast_len(target, real=real)
    assert got >= target and smooth(got, primes)
    assert not any(smooth(m, primes) for m in range(target, min(got, target + 100_000)))


@pytest.mark.parametrize("target, exc", [(0, ValueError), (-3, ValueError), (2.0, TypeError)])
def test_next_fast_len_refuses_bad_targets(target, exc):
    with pytest.raises(exc, match="next_fast_len"):
        fft.next_fast_len(target)


# ---------------------------------------------------------------------------
# Loading

def test_spectra_is_loaded_on_first_use_only():
    code = (
        "import sys, vorkal\n"
        "vorkal.fft\n"
        "assert 'vorkal.fft._spectra' not in sys.modules\n"
        "vorkal.fft.rfftfreq(4)\n"
        "assert 'vorkal.fft._spectra' not in sys.modules\n"
        "vorkal.fft.fft([1.0, 2.0])\n"
        "assert 'vorkal.fft._spectra' in sys.modules\n"
        "vorkal.fft.irfft([1.0, 2.0])\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ.copy())


def test_extended_factor_is_rounded_in_extended_precision(oracle):
    # 1/3 rounded to double differs from 1/3 rounded to 64 bits; the result
    # must carry the latter.
    x = vorkal.array([1.0, 0.0, 0.0], dtype="clongdouble")
    got = oracle.exact(fft.ifft(x))[0][0]
    assert abs(got - Fraction(1, 3)) < Fraction(1, 3) * Fraction(1, 2**63)


@pytest.mark.parametrize("n", [1, 2, 3, 7, 10, 12, 1000, 4096, 999983])
@pytest.mark.parametrize("norm, inverse", [("backward", True), ("ortho", False)])
def test_extended_factors_are_correctly_rounded(n, norm, inverse):
    # The C library's decimal conversion rounds correctly to extended
    # precision; give it 40 significant digits of the exact factor.
    import ctypes
    from decimal import Decimal, localcontext
    from vorkal.fft import _norm

    with localcontext() as ctx:
        ctx.prec = 40
        value = Decimal(1) / (Decimal(n).sqrt() if norm == "ortho" else Decimal(n))
    converted = ctypes.c_longdouble()
    libc = ctypes.CDLL(None)
    assert libc.sscanf(str(value).encode(), b"%Lf", ctypes.byref(converted)) == 1
    ours = _norm.extended_bytes(_norm.factor(norm, n, forward=not inverse))
    assert ours[:10] == bytes(converted)[:10]
