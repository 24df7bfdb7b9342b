"""Manipulation functions against a pure-Python model over flat lists."""

import itertools
import math

import pytest

import vorkal as vk


def numbered(shape, dtype="int64"):
    """An array of the given shape holding 0, 1, 2, ... in C order."""
    n = math.prod(shape)
    return vk.asarray(list(range(n)), dtype=dtype).reshape(shape)


def element(x, idx):
    """x's element at a full index, through the flat C-order list."""
    flat = x.reshape(-1).tolist()
    pos = 0
    for i, d in zip(idx, x.shape):
        pos = pos * d + i
    return flat[pos]


def positions(shape):
    return itertools.product(*(range(d) for d in shape))


@pytest.mark.parametrize(
    "shape, axes", [((2, 3, 4), (2, 0, 1)), ((2, 3, 4), (-1, 0, -2)), ((5,), (0,)), ((), ())]
)
def test_permute_dims_model(shape, axes):
    x = numbered(shape)
    got = vk.permute_dims(x, axes)
    norm = [a % len(shape) for a in axes]
    assert got.shape == tuple(shape[a] for a in norm)
    for idx in positions(got.shape):
        src = [0] * len(shape)
        for k, a in enumerate(norm):
            src[a] = idx[k]
        assert element(got, idx) == element(x, src)


@pytest.mark.parametrize("axes", [(0, 0, 1), (0, 1), (0, 1, 3)])
def test_permute_dims_bad_axes(axes):
    with pytest.raises((ValueError, IndexError)):
        vk.permute_dims(numbered((2, 3, 4)), axes)


@pytest.mark.parametrize(
    "shapes, axis",
    [([(2, 3), (4, 3)], 0), ([(2, 3), (2, 1), (2, 0)], 1), ([(2, 3), (2, 2)], -1),
     ([(2, 2), (3,)], None), ([(1, 2, 3)] * 3, 2)],
)
def test_concat_model(shapes, axis):
    arrays = [
        vk.asarray([100 * k + v for v in range(math.prod(s))], dtype="int64").reshape(s)
        for k, s in enumerate(shapes)
    ]
    got = vk.concat(arrays, axis=axis)
    if axis is None:
        want = [v for a in arrays for v in a.reshape(-1).tolist()]
        assert got.tolist() == want
        return
    ax = axis % len(shapes[0])
    offsets = list(itertools.accumulate([s[ax] for s in shapes], initial=0))
    for idx in positions(got.shape):
        k = max(i for i, o in enumerate(offsets[:-1]) if o <= idx[ax])
        src = list(idx)
        src[ax] -= offsets[k]
        assert element(got, idx) == element(arrays[k], src)


@pytest.mark.usefixtures("small_dtypes", "promotion")
def test_concat_promotes():
    got = vk.concat([vk.asarray([1], dtype="int8"), vk.asarray([2], dtype="int16")])
    assert got.dtype == vk.dtype("int16") and got.tolist() == [1, 2]


@pytest.mark.parametrize(
    "shapes, axis", [([(2, 3), (2, 4)], 0), ([(2,), (2, 1)], 0), ([(2,)], 1)]
)
def test_concat_mismatch(shapes, axis):
    with pytest.raises((ValueError, IndexError)):
        vk.concat([numbered(s) for s in shapes], axis=axis)


@pytest.mark.parametrize("shape, axis", [((2, 3), 0), ((2, 3), 1), ((2, 3), 2), ((2, 3), -1), ((), 0)])
def test_stack_unstack_model(shape, axis):
    arrays = [vk.asarray([v + 10 * k for v in numbered(shape).reshape(-1).tolist()]).reshape(shape)
              for k in range(3)]
    got = vk.stack(arrays, axis=axis)
    ax = axis % (len(shape) + 1)
    for idx in positions(got.shape):
        src = idx[:ax] + idx[ax + 1:]
        assert element(got, idx) == element(arrays[idx[ax]], src)
    back = vk.unstack(got, axis=axis)
    assert [b.tolist() for b in back] == [a.tolist() for a in arrays]


@pytest.mark.parametrize(
    "shape, axis, want",
    [((2, 3), 0, (1, 2, 3)), ((2, 3), -1, (2, 3, 1)), ((2, 3), (0, 3), (1, 2, 3, 1)),
     ((), (0, 1), (1, 1)), ((4,), (-1, 0), (1, 4, 1))],
)
def test_expand_dims(shape, axis, want):
    x = numbered(shape)
    got = vk.expand_dims(x, axis=axis)
    assert got.shape == want
    assert got.reshape(-1).tolist() == x.reshape(-1).tolist()


@pytest.mark.parametrize("shape, axis", [((2,), 2), ((2,), (0, 0)), ((2,), -3)])
def test_expand_dims_bad_axis(shape, axis):
    with pytest.raises((ValueError, IndexError)):
        vk.expand_dims(numbered(shape), axis=axis)


@pytest.mark.parametrize(
    "shape, axis, want, error",
    [((1, 3, 1), 0, (3, 1), None), ((1, 3, 1), (0, 2), (3,), None), ((1, 3, 1), 1, None, ValueError)],
)
def test_squeeze(shape, axis, want, error):
    x = numbered(shape)
    if error:
        with pytest.raises(error):
            vk.squeeze(x, axis)
    else:
        assert vk.squeeze(x, axis).shape == want


@pytest.mark.parametrize("shape, axis", [((2, 3, 4), None), ((2, 3, 4), 1), ((2, 3, 4), (0, -1)), ((5,), 0)])
def test_flip_model(shape, axis):
    x = numbered(shape)
    got = vk.flip(x, axis=axis)
    axes = set(range(len(shape))) if axis is None else {
        a % len(shape) for a in (axis if isinstance(axis, tuple) else (axis,))}
    for idx in positions(shape):
        src = [d - 1 - i if k in axes else i for k, (i, d) in enumerate(zip(idx, shape))]
        assert element(got, idx) == element(x, src)


@pytest.mark.parametrize(
    "shape, src, dst", [((2, 3, 4), 0, -1), ((2, 3, 4), (0, 1), (2, 0)), ((2, 3, 4), -1, 0)]
)
def test_moveaxis_model(shape, src, dst):
    x = numbered(shape)
    got = vk.moveaxis(x, src, dst)
    s = [a % 3 for a in (src if isinstance(src, tuple) else (src,))]
    d = [a % 3 for a in (dst if isinstance(dst, tuple) else (dst,))]
    order = [a for a in range(3) if a not in s]
    for dd, ss in sorted(zip(d, s)):
        order.insert(dd, ss)
    assert got.tolist() == vk.permute_dims(x, tuple(order)).tolist()
    assert got.shape == tuple(shape[o] for o in order)


@pytest.mark.parametrize(
    "shift, axis",
    [(1, None), (-2, None), (7, 0), (1, 1), ((1, 2), (0, 1)), (1, (0, 0)), (0, 1), (3, ()), ((), ())],
)
def test_roll_model(shift, axis):
    shape = (3, 4)
    x = numbered(shape)
    got = vk.roll(x, shift, axis=axis)
    if axis is None:
        flat = x.reshape(-1).tolist()
        n = len(flat)
        assert got.reshape(-1).tolist() == [flat[(i - shift) % n] for i in range(n)]
        return
    shifts = shift if isinstance(shift, tuple) else (shift,) * (len(axis) if isinstance(axis, tuple) else 1)
    axes = axis if isinstance(axis, tuple) else (axis,)
    total = [0, 0]
    for s, a in zip(shifts, axes):
        total[a] += s
    for idx in positions(shape):
        src = [(i - t) % d for i, t, d in zip(idx, total, shape)]
        assert element(got, idx) == element(x, src)


@pytest.mark.parametrize(
    "shape, repeats, axis",
    [((2, 3), 2, None), ((2, 3), 2, 1), ((2, 3), [1, 0, 3], 1), ((2, 3), [2, 1], 0), ((4,), 0, 0)],
)
def test_repeat_model(shape, repeats, axis):
    x = numbered(shape)
    r = vk.asarray(repeats) if isinstance(repeats, list) else repeats
    got = vk.repeat(x, r, axis=axis)
    if axis is None:
        flat = x.reshape(-1).tolist()
        assert got.tolist() == [v for v in flat for _ in range(repeats)]
        return
    counts = repeats if isinstance(repeats, list) else [repeats] * shape[axis]
    src_of = [i for i, c in enumerate(counts) for _ in range(c)]
    for idx in positions(got.shape):
        src = list(idx)
        src[axis] = src_of[idx[axis]]
        assert element(got, idx) == element(x, src)


@pytest.mark.parametrize("shape, reps", [((2, 3), (2, 1)), ((3,), (2, 2)), ((2, 1, 2), (3,)), ((), (2,)), ((2,), (0,))])
def test_tile_model(shape, reps):
    x = numbered(shape)
    got = vk.tile(x, reps)
    nd = max(len(shape), len(reps))
    full = (1,) * (nd - len(shape)) + shape
    r = (1,) * (nd - len(reps)) + reps
    assert got.shape == tuple(a * b for a, b in zip(full, r))
    xr = x.reshape(full)
    for idx in positions(got.shape):
        assert element(got, idx) == element(xr, [i % d for i, d in zip(idx, full)])


@pytest.mark.parametrize(
    "shapes, want",
    [([(2, 1), (1, 3)], (2, 3)), ([(3,), (4, 1)], (4, 3)), ([(), (2,)], (2,)), ([(0,), (1,)], (0,)),
     ([], ())],
)
def test_broadcast_shapes(shapes, want):
    assert vk.broadcast_shapes(*shapes) == want


@pytest.mark.parametrize("shapes", [[(2,), (3,)], [(2, 1), (3, 2)]])
def test_broadcast_shapes_mismatch(shapes):
    with pytest.raises(ValueError):
        vk.broadcast_shapes(*shapes)


def test_broadcast_to_is_a_read_only_view():
    x = numbered((3, 1))
    b = vk.broadcast_to(x, (2, 3, 4))
    assert b.shape == (2, 3, 4) and not b.flags.writeable
    for idx in positions(b.shape):
        assert element(b, idx) == element(x, (idx[1], 0))
    with pytest.raises(ValueError):
        b[...] = 1
    with pytest.raises(ValueError):
        vk.broadcast_to(x, (2, 1))
    xs = vk.broadcast_arrays(vk.asarray([1, 2]), vk.asarray([[3], [4]]))
    assert [a.tolist() for a in xs] == [[[1, 2], [1, 2]], [[3, 3], [4, 4]]]


@pytest.mark.parametrize("copy", [None, True, False])
def test_reshape_copy_semantics(copy):
    x = numbered((2, 3))
    r = vk.reshape(x, (3, 2), copy=copy)
    r[0:1] = -1
    assert (x.reshape(-1).tolist()[0] == -1) == (copy is not True)
    t = numbered((2, 3)).T  # not C-contiguous: no view in shape (6,)
    if copy is False:
        with pytest.raises(ValueError):
            vk.reshape(t, (6,), copy=False)
    else:
        assert vk.reshape(t, (6,), copy=copy).tolist() == [0, 3, 1, 4, 2, 5]
