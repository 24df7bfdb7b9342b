"""Counting and binning beyond the array API standard: bincount, digitize
and histograms in one to any number of dimensions.

The counting loops are native (``reductions/counting.cpp``): a value on the
last edge counts in the last bin; NaN and values outside the edges are not
counted; integer data is compared with the edges exactly, so no count is
lost to a rounding of the data.
"""

from __future__ import annotations

import math
import operator

from vorkal import _scan
from vorkal._core import _engine

__all__ = [
    "bincount",
    "digitize",
    "histogram",
    "histogram2d",
    "histogram_bin_edges",
    "histogramdd",
]

_RULES = ("auto", "fd", "rice", "scott", "sqrt", "sturges")


def _flat(x, what):
    x = _scan.as_array(x)
    if x.dtype.kind not in "biuf":
        raise TypeError(f"{what} must be real numbers, not {x.dtype}")
    return x.reshape(-1)


def _weights(weights, n):
    if weights is None:
        return None
    import vorkal

    w = _flat(weights, "weights")
    if w.shape[0] != n:
        raise ValueError(f"weights must have one value per element ({n}), not {w.shape[0]}")
    return _contiguous(vorkal.astype(_scan.native(w, w.dtype.str.replace(">", "<")), "float64"))


def bincount(x, /, *, weights=None, minlength=0):
    """The number of occurrences of each value in the 1-d array of
    non-negative integers ``x`` (int64), or with ``weights`` the sum of the
    weights of each value (float64); at least ``minlength`` long.  Beyond the
    array API standard.

    >>> import vorkal
    >>> vorkal.bincount(vorkal.asarray([0, 1, 1, 3])).tolist()
    [1, 2, 0, 1]
    >>> vorkal.bincount(vorkal.asarray([2, 0, 2]), weights=vorkal.asarray([0.5, 1.0, 2.0])).tolist()
    [1.0, 0.0, 2.5]
    """
    import vorkal
    from vorkal._core import _reductions

    x = _scan.as_array(x)
    if x.ndim != 1:
        raise ValueError(f"bincount needs a 1-d array, not one of {x.ndim} dimensions")
    if x.dtype.kind not in "biu":
        raise TypeError(f"bincount needs integers, not {x.dtype}")
    if isinstance(minlength, bool):
        raise TypeError("minlength must be an int, not bool")
    minlength = operator.index(minlength)
    if minlength < 0:
        raise ValueError(f"minlength must be non-negative, not {minlength}")
    if x.dtype.kind == "b":
        x = vorkal.astype(x, "uint8")
    x = _contiguous(_scan.native(x, x.dtype.str.replace(">", "<")))
    w = _weights(weights, x.shape[0])
    table = _reductions.bincount(x, w, minlength)
    return _engine.frombuffer(table, "int64" if w is None else "float64")


def _contiguous(x):
    return x if x.flags.c_contiguous else x.copy()


def digitize(x, bins, /, *, right=False):
    """The index of the bin of each element of ``x`` among the monotonic 1-d
    ``bins``: for ascending bins ``i`` with ``bins[i-1] <= v < bins[i]``
    (``bins[i-1] < v <= bins[i]`` when ``right``), 0 below and ``len(bins)``
    above them (and for NaN); descending bins mirror this.  Beyond the array
    API standard.

    >>> import vorkal
    >>> vorkal.digitize(vorkal.asarray([0.5, 1.0, 2.5, 9.0]), vorkal.asarray([1.0, 2.0, 3.0])).tolist()
    [0, 1, 2, 3]
    """
    import vorkal

    x = _scan.as_array(x)
    bins = _scan.as_array(bins)
    if bins.ndim != 1:
        raise ValueError("bins must be one-dimensional")
    if x.dtype.kind == "c" or bins.dtype.kind == "c":
        raise TypeError("digitize is defined for real numbers")
    n = bins.shape[0]
    ascending = True
    if n > 1:
        d = bins[1:] >= bins[:-1]
        if not bool(vorkal.all(d)):
            if not bool(vorkal.all(bins[1:] <= bins[:-1])):
                raise ValueError("bins must be monotonically increasing or decreasing")
            ascending = False
    flat = x.reshape(-1)
    if ascending:
        idx = vorkal.searchsorted(bins, flat, side="left" if right else "right")
    else:
        # The bins above v (at or above it when right): n less those
        # at or below it in the reversed, ascending bins; NaN gives 0.
        rev = vorkal.flip(bins)
        idx = n - vorkal.searchsorted(rev, flat, side="left" if right else "right")
    return vorkal.reshape(idx, x.shape)


def _data_range(x, range_):
    import vorkal

    if range_ is not None:
        lo, hi = range_
        lo, hi = float(lo), float(hi)
        if not (math.isfinite(lo) and math.isfinite(hi)):
            raise ValueError(f"range must be finite, not {range_!r}")
        if lo > hi:
            raise ValueError(f"range must ascend, not {range_!r}")
    elif x.shape[0] == 0:
        lo, hi = 0.0, 1.0
    elif x.dtype.kind == "f":
        from vorkal import _nan_reductions

        lo, hi = _nan_reductions.nanmin(x).item(), _nan_reductions.nanmax(x).item()
        if math.isnan(lo):
            lo, hi = 0.0, 1.0
        elif not (math.isfinite(lo) and math.isfinite(hi)):
            raise ValueError(f"the data's range [{lo}, {hi}] is not finite; pass range")
    else:
        lo, hi = float(vorkal.min(x).item()), float(vorkal.max(x).item())
    if lo == hi:
        lo, hi = lo - 0.5, hi + 0.5
    return lo, hi


def _in_range(x, lo, hi):
    import vorkal

    if x.dtype.kind == "f":
        keep = (x >= lo) & (x <= hi)
        return x[keep] if not bool(vorkal.all(keep)) else x
    return x


def _rule_count(x, rule, lo, hi):
    """The number of equal bins over [lo, hi] a rule names."""
    import vorkal
    from vorkal import _order_statistics

    data = _in_range(x, lo, hi)
    n = data.shape[0]
    if n == 0:
        return 1
    span = hi - lo

    def by_width(h):
        return max(1, math.ceil(span / h)) if h > 0 else 1

    if rule == "sturges":
        return math.ceil(math.log2(n) + 1)
    if rule == "sqrt":
        return math.ceil(math.sqrt(n))
    if rule == "rice":
        return math.ceil(2 * n ** (1 / 3))
    d = vorkal.astype(data, "float64")
    if rule == "scott":
        return by_width(3.49 * vorkal.std(d).item() * n ** (-1 / 3))
    q = _order_statistics.quantile(d, [0.25, 0.75]).tolist()
    fd = 2 * (q[1] - q[0]) * n ** (-1 / 3)
    if rule == "fd":
        return by_width(fd)
    sturges = span / math.ceil(math.log2(n) + 1)
    return by_width(min(sturges, fd) if fd > 0 else sturges)


def _edges(x, bins, range_):
    """(edges as float64, whether they are equally spaced)."""
    import vorkal

    if isinstance(bins, str):
        if bins not in _RULES:
            raise ValueError(f"bins must be an int, edges or one of {', '.join(_RULES)}; "
                             f"not {bins!r}")
        lo, hi = _data_range(x, range_)
        count = _rule_count(x, bins, lo, hi)
    elif isinstance(bins, int) and not isinstance(bins, bool):
        if bins < 1:
            raise ValueError(f"bins must be positive, not {bins}")
        lo, hi = _data_range(x, range_)
        count = bins
    else:
        edges = vorkal.astype(_scan.as_array(bins), "float64")
        if edges.ndim != 1 or edges.shape[0] < 2:
            raise ValueError("bins must be an int, a rule or a 1-d array of two or more edges")
        if not bool(vorkal.all(vorkal.isfinite(edges))) or (
                not bool(vorkal.all(edges[1:] >= edges[:-1]))):
            raise ValueError("the edges must be finite and ascending")
        return _engine.array(edges, "float64"), False
    edges = vorkal.linspace(lo, hi, count + 1, dtype="float64")
    return _engine.array(edges, "float64"), True


def _binnable(x):
    import vorkal

    if x.dtype.name in ("float64", "float32", "int64", "uint64"):
        return _contiguous(_scan.native(x, x.dtype.str.replace(">", "<")))
    if x.dtype.kind in "biu":
        return _contiguous(vorkal.astype(x, "int64"))
    return _contiguous(vorkal.astype(x, "float64"))


def histogram_bin_edges(x, /, bins=10, *, range=None, weights=None):
    """The edges :func:`histogram` would use (float64).  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.histogram_bin_edges(vorkal.asarray([0.0, 1.0, 4.0]), bins=4).tolist()
    [0.0, 1.0, 2.0, 3.0, 4.0]
    """
    x = _flat(x, "x")
    _weights(weights, x.shape[0])
    return _edges(x, bins, range)[0]


def histogram(x, /, bins=10, *, range=None, density=False, weights=None):
    """``(counts, edges)``: how many elements of ``x`` (flattened) fall in
    each bin.

    ``bins`` is a number of equal bins over ``range`` (default: the data's
    smallest to largest value, NaN ignored), an ascending array of edges, or
    a rule: ``"sturges"`` (log2(n) + 1 bins), ``"sqrt"`` (√n), ``"rice"``
    (2·n^(1/3)), ``"scott"`` (width 3.49·σ·n^(-1/3)), ``"fd"`` (width
    2·IQR·n^(-1/3)) or ``"auto"`` (the narrower of sturges and fd).  Bins
    are half-open but the last holds its upper edge; NaN and values outside
    the edges are not counted.  Counts are int64; with ``weights`` (x's
    shape) the summed weights, float64; with ``density`` the counts divided
    by their total and the bin widths.  Beyond the array API standard.

    >>> import vorkal
    >>> counts, edges = vorkal.histogram(vorkal.asarray([0.0, 1.0, 1.0, 2.0, 3.0]), bins=3)
    >>> counts.tolist(), edges.tolist()
    ([1, 2, 2], [0.0, 1.0, 2.0, 3.0])
    """
    import vorkal
    from vorkal._core import _reductions

    x = _flat(x, "x")
    w = _weights(weights, x.shape[0])
    edges, uniform = _edges(x, bins, range)
    nb = edges.shape[0] - 1
    out = _engine.zeros((nb,), "int64" if w is None else "float64")
    _reductions.histogram(_binnable(x), w, edges, uniform, out)
    if density:
        counts = vorkal.astype(out, "float64")
        total = vorkal.sum(counts)
        return counts / total / (edges[1:] - edges[:-1]), edges
    return out, edges


def _sample_columns(sample):
    import vorkal

    if isinstance(sample, (list, tuple)):
        cols = [_flat(c, "sample") for c in sample]
        if len({c.shape[0] for c in cols}) > 1:
            raise ValueError("the sample's coordinates must have one length")
        return cols
    s = _scan.as_array(sample)
    if s.ndim == 1:
        return [_flat(s, "sample")]
    if s.ndim != 2:
        raise ValueError("sample must be an (N, D) array or a sequence of D 1-d arrays")
    if s.dtype.kind not in "biuf":
        raise TypeError(f"sample must be real numbers, not {s.dtype}")
    return [vorkal.reshape(s[:, d], (-1,)) for d in builtins_range(s.shape[1])]


builtins_range = range


def _per_dim(arg, d, what):
    if arg is None or isinstance(arg, (int, str)) and not isinstance(arg, bool):
        return [arg] * d
    arg = list(arg)
    if len(arg) != d:
        raise ValueError(f"{what} must have one entry per dimension ({d}), not {len(arg)}")
    return arg


def histogramdd(sample, /, bins=10, *, range=None, density=False, weights=None):
    """``(counts, [edges, ...])``: the histogram of ``sample`` (an (N, D)
    array or D 1-d arrays of one length) over a grid of D dimensions.

    ``bins``, ``range``: one for every dimension or a sequence of one per
    dimension, each as for :func:`histogram` (rules excepted).  A point
    outside the edges in any dimension is not counted.  Beyond the array API
    standard.

    >>> import vorkal
    >>> h, edges = vorkal.histogramdd(vorkal.asarray([[0.0, 0.0], [1.0, 1.0], [1.0, 0.2]]), bins=2)
    >>> h.tolist()
    [[1, 0], [1, 1]]
    """
    import vorkal

    cols = _sample_columns(sample)
    d = len(cols)
    n = cols[0].shape[0] if cols else 0
    w = _weights(weights, n)
    bin_args = _per_dim(bins, d, "bins")
    if range is not None and len(range) == 2 and d != 2 and not isinstance(range[0], (list, tuple)):
        range = [range] * d
    ranges = _per_dim(range, d, "range")
    edges, index = [], None
    valid = _engine.asarray(True) if n == 0 else vorkal.full((n,), True)
    shape = []
    for col, b, r in zip(cols, bin_args, ranges):
        if isinstance(b, str):
            raise ValueError("histogramdd takes a number of bins or edges per dimension")
        e, _ = _edges(col, b, r)
        nb = e.shape[0] - 1
        edges.append(e)
        shape.append(nb)
        c = vorkal.astype(col, "float64")
        i = vorkal.searchsorted(e, c, side="right") - 1
        i = vorkal.where(c == e[nb], _engine.asarray(nb - 1, "int64"), i)
        valid = valid & (i >= 0) & (i < nb) & ~vorkal.isnan(c)
        index = i if index is None else index * nb + vorkal.where(i >= 0, i, 0)
    total = math.prod(shape)
    if n == 0 or d == 0:
        counts = _engine.zeros(tuple(shape), "int64" if w is None else "float64")
    else:
        keep = vorkal.astype(index, "int64")[valid]
        counts = bincount(keep, weights=None if w is None else w[valid], minlength=total)
        counts = vorkal.reshape(counts, tuple(shape))
    if density:
        counts = vorkal.astype(counts, "float64")
        volume = None
        for k, e in enumerate(edges):
            wshape = [1] * d
            wshape[k] = shape[k]
            width = vorkal.reshape(e[1:] - e[:-1], tuple(wshape))
            volume = width if volume is None else volume * width
        counts = counts / vorkal.sum(counts) / volume
    return counts, edges


def histogram2d(x, y, /, bins=10, *, range=None, density=False, weights=None):
    """``(counts, xedges, yedges)``: :func:`histogramdd` of the points
    ``(x[i], y[i])``; counts[i, j] holds the points in x's bin i and y's bin
    j.  Beyond the array API standard.

    >>> import vorkal
    >>> h, xe, ye = vorkal.histogram2d(vorkal.asarray([0.0, 1.0]), vorkal.asarray([1.0, 1.0]), bins=2)
    >>> h.tolist()
    [[0, 1], [0, 1]]
    """
    if range is not None:
        range = list(range)
    counts, (xe, ye) = histogramdd([x, y], bins=bins, range=range, density=density,
                                   weights=weights)
    return counts, xe, ye
