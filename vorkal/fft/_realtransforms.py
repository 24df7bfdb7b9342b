"""Discrete cosine and sine transforms of types 1-4, over one or several axes.

The transforms are those of the native module ``_r2r`` (unnormalised, type
II being ``y[k] = 2 * sum(x[j] * cos(pi*k*(2j+1) / (2n)))``); this module
settles precision, length, normalisation and the orthogonalising factors.
The inverse of a type is the transform of the type that undoes it (II and
III swap, I and IV undo themselves), scaled by one over the length of the
implied periodic signal.
"""

import builtins
import operator

import vorkal as _vk

from . import _norm
from ._ndim import _first_pass, _need_axes, _result_shape, _shape_and_axes
from ._transforms import (
    _PRECISION,
    _REAL,
    _as,
    _check_axis,
    _check_n,
    _factor_operand,
    _output,
    _run,
    check_workers,
)

_r2r_module = None
_INVERSE_TYPE = {1: 1, 2: 3, 3: 2, 4: 4}


def _r2r():
    global _r2r_module
    if _r2r_module is None:
        with _vk._import_lock:
            from . import _r2r as module
        _r2r_module = module
    return _r2r_module


def _check_type(type, func):
    try:
        value = operator.index(type)
    except TypeError:
        raise TypeError(f"{func}: type must be an integer, not {builtins.type(type).__name__}") from None
    if value not in (1, 2, 3, 4):
        raise ValueError(f"{func}: type must be 1, 2, 3 or 4, got {value}")
    return value


def _real_precision(x, func):
    kind = x.dtype.kind
    if kind in "iub":
        return "double"
    if kind != "f" or (kind, x.dtype.itemsize) not in _PRECISION:
        raise TypeError(f"{func}: input must be real, got {x.dtype.name}")
    return _PRECISION[kind, x.dtype.itemsize]


def _logical_length(cosine, type, n):
    """Length of the periodic signal the transform of n points implies."""
    if type == 1:
        return 2 * (n - 1) if cosine else 2 * (n + 1)
    return 2 * n


def _check_length(cosine, type, n, func):
    # n comes from the input's shape too, where _check_n has not seen it.
    if n < 1:
        raise ValueError(f"{func}: invalid number of data points ({n}); n must be at least 1")
    if cosine and type == 1 and n < 2:
        raise ValueError(f"{func}: a type 1 cosine transform needs at least 2 points, got {n}")


def _scale(norm, cosine, type, n, inverse):
    return _norm.factor(norm, _logical_length(cosine, type, n), not inverse)


def _ufunc(cosine, type, orthogonalize):
    name = ("dct" if cosine else "dst") + str(type) + ("_ortho" if orthogonalize else "")
    return getattr(_r2r(), name)


def _settle(x, type, norm, orthogonalize, workers, func):
    type = _check_type(type, func)
    norm = _norm.check_norm(norm, func)
    workers = check_workers(workers, func)
    x = _vk.asarray(x)
    precision = _real_precision(x, func)
    if orthogonalize is None:
        orthogonalize = norm == "ortho"
    return _as(x, _REAL[precision]), precision, type, norm, bool(orthogonalize), workers


def _one_axis(cosine, inverse, func, x, type, n, axis, norm, orthogonalize, workers, out):
    x, precision, type, norm, orthogonalize, workers = _settle(
        x, type, norm, orthogonalize, workers, func)
    axis = _check_axis(axis, x.ndim, func)
    n = x.shape[axis] if n is None else _check_n(n, func)
    if inverse:
        type = _INVERSE_TYPE[type]
    _check_length(cosine, type, n, func)
    shape = tuple(x.shape[:axis]) + (n,) + tuple(x.shape[axis + 1:])
    result = _output(out, shape, _REAL[precision], func)
    fct = _factor_operand(_scale(norm, cosine, type, n, inverse), precision)
    return _run(_ufunc(cosine, type, orthogonalize), x, fct, result, axis, workers)


def _many_axes(cosine, inverse, func, x, type, s, axes, norm, orthogonalize, workers, out):
    x, precision, type, norm, orthogonalize, workers = _settle(
        x, type, norm, orthogonalize, workers, func)
    s, axes = _shape_and_axes(x, s, axes, func)
    _need_axes(axes, func)
    if inverse:
        type = _INVERSE_TYPE[type]
    for n in s:
        _check_length(cosine, type, n, func)
    result = _output(out, _result_shape(x, s, axes), _REAL[precision], func)
    ufunc = _ufunc(cosine, type, orthogonalize)

    def fct(n):
        return _factor_operand(_scale(norm, cosine, type, n, inverse), precision)

    # The last axis from x into the result, the others in place in it.
    last = len(axes) - 1
    _first_pass(ufunc, x, result, fct(s[last]), axes[last], s[:last], axes[:last], workers)
    for i in reversed(range(last)):
        _run(ufunc, result, fct(s[i]), result, axes[i], workers)
    return result


_ONE_AXIS_DOC = """Return the {what} of type 1, 2, 3 or 4 along one axis.

    Parameters
    ----------
    x : array_like
        Real input (integers are transformed in double precision; float32
        and longdouble keep their precision).
    type : {{1, 2, 3, 4}}, optional
        Transform type (default 2).
    n : int, optional
        Number of points: the input is cut or zero-padded to `n` along
        `axis`.  Default: its length.
    axis : int, optional
        Axis to transform (default: the last).
    norm : {{"backward", "ortho", "forward"}}, optional
        "backward" (default) leaves the forward transform unscaled and
        scales the inverse; "forward" the other way round; "ortho" scales
        both by the square root.
    out : ndarray, optional
        Array for the result, of the input's real precision.
    workers : int, optional
        Threads the transform may use, as for `fft`.
    orthogonalize : bool, optional
        Apply the extra factors that make the transform matrix orthogonal
        (with ``norm="ortho"``); default: True exactly when
        ``norm="ortho"``.

    Returns
    -------
    ndarray
        The transform, `n` points along `axis`.

    Raises
    ------
    ValueError
        If `type`, `n`, `axis`, `norm` or `workers` is out of range.
    TypeError
        If the input is complex.

    Examples
    --------
{examples}
    """

_MANY_AXES_DOC = """Return the {what} of type 1, 2, 3 or 4 over several axes.

    One transform along each axis of `axes` (default: every axis, or the
    last ``len(s)`` when `s` is given), cutting or zero-padding each to its
    length in `s`.  The other arguments are as for `{one}`.
    """


def dct(x, type=2, n=None, axis=-1, norm=None, out=None, workers=None, orthogonalize=None):
    return _one_axis(True, False, "dct", x, type, n, axis, norm, orthogonalize, workers, out)


def idct(x, type=2, n=None, axis=-1, norm=None, out=None, workers=None, orthogonalize=None):
    return _one_axis(True, True, "idct", x, type, n, axis, norm, orthogonalize, workers, out)


def dst(x, type=2, n=None, axis=-1, norm=None, out=None, workers=None, orthogonalize=None):
    return _one_axis(False, False, "dst", x, type, n, axis, norm, orthogonalize, workers, out)


def idst(x, type=2, n=None, axis=-1, norm=None, out=None, workers=None, orthogonalize=None):
    return _one_axis(False, True, "idst", x, type, n, axis, norm, orthogonalize, workers, out)


def dctn(x, type=2, s=None, axes=None, norm=None, out=None, workers=None, orthogonalize=None):
    return _many_axes(True, False, "dctn", x, type, s, axes, norm, orthogonalize, workers, out)


def idctn(x, type=2, s=None, axes=None, norm=None, out=None, workers=None, orthogonalize=None):
    return _many_axes(True, True, "idctn", x, type, s, axes, norm, orthogonalize, workers, out)


def dstn(x, type=2, s=None, axes=None, norm=None, out=None, workers=None, orthogonalize=None):
    return _many_axes(False, False, "dstn", x, type, s, axes, norm, orthogonalize, workers, out)


def idstn(x, type=2, s=None, axes=None, norm=None, out=None, workers=None, orthogonalize=None):
    return _many_axes(False, True, "idstn", x, type, s, axes, norm, orthogonalize, workers, out)


dct.__doc__ = _ONE_AXIS_DOC.format(
    what="discrete cosine transform",
    examples="""    >>> from vorkal import fft
    >>> [round(v, 12) for v in fft.dct([1.0, 2.0, 3.0, 4.0]).tolist()][:2]
    [20.0, -6.308644059798]
    >>> [round(v, 12) for v in fft.idct(fft.dct([1.0, 2.0, 3.0])).tolist()]
    [1.0, 2.0, 3.0]""")
idct.__doc__ = _ONE_AXIS_DOC.format(
    what="inverse discrete cosine transform",
    examples="""    >>> from vorkal import fft
    >>> [round(v, 12) for v in fft.idct([4.0, 0.0, 0.0]).tolist()]
    [0.666666666667, 0.666666666667, 0.666666666667]""")
dst.__doc__ = _ONE_AXIS_DOC.format(
    what="discrete sine transform",
    examples="""    >>> from vorkal import fft
    >>> [round(v, 12) for v in fft.dst([1.0, 0.0], type=1).tolist()]
    [1.732050807569, 1.732050807569]""")
idst.__doc__ = _ONE_AXIS_DOC.format(
    what="inverse discrete sine transform",
    examples="""    >>> from vorkal import fft
    >>> [round(v, 12) for v in fft.idst(fft.dst([1.0, 2.0, 3.0], type=4), type=4).tolist()]
    [1.0, 2.0, 3.0]""")
dctn.__doc__ = _MANY_AXES_DOC.format(what="discrete cosine transform", one="dct")
idctn.__doc__ = _MANY_AXES_DOC.format(what="inverse discrete cosine transform", one="idct")
dstn.__doc__ = _MANY_AXES_DOC.format(what="discrete sine transform", one="dst")
idstn.__doc__ = _MANY_AXES_DOC.format(what="inverse discrete sine transform", one="idst")
