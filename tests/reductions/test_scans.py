"""cumulative_sum, cumulative_prod, diff and nonzero against itertools and
plain Python loops."""

import itertools

import pytest

import vorkal
from vorkal import _searching, _statistical, _utility


def running(values, prod):
    op = (lambda a, b: a * b) if prod else (lambda a, b: a + b)
    return list(itertools.accumulate(values, op))


@pytest.mark.parametrize("prod", [False, True])
@pytest.mark.parametrize("include_initial", [False, True])
@pytest.mark.parametrize("axis", [0, 1, -1])
def test_cumulative_along_axes(prod, include_initial, axis):
    data = [[1, -2, 3, 4], [5, 6, -7, 8], [0, 2, 2, 2]]
    f = _statistical.cumulative_prod if prod else _statistical.cumulative_sum
    got = f(vorkal.asarray(data, "int32"), axis=axis, include_initial=include_initial)
    assert got.dtype.name == "int64"
    init = [1 if prod else 0]
    lanes = data if axis != 0 else [list(c) for c in zip(*data)]
    want = [(init if include_initial else []) + running(lane, prod) for lane in lanes]
    if axis == 0:
        want = [list(r) for r in zip(*want)]
    assert got.tolist() == want


def test_cumulative_needs_axis_beyond_one_dimension():
    with pytest.raises(ValueError):
        _statistical.cumulative_sum(vorkal.zeros((2, 2)))
    assert _statistical.cumulative_sum(vorkal.zeros((0,)), include_initial=True).tolist() == [0.0]


def test_cumulative_sum_wraps_and_keeps_float():
    x = vorkal.asarray([2**63 - 1, 1], "int64")
    assert _statistical.cumulative_sum(x).tolist() == [2**63 - 1, -(2**63)]
    y = vorkal.asarray([0.5, 0.25, 0.125], "float32")
    got = _statistical.cumulative_sum(y)
    assert got.dtype.name == "float32" and got.tolist() == [0.5, 0.75, 0.875]


@pytest.mark.parametrize("n", [0, 1, 2, 3, 6])
@pytest.mark.parametrize("axis", [0, -1])
def test_diff_matches_repeated_differences(n, axis):
    data = [[1, 4, 9, 16, 25], [2, -3, 5, 7, 11]]
    lanes = data if axis == -1 else [list(c) for c in zip(*data)]
    want = []
    for lane in lanes:
        for _ in range(n):
            lane = [b - a for a, b in zip(lane, lane[1:])]
        want.append(lane)
    if axis == 0:
        want = [list(r) for r in zip(*want)]
    assert _utility.diff(vorkal.asarray(data, "int64"), axis=axis, n=n).tolist() == want


@pytest.mark.parametrize("bad", [-1, 1.5])
def test_diff_rejects_bad_n(bad):
    with pytest.raises((ValueError, TypeError)):
        _utility.diff(vorkal.zeros((3,)), n=bad)


@pytest.mark.parametrize(
    "data",
    [[0, 3, 0, -1], [[0, 2], [3, 0]], [[[1, 0], [0, 0]], [[0, 0], [0, 5]]], [0.0, -0.0, 1e-300]],
)
def test_nonzero_positions(data):
    x = vorkal.asarray(data)
    shape = x.shape
    want = []
    for idx in itertools.product(*(range(n) for n in shape)):
        v = data
        for i in idx:
            v = v[i]
        if v != 0:
            want.append(idx)
    got = [a.tolist() for a in _searching.nonzero(x)]
    assert got == [list(col) for col in zip(*want)] if want else all(g == [] for g in got)


def test_nonzero_rejects_zero_dimensional():
    with pytest.raises(ValueError):
        _searching.nonzero(vorkal.asarray(1.0))


# Byte-swapped inputs: (function, values, the answer worked by hand).
SWAPPED_INPUTS = [
    (lambda x: vorkal.cumulative_sum(x), [3, -1, 2], [3, 2, 4]),
    (lambda x: vorkal.cumulative_prod(x), [3, -1, 2], [3, -3, -6]),
    (lambda x: vorkal.diff(x), [3, -1, 2], [-4, 3]),
    (lambda x: vorkal.nonzero(x)[0], [0, -1, 2], [1, 2]),
]


@pytest.mark.parametrize("func, values, want", SWAPPED_INPUTS)
@pytest.mark.parametrize("dtype", [">i8", ">f8", ">i2"])
def test_scans_take_byte_swapped_input(func, values, want, dtype):
    assert func(vorkal.asarray(values, dtype=dtype)).tolist() == want
