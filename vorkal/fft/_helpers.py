"""Sample frequencies of the terms that fft and rfft return."""

import vorkal as _vk
from vorkal._core import _engine

from ._transforms import _check_n


def _check(n, d, dtype, device, func):
    n = _check_n(n, func)
    d = float(d)
    if not d > 0.0 or d == float("inf"):
        raise ValueError(f"{func}: the sample spacing d must be positive and finite, got {d}")
    if device is not None and device != "cpu":
        raise ValueError(f"{func}: unsupported device {device!r}; vorkal arrays live on 'cpu'")
    dtype = _vk.dtype("float64" if dtype is None else dtype)
    if dtype.kind != "f" or not dtype.isnative:
        raise ValueError(f"{func}: dtype must be a real floating-point type, not {dtype.name}")
    return n, d, dtype


def fftfreq(n, d=1.0, *, dtype=None, device=None):
    """Return the sample frequencies of the terms of an `n`-point `fft`.

    Term k of the transform belongs to frequency ``k / (n*d)`` for
    ``k < (n+1)//2`` and to ``(k - n) / (n*d)`` after that: zero first, then
    the positive frequencies, then the negative ones.

    Parameters
    ----------
    n : int
        Length of the transform.
    d : float, optional
        Sample spacing (the inverse of the sampling rate); default 1.
    dtype : dtype, optional
        Real floating-point type of the result; default float64.
    device : {"cpu", None}, optional
        Where the result lives.

    Returns
    -------
    ndarray
        Array of length `n` (float64 unless `dtype` says otherwise), in
        cycles per unit of `d`.

    Raises
    ------
    ValueError
        If ``n < 1``, `d` is not positive, `dtype` is not a real floating-point
        type or `device` is not "cpu".
    MemoryError
        If the result cannot be allocated.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.fftfreq(8, d=0.125).tolist()
    [0.0, 1.0, 2.0, 3.0, -4.0, -3.0, -2.0, -1.0]
    >>> fft.fftfreq(5).tolist()
    [0.0, 0.2, 0.4, -0.4, -0.2]
    """
    n, d, dtype = _check(n, d, dtype, device, "fftfreq")
    positive = (n - 1) // 2 + 1
    return _frequencies(n, d, dtype, n, positive)


def rfftfreq(n, d=1.0, *, dtype=None, device=None):
    """Return the sample frequencies of the terms of an `n`-point `rfft`.

    Term k, for ``k = 0 ... n//2``, belongs to frequency ``k / (n*d)``.

    Parameters
    ----------
    n : int
        Number of points of the transform (the length of the real input).
    d : float, optional
        Sample spacing; default 1.
    dtype : dtype, optional
        Real floating-point type of the result; default float64.
    device : {"cpu", None}, optional
        Where the result lives.

    Returns
    -------
    ndarray
        Array of length ``n//2 + 1`` (float64 unless `dtype` says otherwise).

    Raises
    ------
    ValueError
        If ``n < 1``, `d` is not positive, `dtype` is not a real floating-point
        type or `device` is not "cpu".
    MemoryError
        If the result cannot be allocated.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.rfftfreq(8, d=0.125).tolist()
    [0.0, 1.0, 2.0, 3.0, 4.0]
    >>> fft.rfftfreq(5).tolist()
    [0.0, 0.2, 0.4]
    """
    n, d, dtype = _check(n, d, dtype, device, "rfftfreq")
    return _frequencies(n, d, dtype, n // 2 + 1, n // 2 + 1)


def _frequencies(n, d, dtype, count, positive):
    """k / (n*d) for k = 0 ... positive-1, then positive-n ... -1 up to count
    values: the quotient of each k by n*d in float64, rounded once more to
    `dtype` (as Python computes k / (n*d) and stores it)."""
    # One allocation up front: an impossible n fails here, at once.
    out = _engine.empty((count,), "float64")
    _engine._fill_linear(out[:positive], 0, 1)
    if count > positive:
        _engine._fill_linear(out[positive:], positive - n, 1)
    _vk.divide(out, n * d, out=out)
    return out if out.dtype == dtype else out.astype(dtype)


# The radices pocketfft has dedicated passes for; any other factor takes its
# generic (much slower) pass, or Bluestein's algorithm for a large prime.
_FAST_RADICES_COMPLEX = (3, 5, 7, 11)
_FAST_RADICES_REAL = (3, 5)


def next_fast_len(target, real=False):
    """Return the smallest transform length ``>= target`` that is fast.

    A length is fast when all its prime factors have dedicated passes in
    the FFT library: 2, 3, 5, 7 and 11 for complex transforms, 2, 3 and 5
    for real ones.  Zero-padding a signal to such a length (for a
    convolution through the FFT, say) can be many times faster than
    transforming a length with a large prime factor.

    Parameters
    ----------
    target : int
        The length needed, at least 1.
    real : bool, optional
        Choose for `rfft`/`irfft` (True) or for complex transforms (False,
        the default).

    Returns
    -------
    int
        The fast length.

    Raises
    ------
    TypeError
        If `target` is not an integer.
    ValueError
        If `target` is less than 1.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.next_fast_len(199_999)
    200000
    >>> fft.next_fast_len(4097), fft.next_fast_len(4097, real=True)
    (4116, 4320)
    """
    n = _check_n(target, "next_fast_len")
    if n <= 6:
        return n
    radices = _FAST_RADICES_REAL if real else _FAST_RADICES_COMPLEX
    best = 1 << (n - 1).bit_length()
    # Every odd smooth number below `best`, times the smallest power of two
    # that lifts it to n.
    odd = [1]
    for p in radices:
        more = []
        for m in odd:
            m *= p
            while m < best:
                more.append(m)
                m *= p
        odd += more
    for m in odd:
        scaled = m << max(0, (-(-n // m) - 1).bit_length())
        if scaled < best:
            best = scaled
    return best
