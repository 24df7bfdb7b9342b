"""Moments and relations beyond the array API standard: weighted averages,
covariance and correlation matrices, and the peak-to-peak range.

All of them are sums in the core's reduction walk (pairwise, the same bits
at any thread count) or products through :func:`vorkal.matmul`.
"""

from __future__ import annotations

from vorkal import _arguments as _args
from vorkal import _scan
from vorkal._core import _engine

__all__ = ["average", "corrcoef", "cov", "ptp"]


def _float(x):
    import vorkal

    x = _scan.as_array(x)
    if x.dtype.kind in "biu":
        return vorkal.astype(x, "float64")
    if x.dtype.kind not in "fc":
        raise TypeError(f"needs a numeric array, not {x.dtype}")
    return x


def _along(w, x, axis, what):
    """Weights of x's shape, or 1-d along an int axis, broadcast to x."""
    import vorkal

    if w.shape == x.shape:
        return w
    if axis is None or isinstance(axis, tuple) or w.ndim != 1:
        raise ValueError(f"{what} must have x's shape, or be 1-d along an int axis")
    ax = _args.normalize_axis(axis, x.ndim)
    if w.shape[0] != x.shape[ax]:
        raise ValueError(f"{what} must have the length of axis {axis} ({x.shape[ax]})")
    shape = [1] * x.ndim
    shape[ax] = w.shape[0]
    return vorkal.broadcast_to(vorkal.reshape(w, tuple(shape)), x.shape)


def average(x, /, *, axis=None, weights=None, returned=False):
    """The weighted mean over ``axis``: ``sum(x * weights) / sum(weights)``
    (the plain mean without weights; integers give float64).  ``weights``
    has x's shape or is 1-d along an int ``axis``; weights summing to zero
    raise ZeroDivisionError.  With ``returned``, ``(average, sum of
    weights)``.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.average(vorkal.asarray([1.0, 2.0, 4.0]), weights=vorkal.asarray([3.0, 1.0, 0.0])).tolist()
    1.25
    """
    import vorkal

    x = _float(x)
    if weights is None:
        avg = vorkal.mean(x, axis=axis)
        count = x.size // max(avg.size, 1) if x.size else 0
        return (avg, vorkal.full(avg.shape, float(count), dtype=avg.dtype)) if returned else avg
    w = _along(_float(weights), x, axis, "weights")
    dtype = vorkal.result_type(x, w)
    x, w = vorkal.astype(x, dtype), vorkal.astype(w, dtype)
    scale = vorkal.sum(w, axis=axis)
    if bool(vorkal.any(scale == 0)):
        raise ZeroDivisionError("the weights sum to zero over an axis")
    avg = vorkal.sum(x * w, axis=axis) / scale
    return (avg, scale) if returned else avg


def _variables(x, y, rowvar):
    import vorkal

    x = _float(x)
    if x.ndim > 2:
        raise ValueError("x must have one or two dimensions")
    x = vorkal.reshape(x, (1, -1)) if x.ndim < 2 else x
    if not rowvar and x.shape[0] != 1:
        x = vorkal.matrix_transpose(x)
    if y is not None:
        y = _float(y)
        if y.ndim > 2:
            raise ValueError("y must have one or two dimensions")
        y = vorkal.reshape(y, (1, -1)) if y.ndim < 2 else y
        if not rowvar and y.shape[0] != 1:
            y = vorkal.matrix_transpose(y)
        dtype = vorkal.result_type(x, y)
        x = vorkal.concat([vorkal.astype(x, dtype), vorkal.astype(y, dtype)], axis=0)
    return x


def _observation_weights(v, n, what, integral):
    import vorkal

    v = _scan.as_array(v)
    if v.ndim != 1 or v.shape[0] != n:
        raise ValueError(f"{what} must be 1-d with one value per observation ({n})")
    if integral and v.dtype.kind not in "biu":
        raise TypeError(f"{what} must be integers")
    v = vorkal.astype(v, "float64")
    if bool(vorkal.any(~(v >= 0))):
        raise ValueError(f"{what} must be non-negative")
    return v


def cov(x, y=None, /, *, rowvar=True, correction=1, fweights=None, aweights=None):
    """The covariance matrix of the variables in the rows of ``x`` (columns
    when not ``rowvar``; ``y`` adds more variables), each column an
    observation.

    ``fweights`` (integers) repeat observations, ``aweights`` weigh them;
    ``correction`` is subtracted from the (weighted) count of observations
    in the divisor, which gives NaN when it is not positive.  Complex
    variables give ``E[(a - E a) conj(b - E b)]``.  One variable gives a 0-d
    result.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.cov(vorkal.asarray([[0.0, 1.0, 2.0], [2.0, 1.0, 0.0]])).tolist()
    [[1.0, -1.0], [-1.0, 1.0]]
    """
    import vorkal

    x = _variables(x, y, rowvar)
    nvar, n = x.shape
    w = None
    if fweights is not None:
        w = _observation_weights(fweights, n, "fweights", True)
    if aweights is not None:
        a = _observation_weights(aweights, n, "aweights", False)
        w = a if w is None else w * a
    if w is None:
        total = float(n)
        avg = vorkal.mean(x, axis=1, keepdims=True) if n else vorkal.zeros((nvar, 1), dtype=x.dtype)
        fact = total - correction
    else:
        w = vorkal.astype(w, x.dtype) if x.dtype.kind == "f" else w
        total = vorkal.sum(w).item()
        if total == 0:
            raise ZeroDivisionError("the observation weights sum to zero")
        avg = vorkal.sum(x * w, axis=1, keepdims=True) / total
        if aweights is None:
            fact = total - correction
        else:
            fact = total - correction * vorkal.sum(w * a).item() / total
    d = x - avg
    dw = d if w is None else d * w
    c = vorkal.matmul(dw, vorkal.conj(vorkal.matrix_transpose(d)))
    if fact > 0:
        c = c / fact
    else:
        c = vorkal.full(c.shape, float("nan"), dtype=c.dtype)
    return vorkal.reshape(c, ()) if nvar == 1 else c


def corrcoef(x, y=None, /, *, rowvar=True):
    """The correlation coefficients ``cov[i, j] / sqrt(cov[i, i] cov[j, j])``
    of the variables of :func:`cov`, clipped to [-1, 1] (real and imaginary
    parts for complex variables).  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.corrcoef(vorkal.asarray([1.0, 2.0, 3.0]), vorkal.asarray([3.0, 2.0, 0.5])).tolist()[0][1] < -0.98
    True
    """
    import vorkal

    c = cov(x, y, rowvar=rowvar)
    if c.ndim == 0:
        return c / c
    d = vorkal.real(vorkal.linalg.diagonal(c)) if c.dtype.kind == "c" else vorkal.linalg.diagonal(c)
    s = vorkal.sqrt(d)
    r = c / vorkal.reshape(s, (-1, 1)) / vorkal.reshape(s, (1, -1))
    if r.dtype.kind == "c":
        re = vorkal.clip(vorkal.real(r), -1.0, 1.0)
        im = vorkal.clip(vorkal.imag(r), -1.0, 1.0)
        return vorkal.astype(re, r.dtype) + vorkal.astype(im, r.dtype) * _engine.asarray(1j, r.dtype)
    return vorkal.clip(r, -1.0, 1.0)


def ptp(x, /, *, axis=None, keepdims=False):
    """The range ``max - min`` over ``axis``, in x's dtype (integers wrap as
    their subtraction does); NaN propagates; an empty reduction raises
    ValueError.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.ptp(vorkal.asarray([[4, 9, 2], [3, 3, 3]]), axis=1).tolist()
    [7, 0]
    """
    import vorkal

    x = _scan.as_array(x)
    if x.dtype.kind == "c":
        raise TypeError("ptp is defined for real arrays")
    return vorkal.max(x, axis=axis, keepdims=keepdims) - vorkal.min(x, axis=axis, keepdims=keepdims)
