"""Window functions for filtering and spectral analysis.

Each function gives ``M`` points (an empty array for ``M == 0``, ``[1.0]``
for ``M == 1``).  ``sym=True`` gives the symmetric window, for filter
design; ``sym=False`` the periodic one (the symmetric window of ``M + 1``
points without its last point), for spectral analysis: its shifts by
``M // 2`` add up evenly.  Values are computed in float64 and returned in
``dtype`` (float64 by default; ``dtype="float32"`` for single precision).

Examples
--------
>>> from vorkal.signal import windows
>>> [round(v, 12) for v in windows.hann(5).tolist()]
[0.0, 0.5, 1.0, 0.5, 0.0]
>>> [round(v, 12) for v in windows.hann(4, sym=False).tolist()]
[0.0, 0.5, 1.0, 0.5]
>>> windows.bartlett(5).tolist()
[0.0, 0.5, 1.0, 0.5, 0.0]
>>> windows.hamming(3, dtype="float32").dtype
dtype('float32')
"""

from __future__ import annotations

import builtins
import math
import operator
from typing import Any

import vorkal as xp

__all__ = [
    "bartlett",
    "blackman",
    "gaussian",
    "get_window",
    "hamming",
    "hann",
    "kaiser",
    "tukey",
]

ndarray = xp.ndarray


def _points(M: Any, sym: bool, func: str) -> tuple[int, bool]:
    """The length of the symmetric window to compute and whether to drop its last point."""
    if isinstance(M, builtins.bool):
        raise TypeError(f"{func}: M must be an integer, not bool")
    n = operator.index(M)
    if n < 0:
        raise ValueError(f"{func}: M must be non-negative, got {n}")
    if sym or n <= 1:
        return n, False
    return n + 1, True


def _finish(w: ndarray, drop: bool, dtype: Any) -> ndarray:
    # The second half mirrors the first, so that a symmetric window is
    # symmetric to the last bit (rounding alone would break that).
    h = w.shape[0] // 2
    if h:
        w[w.shape[0] - h:] = xp.flip(w[:h])
    if drop:
        w = w[:-1]
    return xp.astype(w, xp.dtype(dtype)) if dtype is not None else w


def _check_dtype(dtype: Any, func: str) -> None:
    if xp.dtype(dtype) not in (xp.float32, xp.float64):
        raise ValueError(f"{func}: dtype must be float32 or float64, got {dtype!r}")


def _ratio(n: int) -> ndarray:
    """2 pi k / (n - 1) for k < n (n >= 2)."""
    return xp.arange(n, dtype=xp.float64) * (2.0 * math.pi / (n - 1))


def _cosine_sum(M: Any, coefficients: tuple[float, ...], sym: bool, dtype: Any,
                func: str) -> ndarray:
    _check_dtype(dtype, func)
    n, drop = _points(M, sym, func)
    if n <= 1:
        return xp.ones(n, dtype=xp.dtype(dtype))
    t = _ratio(n)
    w = xp.full((n,), coefficients[0], dtype=xp.float64)
    sign = -1.0
    for k, c in enumerate(coefficients[1:], start=1):
        w += (sign * c) * xp.cos(k * t)
        sign = -sign
    return _finish(w, drop, dtype)


def hann(M: int, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Hann window: ``0.5 - 0.5 cos(2 pi n / (M - 1))``.

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.hann(3).tolist()]
    [0.0, 1.0, 0.0]
    """
    return _cosine_sum(M, (0.5, 0.5), sym, dtype, "hann")


def hamming(M: int, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Hamming window: ``0.54 - 0.46 cos(2 pi n / (M - 1))``.

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.hamming(3).tolist()]
    [0.08, 1.0, 0.08]
    """
    return _cosine_sum(M, (0.54, 0.46), sym, dtype, "hamming")


def blackman(M: int, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Blackman window: ``0.42 - 0.5 cos(2 pi n / (M - 1)) + 0.08 cos(4 pi n / (M - 1))``.

    >>> from vorkal.signal import windows
    >>> [abs(round(v, 12)) for v in windows.blackman(3).tolist()]
    [0.0, 1.0, 0.0]
    """
    return _cosine_sum(M, (0.42, 0.5, 0.08), sym, dtype, "blackman")


def bartlett(M: int, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Bartlett (triangular, zero at both ends) window: ``1 - |2n / (M - 1) - 1|``.

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.bartlett(4).tolist()]
    [0.0, 0.666666666667, 0.666666666667, 0.0]
    """
    _check_dtype(dtype, "bartlett")
    n, drop = _points(M, sym, "bartlett")
    if n <= 1:
        return xp.ones(n, dtype=xp.dtype(dtype))
    k = xp.arange(n, dtype=xp.float64)
    w = 1.0 - xp.abs(k * (2.0 / (n - 1)) - 1.0)
    return _finish(w, drop, dtype)


def _i0(x: ndarray) -> ndarray:
    """The modified Bessel function I0 of non-negative float64 values, by its series."""
    q = (x * 0.5) ** 2
    term = xp.ones_like(x)
    total = xp.ones_like(x)
    k = 1
    while True:
        term = term * q / float(k * k)
        total += term
        if not bool(xp.any(term > total * 1e-17)):
            return total
        k += 1


def kaiser(M: int, beta: float, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Kaiser window: ``I0(beta sqrt(1 - (2n / (M - 1) - 1)^2)) / I0(beta)``.

    ``beta`` sets the trade-off between main-lobe width and side-lobe level
    (0: rectangular; about 8.6: close to Blackman).  I0 is summed from its
    power series in float64, accurate to about ``beta`` units in the last
    place.

    >>> from vorkal.signal import windows
    >>> [round(v, 9) for v in windows.kaiser(3, 0.0).tolist()]
    [1.0, 1.0, 1.0]
    >>> [round(v, 9) for v in windows.kaiser(3, 5.0).tolist()]
    [0.036710892, 1.0, 0.036710892]
    """
    _check_dtype(dtype, "kaiser")
    beta = float(beta)
    if not math.isfinite(beta):
        raise ValueError(f"kaiser: beta must be finite, got {beta}")
    n, drop = _points(M, sym, "kaiser")
    if n <= 1:
        return xp.ones(n, dtype=xp.dtype(dtype))
    r = xp.arange(n, dtype=xp.float64) * (2.0 / (n - 1)) - 1.0
    arg = abs(beta) * xp.sqrt(xp.clip(1.0 - r * r, 0.0, 1.0))
    w = _i0(arg) / _i0(xp.asarray([abs(beta)]))
    return _finish(w, drop, dtype)


def tukey(M: int, alpha: float = 0.5, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Tukey (tapered cosine) window: flat in the middle, a half Hann taper
    over the fraction ``alpha`` of the window (``alpha <= 0``: rectangular,
    ``alpha >= 1``: Hann).

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.tukey(5, 0.5).tolist()]
    [0.0, 1.0, 1.0, 1.0, 0.0]
    """
    _check_dtype(dtype, "tukey")
    alpha = float(alpha)
    if math.isnan(alpha):
        raise ValueError("tukey: alpha must not be NaN")
    n, drop = _points(M, sym, "tukey")
    if n <= 1 or alpha <= 0:
        return _finish(xp.ones(n, dtype=xp.float64), drop, dtype)
    if alpha >= 1.0:
        return _finish(_cosine_sum(n, (0.5, 0.5), True, "float64", "tukey"), drop, dtype)
    k = xp.arange(n, dtype=xp.float64)
    width = int(math.floor(alpha * (n - 1) / 2.0))
    w = xp.ones(n, dtype=xp.float64)
    span = alpha * (n - 1)
    lo = k[: width + 1]
    w[: width + 1] = 0.5 * (1.0 + xp.cos(math.pi * (-1.0 + 2.0 * lo / span)))
    hi = k[n - width - 1:]
    w[n - width - 1:] = 0.5 * (1.0 + xp.cos(math.pi * (-2.0 / alpha + 1.0 + 2.0 * hi / span)))
    return _finish(w, drop, dtype)


def gaussian(M: int, std: float, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Gaussian window: ``exp(-(n - (M - 1) / 2)^2 / (2 std^2))``.

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.gaussian(3, 1.0).tolist()]
    [0.606530659713, 1.0, 0.606530659713]
    """
    _check_dtype(dtype, "gaussian")
    std = float(std)
    if not std > 0 or not math.isfinite(std):
        raise ValueError(f"gaussian: std must be positive and finite, got {std}")
    n, drop = _points(M, sym, "gaussian")
    if n <= 1:
        return xp.ones(n, dtype=xp.dtype(dtype))
    k = xp.arange(n, dtype=xp.float64) - (n - 1) / 2.0
    w = xp.exp(k * k * (-0.5 / (std * std)))
    return _finish(w, drop, dtype)


_BY_NAME = {
    "hann": (hann, 0), "hanning": (hann, 0), "hamming": (hamming, 0),
    "blackman": (blackman, 0), "bartlett": (bartlett, 0), "triang": (bartlett, 0),
    "kaiser": (kaiser, 1), "tukey": (tukey, 1), "gaussian": (gaussian, 1),
    "boxcar": (None, 0), "rectangular": (None, 0), "ones": (None, 0),
}


def get_window(window: Any, Nx: int, fftbins: bool = True, *,
               dtype: Any = "float64") -> ndarray:
    """A window by description: a name (``"hann"``), a tuple of a name and its
    parameter (``("kaiser", 8.0)``, ``("tukey", 0.25)``, ``("gaussian", 3.0)``)
    or ``"boxcar"`` (all ones).  ``fftbins=True`` gives the periodic window,
    for spectral analysis; ``False`` the symmetric one.

    >>> from vorkal.signal import windows
    >>> [round(v, 12) for v in windows.get_window("hann", 4).tolist()]
    [0.0, 0.5, 1.0, 0.5]
    >>> windows.get_window(("tukey", 0.0), 3).tolist()
    [1.0, 1.0, 1.0]
    """
    if isinstance(window, tuple):
        if not window:
            raise ValueError("get_window: an empty tuple is no window")
        name, params = window[0], window[1:]
    else:
        name, params = window, ()
    if not isinstance(name, str) or name.lower() not in _BY_NAME:
        raise ValueError(
            f"get_window: unknown window {window!r}; known: {', '.join(sorted(_BY_NAME))}"
        )
    func, nparams = _BY_NAME[name.lower()]
    if len(params) != nparams and not (func is tukey and not params):
        raise ValueError(
            f"get_window: window {name!r} takes {nparams} parameter(s), got {len(params)}"
        )
    sym = not fftbins
    if func is None:
        _check_dtype(dtype, "get_window")
        _points(Nx, True, "get_window")
        return xp.ones(operator.index(Nx), dtype=xp.dtype(dtype))
    return func(Nx, *params, sym=sym, dtype=dtype)
