"""convolve, correlate, fftconvolve and oaconvolve against direct double sums
in Python (every mode, odd and even lengths, length 1, N-d, axes), for every
method and dtype."""

import itertools
import math
import subprocess
import sys

import pytest

import vorkal as vk
from vorkal import signal

TOL = {"float32": 2e-6, "float64": 1e-13, "complex64": 2e-6, "complex128": 1e-13}


def _values(shape, seed, complex_=False):
    """Small integers (sums of them are exact in float), fixed by the seed."""
    n = math.prod(shape)
    re = [((seed * 7 + 13 * i * i + 5 * i) % 11) - 5 for i in range(n)]
    if not complex_:
        return re
    im = [((seed * 3 + 7 * i * i + 2 * i) % 9) - 4 for i in range(n)]
    return [complex(a, b) for a, b in zip(re, im)]


def _as_dict(flat, shape):
    return dict(zip(itertools.product(*map(range, shape)), flat))


def _oracle(a, ashape, b, bshape, mode, correlate):
    """The mode's part of the full sums, as (flat, shape)."""
    A, B = _as_dict(a, ashape), _as_dict(b, bshape)
    full_shape = tuple(n + m - 1 for n, m in zip(ashape, bshape))
    out = {}
    for k in itertools.product(*map(range, full_shape)):
        s = 0
        for j in itertools.product(*map(range, bshape)):
            if correlate:
                i = tuple(jj + kk - (m - 1) for jj, kk, m in zip(j, k, bshape))
                v = B[j].conjugate() if isinstance(B[j], complex) else B[j]
            else:
                i = tuple(kk - jj for jj, kk in zip(j, k))
                v = B[j]
            if i in A:
                s += A[i] * v
        out[k] = s
    if mode == "full":
        start, length = (0,) * len(ashape), full_shape
    elif mode == "same":
        start, length = tuple((m - 1) // 2 for m in bshape), ashape
    else:
        start = tuple(min(n, m) - 1 for n, m in zip(ashape, bshape))
        length = tuple(abs(n - m) + 1 for n, m in zip(ashape, bshape))
    keys = itertools.product(*(range(s, s + n) for s, n in zip(start, length)))
    return [out[k] for k in keys], tuple(length)


def _flat(x):
    def walk(v):
        return [y for e in v for y in walk(e)] if isinstance(v, list) else [v]
    return walk(x.tolist())


def _check(got, want, want_shape, dtype, a, b):
    assert got.shape == want_shape
    assert got.dtype == vk.dtype(dtype)
    bound = TOL[dtype] * max(1.0, sum(abs(v) for v in a) * max(abs(v) for v in b))
    for g, w in zip(_flat(got), want):
        assert abs(g - w) <= bound, (g, w)


CASES_1D = [((1,), (1,)), ((1,), (5,)), ((5,), (1,)), ((4,), (3,)), ((3,), (4,)), ((7,), (2,)),
            ((8,), (8,)), ((600,), (9,)), ((9,), (600,))]
CASES_ND = [((5, 6), (2, 3)), ((3, 3), (4, 2)), ((7, 5), (3, 3)), ((1, 4), (2, 1)),
            ((2, 3), (5, 4)), ((4, 3, 5), (2, 2, 3)), ((3, 300), (2, 4))]


def _valid_ok(ashape, bshape):
    return (all(n >= m for n, m in zip(ashape, bshape))
            or all(m >= n for n, m in zip(ashape, bshape)))


@pytest.mark.parametrize("ashape, bshape", CASES_1D + CASES_ND)
@pytest.mark.parametrize("mode", ["full", "same", "valid"])
@pytest.mark.parametrize("func", ["convolve", "correlate"])
def test_against_double_sums(ashape, bshape, mode, func):
    if mode == "valid" and not _valid_ok(ashape, bshape):
        with pytest.raises(ValueError, match="valid"):
            getattr(signal, func)(vk.ones(ashape), vk.ones(bshape), mode=mode)
        return
    for dtype in ("float64", "float32", "complex128", "complex64"):
        cplx = dtype.startswith("complex")
        a = _values(ashape, 1, cplx)
        b = _values(bshape, 2, cplx)
        want, want_shape = _oracle(a, ashape, b, bshape, mode, func == "correlate")
        xa = vk.reshape(vk.asarray(a, dtype=dtype), ashape)
        xb = vk.reshape(vk.asarray(b, dtype=dtype), bshape)
        for method in ("direct", "fft", "auto"):
            got = getattr(signal, func)(xa, xb, mode=mode, method=method)
            _check(got, want, want_shape, dtype, a, b)
        if func == "convolve":
            _check(signal.fftconvolve(xa, xb, mode=mode), want, want_shape, dtype, a, b)
            _check(signal.oaconvolve(xa, xb, mode=mode), want, want_shape, dtype, a, b)


def test_integers_mixed_dtypes_and_lists():
    got = signal.convolve([1, 2, 3], [1, 1], method="direct")
    assert got.dtype == vk.float64 and got.tolist() == [1.0, 3.0, 5.0, 3.0]
    mixed = signal.convolve(vk.asarray([1.0, 2.0], dtype="float32"), vk.asarray([1j]))
    assert mixed.dtype == vk.complex128
    assert signal.convolve(vk.asarray([1.0], dtype="float32"), [2]).dtype == vk.float64


@pytest.mark.parametrize("method", ["direct", "fft"])
@pytest.mark.parametrize("axes", [-1, (1,), 0])
def test_axes_and_broadcast_batch(method, axes):
    a = _values((3, 40), 3)
    b = _values((1, 5), 4) if axes != 0 else _values((4, 1), 4)
    bshape = (1, 5) if axes != 0 else (4, 1)
    xa = vk.reshape(vk.asarray(a), (3, 40))
    xb = vk.reshape(vk.asarray(b), bshape)
    got = signal.convolve(xa, xb, method=method, axes=axes)
    ax = 1 if axes != 0 else 0
    rows = [a[i * 40:(i + 1) * 40] for i in range(3)]
    if ax == 1:
        want = [_oracle(r, (40,), b, (5,), "full", False)[0] for r in rows]
        assert got.shape == (3, 44)
        _check(got, [v for r in want for v in r], (3, 44), "float64", a, b)
    else:
        cols = [[rows[i][j] for i in range(3)] for j in range(40)]
        want = [_oracle(c, (3,), b, (4,), "full", False)[0] for c in cols]
        flat = [want[j][i] for i in range(6) for j in range(40)]
        _check(got, flat, (6, 40), "float64", a, b)
    assert signal.oaconvolve(xa, xb, axes=axes).shape == got.shape


@pytest.mark.parametrize("call, error", [
    (lambda: signal.convolve([], [1.0]), ValueError),
    (lambda: signal.convolve([1.0], []), ValueError),
    (lambda: signal.convolve(vk.ones((2, 2)), vk.ones(2)), ValueError),
    (lambda: signal.convolve(1.0, 2.0), ValueError),
    (lambda: signal.convolve([1.0], [1.0], mode="middle"), ValueError),
    (lambda: signal.convolve([1.0], [1.0], method="winograd"), ValueError),
    (lambda: signal.convolve(vk.ones((2, 3)), vk.ones((3, 3)), axes=1), ValueError),
    (lambda: signal.convolve(vk.ones((2, 3)), vk.ones((2, 3)), axes=(1, 1)), ValueError),
    (lambda: signal.convolve(vk.ones((2, 3)), vk.ones((2, 3)), axes=2), IndexError),
    (lambda: signal.correlate(vk.ones((2, 3)), vk.ones(3)), ValueError),
    (lambda: signal.convolve(["a"], [1.0]), (TypeError, ValueError)),
])
def test_refuses(call, error):
    with pytest.raises(error):
        call()


def test_big_direct_run_is_split_and_matches_fft_and_itself():
    # 200k x 64: the direct kernel's rows split over the threads.
    n = 200_000
    a = vk.sin(vk.arange(n, dtype=vk.float64) * 0.01) + vk.cos(vk.arange(n) * 0.37)
    b = vk.exp(-vk.arange(64, dtype=vk.float64) / 9.0)
    direct = signal.convolve(a, b, method="direct")
    fft = signal.convolve(a, b, method="fft")
    assert float(vk.max(vk.abs(direct - fft))) < 1e-11
    old = vk.get_num_threads()
    try:
        vk.set_num_threads(1)
        one = signal.convolve(a, b, method="direct")
    finally:
        vk.set_num_threads(old)
    assert bool(vk.all(one == direct))  # the same sums in the same order
    single = signal.convolve(a.astype("float32"), b.astype("float32"), method="direct")
    assert single.dtype == vk.float32
    assert float(vk.max(vk.abs(single - direct))) < 1e-4


def test_auto_follows_the_cost_model():
    assert signal.choose_conv_method(vk.ones(1000), vk.ones(3)) == "direct"
    assert signal.choose_conv_method(vk.ones(1 << 20), vk.ones(1024)) == "fft"
    assert signal.choose_conv_method(vk.ones((64, 64)), vk.ones((3, 3))) == "direct"


def test_signal_loads_its_kernel_on_first_use():
    code = ("import sys, vorkal\n"
            "import vorkal.signal as s\n"
            "before = 'vorkal.signal._kernels' in sys.modules\n"
            "s.convolve([1.0, 2.0], [1.0], method='direct')\n"
            "print(before, 'vorkal.signal._kernels' in sys.modules)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["False", "True"]
    out = subprocess.run([sys.executable, "-c", "import sys, vorkal; vorkal.pad; "
                          "print('vorkal.signal' in sys.modules)"],
                         capture_output=True, text=True, check=True).stdout.split()
    assert out == ["False"]
