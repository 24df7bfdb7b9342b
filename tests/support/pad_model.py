"""tests/support/pad_model.py: padding and sliding windows on flat Python lists.

Independent of vorkal: each mode is written from its definition along one
axis (closed forms for the reflections, exact fractions for the ramps and
means), and several axes are padded one after another.  Shared by the
padding tests and the fuzz target.
"""

from __future__ import annotations

import itertools
import math
import statistics
from fractions import Fraction


def _round_int(v):
    return int(round(Fraction(v)))  # ties to even, as Python rounds


def pad_1d(v, before, after, mode, *, cval=(0, 0), end=(0, 0), odd=False, stat=(None, None),
           integer=False):
    """One lane padded; raises ValueError where padding is impossible."""
    n = len(v)
    if before == after == 0:
        return list(v)
    if mode == "constant":
        return [cval[0]] * before + list(v) + [cval[1]] * after
    if mode == "empty":
        return [None] * before + list(v) + [None] * after
    if n == 0:
        raise ValueError("empty axis")
    if mode == "edge" or (mode == "reflect" and n == 1):
        return [v[0]] * before + list(v) + [v[-1]] * after
    if mode == "linear_ramp":
        def ramp(e, edge, w, k):
            value = Fraction(e) + (Fraction(edge) - Fraction(e)) * Fraction(k, w)
            return math.floor(value) if integer else float(value)
        left = [ramp(end[0], v[0], before, i) for i in range(before)]
        right = [ramp(end[1], v[-1], after, after - 1 - i) for i in range(after)]
        return left + list(v) + right
    if mode in ("maximum", "minimum", "mean", "median"):
        def stat_of(part):
            if mode == "maximum":
                return max(part)
            if mode == "minimum":
                return min(part)
            if any(isinstance(p, float) and math.isnan(p) for p in part):
                return math.nan
            value = (statistics.mean(map(Fraction, part)) if mode == "mean"
                     else statistics.median(map(Fraction, part)))
            return _round_int(value) if integer else float(value)
        sb = n if stat[0] is None else min(stat[0], n)
        sa = n if stat[1] is None else min(stat[1], n)
        return [stat_of(v[:sb])] * before + list(v) + [stat_of(v[n - sa:])] * after
    if mode == "wrap":
        return [v[i % n] for i in range(-before, n + after)]
    # reflect / symmetric: the pattern repeats every 2P elements; odd
    # reflections add a drift of twice the difference of the two edges.
    sym = mode == "symmetric"
    period = n if sym else n - 1
    out = []
    for i in range(-before, n + after):
        q, r = divmod(i, 2 * period)
        if r < n:
            base, mirrored = v[r], v[r]
        else:
            mirrored = v[2 * period - r - (1 if sym else 0)]
            base = (2 * v[-1] - mirrored) if odd else mirrored
        out.append(base + 2 * q * (v[-1] - v[0]) if odd else base)
    return out


def pad_nd(flat, shape, widths, mode, **per_axis):
    """(flat values, shape) padded axis by axis; per_axis keywords are lists of pairs."""
    for n, (b, a) in zip(shape, widths):
        # An empty axis cannot be extended from its values, even when the
        # result would hold no elements.
        if n == 0 and (b or a) and mode not in ("constant", "empty"):
            raise ValueError("empty axis")
    values = dict(zip(itertools.product(*map(range, shape)), flat))
    shape = list(shape)
    for axis, (b, a) in enumerate(widths):
        kw = {k: v[axis] for k, v in per_axis.items() if isinstance(v, list)}
        kw.update({k: v for k, v in per_axis.items() if not isinstance(v, list)})
        new_shape = shape[:]
        new_shape[axis] += b + a
        new = {}
        other = [range(d) for j, d in enumerate(shape) if j != axis]
        for rest in itertools.product(*other):
            def at(i):
                return rest[:axis] + (i,) + rest[axis:]
            lane = [values[at(i)] for i in range(shape[axis])]
            for i, value in enumerate(pad_1d(lane, b, a, mode, **kw)):
                new[at(i)] = value
        values, shape = new, new_shape
    return [values[i] for i in itertools.product(*map(range, shape))], tuple(shape)


def windows(flat, shape, window, axes, step):
    """sliding windows as (flat values, shape), or ValueError."""
    values = dict(zip(itertools.product(*map(range, shape)), flat))
    outer = list(shape)
    for ax, w, s in zip(axes, window, step):
        if w < 0 or s < 1 or w > outer[ax]:
            raise ValueError("bad window")
        outer[ax] = (outer[ax] - w) // s + 1
    steps = [1] * len(shape)
    for ax, s in zip(axes, step):
        steps[ax] *= s
    out = []
    for o in itertools.product(*map(range, outer)):
        for k in itertools.product(*map(range, window)):
            idx = [o[j] * steps[j] for j in range(len(shape))]
            for ax, kk in zip(axes, k):
                idx[ax] += kk
            out.append(values[tuple(idx)])
    return out, tuple(outer) + tuple(window)
