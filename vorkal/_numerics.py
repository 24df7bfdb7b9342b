"""Interpolation and calculus on sampled data (beyond the standard):
``interp``, ``gradient``, ``trapezoid`` and ``cumulative_trapezoid``."""

from __future__ import annotations

import operator

import vorkal as _xp

__all__ = ["cumulative_trapezoid", "gradient", "interp", "trapezoid"]


def _inexact(a, func: str):
    a = _xp.asarray(a)
    if a.dtype == _xp.bool or _xp.isdtype(a.dtype, "integral"):
        return a.astype(_xp.float64)
    if not _xp.isdtype(a.dtype, ("real floating", "complex floating")):
        raise TypeError(f"{func}: unsupported dtype {a.dtype.str}")
    return a


def interp(x, xp, fp, /, *, left=None, right=None, period=None):
    """Piecewise-linear interpolation of the points (xp, fp) at x.

    ``xp`` must be increasing (not checked; with ``period``, any order) and
    1-d, ``fp`` of the same length, real or complex.  Below ``xp[0]`` the
    result is ``left`` (default ``fp[0]``), above ``xp[-1]`` it is ``right``
    (default ``fp[-1]``); at a point of ``xp`` it is exactly that ``fp``.
    With ``period``, x and xp are taken modulo the period and ``left``/
    ``right`` are not used.  NaN in x gives NaN.

    >>> import vorkal
    >>> vorkal.interp([0.5, 1.5, 9.0], [0.0, 1.0, 2.0], [0.0, 10.0, 0.0]).tolist()
    [5.0, 5.0, 0.0]
    >>> vorkal.interp([-1.0], [0.0, 1.0], [1.0, 2.0], left=-99.0).tolist()
    [-99.0]
    >>> vorkal.interp([355.0], [10.0, 340.0], [0.0, 1.0], period=360.0).tolist()
    [0.5]
    """
    x = _xp.asarray(x)
    xp = _inexact(xp, "interp")
    fp = _inexact(fp, "interp")
    if _xp.isdtype(xp.dtype, "complex floating") or _xp.isdtype(x.dtype, "complex floating"):
        raise TypeError("interp: x and xp must be real")
    if xp.ndim != 1 or fp.ndim != 1:
        raise ValueError("interp: xp and fp must be one-dimensional")
    if xp.shape[0] != fp.shape[0]:
        raise ValueError(f"interp: xp has {xp.shape[0]} points but fp has {fp.shape[0]}")
    if xp.shape[0] == 0:
        raise ValueError("interp: xp and fp are empty")
    # float32 throughout when every input is single precision, else double.
    single = x.dtype == xp.dtype == _xp.float32 and fp.dtype in (_xp.float32, _xp.complex64)
    xdt = _xp.float32 if single else _xp.float64
    x, xp = _as(_inexact(x, "interp"), xdt), _as(xp, xdt)
    if period is not None:
        period = abs(float(period))
        if period == 0:
            raise ValueError("interp: period must be non-zero")
        x = _xp.remainder(x, period)
        xp = _xp.remainder(xp, period)
        order = _xp.argsort(xp, stable=True)
        xp, fp = _xp.take(xp, order), _xp.take(fp, order)
        xp = _xp.concat([xp[-1:] - period, xp, xp[:1] + period])
        fp = _xp.concat([fp[-1:], fp, fp[:1]])
        left = right = None
    # The native loop works in double precision on C-ordered vectors.
    from vorkal._core import _engine, _interp

    cplx = _xp.isdtype(fp.dtype, "complex floating")
    wide = _xp.complex128 if cplx else _xp.float64
    flat_x = _contiguous(_as(_xp.reshape(x, (-1,)), _xp.float64))
    xp64 = _contiguous(_as(xp, _xp.float64))
    fp64 = _contiguous(_as(fp, wide))
    cast = complex if cplx else float
    lo = cast(fp64[0]) if left is None else cast(left)
    hi = cast(fp64[-1]) if right is None else cast(right)
    # The core's own empty: uninitialised memory from its block cache.
    out = _engine.empty(flat_x.shape, wide)
    _interp.interp(flat_x, xp64, fp64, out, lo, hi)
    out = _xp.reshape(out, x.shape)
    return out.astype(fp.dtype) if out.dtype != fp.dtype else out


def _as(a, dtype):
    return a if a.dtype == dtype else a.astype(dtype)


def _contiguous(a):
    return a if a.flags.c_contiguous else a.copy()


def _axis(axis, ndim: int, func: str) -> int:
    try:
        axis = operator.index(axis)
    except TypeError:
        raise TypeError(f"{func}: axis must be an int, got {type(axis).__name__}") from None
    if not -ndim <= axis < ndim:
        raise ValueError(f"{func}: axis {axis} is out of range for {ndim} dimensions")
    return axis % ndim


def _along(a, axis: int, s: slice):
    return a[(slice(None),) * axis + (s,)]


def _against(d, axis: int, ndim: int):
    """A 1-d array shaped to broadcast along `axis` of an ndim array."""
    return _xp.reshape(d, (d.shape[0],) + (1,) * (ndim - axis - 1))


def gradient(f, /, *varargs, axis=None, edge_order=1):
    """The gradient of sampled values by central differences.

    Second-order accurate in the interior and first- or second-order
    (``edge_order``) at the edges.  ``varargs`` gives the spacing: nothing
    (1 everywhere), one scalar for every axis, or one per axis, each a
    scalar or the 1-d coordinates of the samples along it (non-uniform
    spacing).  ``axis`` (an int or a tuple) picks the axes; the result is
    one array per axis (a tuple), or an array for a single axis.

    >>> import vorkal
    >>> vorkal.gradient([1.0, 2.0, 4.0, 7.0, 11.0]).tolist()
    [1.0, 1.5, 2.5, 3.5, 4.0]
    >>> vorkal.gradient([0.0, 1.0, 4.0], [0.0, 1.0, 2.0], edge_order=2).tolist()
    [0.0, 2.0, 4.0]
    >>> [g.tolist() for g in vorkal.gradient([[1.0, 2.0], [3.0, 5.0]])]
    [[[2.0, 3.0], [2.0, 3.0]], [[1.0, 1.0], [2.0, 2.0]]]
    """
    f = _inexact(f, "gradient")
    nd = f.ndim
    if nd == 0:
        raise ValueError("gradient: f must have at least one dimension")
    if axis is None:
        axes = tuple(range(nd))
    else:
        axes = tuple(_axis(a, nd, "gradient") for a in (axis if isinstance(axis, tuple) else (axis,)))
        if len(set(axes)) != len(axes):
            raise ValueError("gradient: an axis is repeated")
    if edge_order not in (1, 2):
        raise ValueError(f"gradient: edge_order must be 1 or 2, not {edge_order!r}")
    if len(varargs) == 0:
        spacing = [1.0] * len(axes)
    elif len(varargs) == 1 and _xp.asarray(varargs[0]).ndim == 0:
        spacing = [varargs[0]] * len(axes)
    elif len(varargs) == len(axes):
        spacing = list(varargs)
    else:
        raise TypeError(f"gradient: {len(varargs)} spacings given for {len(axes)} axes")
    results = []
    for ax, h in zip(axes, spacing):
        n = f.shape[ax]
        if n < edge_order + 1:
            raise ValueError(f"gradient: axis {ax} has {n} samples; edge_order={edge_order} "
                             f"needs at least {edge_order + 1}")
        results.append(_gradient_axis(f, ax, h, edge_order))
    return results[0] if len(results) == 1 else tuple(results)


def _gradient_axis(f, ax: int, h, edge_order: int):
    nd, n = f.ndim, f.shape[ax]
    h = _xp.asarray(h)
    real = _xp.float32 if f.dtype in (_xp.float32, _xp.complex64) else _xp.float64
    uniform = h.ndim == 0
    if uniform:
        h = float(h)
    else:
        if h.ndim != 1 or h.shape[0] != n:
            raise ValueError(f"gradient: the coordinates for axis {ax} must be 1-d with {n} values")
        h = h.astype(real) if _xp.isdtype(h.dtype, "integral") else h
        if _xp.isdtype(h.dtype, "complex floating"):
            raise TypeError("gradient: coordinates must be real")
    F = lambda s: _along(f, ax, s)  # noqa: E731
    pieces = []
    if uniform:
        first = (F(slice(1, 2)) - F(slice(0, 1))) / h
        last = (F(slice(n - 1, n)) - F(slice(n - 2, n - 1))) / h
        interior = (F(slice(2, None)) - F(slice(None, -2))) / (2.0 * h)
        if edge_order == 2:
            first = (-1.5 * F(slice(0, 1)) + 2.0 * F(slice(1, 2)) - 0.5 * F(slice(2, 3))) / h
            last = (0.5 * F(slice(n - 3, n - 2)) - 2.0 * F(slice(n - 2, n - 1))
                    + 1.5 * F(slice(n - 1, n))) / h
    else:
        d = h[1:] - h[:-1]  # the n - 1 steps
        D = lambda s: _against(d[s], ax, nd)  # noqa: E731
        first = (F(slice(1, 2)) - F(slice(0, 1))) / D(slice(0, 1))
        last = (F(slice(n - 1, n)) - F(slice(n - 2, n - 1))) / D(slice(n - 2, n - 1))
        if n > 2:
            hd, hs = D(slice(None, -1)), D(slice(1, None))
            a = -hs / (hd * (hd + hs))
            b = (hs - hd) / (hd * hs)
            c = hd / (hs * (hd + hs))
            interior = a * F(slice(None, -2)) + b * F(slice(1, -1)) + c * F(slice(2, None))
        else:
            interior = F(slice(1, 1))
        if edge_order == 2:
            d1, d2 = D(slice(0, 1)), D(slice(1, 2))
            first = (-(2.0 * d1 + d2) / (d1 * (d1 + d2)) * F(slice(0, 1))
                     + (d1 + d2) / (d1 * d2) * F(slice(1, 2))
                     - d1 / (d2 * (d1 + d2)) * F(slice(2, 3)))
            d1, d2 = D(slice(n - 3, n - 2)), D(slice(n - 2, n - 1))
            last = (d2 / (d1 * (d1 + d2)) * F(slice(n - 3, n - 2))
                    - (d2 + d1) / (d1 * d2) * F(slice(n - 2, n - 1))
                    + (2.0 * d2 + d1) / (d2 * (d1 + d2)) * F(slice(n - 1, n)))
    pieces = [first, interior, last] if n > 2 else [first, last]
    return _xp.concat([p.astype(f.dtype) for p in pieces], axis=ax)


def _trapezoid_terms(y, x, dx, axis: int, func: str):
    y = _inexact(y, func)
    if y.ndim == 0:
        raise ValueError(f"{func}: y must have at least one dimension")
    ax = _axis(axis, y.ndim, func)
    n = y.shape[ax]
    mid = (_along(y, ax, slice(1, None)) + _along(y, ax, slice(None, -1))) * 0.5
    if x is None:
        return mid * dx, ax
    x = _inexact(x, func)
    if x.ndim == 1:
        if x.shape[0] != n:
            raise ValueError(f"{func}: x has {x.shape[0]} points but y has {n} along axis {axis}")
        d = _against(x[1:] - x[:-1], ax, y.ndim)
    elif x.shape == y.shape:
        d = _along(x, ax, slice(1, None)) - _along(x, ax, slice(None, -1))
    else:
        raise ValueError(f"{func}: x must be 1-d or of y's shape {y.shape}, not {x.shape}")
    return mid * d, ax


def trapezoid(y, /, x=None, *, dx=1.0, axis=-1):
    """The integral of sampled y by the trapezoidal rule along ``axis``.

    ``x`` gives the sample points (1-d along the axis, or y's shape);
    without it they are ``dx`` apart.  Fewer than two samples give 0.

    >>> import vorkal
    >>> vorkal.trapezoid([1.0, 2.0, 3.0]).tolist()
    4.0
    >>> vorkal.trapezoid([0.0, 1.0, 4.0], x=[0.0, 1.0, 3.0]).tolist()
    5.5
    """
    terms, ax = _trapezoid_terms(y, x, dx, axis, "trapezoid")
    return _xp.sum(terms, axis=ax)


def cumulative_trapezoid(y, /, x=None, *, dx=1.0, axis=-1, initial=None):
    """Running trapezoidal integrals of y along ``axis``.

    The result has one value fewer than y along the axis, unless
    ``initial`` (a scalar) is given: it is then prepended, and the running
    sums start from it.

    >>> import vorkal
    >>> vorkal.cumulative_trapezoid([1.0, 2.0, 3.0]).tolist()
    [1.5, 4.0]
    >>> vorkal.cumulative_trapezoid([1.0, 2.0, 3.0], initial=0.0).tolist()
    [0.0, 1.5, 4.0]
    """
    terms, ax = _trapezoid_terms(y, x, dx, axis, "cumulative_trapezoid")
    if initial is None:
        return _xp.cumulative_sum(terms, axis=ax)
    if _xp.asarray(initial).ndim != 0:
        raise ValueError("cumulative_trapezoid: initial must be a scalar")
    shape = list(terms.shape)
    shape[ax] = 1
    start = _xp.full(tuple(shape), initial, dtype=terms.dtype)
    return _xp.cumulative_sum(_xp.concat([start, terms], axis=ax), axis=ax)
