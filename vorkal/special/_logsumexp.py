"""softmax, log_softmax and logsumexp: shifted by the maximum so that no
exponential overflows."""

from __future__ import annotations

import vorkal as _xp


def _floating(x, func: str):
    x = _xp.asarray(x)
    if _xp.isdtype(x.dtype, "integral") or x.dtype == _xp.bool:
        x = x.astype(_xp.float64)
    elif not _xp.isdtype(x.dtype, "real floating"):
        raise TypeError(f"{func}: x must be real, got dtype {x.dtype.str}")
    return x


def _shift(x, axis):
    # The maximum along axis, with infinite maxima replaced by 0 so that
    # x - shift keeps -inf (an all -inf slice) and +inf as they are.
    m = _xp.max(x, axis=axis, keepdims=True)
    return _xp.where(_xp.isfinite(m), m, _xp.zeros_like(m))


def logsumexp(x, /, *, axis=None, keepdims=False):
    """log(sum(exp(x))) over ``axis`` (all axes when None), without overflow.

    >>> from vorkal import special
    >>> special.logsumexp([0.0, 0.0, 0.0, 0.0]).tolist() == 2 * 0.6931471805599453
    True
    >>> special.logsumexp([[1e308, 1e308], [-1e308, 0.0]], axis=1).tolist()
    [1e+308, 0.0]
    """
    x = _floating(x, "logsumexp")
    if x.size == 0:
        s = _xp.sum(x, axis=axis, keepdims=keepdims)
        return _xp.full_like(s, -_xp.inf)
    m = _shift(x, axis)
    s = _xp.sum(_xp.exp(x - m), axis=axis, keepdims=True)
    r = _xp.log(s) + m
    if not keepdims:
        r = _xp.squeeze(r, axis=tuple(range(x.ndim)) if axis is None else axis)
    return r


def log_softmax(x, /, *, axis=None):
    """x - logsumexp(x) over ``axis`` (all axes when None).

    >>> from vorkal import special
    >>> [round(v, 6) for v in special.log_softmax([0.0, 0.0]).tolist()]
    [-0.693147, -0.693147]
    """
    x = _floating(x, "log_softmax")
    if x.size == 0:
        return x
    m = _shift(x, axis)
    y = x - m
    return y - _xp.log(_xp.sum(_xp.exp(y), axis=axis, keepdims=True))


def softmax(x, /, *, axis=None):
    """exp(x) / sum(exp(x)) over ``axis`` (all axes when None); each slice sums to 1.

    >>> from vorkal import special
    >>> special.softmax([1000.0, 1000.0]).tolist()
    [0.5, 0.5]
    """
    x = _floating(x, "softmax")
    if x.size == 0:
        return x
    e = _xp.exp(x - _shift(x, axis))
    return e / _xp.sum(e, axis=axis, keepdims=True)
