"""Transforms over several axes, the Hermitian pair hfft/ihfft, and the shifts.

A transform over several axes is one 1-d transform per axis: each pass cuts
or pads its axis to the requested length and applies that axis's share of the
normalisation, and the last pass writes the result (into `out` when given).
For the real transforms the last axis listed is the real one: rfftn does it
first and irfftn last.
"""

import operator

import vorkal as _vk

from . import _norm
from ._transforms import (
    _COMPLEX,
    _REAL,
    _as,
    _check_axis,
    _check_n,
    _factor,
    _output,
    _precision,
    _run,
    _spectra,
    check_workers,
    fft,
    ifft,
    irfft,
    rfft,
)


def _int_tuple(value, what, func):
    """An int or a sequence of ints as a tuple."""
    try:
        return (operator.index(value),)
    except TypeError:
        pass
    try:
        items = tuple(value)
    except TypeError:
        raise TypeError(
            f"{func}: {what} must be an integer or a sequence of integers, "
            f"not {type(value).__name__}"
        ) from None
    result = []
    for item in items:
        try:
            result.append(operator.index(item))
        except TypeError:
            raise TypeError(
                f"{func}: {what} must hold integers, not {type(item).__name__}"
            ) from None
    return tuple(result)


def _check_axes(axes, ndim, func):
    # Each axis as given, so that a bool is refused as no axis.
    try:
        seq = (axes,) if hasattr(axes, "__index__") else tuple(axes)
    except TypeError:
        seq = _int_tuple(axes, "axes", func)    # raises the sequence's error
    _int_tuple(seq, "axes", func)               # raises an item's error
    axes = tuple(_check_axis(ax, ndim, func) for ax in seq)
    if len(set(axes)) != len(axes):
        raise ValueError(f"{func}: repeated axis in axes {axes}; each axis may appear once")
    return axes


def _shape_and_axes(x, s, axes, func):
    """The transformed axes (non-negative) and the length asked for on each.

    Without axes: every axis, or the last len(s) when s is given.  Without s:
    the input's lengths along the axes (irfftn settles its last one itself).
    """
    if s is not None:
        s = tuple(_check_n(n, func) for n in _int_tuple(s, "s", func))
    if axes is None:
        if s is None:
            axes = tuple(range(x.ndim))
        elif len(s) > x.ndim:
            raise ValueError(
                f"{func}: s has {len(s)} entries, more than the {x.ndim} axes of the input"
            )
        else:
            axes = tuple(range(x.ndim - len(s), x.ndim))
    else:
        axes = _check_axes(axes, x.ndim, func)
    if s is None:
        s = tuple(x.shape[ax] for ax in axes)
    elif len(s) != len(axes):
        raise ValueError(
            f"{func}: s and axes have different lengths ({len(s)} and {len(axes)})"
        )
    return s, axes


def _result_shape(x, lengths, axes):
    shape = list(x.shape)
    for n, ax in zip(lengths, axes):
        shape[ax] = n
    return tuple(shape)


def _first_pass(ufunc, x, result, fct, axis, lengths, axes, workers):
    """Transform `x` along `axis` into `result`, whose other transformed axes
    (`axes`, `lengths`) already have their final lengths.

    Along those axes `x` is cut where it is longer, and `result` is zeroed
    where `x` is shorter, so the later passes can run in place in `result`.
    """
    src = [slice(None)] * x.ndim
    dst = [slice(None)] * x.ndim
    for n, ax in zip(lengths, axes):
        m = x.shape[ax]
        if m > n:
            src[ax] = slice(0, n)
        elif m < n:
            pad = [slice(None)] * x.ndim
            pad[ax] = slice(m, None)
            result[tuple(pad)] = 0
            dst[ax] = slice(0, m)
    _run(ufunc, x[tuple(src)], fct, result[tuple(dst)], axis, workers)


def _passes(ufunc, x, result, lengths, axes, norm, forward, precision, workers):
    """One complex transform per axis, last axis first: the first pass from
    `x` into `result`, the others in place in it, so each pass moves every
    element once."""
    last = len(axes) - 1
    fct = _factor(norm, lengths[last], forward, precision)
    _first_pass(ufunc, x, result, fct, axes[last], lengths[:last], axes[:last], workers)
    _in_place(ufunc, result, lengths[:last], axes[:last], norm, forward, precision, workers)
    return result


def _in_place(ufunc, result, lengths, axes, norm, forward, precision, workers):
    for i in reversed(range(len(axes))):
        fct = _factor(norm, lengths[i], forward, precision)
        _run(ufunc, result, fct, result, axes[i], workers)


def _check_common(a, norm, workers, func, real_input):
    workers = check_workers(workers, func)
    norm = _norm.check_norm(norm, func)
    x = _vk.asarray(a)
    return x, norm, workers, _precision(x.dtype, func, real_input)


def _complex_nd(func, forward, a, s, axes, norm, out, workers):
    x, norm, workers, precision = _check_common(a, norm, workers, func, False)
    s, axes = _shape_and_axes(x, s, axes, func)
    name = _COMPLEX[precision]
    result = _output(out, _result_shape(x, s, axes), name, func)
    if not axes:
        result[...] = x
        return result
    ufunc = _spectra().fft if forward else _spectra().ifft
    return _passes(ufunc, _as(x, name), result, s, axes, norm, forward, precision, workers)


def _need_axes(axes, func):
    if not axes:
        raise ValueError(f"{func}: needs at least one axis to transform")


def _rfftn(func, a, s, axes, norm, out, workers):
    x, norm, workers, precision = _check_common(a, norm, workers, func, True)
    s, axes = _shape_and_axes(x, s, axes, func)
    _need_axes(axes, func)
    n = s[-1]
    shape = _result_shape(x, s[:-1] + (n // 2 + 1,), axes)
    result = _output(out, shape, _COMPLEX[precision], func)
    spectra = _spectra()
    ufunc = spectra.rfft_n_even if n % 2 == 0 else spectra.rfft_n_odd
    fct = _factor(norm, n, True, precision)
    _first_pass(ufunc, _as(x, _REAL[precision]), result, fct, axes[-1], s[:-1], axes[:-1], workers)
    _in_place(spectra.fft, result, s[:-1], axes[:-1], norm, True, precision, workers)
    return result


def _irfftn(func, a, s, axes, norm, out, workers):
    x, norm, workers, precision = _check_common(a, norm, workers, func, False)
    explicit = s is not None
    s, axes = _shape_and_axes(x, s, axes, func)
    _need_axes(axes, func)
    m = x.shape[axes[-1]]
    if not explicit:
        n = 2 * (m - 1)
        if n < 1:
            raise ValueError(
                f"{func}: invalid number of data points ({n}) implied by an input of "
                f"length {m} along axis {axes[-1]}; pass s"
            )
        s = s[:-1] + (n,)
    result = _output(out, _result_shape(x, s, axes), _REAL[precision], func)
    if m == 0:
        # Missing terms count as zero; the loop itself needs at least one.
        result[...] = 0
        return result
    x = _as(x, _COMPLEX[precision])
    spectra = _spectra()
    if len(axes) > 1:
        # The complex axes into one fresh buffer, then the real axis out of it.
        buffer = _vk.empty(_result_shape(x, s[:-1], axes[:-1]), _COMPLEX[precision])
        x = _passes(spectra.ifft, x, buffer, s[:-1], axes[:-1], norm, False, precision, workers)
    _run(spectra.irfft, x, _factor(norm, s[-1], False, precision), result, axes[-1], workers)
    return result


def fftn(a, s=None, axes=None, norm=None, out=None, workers=None):
    """Compute the N-dimensional discrete Fourier transform.

    The 1-d transform `fft` along each of `axes` in turn.

    Parameters
    ----------
    a : array_like
        Input data, real or complex.
    s : sequence of ints, optional
        Length of the transform along each axis of `axes`: the input is
        truncated or zero-padded to it.  Default: the input's lengths.
    axes : sequence of ints, optional
        Axes to transform, each at most once.  Default: the last ``len(s)``
        axes, or every axis when `s` is not given either.
    norm : {"backward", "ortho", "forward"}, optional
        As for `fft`, with n the product of the transformed lengths.
    out : ndarray, optional
        Array for the result: the shape of `a` with `s` along `axes`, the
        complex dtype of the input's precision.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The complex transform.

    Raises
    ------
    ValueError
        If an axis is out of range or repeated, `s` and `axes` differ in
        length, a length is below 1, `norm` is unknown or `out` has the wrong
        shape.

    See Also
    --------
    ifftn : the inverse.
    fft2 : the transform over the last two axes.
    rfftn : the transform of real input.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.fftn([[1, 2], [3, 4]]).tolist()
    [[(10+0j), (-2+0j)], [(-4+0j), 0j]]
    >>> fft.fftn([[1, 2], [3, 4]], axes=[0]).tolist()
    [[(4+0j), (6+0j)], [(-2+0j), (-2+0j)]]
    >>> fft.fftn([[1, 2], [3, 4]], s=[3]).shape
    (2, 3)
    """
    return _complex_nd("fftn", True, a, s, axes, norm, out, workers)


def ifftn(a, s=None, axes=None, norm=None, out=None, workers=None):
    """Compute the N-dimensional inverse discrete Fourier transform.

    The 1-d transform `ifft` along each of `axes` in turn, so that
    ``ifftn(fftn(a))`` gives back `a` up to rounding.

    Parameters
    ----------
    a : array_like
        Input spectrum, complex or real.
    s : sequence of ints, optional
        Length of the transform along each axis of `axes` (truncate or
        zero-pad).  Default: the input's lengths.
    axes : sequence of ints, optional
        Axes to transform, each at most once.  Default: the last ``len(s)``
        axes, or every axis.
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifft`, with n the product of the transformed lengths.
    out : ndarray, optional
        Array for the result, of the result's shape and complex dtype.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The complex inverse transform.

    Raises
    ------
    ValueError
        As for `fftn`.

    See Also
    --------
    fftn : the forward transform.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.ifftn([[10, -2], [-4, 0]]).tolist()
    [[(1+0j), (2+0j)], [(3+0j), (4+0j)]]
    """
    return _complex_nd("ifftn", False, a, s, axes, norm, out, workers)


def fft2(a, s=None, axes=(-2, -1), norm=None, out=None, workers=None):
    """Compute the 2-dimensional discrete Fourier transform.

    `fftn` over two axes, by default the last two.

    Parameters
    ----------
    a : array_like
        Input data, at least 2-d for the default axes.
    s : sequence of two ints, optional
        Length of the transform along each axis (truncate or zero-pad).
    axes : sequence of ints, optional
        Axes to transform; default ``(-2, -1)``.
    norm : {"backward", "ortho", "forward"}, optional
        As for `fftn`.
    out : ndarray, optional
        Array for the result.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The complex transform.

    Raises
    ------
    ValueError
        As for `fftn`.

    See Also
    --------
    fftn, ifft2

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.fft2([[0, 1], [1, 0]]).tolist()
    [[(2+0j), 0j], [0j, (-2+0j)]]
    """
    return _complex_nd("fft2", True, a, s, axes, norm, out, workers)


def ifft2(a, s=None, axes=(-2, -1), norm=None, out=None, workers=None):
    """Compute the 2-dimensional inverse discrete Fourier transform.

    `ifftn` over two axes, by default the last two.

    Parameters
    ----------
    a : array_like
        Input spectrum, at least 2-d for the default axes.
    s : sequence of two ints, optional
        Length of the transform along each axis (truncate or zero-pad).
    axes : sequence of ints, optional
        Axes to transform; default ``(-2, -1)``.
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifftn`.
    out : ndarray, optional
        Array for the result.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The complex inverse transform.

    Raises
    ------
    ValueError
        As for `fftn`.

    See Also
    --------
    ifftn, fft2

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.ifft2([[2, 0], [0, -2]]).tolist()
    [[0j, (1+0j)], [(1+0j), 0j]]
    """
    return _complex_nd("ifft2", False, a, s, axes, norm, out, workers)


def rfftn(a, s=None, axes=None, norm=None, out=None, workers=None):
    """Compute the N-dimensional discrete Fourier transform of real input.

    `rfft` along the last axis of `axes`, then `fft` along the others: the
    last axis keeps only its ``s[-1]//2 + 1`` non-negative frequencies.

    Parameters
    ----------
    a : array_like
        Real input data (integers are transformed in double precision).
    s : sequence of ints, optional
        Number of input points along each axis of `axes` (truncate or
        zero-pad).  Default: the input's lengths.
    axes : sequence of ints, optional
        Axes to transform, each at most once; the last is the real one.
        Default: the last ``len(s)`` axes, or every axis.
    norm : {"backward", "ortho", "forward"}, optional
        As for `fftn`.
    out : ndarray, optional
        Array for the result: `s` along `axes` but ``s[-1]//2 + 1`` along
        the last of them, complex dtype of the input's precision.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The transform, halved along the last axis of `axes`.

    Raises
    ------
    ValueError
        As for `fftn`, and when no axis is given.
    TypeError
        If `a` is complex.

    See Also
    --------
    irfftn : the inverse.
    fftn : the transform of complex input.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.rfftn([[1, 2, 3, 4], [0, 0, 0, 0]]).tolist()
    [[(10+0j), (-2+2j), (-2+0j)], [(10+0j), (-2+2j), (-2+0j)]]
    >>> fft.rfftn([[1, 2, 3, 4], [0, 0, 0, 0]], axes=[1, 0]).shape
    (2, 4)
    """
    return _rfftn("rfftn", a, s, axes, norm, out, workers)


def irfftn(a, s=None, axes=None, norm=None, out=None, workers=None):
    """Compute the inverse of `rfftn`: real output from a half spectrum.

    `ifft` along every axis of `axes` but the last, then `irfft` along the
    last.

    Parameters
    ----------
    a : array_like
        The spectrum, halved along the last axis of `axes`.
    s : sequence of ints, optional
        Number of output points along each axis of `axes`.  Default: the
        input's lengths, except ``2*(m - 1)`` along the last axis for an
        input of length m there; pass `s` for an odd length.
    axes : sequence of ints, optional
        Axes to transform, each at most once; the last is the real one.
        Default: the last ``len(s)`` axes, or every axis.
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifftn`.
    out : ndarray, optional
        Array for the result: `s` along `axes`, the real dtype of the
        input's precision.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The real result.

    Raises
    ------
    ValueError
        As for `rfftn`, and when the implied last length is below 1.

    See Also
    --------
    rfftn : the forward transform.

    Examples
    --------
    >>> from vorkal import fft
    >>> spectrum = fft.rfftn([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    >>> [[round(v, 12) for v in row] for row in fft.irfftn(spectrum, s=[2, 3]).tolist()]
    [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    """
    return _irfftn("irfftn", a, s, axes, norm, out, workers)


def rfft2(a, s=None, axes=(-2, -1), norm=None, out=None, workers=None):
    """Compute the 2-dimensional discrete Fourier transform of real input.

    `rfftn` over two axes, by default the last two (the last is the real one).

    Parameters
    ----------
    a : array_like
        Real input data, at least 2-d for the default axes.
    s : sequence of two ints, optional
        Number of input points along each axis (truncate or zero-pad).
    axes : sequence of ints, optional
        Axes to transform; default ``(-2, -1)``.
    norm : {"backward", "ortho", "forward"}, optional
        As for `fftn`.
    out : ndarray, optional
        Array for the result.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The transform, halved along the last axis of `axes`.

    Raises
    ------
    ValueError
        As for `rfftn`.
    TypeError
        If `a` is complex.

    See Also
    --------
    rfftn, irfft2

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.rfft2([[1, 0, 0, 0], [1, 0, 0, 0]]).tolist()
    [[(2+0j), (2+0j), (2+0j)], [0j, 0j, 0j]]
    """
    return _rfftn("rfft2", a, s, axes, norm, out, workers)


def irfft2(a, s=None, axes=(-2, -1), norm=None, out=None, workers=None):
    """Compute the inverse of `rfft2`.

    `irfftn` over two axes, by default the last two.

    Parameters
    ----------
    a : array_like
        The spectrum, halved along the last axis of `axes`.
    s : sequence of two ints, optional
        Number of output points along each axis; pass it for an odd length
        along the last axis.
    axes : sequence of ints, optional
        Axes to transform; default ``(-2, -1)``.
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifftn`.
    out : ndarray, optional
        Array for the result.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The real result.

    Raises
    ------
    ValueError
        As for `irfftn`.

    See Also
    --------
    irfftn, rfft2

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.irfft2([[2, 2, 2], [0, 0, 0]]).tolist()
    [[1.0, 0.0, 0.0, 0.0], [1.0, 0.0, 0.0, 0.0]]
    """
    return _irfftn("irfft2", a, s, axes, norm, out, workers)


# ---- Hermitian input --------------------------------------------------------

# hfft is the forward transform of a Hermitian signal given by its first half:
# the backward transform of its conjugate, hfft(a) = irfft(conj(a)) up to
# scale, and ihfft(x) = conj(rfft(x)) likewise.  Swapping the norm names gives
# each its scale.
_SWAPPED = {"backward": "forward", "forward": "backward", "ortho": "ortho"}


def _conj(x, out=None):
    from vorkal._core._elementwise import conj

    return conj(x, out=out)


def hfft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the transform of a signal with Hermitian symmetry.

    `a` is the first half of a signal whose second half is its mirrored
    complex conjugate (``x[n - j] == conj(x[j])``); its spectrum is real.
    ``hfft(a, n)`` equals ``fft(x)`` for that full signal x of n points.

    Parameters
    ----------
    a : array_like
        The first ``n//2 + 1`` points of the signal; extra ones are ignored,
        missing ones count as zero.
    n : int, optional
        Number of output points.  Default: ``2*(m - 1)`` for an input of
        length m; pass `n` for an odd-length signal.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        As for `fft`: "backward" (default) leaves it unscaled.
    out : ndarray, optional
        Array for the result: `n` along `axis`, the real dtype of the input's
        precision.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The real spectrum.

    Raises
    ------
    ValueError
        As for `irfft`.

    See Also
    --------
    ihfft : the inverse.
    irfft : the same sum with the opposite sign and scale.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.hfft([1, 2j, 3]).tolist()
    [4.0, 2.0, 4.0, -6.0]
    >>> fft.fft([1, 2j, 3, -2j]).tolist()
    [(4+0j), (2+0j), (4+0j), (-6+0j)]
    """
    func = "hfft"
    check_workers(workers, func)
    norm = _norm.check_norm(norm, func)
    x = _vk.asarray(a)
    precision = _precision(x.dtype, func, False)
    ax = _check_axis(axis, x.ndim, func)
    if n is None:
        m = x.shape[ax]
        n = 2 * (m - 1)
        if n < 1:
            raise ValueError(
                f"{func}: invalid number of data points ({n}) implied by an "
                f"input of length {m}; pass n"
            )
    n = _check_n(n, func)
    shape = tuple(x.shape[:ax]) + (n,) + tuple(x.shape[ax + 1:])
    _output(out, shape, _REAL[precision], func)
    return irfft(_conj(_as(x, _COMPLEX[precision])), n, ax, _SWAPPED[norm], out, workers)


def ihfft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the inverse of `hfft`: the half signal from a real spectrum.

    ``ihfft(y, n)`` equals the first ``n//2 + 1`` points of ``ifft(y)``; for
    real `y` the rest are their mirrored complex conjugates.

    Parameters
    ----------
    a : array_like
        Real input (the spectrum).
    n : int, optional
        Number of input points; the input is truncated or zero-padded to `n`
        along `axis`.  Default: the length of that axis.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifft`: "backward" (default) scales by ``1/n``.
    out : ndarray, optional
        Array for the result: ``n//2 + 1`` along `axis`, complex dtype of the
        input's precision.
    workers : int, optional
        As for `fft`.

    Returns
    -------
    ndarray
        The first ``n//2 + 1`` points of the signal, complex.

    Raises
    ------
    ValueError
        As for `rfft`.
    TypeError
        If `a` is complex.

    See Also
    --------
    hfft : the forward transform.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.ihfft([4.0, 2.0, 4.0, -6.0]).tolist()
    [(1-0j), 2j, (3-0j)]
    """
    func = "ihfft"
    check_workers(workers, func)
    norm = _norm.check_norm(norm, func)
    x = _vk.asarray(a)
    precision = _precision(x.dtype, func, True)
    ax = _check_axis(axis, x.ndim, func)
    m = x.shape[ax]
    n = _check_n(m if n is None else n, func)
    shape = tuple(x.shape[:ax]) + (n // 2 + 1,) + tuple(x.shape[ax + 1:])
    result = _output(out, shape, _COMPLEX[precision], func)
    rfft(x, n, ax, _SWAPPED[norm], result, workers)
    return _conj(result, out=result)


# ---- shifts -------------------------------------------------------------------


def _roll(x, axes, shift_of, func):
    x = _vk.asarray(x)
    if axes is None:
        axes = tuple(range(x.ndim))
    else:
        axes = _check_axes(axes, x.ndim, func)
    result = _vk.empty(tuple(x.shape), x.dtype)
    # Each rolled axis splits into two blocks, so the array splits into
    # 2**len(axes) blocks; one assignment per block moves every element once.
    blocks = [()]
    for ax in axes:
        n = x.shape[ax]
        k = shift_of(n) % n if n else 0
        if k == 0:
            continue
        # (destination, source) along this axis: result[k:] = x[:n-k]; result[:k] = x[n-k:]
        halves = ((slice(k, None), slice(0, n - k)), (slice(0, k), slice(n - k, None)))
        blocks = [b + ((ax, h),) for b in blocks for h in halves]
    for b in blocks:
        dst = [slice(None)] * x.ndim
        src = [slice(None)] * x.ndim
        for ax, (d, s) in b:
            dst[ax] = d
            src[ax] = s
        result[tuple(dst)] = x[tuple(src)]
    return result


def fftshift(x, axes=None):
    """Move the zero-frequency term to the centre of the spectrum.

    Rolls each axis of `axes` by ``n//2``, so that the terms of `fft` come
    in increasing frequency order.

    Parameters
    ----------
    x : array_like
        Input array, of any dtype.
    axes : int or sequence of ints, optional
        Axes to shift, each at most once.  Default: every axis.

    Returns
    -------
    ndarray
        The shifted array (a new array of the input's dtype).

    Raises
    ------
    ValueError
        If an axis is out of range or repeated.

    See Also
    --------
    ifftshift : the inverse.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.fftshift(fft.fftfreq(5)).tolist()
    [-0.4, -0.2, 0.0, 0.2, 0.4]
    >>> fft.fftshift([[0, 1, 2], [3, 4, 5]], axes=1).tolist()
    [[2, 0, 1], [5, 3, 4]]
    """
    return _roll(x, axes, lambda n: n // 2, "fftshift")


def ifftshift(x, axes=None):
    """The inverse of `fftshift`: move the zero-frequency term back to index 0.

    Rolls each axis of `axes` by ``-(n//2)``; for odd lengths this differs
    from `fftshift`.

    Parameters
    ----------
    x : array_like
        Input array, of any dtype.
    axes : int or sequence of ints, optional
        Axes to shift, each at most once.  Default: every axis.

    Returns
    -------
    ndarray
        The shifted array (a new array of the input's dtype).

    Raises
    ------
    ValueError
        If an axis is out of range or repeated.

    See Also
    --------
    fftshift : the forward shift.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.ifftshift([-0.4, -0.2, 0.0, 0.2, 0.4]).tolist()
    [0.0, 0.2, 0.4, -0.4, -0.2]
    """
    return _roll(x, axes, lambda n: -(n // 2), "ifftshift")
