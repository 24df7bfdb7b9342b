"""Sample frequencies of the terms that fft and rfft return."""

import vorkal as _vk

from ._transforms import _check_n


def _check(n, d, func):
    n = _check_n(n, func)
    d = float(d)
    if not d > 0.0 or d == float("inf"):
        raise ValueError(f"{func}: the sample spacing d must be positive and finite, got {d}")
    return n, d


def fftfreq(n, d=1.0):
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

    Returns
    -------
    ndarray
        float64 array of length `n`, in cycles per unit of `d`.

    Raises
    ------
    ValueError
        If ``n < 1`` or `d` is not positive.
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
    n, d = _check(n, d, "fftfreq")
    # Allocate first: an impossible n fails here at once, not after a long
    # (or endless) loop building the values.
    out = _vk.empty(n, "float64")
    positive = (n - 1) // 2 + 1
    out[...] = [k / (n * d) for k in range(positive)] + [k / (n * d) for k in range(positive - n, 0)]
    return out


def rfftfreq(n, d=1.0):
    """Return the sample frequencies of the terms of an `n`-point `rfft`.

    Term k, for ``k = 0 ... n//2``, belongs to frequency ``k / (n*d)``.

    Parameters
    ----------
    n : int
        Number of points of the transform (the length of the real input).
    d : float, optional
        Sample spacing; default 1.

    Returns
    -------
    ndarray
        float64 array of length ``n//2 + 1``.

    Raises
    ------
    ValueError
        If ``n < 1`` or `d` is not positive.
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
    n, d = _check(n, d, "rfftfreq")
    out = _vk.empty(n // 2 + 1, "float64")  # an impossible n fails here, at once
    out[...] = [k / (n * d) for k in range(n // 2 + 1)]
    return out
