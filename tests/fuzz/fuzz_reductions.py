# tests/fuzz/fuzz_reductions.py: fuzz targets of reductions and sorting, each
# checking vorkal against a pure-Python model.
"""Targets ``reductions`` and ``sorting`` (registered in fuzz_targets.TARGETS)."""

from __future__ import annotations

import bisect
import functools
import math

from fuzzlib import Data, Reject, check, expect_error, nested, strided_view
from vorkal import _searching, _sets, _sorting, _statistical, _utility

# Values whose sums and products of a few terms are exact in float64, and
# the edges that must propagate.
FLOATS = (0.0, -0.0, 0.25, -1.5, 2.0, 3.75, -8.0, 16.0, math.inf, -math.inf, math.nan)
INTS = (0, 1, -1, 2, 7, -128, 255, 2**31 - 1, -(2**31), 2**62, 2**63 - 1, -(2**63))


def _wrap64(v: int) -> int:
    v &= 2**64 - 1
    return v - 2**64 if v >= 2**63 else v


def _same(a, b) -> bool:
    if isinstance(a, list) or isinstance(b, list):
        return isinstance(a, list) and isinstance(b, list) and len(a) == len(b) and all(
            _same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


def _axes(d: Data, ndim: int):
    """An axis argument, sometimes invalid; with the normalized axes or None."""
    kind = d.int(0, 4)
    if kind == 0:
        return None, tuple(range(ndim))
    if kind == 1 and ndim:
        a = d.int(-ndim, ndim - 1)
        return a, (a % ndim,)
    if kind == 2:
        k = d.int(0, ndim)
        axes = tuple(d.int(-ndim, ndim - 1) for _ in range(k)) if ndim else ()
        norm = tuple(a % ndim for a in axes)
        return axes, norm if len(set(norm)) == len(norm) else None
    return d.choice((ndim, -ndim - 1, 99)), None


def _model(values, shape, axes, keepdims, fold):
    import itertools

    ndim = len(shape)
    kept = [k for k in range(ndim) if k not in axes]
    strides = [math.prod(shape[k + 1:]) for k in range(ndim)]
    out = []
    for kidx in itertools.product(*(range(shape[k]) for k in kept)):
        seq = []
        for ridx in itertools.product(*(range(shape[k]) for k in sorted(axes))):
            full = dict(zip(kept, kidx)) | dict(zip(sorted(axes), ridx))
            seq.append(values[sum(full[k] * strides[k] for k in range(ndim))])
        out.append(fold(seq))
    oshape = tuple(1 if k in axes else shape[k] for k in range(ndim)) if keepdims else tuple(
        shape[k] for k in kept)
    return nested(out, oshape) if oshape else out[0]


def _argfold(better):
    def fold(seq):
        for i, v in enumerate(seq):
            if isinstance(v, float) and math.isnan(v):
                return i
        best = 0
        for i, v in enumerate(seq):
            if better(v, seq[best]):
                best = i
        return best
    return fold


def _extreme(pick):
    def fold(seq):
        if any(isinstance(v, float) and math.isnan(v) for v in seq):
            return math.nan
        return pick(seq)
    return fold


FUNCS = {
    "sum": (_statistical.sum, lambda s, f: sum(s) if f else _wrap64(sum(s))),
    "prod": (_statistical.prod, lambda s, f: math.prod(s) if f else _wrap64(math.prod(s))),
    "max": (_statistical.max, lambda s, f: _extreme(max)(s)),
    "min": (_statistical.min, lambda s, f: _extreme(min)(s)),
    "count_nonzero": (_searching.count_nonzero, lambda s, f: sum(1 for v in s if v != 0)),
    "any": (_utility.any, lambda s, f: any(v != 0 for v in s)),
    "all": (_utility.all, lambda s, f: all(v != 0 for v in s)),
}


def target_reductions(d: Data) -> None:
    """sum, prod, max, min, count_nonzero, any, all, argmax, argmin over axes."""
    ndim = d.int(0, 3)
    shape = tuple(d.int(0, 4) for _ in range(ndim))
    n = math.prod(shape)
    is_float = d.bool()
    dtype = "float64" if is_float else "int64"
    values = [d.choice(FLOATS) if is_float else d.choice(INTS) for _ in range(n)]
    if not is_float:
        # Products of extremes overflow the model's patience, not the type.
        values = [v if d.bool() else d.small_int() for v in values]
    x = strided_view(d, shape, dtype, values)
    name = d.choice(list(FUNCS) + ["argmax", "argmin"])
    keepdims = d.bool()
    if name in ("argmax", "argmin"):
        axis = d.choice((None, *range(-ndim, ndim))) if ndim else None
        axes = tuple(range(ndim)) if axis is None else (axis % ndim,)
        func = getattr(_searching, name)
        better = (lambda a, b: a > b) if name == "argmax" else (lambda a, b: a < b)
        # With axis None the model's sequence is the flattened array.
        fold = _argfold(better)
    else:
        axis, axes = _axes(d, ndim)
        func, model = FUNCS[name]
        fold = functools.partial(lambda s, f, m: m(s, f), f=is_float, m=model)
    d.step(f"{name}(x, axis={axis!r}, keepdims={keepdims})")
    if name in ("any", "all"):
        try:
            import vorkal

            vorkal.dtype("bool")
        except (TypeError, ValueError):
            raise Reject("no bool dtype") from None
    res, err = expect_error(func, x, axis=axis, keepdims=keepdims)
    if axes is None:
        check(err is not None, f"{name}: bad axis {axis!r} accepted")
        return
    empty_seq = math.prod(shape[k] for k in axes) == 0
    nout = math.prod(shape[k] for k in range(ndim) if k not in axes)
    if empty_seq and nout and name in ("max", "min", "argmax", "argmin"):
        check(isinstance(err, ValueError), f"{name} of empty: {err!r}")
        return
    check(err is None, f"{name} raised {err!r}")
    want = _model(values, shape, axes, keepdims, fold)
    got = res.tolist()
    check(_same(got, want), f"{name}: got {got!r}, want {want!r}")


def _sort_key(v):
    return (1, 0) if isinstance(v, float) and math.isnan(v) else (0, v)


def target_sorting(d: Data) -> None:
    """sort, argsort, unique_counts and searchsorted of 1-d arrays."""
    n = d.int(0, 40)
    is_float = d.bool()
    dtype = "float64" if is_float else "int64"
    values = [d.choice(FLOATS) if is_float else d.choice(INTS) for _ in range(n)]
    x = strided_view(d, (n,), dtype, values)
    what = d.int(0, 3)
    descending, stable = d.bool(), d.bool()
    order = sorted(range(n), key=lambda i: _sort_key(values[i]), reverse=descending)
    if what == 0:
        d.step(f"argsort(x, descending={descending})")
        got = _sorting.argsort(x, descending=descending).tolist()
        check(got == order, f"argsort: {got} != {order}")
    elif what == 1:
        d.step(f"sort(x, descending={descending}, stable={stable})")
        got = _sorting.sort(x, descending=descending, stable=stable).tolist()
        want = [values[i] for i in order]
        check(_same([_sort_key(v) for v in got], [_sort_key(v) for v in want]),
              f"sort: {got} != {want}")
        if stable:
            signs = [math.copysign(1, v) for v in got if v == 0]
            check(signs == [math.copysign(1, values[i]) for i in order if values[i] == 0],
                  "stable sort moved signed zeros")
    elif what == 2:
        d.step("unique_counts(x)")
        got = _sets.unique_counts(x)
        finite = [v for v in values if not (isinstance(v, float) and math.isnan(v))]
        distinct = sorted(set(finite)) + [math.nan] * (n - len(finite))
        counts = [finite.count(v) for v in sorted(set(finite))] + [1] * (n - len(finite))
        check(_same(got.values.tolist(), distinct), f"unique values {got.values.tolist()}")
        check(got.counts.tolist() == counts, f"unique counts {got.counts.tolist()}")
    else:
        finite = sorted(v for v in values if not (isinstance(v, float) and math.isnan(v)))
        probe = d.choice(FLOATS[:-1]) if is_float else d.choice(INTS)
        side = d.choice(("left", "right"))
        d.step(f"searchsorted({finite!r}, {probe!r}, side={side!r})")
        import vorkal

        got = _searching.searchsorted(vorkal.asarray(finite, dtype), probe, side=side).tolist()
        f = bisect.bisect_left if side == "left" else bisect.bisect_right
        check(got == f(finite, probe), f"searchsorted {got}")
