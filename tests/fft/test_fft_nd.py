"""tests/fft/test_fft_nd.py: transforms over several axes, hfft/ihfft and the
shifts, against transforms by their defining sums."""

import math
import os
import random

import pytest
from naive_dft import along, dft, dftn, hermitian_inverse, relative_error

import vorkal
from vorkal import fft

NORMS = ["backward", "ortho", "forward"]
TOL = 1e-12


def _flat(nested, ndim):
    for _ in range(ndim - 1):
        nested = [v for row in nested for v in row]
    return nested if ndim else [nested]


def _values(arr):
    return _flat(arr.tolist(), arr.ndim)


def _random(shape, is_complex, seed):
    rng = random.Random(seed)
    n = math.prod(shape)
    if is_complex:
        flat = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(n)]
    else:
        flat = [rng.uniform(-1, 1) for _ in range(n)]
    dtype = "complex128" if is_complex else "float64"
    return vorkal.array(flat, dtype=dtype).reshape(shape), flat


def _scale(norm, lengths, inverse):
    total = math.prod(lengths)
    if norm == "ortho":
        return 1 / math.sqrt(total)
    return 1 / total if (norm == "forward") != inverse else 1.0


def _settle(shape, s, axes):
    """The conventions under test, restated: axes and lengths with defaults."""
    nd = len(shape)
    if axes is None:
        axes = list(range(nd)) if s is None else list(range(nd - len(s), nd))
    axes = [ax % nd for ax in axes]
    lengths = [shape[ax] for ax in axes] if s is None else list(s)
    return axes, lengths


# (shape, s, axes): every axis, a subset, axes out of order, negative axes,
# padding and truncation, s alone, a length-1 axis and an empty batch.
CASES = [
    ((4, 6), None, None),
    ((3, 5), None, None),
    ((2, 3, 4), None, (0, 2)),
    ((2, 3, 4), None, (2, 0)),
    ((2, 3, 4), None, (-1, -2)),
    ((3, 4), (5, 3), None),
    ((2, 3, 4), (2, 6), None),
    ((2, 3, 4), (3,), (1,)),
    ((1, 5), None, None),
    ((0, 4), None, (1,)),
    ((7,), None, None),
]


@pytest.mark.parametrize("shape,s,axes", CASES)
@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("inverse", [False, True])
def test_fftn_against_the_defining_sum(shape, s, axes, norm, inverse):
    x, flat = _random(shape, True, hash((shape, s, axes)) & 0xFFFF)
    got = (fft.ifftn if inverse else fft.fftn)(x, s=s, axes=axes, norm=norm)
    ax, lengths = _settle(shape, s, axes)
    want, want_shape = dftn(flat, shape, ax, lengths, +1 if inverse else -1)
    assert got.shape == want_shape
    assert got.dtype == vorkal.dtype("complex128")
    factor = _scale(norm, lengths, inverse)
    assert relative_error(_values(got), [w * factor for w in want]) < TOL


@pytest.mark.parametrize("shape,s,axes", [c for c in CASES if c[0] != (0, 4)])
@pytest.mark.parametrize("norm", NORMS)
def test_rfftn_against_the_defining_sum(shape, s, axes, norm):
    x, flat = _random(shape, False, 7)
    got = fft.rfftn(x, s=s, axes=axes, norm=norm)
    ax, lengths = _settle(shape, s, axes)
    full, full_shape = dftn(flat, shape, ax, lengths, -1)
    # Keep the non-negative frequencies of the last axis listed.
    last, half = ax[-1], lengths[-1] // 2 + 1
    want, want_shape = along(full, full_shape, last, lambda line: line[:half], half)
    assert got.shape == want_shape
    factor = _scale(norm, lengths, False)
    assert relative_error(_values(got), [w * factor for w in want]) < TOL


# (input shape, s, axes); s None means the default: 2*(m-1) on the last axis.
IRFFTN_CASES = [
    ((4, 5), None, None),
    ((4, 5), (4, 9), None),
    ((3, 4, 3), None, (0, 1)),
    ((3, 4, 3), (5, 4), (2, 0)),
    ((2, 3, 4), (2, 3), None),
    ((3, 6), (2, 1), None),
]


@pytest.mark.parametrize("shape,s,axes", IRFFTN_CASES)
@pytest.mark.parametrize("norm", NORMS)
def test_irfftn_against_the_defining_sum(shape, s, axes, norm):
    x, flat = _random(shape, True, 11)
    got = fft.irfftn(x, s=s, axes=axes, norm=norm)
    ax, lengths = _settle(shape, s, axes)
    if s is None:
        lengths[-1] = 2 * (shape[ax[-1]] - 1)
    # Complex inverse over all but the last axis, then the Hermitian inverse.
    part, part_shape = dftn(flat, shape, ax[:-1], lengths[:-1], +1)
    n = lengths[-1]
    want, want_shape = along(part, part_shape, ax[-1], lambda line: hermitian_inverse(line, n), n)
    assert got.shape == want_shape
    assert got.dtype == vorkal.dtype("float64")
    factor = _scale(norm, lengths, True)
    assert relative_error(_values(got), [w * factor for w in want]) < TOL


@pytest.mark.parametrize("two,nd", [
    (fft.fft2, fft.fftn), (fft.ifft2, fft.ifftn),
    (fft.rfft2, fft.rfftn), (fft.irfft2, fft.irfftn),
])
def test_2d_functions_are_the_nd_ones_on_the_last_two_axes(two, nd):
    x, _ = _random((2, 4, 6), False, 3)
    assert _values(two(x)) == _values(nd(x, axes=(-2, -1)))
    assert _values(two(x, s=(3, 4), axes=(0, 2))) == _values(nd(x, s=(3, 4), axes=(0, 2)))


def test_nd_is_one_1d_pass_per_axis():
    x, _ = _random((3, 4, 5), False, 5)
    assert _values(fft.fftn(x, axes=(0, 2))) == _values(fft.fft(fft.fft(x, axis=2), axis=0))
    assert _values(fft.rfftn(x, axes=(2, 0))) == _values(fft.fft(fft.rfft(x, axis=0), axis=2))
    spectrum = fft.rfftn(x)
    assert _values(fft.irfftn(spectrum, s=(3, 4, 5))) == _values(
        fft.irfft(fft.ifft(fft.ifft(spectrum, axis=1), axis=0), n=5, axis=2))


@pytest.mark.parametrize("dtype,result", [
    ("float32", "complex64"), ("int32", "complex128"), ("longdouble", "clongdouble"),
])
def test_nd_keeps_the_precision_and_round_trips(dtype, result):
    x = vorkal.array([[1, 2, 3], [4, 5, 6]], dtype=dtype)
    spectrum = fft.rfftn(x)
    assert spectrum.dtype == vorkal.dtype(result)
    assert fft.fftn(x).dtype == vorkal.dtype(result)
    back = fft.irfftn(spectrum, s=x.shape)
    assert back.dtype.kind == "f" and back.itemsize * 2 == spectrum.itemsize
    assert [round(v, 4) for v in _values(back)] == [1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize("func,shape,dtype,kwargs", [
    (fft.fftn, (3, 4), "complex128", {}),
    (fft.ifft2, (3, 4), "complex128", {}),
    (fft.rfftn, (3, 3), "complex128", {}),
    (fft.irfftn, (3, 4), "float64", {"s": (3, 4)}),
])
def test_out_receives_the_result(func, shape, dtype, kwargs):
    x, _ = _random((3, 4), func is fft.irfftn, 2)
    out = vorkal.empty(shape, dtype)
    assert func(x, out=out, **kwargs) is out
    assert _values(out) == _values(func(x, **kwargs))


def test_complex_transforms_over_no_axes_copy_the_input():
    x = vorkal.array([[1.0, 2.0]])
    assert fft.fftn(x, axes=()).tolist() == [[1 + 0j, 2 + 0j]]
    assert fft.fftn(vorkal.array(3.0)).tolist() == 3 + 0j


@pytest.mark.parametrize("call,error,match", [
    (lambda x: fft.fftn(x, axes=(0, 0)), ValueError, "repeated axis"),
    (lambda x: fft.fftn(x, axes=(1, -1)), ValueError, "repeated axis"),
    (lambda x: fft.rfftn(x, s=(4,), axes=(0, 1)), ValueError, "different lengths"),
    (lambda x: fft.fftn(x, s=(2, 2, 2)), ValueError, "more than the 2 axes"),
    (lambda x: fft.fftn(x, axes=(2,)), ValueError, "out of bounds"),
    (lambda x: fft.ifftn(x, s=(0, 3)), ValueError, "at least 1"),
    (lambda x: fft.fftn(x, s=(2.0, 3)), TypeError, "integers"),
    (lambda x: fft.fftn(x, axes="ab"), TypeError, "integers"),
    (lambda x: fft.fft2(x, norm="none"), ValueError, "invalid norm"),
    (lambda x: fft.rfftn(x, axes=()), ValueError, "at least one axis"),
    (lambda x: fft.rfft2(fft.fft2(x)), TypeError, "must be real"),
    (lambda x: fft.irfftn(x[:, :1]), ValueError, "pass s"),
    (lambda x: fft.fft2(x, out=vorkal.empty((3, 3), "complex128")), ValueError, "out has shape"),
    (lambda x: fft.rfftn(x, out=vorkal.empty((3, 3), "complex64")), TypeError, "dtype"),
    (lambda x: fft.fft2(x[0]), ValueError, "out of bounds"),
    (lambda x: fft.fftn(x, workers=0), ValueError, "workers"),
    (lambda x: fft.hfft(x, workers=1.5), TypeError, "workers"),
    (lambda x: fft.rfft(x, workers=-(os.cpu_count() or 1) - 1), ValueError, "workers"),
    (lambda x: fft.fftshift(x, axes=(1, 1)), ValueError, "repeated axis"),
    (lambda x: fft.ifftshift(x, axes=3), ValueError, "out of bounds"),
    (lambda x: fft.ihfft(fft.fft(x)), TypeError, "must be real"),
])
def test_bad_arguments_are_refused(call, error, match):
    x = vorkal.array([[1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0], [0.0, 1.0, 0.0, 1.0]])
    with pytest.raises(error, match=match):
        call(x)


@pytest.mark.parametrize("func", [fft.fft, fft.rfft, fft.fftn, fft.rfft2, fft.hfft, fft.ihfft])
def test_workers_are_accepted(func):
    x, _ = _random((4, 6), False, 9)
    want = _values(func(x))
    for workers in (None, 1, 2, -1):
        assert _values(func(x, workers=workers)) == want


# ---- Hermitian input ------------------------------------------------------------

# (input length, n): default, odd and even n, truncation and padding.
HFFT_CASES = [(5, None), (5, 9), (4, 7), (6, 4), (3, 10), (2, 1)]


def _hermitian_signal(half, n):
    """The n-point signal whose first n//2 + 1 points are `half` (cut or
    zero-padded) and whose others are their mirrored conjugates."""
    half = (list(half) + [0j] * n)[: n // 2 + 1]
    full = [0j] * n
    for j in range(n // 2 + 1):
        full[j] = half[j]
        full[-j % n] = half[j].conjugate() if j else half[j]
    full[0] = complex(half[0].real)
    if n % 2 == 0:
        full[n // 2] = complex(half[n // 2].real)
    return full


@pytest.mark.parametrize("m,n", HFFT_CASES)
@pytest.mark.parametrize("norm", NORMS)
def test_hfft_is_the_transform_of_the_hermitian_signal(m, n, norm):
    x, flat = _random((2, m), True, m * 31 + (n or 0))
    got = fft.hfft(x, n=n, norm=norm)
    npts = 2 * (m - 1) if n is None else n
    assert got.shape == (2, npts) and got.dtype == vorkal.dtype("float64")
    factor = _scale(norm, [npts], False)
    want = []
    for row in (flat[:m], flat[m:]):
        want += [v.real * factor for v in dft(_hermitian_signal(row, npts), npts, -1)]
    assert relative_error(_values(got), want) < TOL


@pytest.mark.parametrize("m,n", [(8, None), (7, None), (6, 9), (9, 4)])
@pytest.mark.parametrize("norm", NORMS)
def test_ihfft_is_the_first_half_of_the_inverse(m, n, norm):
    x, flat = _random((m, 2), False, m)
    got = fft.ihfft(x, n=n, axis=0, norm=norm)
    npts = m if n is None else n
    assert got.shape == (npts // 2 + 1, 2) and got.dtype == vorkal.dtype("complex128")
    factor = _scale(norm, [npts], True)
    cols = [dft(flat[c::2], npts, +1)[: npts // 2 + 1] for c in range(2)]
    want = [cols[c][k] * factor for k in range(npts // 2 + 1) for c in range(2)]
    assert relative_error(_values(got), want) < TOL


def test_ihfft_inverts_hfft():
    half, _ = _random((6,), True, 4)
    signal = fft.hfft(half, n=11)
    back = fft.ihfft(signal)
    want = _values(half)
    want[0] = complex(want[0].real)
    assert relative_error(_values(back), want) < TOL


# ---- shifts -----------------------------------------------------------------------


def _rolled(nested, shape, axes, shift):
    """Reference roll on nested lists: out[i] = x[(i - shift(n)) mod n] per axis."""
    flat = _flat(nested, len(shape))
    out = []
    strides = [math.prod(shape[d + 1:]) for d in range(len(shape))]
    for i in range(len(flat)):
        k = [(i // strides[d]) % shape[d] for d in range(len(shape))]
        for d in axes:
            k[d] = (k[d] - shift(shape[d])) % shape[d]
        out.append(flat[sum(k[d] * strides[d] for d in range(len(shape)))])
    return out


@pytest.mark.parametrize("shape,axes", [
    ((5,), None), ((6,), None), ((3, 4), None), ((3, 4), 0), ((2, 3, 5), (2, 0)),
    ((2, 3, 5), -1), ((1, 0), None),
])
def test_shifts_roll_each_axis_by_half(shape, axes):
    x = vorkal.array(list(range(math.prod(shape))), dtype="int32").reshape(shape)
    nested = x.tolist()
    settled = range(len(shape)) if axes is None else [
        a % len(shape) for a in ((axes,) if isinstance(axes, int) else axes)]
    shifted = fft.fftshift(x, axes=axes)
    assert shifted.dtype == x.dtype and shifted.shape == x.shape
    assert _values(shifted) == _rolled(nested, shape, settled, lambda n: n // 2)
    unshifted = fft.ifftshift(x, axes=axes)
    assert _values(unshifted) == _rolled(nested, shape, settled, lambda n: -(n // 2))
    assert fft.ifftshift(shifted, axes=axes).tolist() == nested


def test_shifts_keep_any_dtype_and_0d():
    rec = vorkal.array([(1, 2.0), (3, 4.0), (5, 6.0)], dtype=[("a", ">i4"), ("b", "<f8")])
    assert fft.fftshift(rec).tolist() == [(5, 6.0), (1, 2.0), (3, 4.0)]
    assert fft.fftshift(rec).dtype == rec.dtype
    assert fft.fftshift(vorkal.array(2.5)).tolist() == 2.5
    assert fft.fftshift(fft.fftfreq(6)).tolist() == [-0.5, -1 / 3, -1 / 6, 0.0, 1 / 6, 1 / 3]


def _poisoned(dtype, shape):
    """A view of foreign bytes: the values 1, 2, ... with every long double's
    6 padding bytes set to 0xaa."""
    n = math.prod(shape)
    raw = bytearray(bytes(memoryview(vorkal.array(list(range(1, n + 1)), dtype))))
    for i in range(0, len(raw), 16):
        raw[i + 10:i + 16] = b"\xaa" * 6
    return vorkal.frombuffer(raw, dtype).reshape(shape)


@pytest.mark.parametrize("call", [
    lambda x: fft.fftshift(x, axes=()),
    lambda x: fft.ifftshift(x, axes=()),
    lambda x: fft.fftshift(x, axes=0),        # a length-1 axis: nothing moves
    lambda x: fft.ifftshift(x),
    lambda x: fft.fftn(x, axes=()),
    lambda x: fft.ifftn(x, axes=()),
], ids=["fftshift-none", "ifftshift-none", "fftshift-len1", "ifftshift-all", "fftn-none",
        "ifftn-none"])
@pytest.mark.parametrize("dtype", ["longdouble", "clongdouble"])
def test_results_never_carry_foreign_long_double_padding(call, dtype):
    x = _poisoned(dtype, (1, 3))
    result = call(x)
    raw = bytes(memoryview(result))
    assert {raw[i + 10:i + 16] for i in range(0, len(raw), 16)} == {bytes(6)}
    assert sorted(abs(v) for v in _values(result)) == [1.0, 2.0, 3.0]
