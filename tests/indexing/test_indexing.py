"""Integer-array and mask indexing, take and take_along_axis, against
pure-Python models over nested lists."""

import itertools
import math

import pytest

import vorkal as vk


def numbered(shape, dtype="int64"):
    return vk.asarray(list(range(math.prod(shape))), dtype=dtype).reshape(shape)


def at(nested, idx):
    for i in idx:
        nested = nested[i]
    return nested


def positions(shape):
    return itertools.product(*(range(d) for d in shape))


def broadcast(shapes):
    nd = max((len(s) for s in shapes), default=0)
    out = [1] * nd
    for s in shapes:
        for k, d in enumerate(s):
            j = nd - len(s) + k
            out[j] = d if out[j] == 1 else out[j]
    return tuple(out)


def bcast_at(nested, shape, target, idx):
    """nested (of `shape`) read at `idx` of `target` under broadcasting."""
    off = len(target) - len(shape)
    return at(nested, [0 if d == 1 else idx[off + k] for k, d in enumerate(shape)])


@pytest.mark.parametrize(
    "shape, index_lists",
    [
        ((5,), [[0, 4, -1, 2, 2]]),
        ((4, 3), [[[0, 1], [3, -4]], [[2], [0]]]),
        ((4, 3), [[1, 2, 3], 0]),
        ((2, 3, 4), [[1, 0], [2, 2], [-1, 0]]),
        ((3,), [[]]),
        ((3, 2), [[[0, 2]]]),
    ],
)
def test_integer_array_indexing_model(shape, index_lists):
    x = numbered(shape)
    nested = x.tolist()
    key = tuple(vk.asarray(ix, dtype="int64") if isinstance(ix, list) else ix for ix in index_lists)
    ishapes = [k.shape if isinstance(k, vk.ndarray) else () for k in key]
    lists = [k.tolist() if isinstance(k, vk.ndarray) else k for k in key]
    s2 = broadcast(ishapes)
    got = x[key]
    assert got.shape == s2 + shape[len(key):]
    for idx in positions(got.shape):
        head = [bcast_at(lst, sh, s2, idx[: len(s2)]) for lst, sh in zip(lists, ishapes)]
        src = [h % d for h, d in zip(head, shape)] + list(idx[len(s2):])
        assert at(got.tolist(), idx) == at(nested, src)


@pytest.mark.parametrize(
    "key_of, shape_of",
    [
        # One array after a slice: its shape replaces the axis in place.
        (lambda ix: (slice(None), ix), lambda s: (3, 2, 2, 5)),
        # Arrays on non-neighbouring axes: the index shape goes first.
        (lambda ix: (ix, slice(None), ix), lambda s: (2, 2, 4)),
        # Neighbours after a slice: in place.
        (lambda ix: (slice(1, 3), ix, ix), lambda s: (2, 2, 2)),
    ],
)
def test_arrays_mixed_with_slices_placement(key_of, shape_of):
    x = numbered((3, 4, 5))
    ix = vk.asarray([[0, 1], [2, 3]])
    if shape_of(None)[-1] == 5:
        got = x[key_of(ix)]
        assert got.shape == shape_of(None)
        nested = x.tolist()
        for idx in positions(got.shape):
            assert at(got.tolist(), idx) == nested[idx[0]][ix.tolist()[idx[1]][idx[2]]][idx[3]]
    else:
        x2 = numbered((4, 4, 4))
        got = x2[key_of(ix)]
        assert got.shape == shape_of(None)


@pytest.mark.parametrize(
    "shape, key",
    [
        ((5,), [5]),
        ((5,), [-6]),
        ((2, 3), ([0, 2], [3, 0])),
        ((4,), [2**62]),
        ((4,), [-(2**62)]),
        ((0,), [0]),
    ],
)
def test_out_of_range_indices_raise(shape, key):
    x = numbered(shape)
    k = tuple(vk.asarray(v, dtype="int64") for v in key) if isinstance(key, tuple) else vk.asarray(key, dtype="int64")
    with pytest.raises(IndexError):
        x[k]
    with pytest.raises(IndexError):
        x[k] = 1


@pytest.mark.usefixtures("small_dtypes")
def test_huge_unsigned_index_is_out_of_range():
    x = numbered((4,))
    with pytest.raises(IndexError):
        x[vk.asarray([2**64 - 1], dtype="uint64")]
    assert x[vk.asarray([3], dtype="uint8")].tolist() == [3]


@pytest.mark.parametrize("shape, mask_shape", [((3, 4), (3, 4)), ((3, 4), (3,)), ((2, 3, 2), (2, 3)), ((4,), (4,))])
@pytest.mark.usefixtures("small_dtypes")
def test_mask_indexing_model(shape, mask_shape):
    x = numbered(shape)
    flags = [bool((sum(p) * 7 + 3) % 3) for p in positions(mask_shape)]
    mask = vk.asarray(flags, dtype="bool").reshape(mask_shape)
    got = x[mask]
    nested = x.tolist()
    want = [at(nested, p) for p, f in zip(positions(mask_shape), flags) if f]
    assert got.shape == (len(want),) + shape[len(mask_shape):]
    assert got.tolist() == want


@pytest.mark.parametrize("value", [True, False])
@pytest.mark.usefixtures("small_dtypes")
def test_zero_dimensional_mask(value):
    x = numbered((2, 3))
    got = x[vk.asarray(value)]
    assert got.shape == ((1,) if value else (0,)) + (2, 3)
    if value:
        assert got.tolist() == [x.tolist()]


@pytest.mark.parametrize("mask_shape, rest", [((0,), (4,)), ((3, 0), ()), ((0, 0), ())])
@pytest.mark.usefixtures("small_dtypes")
def test_empty_mask_axis_selects_nothing(mask_shape, rest):
    # A mask axis of size 0 fits an axis of any size.
    x = numbered((3, 4))
    mask = vk.zeros(mask_shape, dtype="bool")
    assert x[mask].shape == (0,) + rest
    x[mask] = 7
    assert x.tolist() == numbered((3, 4)).tolist()


@pytest.mark.parametrize("mask_shape", [(4,), (3, 5), (3, 4, 1)])
@pytest.mark.usefixtures("small_dtypes")
def test_mask_of_wrong_shape(mask_shape):
    x = numbered((3, 4))
    mask = vk.asarray([True] * math.prod(mask_shape), dtype="bool").reshape(mask_shape)
    with pytest.raises(IndexError):
        x[mask]
    with pytest.raises(IndexError):
        x[mask] = 0


@pytest.mark.usefixtures("small_dtypes")
def test_setitem_with_mask_and_arrays():
    x = numbered((3, 4))
    nested = x.tolist()
    mask = vk.asarray([[v % 5 == 0 for v in row] for row in nested], dtype="bool")
    x[mask] = -1
    assert x.tolist() == [[-1 if v % 5 == 0 else v for v in row] for row in nested]
    y = numbered((3, 4))
    y[vk.asarray([0, 2]), vk.asarray([1, 3])] = vk.asarray([100, 200])
    want = numbered((3, 4)).tolist()
    want[0][1], want[2][3] = 100, 200
    assert y.tolist() == want
    z = numbered((3, 4))
    z[vk.asarray([2, 0])] = vk.asarray([7, 8, 9, 10])
    assert z.tolist() == [[7, 8, 9, 10], [4, 5, 6, 7], [7, 8, 9, 10]]


def test_setitem_read_only_and_bad_value():
    b = vk.broadcast_to(numbered((3,)), (2, 3))
    with pytest.raises(ValueError):
        b[vk.asarray([0])] = 1
    x = numbered((3, 4))
    with pytest.raises(ValueError):
        x[vk.asarray([0, 1])] = vk.asarray([1, 2, 3])


def test_float_index_arrays_refused():
    with pytest.raises(IndexError):
        numbered((3,))[vk.asarray([0.0])]


@pytest.mark.parametrize("shape, axis", [((6,), None), ((3, 4), 0), ((3, 4), 1), ((3, 4), -1), ((2, 3, 4), 1)])
def test_take_model(shape, axis):
    x = numbered(shape)
    ax = 0 if axis is None else axis % len(shape)
    n = shape[ax]
    idx = [n - 1, 0, -1, n // 2, 0]
    got = vk.take(x, vk.asarray(idx), axis=axis)
    want_shape = shape[:ax] + (len(idx),) + shape[ax + 1:]
    assert got.shape == want_shape
    nested = x.tolist()
    for p in positions(want_shape):
        src = list(p)
        src[ax] = idx[p[ax]] % n
        assert at(got.tolist(), p) == at(nested, src)


@pytest.mark.parametrize("dtype", ["bool", "int8", "int16", "float32", "int64", "complex128"])
@pytest.mark.parametrize(
    "source, index",
    [
        (lambda x: x, lambda i: i),
        (lambda x: x[::-2], lambda i: i),  # a strided, reversed view
        (lambda x: x, lambda i: i.reshape((2, 3))),  # the result takes the index shape
        (lambda x: x, lambda i: i.reshape((2, 3)).T),  # a non-contiguous index array
    ],
)
def test_one_dimensional_gather_model(dtype, source, index):
    base = vk.asarray([v % 3 == 1 if dtype == "bool" else v - 3 for v in range(10)], dtype=dtype)
    x = source(base)
    n = x.shape[0]
    ix = index(vk.asarray([n - 1, 0, -1, 2, -n, 1]))
    got = x[ix]
    assert got.shape == ix.shape and got.dtype == x.dtype
    values = x.tolist()
    flat_ix, flat_got = ix.reshape(-1).tolist(), got.reshape(-1).tolist()
    assert flat_got == [values[k] for k in flat_ix]
    assert vk.take(x, ix.reshape(-1)).tolist() == [values[k] for k in flat_ix]


@pytest.mark.parametrize("step", [1, -3])
def test_gather_from_a_view_larger_than_the_caches(step):
    # Views from 1 MiB up are read with prefetching, which looks ahead of the
    # position read (and must neither read nor check past the last index).
    x = numbered((3 << 17,), "float64")[::step]
    n = x.shape[0]
    idx = [(i * 7919) % n - (n if i % 3 == 0 else 0) for i in range(1000)] + [-1, n - 1, 0]
    values = x.tolist()
    assert x[vk.asarray(idx)].tolist() == [values[k] for k in idx]


@pytest.mark.parametrize("size", [5, 3 << 17])
@pytest.mark.parametrize("where", [2, 40, 99])
@pytest.mark.parametrize("sign", [1, -1])
def test_one_dimensional_gather_reports_the_bad_index(size, where, sign):
    bad = size if sign > 0 else -size - 1
    idx = [i % size for i in range(100)]
    idx[where] = bad
    with pytest.raises(IndexError, match=f"index {bad} is out of bounds for axis 0 with size {size}"):
        numbered((size,))[vk.asarray(idx)]


@pytest.mark.parametrize("axis", [0, 1, -1])
def test_take_along_axis_model(axis):
    x = numbered((3, 4))
    nested = x.tolist()
    ishape = (2, 4) if axis == 0 else (3, 2)
    idx = [[(i * 3 + j) % x.shape[axis] - (1 if j == 0 else 0) for j in range(ishape[1])]
           for i in range(ishape[0])]
    got = vk.take_along_axis(x, vk.asarray(idx), axis=axis)
    assert got.shape == ishape
    for i, j in positions(ishape):
        k = idx[i][j] % x.shape[axis]
        want = nested[k][j] if axis == 0 else nested[i][k]
        assert got.tolist()[i][j] == want


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda x: vk.take(x, vk.asarray([0])), ValueError),
        (lambda x: vk.take(x, vk.asarray([0.5]), axis=0), TypeError),
        (lambda x: vk.take(x, vk.asarray([3]), axis=0), IndexError),
        (lambda x: vk.take(x, vk.asarray([0]), axis=2), IndexError),
        (lambda x: vk.take_along_axis(x, vk.asarray([0]), axis=0), ValueError),
    ],
)
def test_take_errors(call, error):
    with pytest.raises(error):
        call(numbered((3, 4)))
