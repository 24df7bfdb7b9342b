"""The windows against their defining formulas evaluated with math (kaiser's
Bessel I0 with mpmath), symmetric and periodic, in both precisions."""

import math

import mpmath
import pytest

import vorkal as vk
from vorkal.signal import windows


def _cos_sum(coefs):
    def w(n, M):
        return sum((-1) ** k * c * math.cos(2 * math.pi * k * n / (M - 1))
                   for k, c in enumerate(coefs))
    return w


def _bartlett(n, M):
    return 2 / (M - 1) * ((M - 1) / 2 - abs(n - (M - 1) / 2))


def _kaiser(beta):
    def w(n, M):
        r = mpmath.mpf(2 * n - (M - 1)) / (M - 1)
        return float(mpmath.besseli(0, beta * mpmath.sqrt(1 - r * r)) / mpmath.besseli(0, beta))
    w.beta = beta
    return w


def _tolerance(formula, n, M, value):
    """What rounding allows: about 2e-15 absolute for the cosine sums
    (arguments up to 2 pi); for Kaiser's window, relative, the conditioning
    of I0(beta sqrt(1 - r^2)) in r (beta |r| / sqrt(1 - r^2)) plus the
    rounding of I0's series, whose largest terms carry about beta roundings."""
    beta = getattr(formula, "beta", None)
    if beta is None:
        return 2e-15
    r = abs(2 * n - (M - 1)) / (M - 1)
    x = math.sqrt(max(1 - r * r, 1e-300))
    return 2.2e-16 * (8 + beta + 2 * beta * r / x) * abs(value) + 1e-300


def _tukey(alpha):
    def w(n, M):
        if alpha <= 0:
            return 1.0
        if alpha >= 1:
            return 0.5 - 0.5 * math.cos(2 * math.pi * n / (M - 1))
        edge = alpha * (M - 1) / 2
        if n < edge:
            return 0.5 * (1 + math.cos(math.pi * (n / edge - 1)))
        if n > (M - 1) - edge:
            return 0.5 * (1 + math.cos(math.pi * ((M - 1 - n) / edge - 1)))
        return 1.0
    return w


def _gaussian(std):
    def w(n, M):
        return math.exp(-((n - (M - 1) / 2) ** 2) / (2 * std * std))
    return w


CASES = [
    ("hann", (), _cos_sum((0.5, 0.5))),
    ("hamming", (), _cos_sum((0.54, 0.46))),
    ("blackman", (), _cos_sum((0.42, 0.5, 0.08))),
    ("bartlett", (), _bartlett),
    ("kaiser", (0.0,), _kaiser(0.0)),
    ("kaiser", (8.6,), _kaiser(8.6)),
    ("kaiser", (40.0,), _kaiser(40.0)),
    ("tukey", (0.0,), _tukey(0.0)),
    ("tukey", (0.3,), _tukey(0.3)),
    ("tukey", (0.5,), _tukey(0.5)),
    ("tukey", (1.0,), _tukey(1.0)),
    ("gaussian", (0.7,), _gaussian(0.7)),
    ("gaussian", (5.0,), _gaussian(5.0)),
]


@pytest.mark.parametrize("name, params, formula", CASES)
@pytest.mark.parametrize("M", [2, 3, 8, 9, 64, 257])
def test_formula(name, params, formula, M):
    func = getattr(windows, name)
    sym = func(M, *params)
    assert sym.dtype == vk.float64 and sym.shape == (M,)
    for n, v in enumerate(sym.tolist()):
        assert abs(v - formula(n, M)) <= _tolerance(formula, n, M, v), (n, v)
    # Symmetric to the last bit.
    assert sym.tolist() == sym.tolist()[::-1]
    periodic = func(M, *params, sym=False)
    for n, v in enumerate(periodic.tolist()):
        assert abs(v - formula(n, M + 1)) <= _tolerance(formula, n, M + 1, v), (n, v)
    single = func(M, *params, dtype="float32")
    assert single.dtype == vk.float32
    for got, want in zip(single.tolist(), sym.tolist()):
        assert got == float(vk.asarray(want, dtype="float32").item())


@pytest.mark.parametrize("name, params", [(c[0], c[1]) for c in CASES])
def test_short_windows(name, params):
    func = getattr(windows, name)
    assert func(0, *params).shape == (0,)
    assert func(1, *params).tolist() == [1.0]
    assert func(1, *params, sym=False).tolist() == [1.0]
    with pytest.raises(ValueError):
        func(-1, *params)
    with pytest.raises(TypeError):
        func(2.5, *params)
    with pytest.raises(ValueError):
        func(4, *params, dtype="int32")


def test_get_window_and_bad_parameters():
    assert windows.get_window("hann", 8).tolist() == windows.hann(8, sym=False).tolist()
    assert windows.get_window(("kaiser", 4.0), 7, fftbins=False).tolist() == \
        windows.kaiser(7, 4.0).tolist()
    assert windows.get_window("boxcar", 3).tolist() == [1.0, 1.0, 1.0]
    for bad in ("nope", ("kaiser",), ("hann", 1.0), (), 3):
        with pytest.raises(ValueError):
            windows.get_window(bad, 8)
    with pytest.raises(ValueError):
        windows.gaussian(8, 0.0)
    with pytest.raises(ValueError):
        windows.kaiser(8, math.inf)
