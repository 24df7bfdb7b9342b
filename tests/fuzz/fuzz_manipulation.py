# tests/fuzz/fuzz_manipulation.py: the manipulation functions against models
# on flat Python lists with shapes.
"""Target ``manipulation`` (registered in fuzz_targets.TARGETS).

Each model takes and gives (flat C-order values, shape) and raises Bad for
arguments the function must refuse (an axis out of range or given twice,
shapes that do not fit, negative repetitions, ...); vorkal must then raise
one of the expected errors.  Functions documented to return new arrays are
checked not to share memory with their input.
"""

from __future__ import annotations

import itertools
import math

import vorkal
from fuzz_elementwise import promote
from fuzzlib import Data, check, expect_error, nested, strided_view


class Bad(Exception):
    """The arguments are invalid: vorkal must refuse them."""


def _axis(a, nd: int) -> int:
    if not isinstance(a, int) or not -nd <= a < nd:
        raise Bad(f"axis {a!r} for {nd} dimensions")
    return a % nd


def _axes(axes, nd: int) -> tuple[int, ...]:
    norm = tuple(_axis(a, nd) for a in (axes if isinstance(axes, tuple) else (axes,)))
    if len(set(norm)) != len(norm):
        raise Bad(f"repeated axis in {axes!r}")
    return norm


def _get(flat, shape, index):
    pos = 0
    for n, i in zip(shape, index):
        pos = pos * n + i
    return flat[pos]


def _build(shape, fn) -> tuple[list, tuple]:
    """The array of shape whose element at each index is fn(index)."""
    shape = tuple(shape)
    return [fn(i) for i in itertools.product(*map(range, shape))], shape


def _transpose(x, perm):
    flat, shape = x
    return _build([shape[p] for p in perm],
                  lambda i: _get(flat, shape, [i[perm.index(k)] for k in range(len(shape))]))


def m_concat(arrays, axis):
    if not arrays:
        raise Bad("no arrays")
    if axis is None:
        return [v for flat, _ in arrays for v in flat], (sum(len(f) for f, _ in arrays),)
    nd = len(arrays[0][1])
    if nd == 0:
        raise Bad("0-d")
    ax = _axis(axis, nd)
    first = arrays[0][1]
    if any(len(s) != nd or s[:ax] != first[:ax] or s[ax + 1:] != first[ax + 1:] for _, s in arrays):
        raise Bad("shapes differ")
    starts = list(itertools.accumulate([0] + [s[ax] for _, s in arrays]))

    def at(i):
        k = max(j for j in range(len(arrays)) if starts[j] <= i[ax] and arrays[j][1][ax])
        flat, shape = arrays[k]
        return _get(flat, shape, i[:ax] + (i[ax] - starts[k],) + i[ax + 1:])
    return _build(first[:ax] + (starts[-1],) + first[ax + 1:], at)


def m_stack(arrays, axis):
    if not arrays or any(s != arrays[0][1] for _, s in arrays):
        raise Bad("no arrays, or shapes differ")
    shape = arrays[0][1]
    ax = _axis(axis, len(shape) + 1)
    return _build(shape[:ax] + (len(arrays),) + shape[ax:],
                  lambda i: _get(arrays[i[ax]][0], shape, i[:ax] + i[ax + 1:]))


def m_unstack(x, axis):
    flat, shape = x
    if not shape:
        raise Bad("0-d")
    ax = _axis(axis, len(shape))
    rest = shape[:ax] + shape[ax + 1:]
    return [_build(rest, lambda i, k=k: _get(flat, shape, i[:ax] + (k,) + i[ax:]))
            for k in range(shape[ax])]


def m_expand_dims(x, axis):
    flat, shape = x
    n_new = len(axis) if isinstance(axis, tuple) else 1
    new = _axes(axis, len(shape) + n_new)
    dims = iter(shape)
    return flat, tuple(1 if k in new else next(dims) for k in range(len(shape) + n_new))


def m_squeeze(x, axis):
    flat, shape = x
    axes = _axes(axis, len(shape))
    if any(shape[a] != 1 for a in axes):
        raise Bad("squeezing an axis longer than one")
    return flat, tuple(n for k, n in enumerate(shape) if k not in axes)


def m_flip(x, axis):
    flat, shape = x
    axes = range(len(shape)) if axis is None else _axes(axis, len(shape))
    return _build(shape, lambda i: _get(flat, shape, [shape[k] - 1 - v if k in axes else v
                                                      for k, v in enumerate(i)]))


def m_roll(x, shift, axis):
    flat, shape = x
    if axis is None:
        if isinstance(shift, tuple):
            raise Bad("one shift without axis")
        n = len(flat)
        return [flat[(j - shift) % n] for j in range(n)], shape
    axes = axis if isinstance(axis, tuple) else (axis,)
    shifts = shift if isinstance(shift, tuple) else (shift,) * len(axes)
    if len(shifts) == 1 and len(axes) > 1:
        shifts *= len(axes)  # vorkal's extension: one shift for every axis
    if len(shifts) != len(axes):
        raise Bad("one shift per axis")
    total = [0] * len(shape)
    for s, a in zip(shifts, axes):
        total[_axis(a, len(shape))] += s
    return _build(shape, lambda i: _get(flat, shape, [(v - total[k]) % shape[k]
                                                      for k, v in enumerate(i)]))


def m_moveaxis(x, source, destination):
    nd = len(x[1])
    src, dst = _axes(source, nd), _axes(destination, nd)
    if len(src) != len(dst):
        raise Bad("source and destination differ in length")
    order = [a for a in range(nd) if a not in src]
    for d, s in sorted(zip(dst, src)):
        order.insert(d, s)
    return _transpose(x, order)


def m_permute_dims(x, axes):
    perm = _axes(axes, len(x[1]))
    if len(perm) != len(x[1]):
        raise Bad("not a permutation")
    return _transpose(x, list(perm))


def m_repeat(x, repeats, axis):
    flat, shape = x
    if axis is None:
        flat, shape = flat, (len(flat),)
        axis = 0
    if not shape:
        raise Bad("0-d")
    ax = _axis(axis, len(shape))
    counts = repeats if isinstance(repeats, list) else [repeats] * shape[ax]
    if len(counts) == 1:
        counts = counts * shape[ax]
    if len(counts) != shape[ax] or any(c < 0 for c in counts):
        raise Bad("repeats do not fit")
    source = [k for k, c in enumerate(counts) for _ in range(c)]
    return _build(shape[:ax] + (len(source),) + shape[ax + 1:],
                  lambda i: _get(flat, shape, i[:ax] + (source[i[ax]],) + i[ax + 1:]))


def m_tile(x, reps):
    flat, shape = x
    if any(r < 0 for r in reps):
        raise Bad("negative repetitions")
    nd = max(len(shape), len(reps))
    reps = (1,) * (nd - len(reps)) + reps
    shape = (1,) * (nd - len(shape)) + shape
    return _build(tuple(r * n for r, n in zip(reps, shape)),
                  lambda i: _get(flat, shape, [v % n for v, n in zip(i, shape)]))


def _broadcast_shape(shapes):
    nd = max((len(s) for s in shapes), default=0)
    out = []
    for ax in range(nd):
        dims = {s[ax - nd + len(s)] for s in shapes if ax - nd + len(s) >= 0} - {1}
        if len(dims) > 1:
            raise Bad("shapes do not broadcast")
        out.append(dims.pop() if dims else 1)
    return tuple(out)


def m_broadcast_to(x, shape):
    flat, xs = x
    if len(shape) < len(xs) or any(n < 0 for n in shape) or _broadcast_shape([xs, shape]) != shape:
        raise Bad("cannot broadcast")
    off = len(shape) - len(xs)
    return _build(shape, lambda i: _get(flat, xs, [0 if n == 1 else i[off + k]
                                                   for k, n in enumerate(xs)]))


def m_reshape(x, shape):
    flat, _ = x
    if shape.count(-1) > 1 or any(n < -1 for n in shape):
        raise Bad("bad shape")
    known = math.prod(n for n in shape if n != -1)
    if -1 in shape:
        if known == 0 or len(flat) % known:
            raise Bad("no size for -1")
        shape = tuple(len(flat) // known if n == -1 else n for n in shape)
    if math.prod(shape) != len(flat):
        raise Bad("size differs")
    return flat, shape


# ------------------------------------------------------------------ target

def _axis_arg(d: Data, nd: int, many: bool = True, none: bool = False):
    """An axis argument, valid or not (an int, a tuple, or None)."""
    def one():
        return d.int(-nd - 1, nd) if not d.rare(10) else d.choice((2**31, -(2**63), 99))
    pick = d.int(0, 3)
    if none and pick == 0:
        return None
    if many and pick == 1:
        return tuple(one() for _ in range(d.int(0, max(nd, 1))))
    return one()


def _array(d: Data, shape, dtype: str, start: int = 1):
    values = list(range(start, start + math.prod(shape)))
    return strided_view(d, shape, dtype, values), (values, tuple(shape))


def _check_result(name, got, want, fresh_from=None):
    if isinstance(want, list):
        check(isinstance(got, tuple) and len(got) == len(want), f"{name}: {len(got)} arrays, model {len(want)}")
        for g, w in zip(got, want):
            _check_result(name, g, w)
        return
    flat, shape = want
    check(got.shape == shape, f"{name}: shape {got.shape}, model {shape}")
    g = got.tolist()
    w = nested(flat, shape) if shape else flat[0]
    check(g == w, f"{name}: values {g}, model {w}")
    if fresh_from is not None and got.size:
        # A new array: writing it leaves the input alone.
        before = fresh_from.tolist()
        got[...] = 0
        check(fresh_from.tolist() == before, f"{name}: the result shares the input's memory")


def target_manipulation(d: Data) -> None:
    """One manipulation function with random (often invalid) arguments."""
    from vorkal import _manipulation as mp

    nd = d.int(0, 4)
    shape = tuple(d.int(0, 3) if not d.rare(4) else 1 for _ in range(nd))
    dtype = d.choice(("int16", "int64", "float64", "uint8", "complex128", "int32"))
    x, xm = _array(d, shape, dtype)
    name = d.choice(("concat", "stack", "unstack", "expand_dims", "squeeze", "flip", "roll",
                     "moveaxis", "permute_dims", "repeat", "tile", "broadcast_to",
                     "broadcast_arrays", "reshape"))
    fresh = name in ("concat", "stack", "roll", "repeat", "tile")
    if name in ("concat", "stack", "broadcast_arrays"):
        arrays, models = [x], [xm]
        for k in range(d.int(0, 3)):
            other = list(shape)
            if other and not d.rare(3):
                i = d.int(0, len(other) - 1)
                other[i] = d.int(0, 3)
            if d.rare(6):
                other = other[1:] if d.bool() else [1] + other
            odt = dtype if d.bool() else d.choice(("int16", "int64", "float64", "uint8", "complex128"))
            if dtype[0] in "iu" and odt[0] in "iu" and "uint64" in (dtype, odt):
                odt = dtype
            a, am = _array(d, other, odt, start=1 + 30 * (k + 1))
            arrays.append(a)
            models.append(am)
        if name != "broadcast_arrays" and d.rare(8):
            arrays, models = [], []
        axis = _axis_arg(d, nd + (name == "stack"), many=False, none=name == "concat")
        args, kwargs = (arrays,), {} if name == "broadcast_arrays" else {"axis": axis}
        if name == "broadcast_arrays":
            args = tuple(arrays)
        try:
            if name == "broadcast_arrays":
                bshape = _broadcast_shape([s for _, s in models])
                want = [m_broadcast_to(m, bshape) for m in models]
            else:
                want = (m_concat if name == "concat" else m_stack)(models, axis)
        except Bad as exc:
            want = exc
        dts = [a.dtype.name for a in arrays]
        # The standard promotes within a family (integers, or floats and complex).
        want_dtype = dts[0] if dts else None
        for t in dts[1:]:
            same = want_dtype and (want_dtype[0] in "iu") == (t[0] in "iu")
            want_dtype = promote(want_dtype, t) if same else None
        d.step(f"{name}({[(a.shape, a.dtype.name) for a in arrays]}, {kwargs})")
        got, err = expect_error(getattr(mp, name), *args, **kwargs)
        if isinstance(want, Bad):
            check(err is not None, f"{name} accepted {want}: {got!r}")
            return
        check(err is None, f"{name} refused: {err!r}")
        if name != "broadcast_arrays" and want_dtype:
            check(got.dtype.name == want_dtype, f"{name}: dtype {got.dtype}, model {want_dtype}")
        _check_result(name, got, want, x if fresh else None)
        return
    if name in ("unstack", "flip", "squeeze", "expand_dims"):
        arg = _axis_arg(d, nd + (name == "expand_dims"), none=name == "flip", many=name != "unstack")
        call = (lambda: getattr(mp, name)(x, axis=arg)) if name in ("unstack", "flip") else \
            (lambda: getattr(mp, name)(x, arg))
        model = lambda: globals()[f"m_{name}"](xm, arg)  # noqa: E731
        shown = f"axis={arg!r}"
    elif name == "roll":
        axis = _axis_arg(d, nd, none=True)
        count = len(axis) if isinstance(axis, tuple) and not d.rare(6) else 1
        shift = d.small_int(-7, 7) if count == 1 and d.bool() else tuple(
            d.edge_int() if d.rare(10) else d.small_int(-7, 7) for _ in range(count))
        if isinstance(shift, tuple) and len(shift) == 1 and d.bool():
            shift = shift[0]
        call = lambda: mp.roll(x, shift, axis=axis)  # noqa: E731
        model = lambda: m_roll(xm, shift, axis)  # noqa: E731
        shown = f"shift={shift!r}, axis={axis!r}"
    elif name == "moveaxis":
        src, dst = _axis_arg(d, nd), _axis_arg(d, nd)
        call = lambda: mp.moveaxis(x, src, dst)  # noqa: E731
        model = lambda: m_moveaxis(xm, src, dst)  # noqa: E731
        shown = f"{src!r}, {dst!r}"
    elif name == "permute_dims":
        perm = list(range(nd))
        for i in range(nd - 1, 0, -1):
            j = d.int(0, i)
            perm[i], perm[j] = perm[j], perm[i]
        axes = tuple(p - nd if d.rare(3) else p for p in perm)
        if d.rare(4):
            axes = _axis_arg(d, nd)
            axes = axes if isinstance(axes, tuple) else (axes,)
        call = lambda: mp.permute_dims(x, axes)  # noqa: E731
        model = lambda: m_permute_dims(xm, axes)  # noqa: E731
        shown = f"{axes!r}"
    elif name == "repeat":
        axis = _axis_arg(d, nd, many=False, none=True)
        n = math.prod(shape) if axis is None else shape[axis % nd] if nd and -nd <= axis < nd else 1
        if d.bool():
            repeats = d.int(-1, 3) if not d.rare(10) else 2**62
            rep_arg = repeats
        else:
            rdt = d.choice(("int64", "int8", "uint16"))
            low = -1 if d.rare(8) and rdt != "uint16" else 0
            repeats = [d.int(low, 3) for _ in range(n if not d.rare(6) else d.int(0, 4))]
            rep_arg = vorkal.asarray(repeats, dtype=rdt) if repeats else vorkal.zeros(0, rdt)
        if repeats == 2**62:
            d.step(f"repeat(x{shape}, {repeats}, axis={axis!r})")
            got, err = expect_error(mp.repeat, x, rep_arg, axis=axis)
            # Only an array with no elements can be repeated that often.
            check(err is not None or got.size == 0 and not math.prod(shape),
                  "an impossible repeat was accepted")
            return
        call = lambda: mp.repeat(x, rep_arg, axis=axis)  # noqa: E731
        model = lambda: m_repeat(xm, repeats, axis)  # noqa: E731
        shown = f"{repeats!r}, axis={axis!r}"
    elif name == "tile":
        reps = tuple(d.int(-1 if d.rare(8) else 0, 3) for _ in range(d.int(0, 4)))
        if reps and d.rare(10) and math.prod(shape):
            reps = reps[:-1] + (2**62,)
            d.step(f"tile(x{shape}, {reps})")
            _, err = expect_error(mp.tile, x, reps)
            check(err is not None or any(r <= 0 for r in reps), "an impossible tile was accepted")
            return
        call = lambda: mp.tile(x, reps)  # noqa: E731
        model = lambda: m_tile(xm, reps)  # noqa: E731
        shown = f"{reps!r}"
    elif name == "broadcast_to":
        target = tuple(1 if d.rare(4) else d.int(0, 3) for _ in range(d.int(0, 2))) + tuple(
            n if not d.rare(4) else d.int(0, 3) for n in shape[d.int(0, nd):])
        if d.rare(8):
            target = target + (-1,)
        call = lambda: mp.broadcast_to(x, target)  # noqa: E731
        model = lambda: m_broadcast_to(xm, target)  # noqa: E731
        shown = f"{target!r}"
    else:
        new = tuple(d.int(0, 4) for _ in range(d.int(0, 4)))
        if new and d.bool():
            i = d.int(0, len(new) - 1)
            new = new[:i] + (d.choice((-1, -1, -2)),) + new[i + 1:]
        copy = d.choice((None, True, False))
        call = lambda: mp.reshape(x, new, copy=copy)  # noqa: E731
        model = lambda: m_reshape(xm, new)  # noqa: E731
        shown = f"{new!r}, copy={copy}"
        fresh = copy is True
    try:
        want = model()
    except Bad as exc:
        want = exc
    d.step(f"{name}(x{shape} {dtype}, {shown})")
    got, err = expect_error(call)
    if isinstance(want, Bad):
        check(err is not None, f"{name} accepted {want}")
        return
    if name == "reshape" and copy is False and isinstance(err, ValueError):
        return  # the strides allow no view: refused as documented
    check(err is None, f"{name} refused: {err!r}")
    if not isinstance(want, list):
        check(got.dtype == x.dtype, f"{name}: dtype {got.dtype}")
    _check_result(name, got, want, x if fresh else None)

