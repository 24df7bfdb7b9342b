# tests/fuzz/fuzz_index_arrays.py: integer-array and boolean-mask indexing,
# take and take_along_axis against a model on flat Python lists.
"""Target ``index_arrays`` (registered in fuzz_targets.TARGETS).

The model follows the documented rules: every integer, integer array and
boolean mask (through the coordinates of its true elements; a 0-d mask adds
an axis of length 1 or 0; a mask dimension of 0 selects nothing from an axis
of any length) indexes axes of
the view that slices and None shape; the index arrays broadcast to one shape
S, which replaces the advanced axes where they are neighbours and comes first
where they are not.  Indices outside [-n, n) (where S is not empty) and masks of the wrong shape are
IndexError, and a refused assignment changes nothing.  Arrays are often
strided views of larger ones, so a read or write past the view shows up as a
wrong value (or in the sanitized build).
"""

from __future__ import annotations

import itertools
import math

import vorkal
from fuzzlib import Data, check, expect_error, filled, nested, strided_view

INDEX_DTYPES = ("int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64")


def _strides(shape) -> list[int]:
    return [math.prod(shape[k + 1:]) for k in range(len(shape))]


def _broadcast(shapes):
    nd = max((len(s) for s in shapes), default=0)
    out = []
    for ax in range(nd):
        dims = {s[ax - nd + len(s)] for s in shapes if ax - nd + len(s) >= 0} - {1}
        if len(dims) > 1:
            return None
        out.append(dims.pop() if dims else 1)
    return tuple(out)


def _at_broadcast(flat, shape, index):
    pos = 0
    for n, i in zip(shape, index[len(index) - len(shape):]):
        pos = pos * n + (0 if n == 1 else i)
    return flat[pos]


class Index:
    """An index array (or mask) as the key holds it and as the model reads it."""

    def __init__(self, flat, shape, dtype):
        self.flat, self.shape, self.dtype = flat, shape, dtype
        self.array = None

    def __repr__(self):
        return f"<{self.dtype} {nested(self.flat, self.shape) if self.shape else self.flat[0]}>"


def _model_positions(shape, key):
    """Flat positions of the source read by key, in C order of the result,
    and the result shape; raises IndexError as the documented rules say.  A
    0-d integer array is an integer."""
    key = tuple(k.flat[0] if isinstance(k, Index) and k.shape == () and k.dtype != "bool" else k
                for k in key)
    consumed = sum(len(k.shape) if isinstance(k, Index) and k.dtype == "bool" else
                   0 if k is None or k is Ellipsis else 1 for k in key)
    if consumed > len(shape) or sum(k is Ellipsis for k in key) > 1:
        raise IndexError("too many indices")
    if Ellipsis in key:
        i = key.index(Ellipsis)
        key = key[:i] + (slice(None),) * (len(shape) - consumed) + key[i + 1:]
    else:
        key = key + (slice(None),) * (len(shape) - consumed)
    # parts: ("range", axis, range) | ("new",) | ("adv", axis, flat, shape)
    parts, axis = [], 0
    advanced = any(isinstance(k, Index) for k in key)
    for k in key:
        if k is None:
            parts.append(("new",))
        elif isinstance(k, slice):
            parts.append(("range", axis, range(shape[axis])[k]))
            axis += 1
        elif isinstance(k, int) and not advanced:
            if not -shape[axis] <= k < shape[axis]:
                raise IndexError("index out of range")
            parts.append(("int", axis, k % shape[axis]))
            axis += 1
        elif isinstance(k, int):
            parts.append(("adv", axis, [k], ()))
            axis += 1
        elif k.dtype == "bool" and not k.shape:
            # A 0-d mask: a new axis, taken whole (length 1) or not at all.
            parts.append(("adv", None, [0] if k.flat[0] else [], (1 if k.flat[0] else 0,)))
        elif k.dtype == "bool":
            # Each mask dimension matches its axis, or is 0 (selecting nothing).
            have = shape[axis:axis + len(k.shape)]
            if len(have) < len(k.shape) or any(m not in (n, 0) for m, n in zip(k.shape, have)):
                raise IndexError("mask shape")
            true = [c for c, v in zip(itertools.product(*map(range, k.shape)), k.flat) if v]
            for j in range(len(k.shape)):
                parts.append(("adv", axis + j, [c[j] for c in true], (len(true),)))
            axis += len(k.shape)
        else:
            parts.append(("adv", axis, k.flat, k.shape))
            axis += 1
    adv = [p for p in parts if p[0] == "adv"]
    s_shape = _broadcast([p[3] for p in adv]) if adv else ()
    if s_shape is None:
        raise IndexError("shape mismatch")
    out_of_range = any(not -shape[p[1]] <= v < shape[p[1]] for p in adv if p[1] is not None
                       for v in p[2])
    if out_of_range and math.prod(s_shape):
        raise IndexError("index out of range")
    where = [i for i, p in enumerate(parts) if p[0] == "adv"]
    together = not where or where == list(range(where[0], where[-1] + 1))
    first = where[0] if where and together else 0
    # Output axes: ("part", i) for a range or new axis, ("S",) for the block.
    axes, out_shape = [], []
    for i, p in enumerate(parts):
        if adv and i == first and ("S",) not in axes:
            axes.append(("S",))
            out_shape.extend(s_shape)
        if p[0] in ("range", "new"):
            axes.append(("part", i))
            out_shape.append(len(p[2]) if p[0] == "range" else 1)
    if adv and ("S",) not in axes:
        axes.append(("S",))
        out_shape.extend(s_shape)
    strides = _strides(shape)
    positions = []
    for out_index in itertools.product(*map(range, out_shape)):
        coords, pos = {}, 0
        for ax in axes:
            if ax == ("S",):
                s_index, pos = out_index[pos:pos + len(s_shape)], pos + len(s_shape)
                for p in adv:
                    if p[1] is not None:
                        coords[p[1]] = _at_broadcast(p[2], p[3], s_index) % shape[p[1]]
            else:
                p = parts[ax[1]]
                if p[0] == "range":
                    coords[p[1]] = p[2][out_index[pos]]
                pos += 1
        for p in parts:
            if p[0] == "int":
                coords[p[1]] = p[2]
        positions.append(sum(coords[a] * strides[a] for a in range(len(shape))))
    if out_of_range:
        raise EmptyOutOfRange(positions, tuple(out_shape))
    return positions, tuple(out_shape)


class EmptyOutOfRange(IndexError):
    """Indices out of range that select nothing: refusing them is as sound
    as the empty result (held in .result)."""

    def __init__(self, *result):
        super().__init__("out-of-range indices selecting nothing")
        self.result = result


def _lenient(want, err):
    """want, or its empty result where the error was not raised."""
    if isinstance(want, EmptyOutOfRange) and not isinstance(err, IndexError):
        return want.result
    return want


def _index_values(d: Data, n: int, count: int, dtype: str) -> list[int]:
    lo = 0 if dtype[0] == "u" else -n
    values = [d.int(lo, n - 1) if n and not d.rare(10) else d.choice((n, -n - 1, 2**31, -1))
              for _ in range(count)]
    bits = vorkal.dtype(dtype).itemsize * 8
    low, high = (0, 2**bits - 1) if dtype[0] == "u" else (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1)
    return [v if low <= v <= high else high for v in values]


def _make(d: Data, flat, shape, dtype):
    idx = Index(flat, shape, dtype)
    idx.array = strided_view(d, shape, dtype, flat) if shape else vorkal.asarray(flat[0], dtype=dtype)
    return idx


def _random_key(d: Data, shape):
    items, axis = [], 0
    for _ in range(d.int(1, len(shape) + 1)):
        n = shape[axis] if axis < len(shape) else 1
        pick = d.int(0, 9)
        if pick <= 3:
            ishape = tuple(d.int(0, 3) for _ in range(d.int(0, 2)))
            dtype = d.choice(INDEX_DTYPES)
            items.append(_make(d, _index_values(d, n, math.prod(ishape), dtype), ishape, dtype))
            axis += 1
        elif pick <= 5:
            k = d.int(0 if d.rare(6) else 1, max(1, min(2, len(shape) - axis)))
            mshape = shape[axis:axis + k]
            if len(mshape) < k or d.rare(6):
                mshape = tuple(d.int(0, 3) for _ in range(k))
            items.append(_make(d, [d.bool() for _ in range(math.prod(mshape))], mshape, "bool"))
            axis += k
        elif pick == 6:
            items.append(d.int(-n, n - 1) if n else 0)
            axis += 1
        elif pick == 7:
            items.append(slice(d.choice((None, 0, 1, -1)), d.choice((None, 2, -1)), d.choice((None, 1, 2, -1))))
            axis += 1
        elif pick == 8:
            items.append(None)
        else:
            items.append(Ellipsis)
    return tuple(items)


def _as_key(key):
    return tuple(k.array if isinstance(k, Index) else k for k in key)


def _values_at(values, positions):
    return [values[p] for p in positions]


def _item_key(d: Data, shape, dtype, values, a) -> None:
    key = _random_key(d, shape)
    try:
        want = _model_positions(shape, key)
    except IndexError as exc:
        want = exc
    d.step(f"a[{key!r}]  (a.shape {shape})")
    if d.bool():
        got, err = expect_error(a.__getitem__, _as_key(key))
        want = _lenient(want, err)
        if isinstance(want, IndexError):
            check(isinstance(err, IndexError), f"model raised {want!r}, vorkal gave {err!r}")
            return
        check(err is None, f"vorkal raised {err!r}")
        positions, out_shape = want
        check(got.shape == out_shape, f"shape {got.shape}, model {out_shape}")
        g = got.tolist()
        w = nested(_values_at(values, positions), out_shape) if out_shape else values[positions[0]]
        check(g == w, f"values {g}, model {w}")
        return
    # Assignment: a scalar, or an array broadcasting to the result shape.
    before = a.tolist()
    out_shape = want[1] if not isinstance(want, IndexError) else \
        want.result[1] if isinstance(want, EmptyOutOfRange) else ()
    vshape = out_shape[len(out_shape) - d.int(0, len(out_shape)):]
    vshape = tuple(1 if d.rare(3) else n for n in vshape)
    fill = [65 + i % 60 for i in range(math.prod(vshape))]
    value = fill[0] if not vshape and d.bool() else filled(fill, vshape, dtype)
    d.step(f"a[{key!r}] = {fill} shaped {vshape}")
    _, err = expect_error(a.__setitem__, _as_key(key), value)
    want = _lenient(want, err)
    if isinstance(want, IndexError):
        check(isinstance(err, IndexError), f"model raised {want!r}, vorkal gave {err!r}")
        check(a.tolist() == before, "a refused assignment changed the array")
        return
    check(err is None, f"vorkal raised {err!r}")
    positions, out_shape = want
    written: dict[int, set] = {}
    for out_index, pos in zip(itertools.product(*map(range, out_shape)), positions):
        written.setdefault(pos, set()).add(_at_broadcast(fill, vshape, out_index) if vshape else fill[0])
    got = a.tolist()
    got = [got] if not shape else [x for x in _flat(got)]
    for pos, v in enumerate(values):
        # A position written more than once may hold any of its values.
        check(got[pos] in written.get(pos, {v}), f"position {pos}: {got[pos]}, model {written.get(pos, v)}")


def _flat(x):
    if isinstance(x, list):
        for item in x:
            yield from _flat(item)
    else:
        yield x


def _take(d: Data, shape, values, a) -> None:
    from vorkal import _indexing

    if not shape:
        d.step("take of a 0-d array")
        _, err = expect_error(_indexing.take, a, vorkal.asarray([0]), axis=0)
        check(isinstance(err, ValueError | IndexError), f"take of 0-d: {err!r}")
        return
    axis = d.int(-len(shape), len(shape) - 1)
    n = shape[axis]
    dtype = d.choice(INDEX_DTYPES)
    if d.bool():
        ishape = (d.int(0, 5),) if d.int(0, 3) else (d.int(0, 2), d.int(0, 2))
        idx = _make(d, _index_values(d, n, math.prod(ishape), dtype), ishape, dtype)
        d.step(f"take(a{shape}, {idx!r}, axis={axis})")
        got, err = expect_error(_indexing.take, a, idx.array, axis=axis)
        key = (slice(None),) * (axis % len(shape)) + (idx,)
    else:
        # take_along_axis: indices match x on the other axes (or are 1 there).
        ishape = tuple(d.int(0, 3) if k == axis % len(shape) or d.rare(8) else
                       1 if d.rare(3) else shape[k] for k in range(len(shape)))
        idx = _make(d, _index_values(d, n, math.prod(ishape), dtype), ishape, dtype)
        d.step(f"take_along_axis(a{shape}, {idx!r}, axis={axis})")
        got, err = expect_error(_indexing.take_along_axis, a, idx.array, axis=axis)
        key = tuple(idx if k == axis % len(shape) else
                    Index(list(range(shape[k])), tuple(shape[k] if j == k else 1 for j in range(len(shape))),
                          "int64") for k in range(len(shape)))
        if any(1 != ishape[k] != shape[k] != 1 and k != axis % len(shape)
               for k in range(len(shape))):
            check(err is not None, "take_along_axis took mismatched shapes")
            return
    try:
        positions, out_shape = _model_positions(shape, key)
    except IndexError as exc:
        if isinstance(_lenient(exc, err), IndexError):
            check(isinstance(err, IndexError), f"out-of-range index gave {err!r}")
            return
        positions, out_shape = exc.result
    check(err is None, f"vorkal raised {err!r}")
    g = got.tolist()
    w = nested(_values_at(values, positions), out_shape) if out_shape else values[positions[0]]
    check(got.shape == out_shape and g == w, f"got {got.shape} {g}, model {out_shape} {w}")


def target_index_arrays(d: Data) -> None:
    """a[key] and a[key] = v with integer arrays and masks; take; take_along_axis."""
    shape = tuple(d.int(0, 4) for _ in range(d.int(0, 3)))
    dtype = d.choice(("int64", "int8", "float64", "uint16", "complex64"))
    values = list(range(1, math.prod(shape) + 1))
    a = strided_view(d, shape, dtype, values)
    if a.dtype.kind in "fc":
        values = [(complex if a.dtype.kind == "c" else float)(v) for v in values]
    for _ in range(d.int(1, 3)):
        if d.rare(3):
            _take(d, shape, values, a)
        else:
            _item_key(d, shape, dtype, values, a)
        got = a.tolist()
        values = [got] if not shape else list(_flat(got))
