"""Order statistics beyond the array API standard: selection, medians and
quantiles.

Selection is native introselect (``sorting/select.cpp``: linear on average,
O(n log n) at worst), over a copy; quantiles select only the positions they
read.  The positions of each quantile are computed exactly (with
:class:`fractions.Fraction` from the float ``q``), so a quantile never picks
a neighbour through a rounding of ``n * q``.
"""

from __future__ import annotations

import math
from fractions import Fraction

from vorkal import _arguments as _args
from vorkal import _scan
from vorkal._core import _engine

__all__ = [
    "argpartition",
    "median",
    "nanmedian",
    "nanpercentile",
    "nanquantile",
    "partition",
    "percentile",
    "quantile",
]

# (alpha, beta) of Hyndman and Fan's continuous types 4 to 9.
_CONTINUOUS = {
    "interpolated_inverted_cdf": (Fraction(0), Fraction(1)),
    "hazen": (Fraction(1, 2), Fraction(1, 2)),
    "weibull": (Fraction(0), Fraction(0)),
    "linear": (Fraction(1), Fraction(1)),
    "median_unbiased": (Fraction(1, 3), Fraction(1, 3)),
    "normal_unbiased": (Fraction(3, 8), Fraction(3, 8)),
}
# Methods that return one of the elements (the input's dtype is kept).
_DISCRETE = ("inverted_cdf", "closest_observation", "lower", "higher", "nearest")
_METHODS = (
    "inverted_cdf",
    "averaged_inverted_cdf",
    "closest_observation",
    *_CONTINUOUS,
    "lower",
    "higher",
    "nearest",
    "midpoint",
)


def _kth_list(kth, n):
    seq = kth if isinstance(kth, (list, tuple)) else [kth]
    if isinstance(kth, _engine.ndarray):
        seq = kth.tolist() if kth.ndim else [kth.item()]
    out = set()
    for k in seq:
        if isinstance(k, bool):
            raise TypeError("kth must be integers, not bool")
        k = int(k) if isinstance(k, int) else k.__index__()
        if not -n <= k < n:
            raise ValueError(f"kth {k} is out of bounds for an axis of length {n}")
        out.add(k % n)
    return _engine.asarray(sorted(out), "int64")


def _select_input(x, axis):
    x = _scan.as_array(x)
    if x.dtype.kind not in "biufc":
        raise TypeError(f"cannot partition arrays of dtype {x.dtype}")
    if axis is None:
        x, axis = x.reshape(-1), 0
    if x.ndim == 0:
        raise ValueError("partition needs an array of at least one dimension")
    return x, _args.normalize_axis(axis, x.ndim)


def partition(x, kth, /, *, axis=-1):
    """A copy of ``x`` with the element at each position of ``kth`` (an int
    or a sequence of ints) where a sort along ``axis`` (None: the flattened
    array) would put it, smaller or equal ones before it and larger or
    equal ones after it, in no particular order.  NaNs order last.

    >>> import vorkal
    >>> p = vorkal.partition(vorkal.asarray([7, 1, 5, 3, 9]), 2)
    >>> p[2].item(), sorted(p[:2].tolist()), sorted(p[3:].tolist())
    (5, [1, 3], [7, 9])
    """
    x, axis = _select_input(x, axis)
    out = _engine.array(x, x.dtype.str.replace(">", "<"))
    from vorkal._core import _sorting

    _sorting.partition(out, _kth_list(kth, x.shape[axis]), axis)
    return out


def argpartition(x, kth, /, *, axis=-1):
    """The int64 positions that :func:`partition` ``x`` at ``kth`` along ``axis``.

    >>> import vorkal
    >>> x = vorkal.asarray([30.0, 10.0, 20.0])
    >>> vorkal.argpartition(x, 0)[0].item()
    1
    """
    x, axis = _select_input(x, axis)
    from vorkal import _scan
    from vorkal._core import _sorting

    x = _scan.native(x, x.dtype.str.replace(">", "<"))
    out = _engine.empty(x.shape, "int64")
    _sorting.argpartition(x, out, _kth_list(kth, x.shape[axis]), axis)
    return out


# --- quantiles -------------------------------------------------------------


def _q_values(q, scale):
    """``q`` as a flat list of Fractions in [0, 1] and the shape it came in."""
    if isinstance(q, _engine.ndarray):
        if q.dtype.kind not in "iuf":
            raise TypeError(f"q must be real numbers, not {q.dtype}")
        shape, values = q.shape, q.reshape(-1).tolist()
    elif isinstance(q, (int, float)) and not isinstance(q, bool):
        shape, values = (), [q]
    else:
        arr = _scan.as_array(q)
        return _q_values(arr, scale)
    fr = []
    for v in values:
        if not (isinstance(v, (int, float)) and math.isfinite(v)) or not 0 <= v <= scale:
            raise ValueError(f"q must lie in [0, {scale}], not {v!r}")
        fr.append(Fraction(v) / scale)
    return fr, shape


def _floor_frac(h):
    j = math.floor(h)
    return j, h - j


def _positions(method, n, q):
    """[(index, weight), ...]: the quantile is sum(weight * sorted[index])
    over 0-based indices (weights Fractions summing to 1)."""
    last = n - 1

    def at(j):
        return min(max(j, 0), last)

    if method in _CONTINUOUS or method in ("lower", "higher", "nearest", "midpoint"):
        alpha, beta = _CONTINUOUS.get(method, (Fraction(1), Fraction(1)))
        h = (n + 1 - alpha - beta) * q + alpha - 1
        h = min(max(h, Fraction(0)), Fraction(last))
        j, g = _floor_frac(h)
        if method == "lower" or (g == 0 and method != "midpoint"):
            return [(at(j), Fraction(1))]
        if method == "higher":
            return [(at(j + 1), Fraction(1))]
        if method == "nearest":  # ties to the even index
            up = g > Fraction(1, 2) or (g == Fraction(1, 2) and j % 2 == 1)
            return [(at(j + 1 if up else j), Fraction(1))]
        if method == "midpoint":
            return [(at(j), Fraction(1, 2)), (at(j + (g != 0)), Fraction(1, 2))]
        return [(at(j), 1 - g), (at(j + 1), g)]
    nq = n * q
    j, g = _floor_frac(nq)
    if method == "inverted_cdf":  # x_ceil(nq), 1-based
        return [(at(j - 1 if g == 0 else j), Fraction(1))]
    if method == "averaged_inverted_cdf":
        if g > 0:
            return [(at(j), Fraction(1))]
        return [(at(j - 1), Fraction(1, 2)), (at(j), Fraction(1, 2))]
    # closest_observation: the nearest order statistic to n*q - 1/2, ties to even.
    j, g = _floor_frac(nq - Fraction(1, 2))
    return [(at(j - 1 if g == 0 and j % 2 == 0 else j), Fraction(1))]


def _lanes(x, axis, keepdims):
    """x as a (lanes, n) array with the reduced axes last (a view when the
    layout allows), and the shape of one result per lane."""
    import vorkal

    axes = tuple(range(x.ndim)) if axis is None else _args.normalize_axes(axis, x.ndim)
    rest = [d for d in range(x.ndim) if d not in axes]
    n = math.prod(x.shape[d] for d in axes)
    lanes = math.prod(x.shape[d] for d in rest)
    y = _scan.native(x, x.dtype.str.replace(">", "<"))
    if x.ndim:
        y = vorkal.permute_dims(y, (*rest, *axes))
    y = vorkal.reshape(y, (lanes, n))
    if keepdims:
        shape = tuple(1 if d in axes else x.shape[d] for d in range(x.ndim))
    else:
        shape = tuple(x.shape[d] for d in rest)
    return y, shape


def _check_method(method, weights):
    if method not in _METHODS:
        raise ValueError(f"method must be one of {', '.join(_METHODS)}; not {method!r}")
    if weights is not None and method != "inverted_cdf":
        raise ValueError("weights are supported only with method='inverted_cdf'")


def _value_array(x, what):
    x = _scan.as_array(x)
    if x.dtype.kind == "c":
        raise TypeError(f"{what} is not defined for complex arrays")
    if x.dtype.kind not in "biuf":
        raise TypeError(f"{what} needs a real numeric array, not {x.dtype}")
    if x.dtype.kind == "b":
        x = x.astype("int64")
    return x


def _result_dtype(x, method):
    if method in _DISCRETE:
        return x.dtype
    return x.dtype if x.dtype.kind == "f" else _engine.dtype("float64")


def _combine(columns, terms, dtype):
    """sum(weight * column) in the result dtype; exact for one term."""
    import vorkal

    if len(terms) == 1 or terms[0][0] == terms[1][0]:
        return vorkal.astype(columns[terms[0][0]], dtype)
    (i, wa), (k, wb) = terms
    a = vorkal.astype(columns[i], dtype)
    b = vorkal.astype(columns[k], dtype)
    if wa == wb:
        return a / 2 + b / 2
    g = float(wb)
    # a + g*(b - a) is exact at both ends; where b - a is not finite (an
    # overflow, or an infinite end) the weighted sum of the two is used.
    d = b - a
    lerp = a + g * d
    both = (1 - g) * a + g * b
    return vorkal.where(a == b, a, vorkal.where(vorkal.isfinite(d), lerp, both))


def _quantile_lanes(y, qs, method, dtype):
    """One result row (of the lanes of y) per q."""
    import vorkal
    from vorkal._core import _sorting

    lanes, n = y.shape
    plans = [_positions(method, n, q) for q in qs]
    wanted = sorted({i for plan in plans for i, _ in plan})
    values = _engine.empty((lanes, len(wanted)), y.dtype)
    nans = _engine.empty((lanes,), "int64") if y.dtype.kind == "f" else None
    _sorting.order_statistics(y, _engine.asarray(wanted, "int64"), values, nans)
    columns = {i: values[:, j] for j, i in enumerate(wanted)}
    rows = [_combine(columns, plan, dtype) for plan in plans]
    if nans is not None:
        has_nan = nans > 0
        nan = _engine.asarray(float("nan"), dtype)
        rows = [vorkal.where(has_nan, nan, r) for r in rows]
    return rows


def _weighted_lane(values, weights, qs):
    """inverted_cdf with weights: the smallest value whose cumulative weight
    reaches q times the total (compared exactly)."""
    import vorkal

    order = vorkal.argsort(values)
    v = vorkal.take(values, order)
    cw = vorkal.cumulative_sum(vorkal.take(weights, order))
    cw_list = cw.tolist()
    total = Fraction(cw_list[-1]) if cw_list else Fraction(0)
    if total == 0:
        raise ValueError("the weights of a slice sum to zero")
    out = []
    for q in qs:
        target = q * total
        j = vorkal.searchsorted(cw, float(target)).item()
        j = min(j, len(cw_list) - 1)
        while j > 0 and Fraction(cw_list[j - 1]) >= target:
            j -= 1
        while j < len(cw_list) - 1 and Fraction(cw_list[j]) < target:
            j += 1
        # Elements of weight zero carry no mass: the first positive one at or after j.
        while j < len(cw_list) - 1 and (cw_list[j] == (cw_list[j - 1] if j else 0)):
            j += 1
        out.append(v[j].item())
    return out


def _weighted(x, qs, axis, keepdims, weights, dtype):
    import vorkal

    weights = _scan.as_array(weights)
    if weights.dtype.kind not in "biuf":
        raise TypeError(f"weights must be real numbers, not {weights.dtype}")
    if weights.shape != x.shape:
        if not (isinstance(axis, int) and weights.ndim == 1
                and weights.shape[0] == x.shape[_args.normalize_axis(axis, x.ndim)]):
            raise ValueError("weights must have x's shape, or be 1-d along an int axis")
        shape = [1] * x.ndim
        shape[_args.normalize_axis(axis, x.ndim)] = weights.shape[0]
        weights = vorkal.broadcast_to(weights.reshape(tuple(shape)), x.shape)
    weights = vorkal.astype(weights, "float64")
    if bool(vorkal.any(vorkal.isnan(weights) | (weights < 0))):
        raise ValueError("weights must be non-negative numbers")
    y, shape = _lanes(x, axis, keepdims)
    w, _ = _lanes(weights, axis, keepdims)
    lanes, n = y.shape
    if n == 0:
        raise ValueError("quantile of an empty slice")
    table = []
    for lane in range(lanes):
        if y.dtype.kind == "f" and bool(vorkal.any(vorkal.isnan(y[lane]))):
            table.append([float("nan")] * len(qs))
        else:
            table.append(_weighted_lane(y[lane], w[lane], qs))
    rows = [_engine.asarray([t[i] for t in table], dtype) if lanes else _engine.empty((0,), dtype)
            for i in range(len(qs))]
    return rows, shape


def _quantile(x, q, axis, method, keepdims, weights, scale, what):
    import vorkal

    _check_method(method, weights)
    x = _value_array(x, what)
    qs, qshape = _q_values(q, scale)
    dtype = _result_dtype(x, method)
    if weights is not None:
        rows, shape = _weighted(x, qs, axis, keepdims, weights, dtype)
    else:
        y, shape = _lanes(x, axis, keepdims)
        if y.shape[1] == 0:
            if dtype.kind != "f":
                raise ValueError(f"{what} of an empty slice has no {x.dtype} value")
            rows = [vorkal.full((y.shape[0],), float("nan"), dtype=dtype) for _ in qs]
        else:
            rows = _quantile_lanes(y, qs, method, dtype)
    if not rows:
        return _engine.empty(qshape + shape, dtype)
    out = vorkal.stack(rows) if rows else None
    return vorkal.reshape(out, qshape + shape)


def quantile(x, q, /, *, axis=None, method="linear", keepdims=False, weights=None):
    """The ``q``-th quantiles of ``x`` over ``axis`` (None: all axes; an int
    or a tuple), ``q`` in [0, 1] a number or an array whose shape leads the
    result's.

    ``method`` names one of Hyndman and Fan's nine sample quantiles (1996):
    ``"inverted_cdf"``, ``"averaged_inverted_cdf"``, ``"closest_observation"``,
    ``"interpolated_inverted_cdf"``, ``"hazen"``, ``"weibull"``, ``"linear"``
    (type 7, the default), ``"median_unbiased"``, ``"normal_unbiased"``; or
    ``"lower"``, ``"higher"``, ``"nearest"`` (ties to the even position),
    ``"midpoint"`` around type 7's position.  Methods that pick an element
    (inverted_cdf, closest_observation, lower, higher, nearest) keep the
    input's dtype; the others give float64 for integers and keep floating
    types.  ``weights`` (non-negative, x's shape or 1-d along an int axis)
    work with ``"inverted_cdf"``.  A slice holding NaN gives NaN; an empty
    one NaN (ValueError for an integer result).  Beyond the array API
    standard.

    >>> import vorkal
    >>> x = vorkal.asarray([[1.0, 2.0, 3.0, 4.0], [10.0, 20.0, 30.0, 40.0]])
    >>> vorkal.quantile(x, 0.5, axis=1).tolist()
    [2.5, 25.0]
    >>> vorkal.quantile(x, [0.0, 1.0], axis=1, method="lower").tolist()
    [[1.0, 10.0], [4.0, 40.0]]
    >>> vorkal.quantile(vorkal.asarray([1, 2, 3]), 0.5, weights=vorkal.asarray([1, 1, 5]),
    ...                 method="inverted_cdf").tolist()
    3
    """
    return _quantile(x, q, axis, method, keepdims, weights, 1, "quantile")


def percentile(x, q, /, *, axis=None, method="linear", keepdims=False, weights=None):
    """:func:`quantile` with ``q`` in percent, [0, 100].  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.percentile(vorkal.asarray([1.0, 2.0, 3.0, 4.0, 5.0]), 25).tolist()
    2.0
    """
    return _quantile(x, q, axis, method, keepdims, weights, 100, "percentile")


def median(x, /, *, axis=None, keepdims=False):
    """The median over ``axis`` (the mean of the two middle elements of an
    even count); float64 for integers; NaN for a slice holding NaN or an
    empty one.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.median(vorkal.asarray([[3, 1, 2], [6, 5, 4]]), axis=1).tolist()
    [2.0, 5.0]
    """
    return _quantile(x, 0.5, axis, "linear", keepdims, None, 1, "median")


def _nan_quantile(x, q, axis, method, keepdims, weights, scale, what):
    import vorkal

    _check_method(method, weights)
    x = _value_array(x, what)
    if x.dtype.kind != "f" or not bool(vorkal.any(vorkal.isnan(x))):
        return _quantile(x, q, axis, method, keepdims, weights, scale, what)
    qs, qshape = _q_values(q, scale)
    dtype = _result_dtype(x, method)
    y, shape = _lanes(x, axis, keepdims)
    wl = None
    if weights is not None:
        weights = vorkal.broadcast_to(_scan.as_array(weights), x.shape) if _scan.as_array(
            weights).shape == x.shape else None
        if weights is None:
            raise ValueError("nan quantiles take weights of x's shape")
        wl, _ = _lanes(vorkal.astype(weights, "float64"), axis, keepdims)
    if wl is None:
        return vorkal.reshape(_nan_lanes(y, qs, method, dtype), qshape + shape)
    table = []
    for lane in range(y.shape[0]):
        keep = ~vorkal.isnan(y[lane])
        vals = y[lane][keep]
        if vals.shape[0] == 0:
            table.append([float("nan")] * len(qs))
        else:
            table.append(_weighted_lane(vals, wl[lane][keep], qs))
    rows = [_engine.asarray([t[i] for t in table], dtype) for i in range(len(qs))]
    if not rows or not y.shape[0]:
        return _engine.empty(qshape + shape, dtype)
    return vorkal.reshape(vorkal.stack(rows), qshape + shape)


def _nan_lanes(y, qs, method, dtype):
    """(len(qs), lanes) quantiles of the values of each lane that are not
    NaN: lanes keeping as many values share their positions, so the work is
    one selection per distinct count, not per lane."""
    import vorkal

    lanes, n = y.shape
    out = vorkal.full((len(qs), lanes), float("nan"), dtype=dtype)
    if lanes == 0 or not qs:
        return out
    s = vorkal.sort(y, axis=1)  # NaNs last
    kept = (n - vorkal.sum(vorkal.isnan(y), axis=1)).tolist()
    groups = {}
    for lane, m in enumerate(kept):
        groups.setdefault(m, []).append(lane)
    for m, members in groups.items():
        if m == 0:
            continue
        idx = _engine.asarray(members, "int64")
        part = vorkal.reshape(s[idx][:, :m], (len(members), m))
        for i, row in enumerate(_quantile_lanes(part, qs, method, dtype)):
            out[i, idx] = row
    return out


def nanquantile(x, q, /, *, axis=None, method="linear", keepdims=False, weights=None):
    """:func:`quantile` of the elements that are not NaN; NaN for a slice of
    NaNs only.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanquantile(vorkal.asarray([1.0, float("nan"), 3.0]), 0.5).tolist()
    2.0
    """
    return _nan_quantile(x, q, axis, method, keepdims, weights, 1, "nanquantile")


def nanpercentile(x, q, /, *, axis=None, method="linear", keepdims=False, weights=None):
    """:func:`nanquantile` with ``q`` in percent.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanpercentile(vorkal.asarray([float("nan"), 0.0, 10.0]), 50).tolist()
    5.0
    """
    return _nan_quantile(x, q, axis, method, keepdims, weights, 100, "nanpercentile")


def nanmedian(x, /, *, axis=None, keepdims=False):
    """:func:`median` of the elements that are not NaN.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanmedian(vorkal.asarray([[1.0, float("nan"), 3.0]]), axis=1).tolist()
    [2.0]
    """
    return _nan_quantile(x, 0.5, axis, "linear", keepdims, None, 1, "nanmedian")
