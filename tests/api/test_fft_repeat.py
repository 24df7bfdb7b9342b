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


def test_call_planned_runs_a_plan_or_declines():
    from vorkal._core import _engine
    from vorkal.fft import _spectra

    a = vorkal.array([SIGNAL, SIGNAL])
    plans = {}
    assert _engine._call_planned(plans, a, None) is None
    plans[a.dtype, 8, None] = (_spectra.fft, vorkal.array(0.5), a.dtype, 8, None)
    got = _engine._call_planned(plans, a, None)
    assert got.shape == (2, 8) and got.dtype == "complex128"
    want = [v * 0.5 for v in dft(SIGNAL, 8, -1)]
    assert all(relative_error(row, want) < 1e-14 for row in got.tolist())
    # A plan that converts its input first, as astype() does.
    ints = vorkal.array([[1, 2, 3, 4]])
    plans[ints.dtype, 4, None] = (_spectra.fft, vorkal.array(1.0), a.dtype, 4, a.dtype)
    got = _engine._call_planned(plans, ints, None)
    assert got.dtype == "complex128"
    assert relative_error(got.tolist()[0], dft([1, 2, 3, 4], 4, -1)) < 1e-14
    # Not this call's plan: the caller's full path takes over.
    assert _engine._call_planned(plans, vorkal.array(SIGNAL[:4]), None) is None
    assert _engine._call_planned(plans, vorkal.array(1j), None) is None
    assert _engine._call_planned(plans, a, ["unhashable"]) is None
    plans[a.dtype, 8, "bad"] = ("not", "a", "plan")
    with pytest.raises(TypeError, match="a plan is a tuple"):
        _engine._call_planned(plans, a, "bad")
