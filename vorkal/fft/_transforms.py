"""fft, ifft, rfft and irfft over one axis of an array of any shape.

Each function checks its arguments, settles the precision, allocates (or
checks) the output, and hands the work to one ufunc of the native module
``_spectra``.  The ufuncs transform along the last axis, truncating or
zero-padding every input row to the output length, and multiply by the
factor operand; moving the chosen axis last is a transposed view of both the
input and the output, so no data is moved here.

Short transforms are dominated by this bookkeeping.  The factor operand is
cached per (norm, n, direction, precision), and the commonest call (an
array, last axis, no n, out or workers) becomes one plain ufunc call once the
full path has served the same dtype, length and norm: the ufunc sizes its
own result (the length these functions give when no n is passed), and the
core remembers its loop choice.
"""

import operator
import os

import vorkal as _vk
from vorkal import _arguments

from . import _norm

# (kind, itemsize) of the input -> precision; integers become double.
_PRECISION = {
    ("f", 4): "single", ("c", 8): "single",
    ("f", 8): "double", ("c", 16): "double",
    ("f", 16): "extended", ("c", 32): "extended",
}
_REAL = {"single": "float32", "double": "float64", "extended": "longdouble"}
_COMPLEX = {"single": "complex64", "double": "complex128", "extended": "clongdouble"}

_spectra_module = None
_MAX_THREADS = 256  # the core's limit

# (norm, n, forward, precision) -> read-only 0-d factor operand; cleared when
# it reaches _FACTORS_LIMIT entries.
_FACTORS = {}
_FACTORS_LIMIT = 512
# The default axis.  Small ints are shared objects, so `axis is _LAST` holds
# for every int -1 and for nothing that merely compares equal to it (-1.0,
# which the full path refuses).
_LAST = -1
# Plain calls of each transform (an exact ndarray, the last axis, no n, out
# or workers) that the full path has served: dtype -> shape -> (norm, ufunc,
# factor, the dtype the input is converted to or None), the last norm per
# shape.  A call of the same dtype, shape and norm is then the call
# ufunc(a, factor).  For a few points the bookkeeping of a hit is a
# noticeable share of the call, so it is written out in each function, with
# no tuple built for a key.  A dtype's shapes are cleared when they reach
# _FACTORS_LIMIT.
_PLAIN_FFT = {}
_PLAIN_IFFT = {}
_PLAIN_RFFT = {}
_PLAIN_IRFFT = {}
# The core's ndarray, bound on the first transform (importing vorkal loads no
# extension module); until then no call is plain.
_ndarray = None


def _bind_core():
    global _ndarray
    if _ndarray is None:
        from vorkal._core import _engine
        _ndarray = _engine.ndarray


def _plain(table, a, n, axis, norm, out, workers):
    """What _run needs to remember a plain call in `table`, or None."""
    _bind_core()
    if type(a) is _ndarray and axis is _LAST and n is None and out is None and workers is None:
        return table, a, norm
    return None


# The dtypes of the transform ufuncs' first rows (double precision).  An
# input that casts safely to one of them reaches that row by the ufunc's own
# loop choice, which converts it as astype() would.
_FIRST_ROW = ("complex128", "float64")


def _remember(table, a, norm, x, ufunc, fct):
    """Lets later plain calls like this one (input `a`, converted to `x`)
    skip the full path."""
    convert = None
    if x is not a:
        from vorkal._core import _engine
        if x.dtype.name not in _FIRST_ROW or not _engine.can_cast(a.dtype, x.dtype):
            convert = x.dtype
    shapes = table.setdefault(a.dtype, {})
    if len(shapes) >= _FACTORS_LIMIT:
        shapes.clear()
    shapes[a.shape] = (norm, ufunc, fct, convert)


def _spectra():
    # Imported on first use: the module may be loaded only once per process,
    # and `import vorkal` must not pay for it.
    global _spectra_module
    if _spectra_module is None:
        with _vk._import_lock:
            from . import _spectra as module
        _spectra_module = module
    return _spectra_module


def _precision(dt, func, real_input):
    kind = dt.kind
    if kind in "iub":
        return "double"
    precision = _PRECISION.get((kind, dt.itemsize))
    if precision is None:
        raise TypeError(f"{func}: unsupported input dtype {dt.str}")
    if real_input and kind == "c":
        raise TypeError(
            f"{func}: input must be real, got {dt.name}; use fft for complex data"
        )
    return precision


def _as(x, name):
    target = _vk.dtype(name)
    return x if x.dtype == target else x.astype(target)


def _check_axis(axis, ndim, func):
    return _arguments.normalize_axis(axis, ndim, func)


def _check_n(n, func):
    try:
        n = operator.index(n)
    except TypeError:
        raise TypeError(
            f"{func}: n must be an integer, not {type(n).__name__}"
        ) from None
    if n < 1:
        raise ValueError(
            f"{func}: invalid number of data points ({n}); n must be at least 1"
        )
    return n


def check_workers(workers, func):
    """The number of threads asked for: None (the global setting) or a count.

    A negative count counts back from the CPUs this process may use: -1 is
    all of them, -2 all but one.
    """
    if workers is None:
        return None
    # A bool is an int to operator.index, but workers=True is a mistake.
    if isinstance(workers, bool):
        raise TypeError(f"{func}: workers must be an integer or None, not bool")
    try:
        count = operator.index(workers)
    except TypeError:
        raise TypeError(
            f"{func}: workers must be an integer or None, not {type(workers).__name__}"
        ) from None
    if count < 0:
        from vorkal._core import _engine
        cpus = _engine._usable_cpus()
        count += cpus + 1
        if count < 1:
            raise ValueError(
                f"{func}: workers={workers} asks for fewer than one worker on "
                f"{cpus} usable CPUs"
            )
    elif count == 0:
        raise ValueError(f"{func}: workers must be a positive count, -1 or None, not 0")
    if count > _MAX_THREADS:
        raise ValueError(
            f"{func}: workers={workers} is above the limit of {_MAX_THREADS} threads"
        )
    return count


def _axis_last(a, axis):
    last = a.ndim - 1
    if axis == last:
        return a
    perm = [i for i in range(a.ndim) if i != axis] + [axis]
    return a.transpose(*perm)


def _output(out, shape, name, func):
    if out is None:
        return _vk.empty(shape, dtype=name)
    if not isinstance(out, _vk.ndarray):
        raise TypeError(f"{func}: out must be an array, not {type(out).__name__}")
    # A byte-swapped out is written through the loops' native stand-in.
    if out.dtype != _vk.dtype(name) and (out.dtype.isnative or out.dtype.name != name):
        raise TypeError(
            f"{func}: out must have dtype {name}, got {out.dtype.str}"
        )
    if tuple(out.shape) != shape:
        raise ValueError(
            f"{func}: out has shape {tuple(out.shape)}, the result has shape {shape}"
        )
    if not out.flags.writeable:
        raise ValueError(f"{func}: out is read-only")
    return out


def _factor_operand(value, precision):
    """The scale factor as a 0-d array in the precision of the transform."""
    name = _REAL[precision]
    if precision == "extended":
        raw = _vk.frombuffer(bytearray(_norm.extended_bytes(value)), dtype=name)
        return raw.reshape(())
    return _vk.array(float(value), dtype=name)


def _factor(norm, n, forward, precision):
    """The factor operand, cached; read-only, as it is shared by every call."""
    key = (norm, n, forward, precision)
    fct = _FACTORS.get(key)
    if fct is None:
        fct = _factor_operand(_norm.factor(norm, n, forward), precision)
        fct.flags.writeable = False
        if len(_FACTORS) >= _FACTORS_LIMIT:
            _FACTORS.clear()
        _FACTORS[key] = fct
    return fct


def _prepare(a, n, axis, norm, workers, func, real_input):
    check_workers(workers, func)
    _bind_core()
    x = _vk.asarray(a)
    norm = _norm.check_norm(norm, func)
    axis = _check_axis(axis, x.ndim, func)
    precision = _precision(x.dtype, func, real_input)
    if n is not None:
        n = _check_n(n, func)
    return x, n, axis, norm, precision


def _run(ufunc, x, fct, out, axis, workers=None, plain=None):
    ufunc(_axis_last(x, axis), fct, out=_axis_last(out, axis), threads=workers)
    if plain is not None:
        _remember(*plain, x, ufunc, fct)
    return out


def _complex_transform(func, a, n, axis, norm, out, workers, forward, table):
    plain = _plain(table, a, n, axis, norm, out, workers)
    x, n, axis, norm, precision = _prepare(a, n, axis, norm, workers, func, False)
    if n is None:
        n = _check_n(x.shape[axis], func)
    x = _as(x, _COMPLEX[precision])
    shape = tuple(x.shape[:axis]) + (n,) + tuple(x.shape[axis + 1:])
    result = _output(out, shape, _COMPLEX[precision], func)
    ufunc = getattr(_spectra(), func)
    fct = _factor(norm, n, forward, precision)
    return _run(ufunc, x, fct, result, axis, workers, plain)


def fft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the one-dimensional discrete Fourier transform.

    ``y[k] = sum(x[j] * exp(-2j*pi*j*k/n) for j in range(n))`` along one
    axis, times the factor that `norm` asks for.

    Parameters
    ----------
    a : array_like
        Input data, real or complex.  Integers are transformed in double
        precision; single and extended precision are kept.
    n : int, optional
        Length of the transform.  The input is truncated to `n` points along
        `axis`, or zero-padded to `n`.  Default: the length of that axis.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        "backward" (default) leaves the forward transform unscaled, "forward"
        scales it by ``1/n``, "ortho" by ``1/sqrt(n)``.
    out : ndarray, optional
        Array for the result: the shape of `a` with `n` along `axis`, and
        the complex dtype of the result.  It may be `a` itself (an in-place
        transform); any other overlap with the input gives undefined results.

    workers : int, optional
        Threads the transform may use: a count, or negative to count back
        from the CPUs this process may use (-1: all of them).  Default: the
        global setting (`vorkal.get_num_threads`).  The result does not
        depend on it.

    Returns
    -------
    ndarray
        The complex transform: complex64, complex128 or clongdouble.

    Raises
    ------
    ValueError
        If ``n < 1``, `axis` is out of range, `norm` is unknown or `out` has
        the wrong shape.
    TypeError
        If `out` has the wrong dtype.

    See Also
    --------
    ifft : the inverse transform.
    rfft : the transform of real input, non-negative frequencies only.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.fft([1, 2, 3, 4]).tolist()
    [(10+0j), (-2+2j), (-2+0j), (-2-2j)]

    Zero-padding to four points and transforming along the first axis:

    >>> x = fft.fft([[1, 1], [1, 1]], n=4, axis=0)
    >>> x.shape
    (4, 2)
    >>> x[:, 0].tolist()
    [(2+0j), (1-1j), 0j, (1+1j)]
    """
    if type(a) is _ndarray and axis is _LAST and n is None and out is None and workers is None:
        try:
            plain = _PLAIN_FFT[a.dtype][a.shape]
        except KeyError:
            plain = ()
        if plain and plain[0] == norm:
            return plain[1](a if plain[3] is None else a.astype(plain[3]), plain[2])
    return _complex_transform("fft", a, n, axis, norm, out, workers, True, _PLAIN_FFT)


def ifft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the one-dimensional inverse discrete Fourier transform.

    ``x[j] = sum(y[k] * exp(2j*pi*j*k/n) for k in range(n))`` along one axis,
    times ``1/n`` with the default normalisation, so that
    ``ifft(fft(a))`` gives back `a` up to rounding.

    Parameters
    ----------
    a : array_like
        Input spectrum, complex or real.
    n : int, optional
        Length of the transform; the input is truncated or zero-padded to
        `n` points along `axis`.  Default: the length of that axis.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        "backward" (default) scales by ``1/n``, "ortho" by ``1/sqrt(n)``,
        "forward" not at all.
    out : ndarray, optional
        Array for the result, of the result's shape and complex dtype; it may
        be `a` itself, but must not overlap it otherwise.

    workers : int, optional
        Threads the transform may use: a count, or negative to count back
        from the CPUs this process may use (-1: all of them).  Default: the
        global setting (`vorkal.get_num_threads`).  The result does not
        depend on it.

    Returns
    -------
    ndarray
        The complex inverse transform.

    Raises
    ------
    ValueError
        If ``n < 1``, `axis` is out of range, `norm` is unknown or `out` has
        the wrong shape.

    See Also
    --------
    fft : the forward transform.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.ifft([10, -2+2j, -2, -2-2j]).tolist()
    [(1+0j), (2+0j), (3+0j), (4+0j)]
    >>> fft.ifft([4, 0, 0, 0], norm="forward").tolist()
    [(4+0j), (4+0j), (4+0j), (4+0j)]
    """
    if type(a) is _ndarray and axis is _LAST and n is None and out is None and workers is None:
        try:
            plain = _PLAIN_IFFT[a.dtype][a.shape]
        except KeyError:
            plain = ()
        if plain and plain[0] == norm:
            return plain[1](a if plain[3] is None else a.astype(plain[3]), plain[2])
    return _complex_transform("ifft", a, n, axis, norm, out, workers, False, _PLAIN_IFFT)


def rfft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the discrete Fourier transform of real input.

    The transform of real data is Hermitian-symmetric, so only the
    ``n//2 + 1`` non-negative-frequency terms are returned.

    Parameters
    ----------
    a : array_like
        Real input data (integers are transformed in double precision).
    n : int, optional
        Number of input points; the input is truncated or zero-padded to `n`
        along `axis`.  Default: the length of that axis.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        As for `fft`.
    out : ndarray, optional
        Array for the result: ``n//2 + 1`` along `axis`, complex dtype of the
        input's precision.

    workers : int, optional
        Threads the transform may use: a count, or negative to count back
        from the CPUs this process may use (-1: all of them).  Default: the
        global setting (`vorkal.get_num_threads`).  The result does not
        depend on it.

    Returns
    -------
    ndarray
        The non-negative-frequency terms, complex.

    Raises
    ------
    ValueError
        If ``n < 1``, `axis` is out of range, `norm` is unknown or `out` has
        the wrong shape.
    TypeError
        If `a` is complex.

    See Also
    --------
    irfft : the inverse.
    rfftfreq : the frequencies of the terms.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.rfft([1, 2, 3, 4]).tolist()
    [(10+0j), (-2+2j), (-2+0j)]
    >>> fft.rfft([1, 2, 3, 4], n=2).tolist()
    [(3+0j), (-1+0j)]
    """
    if type(a) is _ndarray and axis is _LAST and n is None and out is None and workers is None:
        try:
            plain = _PLAIN_RFFT[a.dtype][a.shape]
        except KeyError:
            plain = ()
        if plain and plain[0] == norm:
            return plain[1](a if plain[3] is None else a.astype(plain[3]), plain[2])
    func = "rfft"
    plain = _plain(_PLAIN_RFFT, a, n, axis, norm, out, workers)
    x, n, axis, norm, precision = _prepare(a, n, axis, norm, workers, func, True)
    if n is None:
        n = _check_n(x.shape[axis], func)
    x = _as(x, _REAL[precision])
    shape = tuple(x.shape[:axis]) + (n // 2 + 1,) + tuple(x.shape[axis + 1:])
    result = _output(out, shape, _COMPLEX[precision], func)
    # The output length m = n//2 + 1 leaves the parity of n open; each parity
    # has its own ufunc.
    ufunc = _spectra().rfft_n_even if n % 2 == 0 else _spectra().rfft_n_odd
    fct = _factor(norm, n, True, precision)
    return _run(ufunc, x, fct, result, axis, workers, plain)


def irfft(a, n=None, axis=-1, norm=None, out=None, workers=None):
    """Compute the inverse of `rfft`: real output from a half spectrum.

    The input holds the non-negative-frequency terms of a Hermitian
    spectrum; the negative frequencies are their complex conjugates.  The
    imaginary parts of the zero-frequency term and, for even `n`, of the
    Nyquist term do not contribute.

    Parameters
    ----------
    a : array_like
        The half spectrum.
    n : int, optional
        Number of output points.  The input needs ``n//2 + 1`` terms along
        `axis`; extra ones are ignored, missing ones count as zero.
        Default: ``2*(m - 1)`` for an input of length m, so pass `n` for
        an odd-length signal.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {"backward", "ortho", "forward"}, optional
        As for `ifft`.
    out : ndarray, optional
        Array for the result: `n` along `axis`, the real dtype of the input's
        precision.

    workers : int, optional
        Threads the transform may use: a count, or negative to count back
        from the CPUs this process may use (-1: all of them).  Default: the
        global setting (`vorkal.get_num_threads`).  The result does not
        depend on it.

    Returns
    -------
    ndarray
        The real signal.

    Raises
    ------
    ValueError
        If `n` (given or implied) is below 1, `axis` is out of range, `norm`
        is unknown or `out` has the wrong shape.

    See Also
    --------
    rfft : the forward transform.

    Examples
    --------
    >>> from vorkal import fft
    >>> fft.irfft([10, -2+2j, -2]).tolist()
    [1.0, 2.0, 3.0, 4.0]
    >>> [round(v, 12) for v in fft.irfft(fft.rfft([1.0, 2.0, 3.0]), n=3).tolist()]
    [1.0, 2.0, 3.0]
    """
    if type(a) is _ndarray and axis is _LAST and n is None and out is None and workers is None:
        try:
            plain = _PLAIN_IRFFT[a.dtype][a.shape]
        except KeyError:
            plain = ()
        if plain and plain[0] == norm:
            return plain[1](a if plain[3] is None else a.astype(plain[3]), plain[2])
    func = "irfft"
    plain = _plain(_PLAIN_IRFFT, a, n, axis, norm, out, workers)
    x, n, axis, norm, precision = _prepare(a, n, axis, norm, workers, func, False)
    m = x.shape[axis]
    if n is None:
        n = 2 * (m - 1)
        if n < 1:
            raise ValueError(
                f"{func}: invalid number of data points ({n}) implied by an "
                f"input of length {m}; pass n"
            )
    x = _as(x, _COMPLEX[precision])
    shape = tuple(x.shape[:axis]) + (n,) + tuple(x.shape[axis + 1:])
    result = _output(out, shape, _REAL[precision], func)
    if m == 0:
        # Missing terms count as zero; the loop itself needs at least one.
        result[...] = 0
        return result
    ufunc = _spectra().irfft
    fct = _factor(norm, n, False, precision)
    return _run(ufunc, x, fct, result, axis, workers, plain)
