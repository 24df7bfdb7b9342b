"""Repeated short transforms: later calls take the cached shortcut and must give
exactly what the first call gave, and still refuse what the first call refused."""
import pytest

import vorkal
from vorkal import fft
from naive_dft import dft, hermitian_inverse, rdft, relative_error

SIGNAL = [complex(j % 3, -(j % 5) / 2) for j in range(8)]


@pytest.mark.parametrize("norm", [None, "backward", "ortho", "forward"])
@pytest.mark.parametrize("dtype,tol", [("complex128", 1e-14), ("complex64", 1e-6),
                                       ("clongdouble", 1e-14)])
def test_repeated_complex_calls_agree_with_the_oracle(norm, dtype, tol):
    for rows in ([SIGNAL], SIGNAL):     # 2-d, then 1-d, same length
        a = vorkal.array(rows, dtype)
        first = [fft.fft(a, norm=norm), fft.ifft(a, norm=norm)]
        for _ in range(3):
            again = [fft.fft(a, norm=norm), fft.ifft(a, norm=norm)]
            assert [x.tolist() for x in again] == [x.tolist() for x in first]
            assert [x.dtype for x in again] == [vorkal.dtype(dtype)] * 2
        scale = {None: 1, "backward": 1, "ortho": 8 ** -0.5, "forward": 1 / 8}[norm]
        got = first[0].tolist()
        got = got[0] if isinstance(got[0], list) else got
        want = [v * scale for v in dft(SIGNAL, 8, -1)]
        assert relative_error(got, want) < tol


@pytest.mark.parametrize(
    "values,dtype,result",
    [([0.5, -1.0, 2.0, 3.5, 0.0], "float64", "complex128"),
     ([0.5, -1.0, 2.0, 3.5, 0.0], "float32", "complex64"),
     ([3, -1, 4, 1, -5], "int64", "complex128"),
     ([0.5, -1.0, 2.0, 3.5, 0.0], ">f8", "complex128")],
)
def test_repeated_calls_on_converted_inputs(values, dtype, result):
    # Inputs the transform converts first are remembered with their conversion.
    a = vorkal.array(values, dtype)
    first = fft.fft(a)
    tol = 1e-6 if result == "complex64" else 1e-14
    assert relative_error(first.tolist(), dft(values, len(values), -1)) < tol
    for _ in range(3):
        again = fft.fft(a)
        assert again.dtype == result and again.tolist() == first.tolist()
        back = fft.irfft(fft.rfft(a), n=len(values))
        assert relative_error(back.tolist(), [float(v) for v in values]) < tol


@pytest.mark.parametrize("n", [1, 2, 7, 8])
def test_repeated_real_calls_agree_with_the_oracle(n):
    x = vorkal.array([float(j * j % 7) for j in range(n)])
    for _ in range(3):
        spec = fft.rfft(x)
        assert relative_error(spec.tolist(), rdft(x.tolist(), n)) < 1e-14
    if n > 1:
        m = n // 2 + 1
        for _ in range(3):
            back = fft.irfft(spec)
            npts = 2 * (m - 1)
            assert back.dtype == "float64" and len(back) == npts
            want = [v / npts for v in hermitian_inverse(spec.tolist(), npts)]
            assert relative_error(back.tolist(), want) < 1e-14


@pytest.mark.parametrize(
    "call,exc,message",
    [
        (lambda a: fft.fft(a, axis=-1.0), TypeError, "axis must be an integer"),
        (lambda a: fft.fft(a, norm="sideways"), ValueError, "invalid norm"),
        (lambda a: fft.fft(a, norm=["ortho"]), ValueError, "invalid norm"),
        (lambda a: fft.rfft(a), TypeError, "input must be real"),
        (lambda a: fft.irfft(a[:1]), ValueError, "invalid number of data points"),
        (lambda a: fft.fft(a[:0]), ValueError, "invalid number of data points"),
    ],
)
def test_refusals_survive_cached_calls(call, exc, message):
    a = vorkal.array(SIGNAL)
    fft.fft(a), fft.fft(a), fft.irfft(a), fft.irfft(a)   # warm every cache
    for _ in range(2):
        with pytest.raises(exc, match=message):
            call(a)


def test_subclass_and_big_endian_inputs_keep_their_full_path():
    class Sub(vorkal.ndarray):
        pass

    a = vorkal.array(SIGNAL)
    want = fft.fft(a).tolist()
    sub = Sub((8,), "complex128")
    sub[...] = a
    big = vorkal.array(SIGNAL, ">c16")
    for _ in range(2):
        assert fft.fft(big).tolist() == want and fft.fft(big).dtype == "complex128"
        assert fft.fft(sub).tolist() == want


def test_remembered_calls_serve_only_their_own_dtype_length_and_norm():
    calls = [(8, "complex128", "ortho"), (4, "complex128", "ortho"), (8, "complex64", "ortho"),
             (8, "complex128", "forward"), (8, "complex128", None), (4, "complex64", None)]
    for _ in range(2):          # the second round finds every call remembered
        for n, dtype, norm in calls:
            got = fft.fft(vorkal.array(SIGNAL[:n], dtype), norm=norm)
            scale = {None: 1, "ortho": n ** -0.5, "forward": 1 / n}[norm]
            want = [v * scale for v in dft(SIGNAL[:n], n, -1)]
            assert got.dtype == dtype and got.shape == (n,)
            assert relative_error(got.tolist(), want) < (1e-14 if dtype == "complex128" else 1e-6)


@pytest.mark.parametrize("name,length,npts,sign", [
    ("fft", 8, 8, -1), ("ifft", 8, 8, 1), ("fft", 1, 1, -1),
    ("rfft_n_even", 8, 8, -1), ("rfft_n_odd", 7, 7, -1), ("irfft", 5, 8, 1),
])
def test_transform_ufuncs_size_their_own_result(name, length, npts, sign):
    # Without out= a transform ufunc gives the length the public function
    # gives without n, which makes a repeated call one plain ufunc call.
    from vorkal.fft import _spectra

    real_in = name.startswith("rfft")
    row = [float(j % 3) - j / 4 for j in range(length)] if real_in else SIGNAL[:length]
    got = getattr(_spectra, name)(vorkal.array([row, row]), 0.5)
    if name == "irfft":
        want = [0.5 * v for v in hermitian_inverse(row, npts)]
    elif real_in:
        want = [0.5 * v for v in rdft(row, npts)]
    else:
        want = [0.5 * v for v in dft(row, npts, sign)]
    assert got.shape == (2, len(want))
    assert all(relative_error(r, want) < 1e-13 for r in got.tolist())


@pytest.mark.parametrize("name,length", [
    ("fft", 0), ("rfft_n_even", 7), ("rfft_n_odd", 8), ("irfft", 1), ("irfft", 0),
])
def test_transform_ufuncs_want_out_where_no_default_length_exists(name, length):
    from vorkal.fft import _spectra

    dtype = "float64" if name.startswith("rfft") else "complex128"
    with pytest.raises(ValueError, match="is not determined by the inputs; pass out="):
        getattr(_spectra, name)(vorkal.zeros((2, length), dtype), 1.0)


@pytest.mark.parametrize("call,exc,message", [
    (lambda: fft.fft(vorkal.array(1j)), ValueError, "out of bounds"),
    (lambda: fft.fft(vorkal.array(SIGNAL), norm=["ortho"]), ValueError, "invalid norm"),
    (lambda: fft.irfft(vorkal.array([1j])), ValueError, "invalid number of data points"),
])
def test_calls_no_plain_call_serves_take_the_full_path(call, exc, message):
    fft.fft(vorkal.array(SIGNAL)), fft.irfft(vorkal.array(SIGNAL))   # warm every cache
    for _ in range(2):
        with pytest.raises(exc, match=message):
            call()
