"""Polynomials as coefficient arrays, highest power first (beyond the
standard): ``vander``, ``polyfit``, ``polyval``, ``roots``, ``polyder`` and
``polyint``."""

from __future__ import annotations

import operator

import vorkal as _xp

__all__ = ["polyder", "polyfit", "polyint", "polyval", "roots", "vander"]


def _coefficients(p, func: str):
    p = _xp.asarray(p)
    if p.ndim != 1:
        raise ValueError(f"{func}: the coefficients must be one-dimensional, got shape {p.shape}")
    if p.dtype == _xp.bool:
        p = p.astype(_xp.int64)
    return p


def _count(m, func: str, what: str) -> int:
    try:
        m = operator.index(m)
    except TypeError:
        raise TypeError(f"{func}: {what} must be an int, got {type(m).__name__}") from None
    if m < 0:
        raise ValueError(f"{func}: {what} must be non-negative, got {m}")
    return m


def vander(x, /, N=None, *, increasing=False):
    """The Vandermonde matrix of the 1-d ``x``: column j is ``x**(N-1-j)``
    (``x**j`` with ``increasing``); ``N`` defaults to ``len(x)``.

    >>> import vorkal
    >>> vorkal.vander([1, 2, 3]).tolist()
    [[1, 1, 1], [4, 2, 1], [9, 3, 1]]
    >>> vorkal.vander([2.0], 4, increasing=True).tolist()
    [[1.0, 2.0, 4.0, 8.0]]
    """
    x = _xp.asarray(x)
    if x.ndim != 1:
        raise ValueError(f"vander: x must be one-dimensional, got shape {x.shape}")
    n = x.shape[0] if N is None else _count(N, "vander", "N")
    cols = []
    power = _xp.ones(x.shape, dtype=x.dtype)
    for _ in range(n):
        cols.append(power)
        power = power * x
    if not cols:
        return _xp.empty((x.shape[0], 0), dtype=x.dtype)
    if not increasing:
        cols.reverse()
    return _xp.stack(cols, axis=1)


def polyval(p, x, /):
    """The polynomial with coefficients ``p`` (highest power first) at x, by
    Horner's rule; x broadcasts as an array.

    >>> import vorkal
    >>> vorkal.polyval([1, -3, 2], [0, 1, 2, 3]).tolist()
    [2, 0, 0, 2]
    """
    p = _coefficients(p, "polyval")
    x = _xp.asarray(x)
    if p.shape[0] == 0:
        return _xp.zeros(x.shape, dtype=_xp.result_type(p, x))
    y = _xp.zeros(x.shape, dtype=_xp.result_type(p, x)) + p[0]
    for k in range(1, p.shape[0]):
        y = y * x + p[k]
    return y


def polyfit(x, y, deg, /, *, w=None):
    """The least-squares polynomial fit of degree ``deg`` to the points
    (x, y), coefficients highest power first.

    Solved by ``linalg.lstsq`` on the Vandermonde matrix with its columns
    scaled to unit norm (which keeps high degrees well conditioned).  ``y``
    may be 2-d (one fit per column, coefficients in the columns of the
    result); ``w`` weights each point's residual.

    >>> import vorkal
    >>> [round(c, 12) for c in vorkal.polyfit([0.0, 1.0, 2.0, 3.0], [1.0, 3.0, 5.0, 7.0], 1).tolist()]
    [2.0, 1.0]
    """
    deg = _count(deg, "polyfit", "deg")
    x = _xp.asarray(x)
    y = _xp.asarray(y)
    if x.dtype == _xp.bool or _xp.isdtype(x.dtype, "integral"):
        x = x.astype(_xp.float64)
    if y.dtype == _xp.bool or _xp.isdtype(y.dtype, "integral"):
        y = y.astype(_xp.float64)
    if x.ndim != 1 or y.ndim not in (1, 2):
        raise ValueError("polyfit: x must be 1-d and y 1-d or 2-d")
    if y.shape[0] != x.shape[0]:
        raise ValueError(f"polyfit: x has {x.shape[0]} points but y has {y.shape[0]}")
    if x.shape[0] == 0:
        raise ValueError("polyfit: no points")
    a = vander(x, deg + 1)
    if w is not None:
        w = _xp.asarray(w)
        if w.shape != x.shape:
            raise ValueError(f"polyfit: w must have x's shape {x.shape}, not {w.shape}")
        a = a * w[:, None]
        y = y * (w if y.ndim == 1 else w[:, None])
    scale = _xp.sqrt(_xp.sum(_xp.abs(a) ** 2, axis=0))
    scale = _xp.where(scale == 0, _xp.ones_like(scale), scale)
    c = _xp.linalg.lstsq(a / scale, y)[0]
    return c / (scale if c.ndim == 1 else scale[:, None])


def roots(p, /):
    """The roots of the polynomial ``p`` (highest power first), as the
    eigenvalues of its companion matrix; complex, in no particular order.
    Leading zeros are dropped; trailing zeros are roots at 0.

    >>> import vorkal
    >>> sorted(round(r.real, 12) for r in vorkal.roots([1.0, -3.0, 2.0]).tolist())
    [1.0, 2.0]
    """
    p = _coefficients(p, "roots")
    if not _xp.isdtype(p.dtype, ("real floating", "complex floating")):
        p = p.astype(_xp.float64)
    values = p.tolist()
    nonzero = [i for i, v in enumerate(values) if v != 0]
    ctype = _xp.complex64 if p.dtype in (_xp.float32, _xp.complex64) else _xp.complex128
    if not nonzero:
        return _xp.empty((0,), dtype=ctype)
    lead, last = nonzero[0], nonzero[-1]
    zeros_at_0 = len(values) - 1 - last
    core = p[lead:last + 1]
    n = core.shape[0] - 1
    found = _xp.empty((0,), dtype=ctype)
    if n > 0:
        companion = _xp.zeros((n, n), dtype=p.dtype)
        companion[0, :] = -core[1:] / core[0]
        for i in range(1, n):
            companion[i, i - 1] = 1
        found = _xp.linalg.eigvals(companion).astype(ctype)
    return _xp.concat([found, _xp.zeros((zeros_at_0,), dtype=ctype)])


def polyder(p, /, m=1):
    """The coefficients of the m-th derivative of ``p``.

    >>> import vorkal
    >>> vorkal.polyder([1, 1, 1, 1]).tolist()
    [3, 2, 1]
    >>> vorkal.polyder([1.0, 0.0, 0.0], 2).tolist()
    [2.0]
    """
    p = _coefficients(p, "polyder")
    m = _count(m, "polyder", "m")
    for _ in range(m):
        n = p.shape[0] - 1
        if n <= 0:
            return _xp.zeros((1,), dtype=p.dtype)
        p = p[:-1] * _xp.arange(n, 0, -1, dtype=p.dtype)
    return p


def polyint(p, /, m=1, k=None):
    """The coefficients of the m-th antiderivative of ``p``; the constants
    of integration are ``k`` (a scalar or m values, the first one for the
    first integration; default 0).

    >>> import vorkal
    >>> vorkal.polyint([3.0, 2.0, 1.0]).tolist()
    [1.0, 1.0, 1.0, 0.0]
    >>> vorkal.polyint([6.0], 2, k=[1.0, 2.0]).tolist()
    [3.0, 1.0, 2.0]
    """
    p = _coefficients(p, "polyint")
    m = _count(m, "polyint", "m")
    if k is None:
        ks = [0] * m
    elif _xp.asarray(k).ndim == 0:
        ks = [k] * m
    else:
        ks = list(_xp.asarray(k).tolist())
        if len(ks) != m:
            raise ValueError(f"polyint: k has {len(ks)} constants for {m} integrations")
    if not _xp.isdtype(p.dtype, ("real floating", "complex floating")):
        p = p.astype(_xp.float64)
    for c in ks:
        n = p.shape[0]
        p = _xp.concat([p / _xp.arange(n, 0, -1, dtype=p.dtype), _xp.asarray([c], dtype=p.dtype)])
    return p
