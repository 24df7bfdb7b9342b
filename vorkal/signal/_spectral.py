"""Short-time transforms and power spectra: ``stft``, ``istft``,
``spectrogram``, ``welch``, ``check_COLA`` and ``check_NOLA``.

Segments are window views of the signal (``sliding_window_view`` with the
hop as step, no copy); the generalized ufunc
``vorkal.signal._kernels.windowed_rfft_*`` multiplies each by the window as
it copies it into a real FFT, and the core splits the segments over its
threads.  ``istft``
adds the inverse segments back weighted by the window and divides by the
overlapped sum of the squared window, which inverts ``stft`` exactly (to
rounding) wherever that sum is non-zero.
"""

from __future__ import annotations

import math
import operator
from typing import Any

import vorkal as xp
from vorkal import fft as _fft
from vorkal.signal import windows as _windows

__all__ = ["check_COLA", "check_NOLA", "istft", "spectrogram", "stft", "welch"]

ndarray = xp.ndarray

# An overlapped window sum below this (relative to its largest value)
# counts as zero.
_NOLA_TOL = 1e-10


def _signal(x: Any, func: str) -> ndarray:
    if not isinstance(x, ndarray):
        x = xp.asarray(x)
    if x.dtype.kind not in "fciub":
        raise TypeError(f"{func}: x must hold numbers, not {x.dtype}")
    if x.dtype.kind in "iub":
        x = x.astype(xp.float64)
    return x


def _real_dtype(x: ndarray) -> Any:
    single = x.dtype in (xp.float32, xp.complex64)
    return xp.float32 if single else xp.float64


def _window(window: Any, nperseg: int, func: str) -> ndarray:
    """The window as float64: a description for get_window, or the values."""
    if isinstance(window, (str, tuple)):
        return _windows.get_window(window, nperseg)
    w = xp.asarray(window, dtype=xp.float64) if not isinstance(window, ndarray) \
        else window.astype(xp.float64)
    if w.ndim != 1 or w.shape[0] != nperseg:
        raise ValueError(f"{func}: the window must be 1-d of length nperseg ({nperseg}), "
                         f"got shape {w.shape}")
    return w


def _segments(nperseg: Any, noverlap: Any, nfft: Any, default_overlap: int | None,
              func: str) -> tuple[int, int, int]:
    nperseg = operator.index(nperseg)
    if nperseg < 1:
        raise ValueError(f"{func}: nperseg must be at least 1, got {nperseg}")
    noverlap = (nperseg // 2 if default_overlap is None else default_overlap) \
        if noverlap is None else operator.index(noverlap)
    if not 0 <= noverlap < nperseg:
        raise ValueError(
            f"{func}: noverlap must be in [0, nperseg) = [0, {nperseg}), got {noverlap}"
        )
    nfft = nperseg if nfft is None else operator.index(nfft)
    if nfft < nperseg:
        raise ValueError(f"{func}: nfft ({nfft}) must be at least nperseg ({nperseg})")
    return nperseg, noverlap, nfft


def _norm_axis(axis: Any, nd: int) -> int:
    from vorkal import _arguments

    return _arguments.normalize_axis(axis, nd)


def _frames(x: ndarray, w: ndarray, nperseg: int, hop: int, nfft: int) -> ndarray:
    """The transforms of the windowed segments of x's last axis: (..., segments, freqs)."""
    frames = xp.sliding_window_view(x, nperseg, axis=-1, step=hop)
    if x.dtype.kind == "c":
        return _fft.fft(frames * w, n=nfft, axis=-1)
    # One pass: each segment is multiplied by the window on its way into
    # the transform (the native kernel loads on first use).
    from vorkal.signal import _kernels

    ufunc = _kernels.windowed_rfft_odd if nfft % 2 else _kernels.windowed_rfft_even
    if nfft == nperseg:
        # The core allocates the result (the kernel's hook sizes it).
        return ufunc(frames, w)
    out = xp.empty(frames.shape[:-1] + (nfft // 2 + 1,),
                   dtype=xp.complex64 if x.dtype == xp.float32 else xp.complex128)
    ufunc(frames, w, out=out)
    return out


def stft(
    x: Any,
    fs: float = 1.0,
    *,
    window: Any = "hann",
    nperseg: int = 256,
    noverlap: int | None = None,
    nfft: int | None = None,
    axis: int = -1,
) -> tuple[ndarray, ndarray, ndarray]:
    """The short-time Fourier transform of ``x`` along ``axis``.

    Returns ``(freqs, times, Z)``: ``Z[..., f, t]`` is the spectrum of the
    segment centred at ``times[t]`` (seconds, at sample rate ``fs``) at
    frequency ``freqs[f]``; the other axes of ``x`` come first.  Segments of
    ``nperseg`` samples overlap by ``noverlap`` (default ``nperseg // 2``),
    are multiplied by ``window`` (a name such as ``"hann"``, a tuple such as
    ``("kaiser", 8.0)``, or ``nperseg`` values; named windows are periodic)
    and transformed at ``nfft`` points (default ``nperseg``).  ``x`` is
    extended by ``nperseg // 2`` zeros at both ends, so the first segment is
    centred on the first sample, and by zeros at the end to fill the last
    segment.  Each spectrum is divided by the window's sum, so a sine of
    amplitude A shows as A/2 at its frequency.  Real input gives the
    ``nfft // 2 + 1`` non-negative frequencies, complex input all ``nfft``
    (in ``fft.fftfreq`` order).  float32 input gives complex64.

    Examples
    --------
    >>> import math
    >>> from vorkal import signal
    >>> x = [math.cos(2 * math.pi * 8 * n / 64) for n in range(256)]
    >>> f, t, Z = signal.stft(x, fs=64, nperseg=32)
    >>> Z.shape, f[4].item(), t[:3].tolist()
    ((17, 17), 8.0, [0.0, 0.25, 0.5])
    >>> round(abs(Z[4, 8].item()), 12)
    0.5
    """
    x = _signal(x, "stft")
    if x.ndim == 0:
        raise ValueError("stft: x must have at least one dimension")
    ax = _norm_axis(axis, x.ndim)
    nperseg, noverlap, nfft = _segments(nperseg, noverlap, nfft, None, "stft")
    hop = nperseg - noverlap
    win = _window(window, nperseg, "stft")
    scale = float(xp.sum(win))
    if scale == 0:
        raise ValueError("stft: the window sums to zero")
    if ax != x.ndim - 1:
        x = xp.moveaxis(x, ax, -1)
    n = x.shape[-1]
    half = nperseg // 2
    total = n + 2 * half
    extra = (-(total - nperseg)) % hop if total > nperseg else nperseg - total
    x = xp.pad(x, [(0, 0)] * (x.ndim - 1) + [(half, half + extra)])
    w = (win / scale).astype(_real_dtype(x))
    Z = xp.moveaxis(_frames(x, w, nperseg, hop, nfft), -1, -2)
    freqs = (_fft.fftfreq(nfft, d=1.0 / fs) if x.dtype.kind == "c"
             else _fft.rfftfreq(nfft, d=1.0 / fs))
    times = xp.arange(Z.shape[-1], dtype=xp.float64) * (hop / fs)
    return freqs, times, Z


def _overlap_add(frames: ndarray, hop: int) -> ndarray:
    """sum_k frames[..., k, :] placed at k * hop along one axis."""
    count, length = frames.shape[-2], frames.shape[-1]
    lead = frames.shape[:-2]
    groups = -(-length // hop)
    out = xp.zeros(lead + ((count + groups) * hop,), dtype=frames.dtype)
    flat = xp.reshape(out, (math.prod(lead), out.shape[-1]))
    src = xp.reshape(frames, (math.prod(lead), count, length))
    for q in range(groups):
        width = min(hop, length - q * hop)
        dst = xp.reshape(flat[:, q * hop:q * hop + count * hop], (flat.shape[0], count, hop))
        dst[:, :, :width] += src[:, :, q * hop:q * hop + width]
    return out[..., :(count - 1) * hop + length]


def check_COLA(window: Any, nperseg: int, noverlap: int, tol: float = 1e-10) -> bool:
    """Whether the window's shifts by ``nperseg - noverlap`` add up to a constant.

    Under this constant-overlap-add condition, segments weighted by the
    window add back to the signal times that constant.

    >>> from vorkal import signal
    >>> signal.check_COLA("hann", 256, 128), signal.check_COLA("hann", 256, 100)
    (True, False)
    """
    nperseg, noverlap, _ = _segments(nperseg, noverlap, None, None, "check_COLA")
    win = _window(window, nperseg, "check_COLA")
    hop = nperseg - noverlap
    sums = _fold(win, hop)
    return bool(float(xp.max(sums)) - float(xp.min(sums)) <= tol * max(1.0, float(xp.max(
        xp.abs(sums)))))


def check_NOLA(window: Any, nperseg: int, noverlap: int, tol: float = 1e-10) -> bool:
    """Whether the squared window's shifts by ``nperseg - noverlap`` add up to
    a sum that is nowhere zero: the condition under which :func:`istft`
    inverts :func:`stft`.

    >>> from vorkal import signal
    >>> signal.check_NOLA("hann", 256, 128), signal.check_NOLA("hann", 256, 0)
    (True, False)
    """
    nperseg, noverlap, _ = _segments(nperseg, noverlap, None, None, "check_NOLA")
    win = _window(window, nperseg, "check_NOLA")
    return _nola(win, nperseg - noverlap, tol)


def _fold(win: ndarray, hop: int) -> ndarray:
    """The window's shifts by hop summed over one period of hop samples."""
    n = win.shape[0]
    groups = -(-n // hop)
    padded = xp.pad(win, (0, groups * hop - n))
    return xp.sum(xp.reshape(padded, (groups, hop)), axis=0)


def _nola(win: ndarray, hop: int, tol: float) -> bool:
    sums = _fold(win * win, hop)
    return bool(float(xp.min(sums)) > tol * max(float(xp.max(sums)), 1e-300))


def istft(
    Z: Any,
    fs: float = 1.0,
    *,
    window: Any = "hann",
    nperseg: int | None = None,
    noverlap: int | None = None,
    nfft: int | None = None,
    input_onesided: bool = True,
) -> tuple[ndarray, ndarray]:
    """The inverse of :func:`stft`: ``(times, x)`` from ``Z[..., freqs, segments]``.

    Give the same ``window``, ``nperseg`` (default: from the number of
    frequencies), ``noverlap`` and ``nfft`` as to :func:`stft`;
    ``input_onesided=False`` for the transform of a complex signal.  The
    segments are inverted, weighted by the window, added back in place and
    divided by the overlapped sum of the squared window, which gives the
    signal back exactly (to rounding) when that sum is nowhere zero
    (:func:`check_NOLA`); otherwise ValueError.  ``x`` has the length of the
    extended signal without the ``nperseg // 2`` samples added at each end
    (it may carry the zeros that filled the last segment).

    Examples
    --------
    >>> from vorkal import signal
    >>> x = [float(v % 7) for v in range(100)]
    >>> f, t, Z = signal.stft(x, nperseg=16)
    >>> times, y = signal.istft(Z, nperseg=16)
    >>> max(abs(a - b) for a, b in zip(y.tolist(), x)) < 1e-12
    True
    """
    if not isinstance(Z, ndarray):
        Z = xp.asarray(Z)
    if Z.ndim < 2:
        raise ValueError("istft: Z must have at least two dimensions (frequencies, segments)")
    if Z.dtype.kind != "c":
        Z = Z.astype(xp.complex64 if Z.dtype == xp.float32 else xp.complex128)
    nfreq = Z.shape[-2]
    if nperseg is None:
        nperseg = 2 * (nfreq - 1) if input_onesided else nfreq
        if nfft is not None:
            nperseg = operator.index(nfft)
    nperseg, noverlap, nfft = _segments(nperseg, noverlap, nfft, None, "istft")
    expected = nfft // 2 + 1 if input_onesided else nfft
    if nfreq != expected:
        raise ValueError(
            f"istft: Z has {nfreq} frequencies, but nfft = {nfft} gives {expected}"
            f" ({'one' if input_onesided else 'two'}-sided)"
        )
    hop = nperseg - noverlap
    win = _window(window, nperseg, "istft")
    if not _nola(win, hop, _NOLA_TOL):
        raise ValueError(
            f"istft: the squared window's shifts by the hop ({hop} samples) add up to zero "
            "somewhere, so the segments cannot be inverted (the nonzero overlap-add "
            "condition fails); use a larger noverlap or another window"
        )
    real = Z.dtype == xp.complex64 and xp.float32 or xp.float64
    spectra = xp.moveaxis(Z, -1, -2)
    if input_onesided:
        frames = _fft.irfft(spectra, n=nfft, axis=-1)
    else:
        frames = _fft.ifft(spectra, n=nfft, axis=-1)
    frames = frames[..., :nperseg]
    scale = float(xp.sum(win))
    w = win.astype(real)
    y = _overlap_add(frames * (w * scale), hop)
    norm = _overlap_add(xp.reshape(w * w, (1, nperseg)) + xp.zeros((frames.shape[-2], 1),
                                                                    dtype=real), hop)
    half = nperseg // 2
    y = y[..., half:y.shape[-1] - half] / norm[half:norm.shape[-1] - half]
    times = xp.arange(y.shape[-1], dtype=xp.float64) / fs
    return times, y


def _power(x: Any, fs: float, window: Any, nperseg: int, noverlap: Any, nfft: Any,
           scaling: str, axis: int, default_overlap: int | None,
           func: str) -> tuple[ndarray, ndarray, ndarray, int]:
    """freqs, segment centres, and the scaled power of every segment (..., segments, freqs)."""
    if scaling not in ("density", "spectrum"):
        raise ValueError(f"{func}: scaling must be 'density' or 'spectrum', got {scaling!r}")
    x = _signal(x, func)
    if x.ndim == 0:
        raise ValueError(f"{func}: x must have at least one dimension")
    ax = _norm_axis(axis, x.ndim)
    if ax != x.ndim - 1:
        x = xp.moveaxis(x, ax, -1)
    n = x.shape[-1]
    nperseg = operator.index(nperseg)
    if 0 < n < nperseg and func == "welch":
        nperseg = n
    nperseg, noverlap, nfft = _segments(
        nperseg, noverlap, nfft,
        None if default_overlap is None else min(default_overlap, operator.index(nperseg) - 1),
        func)
    if n < nperseg:
        raise ValueError(f"{func}: x has {n} samples, fewer than nperseg ({nperseg})")
    hop = nperseg - noverlap
    win = _window(window, nperseg, func)
    s = float(xp.sum(win * win)) * fs if scaling == "density" else float(xp.sum(win)) ** 2
    if s == 0:
        raise ValueError(f"{func}: the window is all zeros")
    spec = _frames(x, win.astype(_real_dtype(x)), nperseg, hop, nfft)
    p = xp.real(spec) ** 2 + xp.imag(spec) ** 2
    onesided = x.dtype.kind != "c"
    if onesided:
        # The negative frequencies fold onto the positive ones; 0 and the
        # Nyquist frequency have no partner.
        stop = p.shape[-1] - (1 if nfft % 2 == 0 else 0)
        p[..., 1:stop] *= 2.0 / s
        p[..., :1] /= s
        if stop < p.shape[-1]:
            p[..., stop:] /= s
        freqs = _fft.rfftfreq(nfft, d=1.0 / fs)
    else:
        p /= s
        freqs = _fft.fftfreq(nfft, d=1.0 / fs)
    times = (xp.arange(p.shape[-2], dtype=xp.float64) * hop + nperseg / 2) / fs
    return freqs, times, p, nfft


def spectrogram(
    x: Any,
    fs: float = 1.0,
    *,
    window: Any = "hann",
    nperseg: int = 256,
    noverlap: int | None = None,
    nfft: int | None = None,
    scaling: str = "density",
    axis: int = -1,
) -> tuple[ndarray, ndarray, ndarray]:
    """The power of ``x``'s short-time spectra: ``(freqs, times, Sxx)``.

    ``Sxx[..., f, t]`` is the power at ``freqs[f]`` of the segment centred at
    ``times[t]`` (segments of ``nperseg`` samples overlapping by
    ``noverlap``, default ``nperseg // 8``, each multiplied by ``window``;
    no extension at the ends, and no detrending).  ``scaling="density"``
    gives a power spectral density (units²/Hz: summed over ``freqs`` and
    multiplied by ``fs / nfft`` it is the segment's mean square weighted by
    the window); ``"spectrum"`` a power spectrum (units²: a sine of
    amplitude A has the peak A²/2).  Real input folds the negative
    frequencies onto the positive ones; complex input keeps all ``nfft``.
    float32 input gives float32.

    Examples
    --------
    >>> import math
    >>> from vorkal import signal
    >>> x = [3.0 * math.sin(2 * math.pi * 50 * n / 1000) for n in range(4000)]
    >>> f, t, S = signal.spectrogram(x, fs=1000, nperseg=200, scaling="spectrum")
    >>> k = int(S[:, 0].tolist().index(max(S[:, 0].tolist())))
    >>> f[k].item(), round(math.sqrt(2 * S[k, 0].item()), 9), S.shape
    (50.0, 3.0, (101, 22))
    """
    freqs, times, p, _ = _power(x, fs, window, nperseg, noverlap, nfft, scaling, axis,
                                operator.index(nperseg) // 8, "spectrogram")
    return freqs, times, xp.moveaxis(p, -1, -2)


def welch(
    x: Any,
    fs: float = 1.0,
    *,
    window: Any = "hann",
    nperseg: int = 256,
    noverlap: int | None = None,
    nfft: int | None = None,
    scaling: str = "density",
    average: str = "mean",
    axis: int = -1,
) -> tuple[ndarray, ndarray]:
    """Welch's estimate of the power spectral density: ``(freqs, Pxx)``.

    The mean (``average="median"``: the median) of the power spectra of
    segments of ``nperseg`` samples (at most the length of ``x``)
    overlapping by ``noverlap`` (default ``nperseg // 2``), each multiplied
    by ``window``; scalings as for :func:`spectrogram`.

    Examples
    --------
    >>> import math
    >>> from vorkal import signal
    >>> x = [math.sin(2 * math.pi * 0.25 * n) for n in range(1024)]
    >>> f, P = signal.welch(x, nperseg=64, scaling="spectrum")
    >>> f[16].item(), round(P[16].item(), 9)
    (0.25, 0.5)
    """
    if average not in ("mean", "median"):
        raise ValueError(f"welch: average must be 'mean' or 'median', got {average!r}")
    freqs, _, p, _ = _power(x, fs, window, nperseg, noverlap, nfft, scaling, axis, None,
                            "welch")
    if average == "mean":
        return freqs, xp.mean(p, axis=-2)
    s = xp.sort(p, axis=-2)
    k = s.shape[-2]
    mid = s[..., k // 2, :]
    if k % 2 == 0:
        mid = (s[..., k // 2 - 1, :] + mid) / 2
    return freqs, mid
