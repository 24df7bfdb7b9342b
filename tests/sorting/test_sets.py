"""unique_*, isin and searchsorted against plain Python models."""

import bisect
import math
import random

import pytest

import vorkal
from vorkal import _searching, _sets


def model_unique(vals):
    """(values, first indices, inverse, counts); each NaN its own value."""
    groups = {}
    order = []
    for i, v in enumerate(vals):
        k = ("nan", i) if isinstance(v, float) and math.isnan(v) else ("v", v)
        if k not in groups:
            groups[k] = [i, 0]
            order.append(k)
        groups[k][1] += 1
    keys = sorted(order, key=lambda k: (1, k[1]) if k[0] == "nan" else (0, k[1]))
    pos = {k: j for j, k in enumerate(keys)}
    values = [vals[groups[k][0]] for k in keys]
    indices = [groups[k][0] for k in keys]
    counts = [groups[k][1] for k in keys]
    inverse = []
    for i, v in enumerate(vals):
        k = ("nan", i) if isinstance(v, float) and math.isnan(v) else ("v", v)
        inverse.append(pos[k])
    return values, indices, inverse, counts


SAMPLES = [
    ("int64", [5, 1, 5, 3, 1, 1, 9]),
    ("int64", []),
    ("uint64", [2**64 - 1, 0, 2**64 - 1]),
    ("float64", [2.0, math.nan, 1.0, math.nan, 2.0, -math.inf]),
    ("int32", [random.Random(4).randint(0, 30) for _ in range(500)]),
]


@pytest.mark.parametrize("dtype,vals", SAMPLES)
def test_unique_all_matches_model(dtype, vals):
    values, indices, inverse, counts = model_unique(vals)
    got = _sets.unique_all(vorkal.asarray(vals, dtype))
    same = lambda a, b: len(a) == len(b) and all(  # noqa: E731
        (isinstance(x, float) and math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(a, b)
    )
    assert same(got.values.tolist(), values)
    assert got.indices.tolist() == indices
    assert got.inverse_indices.tolist() == inverse
    assert got.counts.tolist() == counts
    assert same(_sets.unique_values(vorkal.asarray(vals, dtype)).tolist(), values)
    c = _sets.unique_counts(vorkal.asarray(vals, dtype))
    assert c.counts.tolist() == counts
    i = _sets.unique_inverse(vorkal.asarray(vals, dtype))
    assert i.inverse_indices.tolist() == inverse


def test_signed_zeros_are_one_value():
    got = _sets.unique_counts(vorkal.asarray([0.0, -0.0, 1.0, -0.0]))
    assert got.values.tolist() == [0.0, 1.0]
    assert got.counts.tolist() == [3, 1]


def test_unique_inverse_keeps_shape():
    data = [[3, 1], [1, 2], [3, 3]]
    got = _sets.unique_inverse(vorkal.asarray(data))
    assert got.inverse_indices.shape == (3, 2)
    vals = got.values.tolist()
    assert [[vals[j] for j in row] for row in got.inverse_indices.tolist()] == data


@pytest.mark.parametrize("side", ["left", "right"])
def test_searchsorted_matches_bisect(side):
    rng = random.Random(2)
    x1 = sorted(rng.randint(0, 20) for _ in range(50))
    x2 = [rng.randint(-2, 22) for _ in range(40)]
    f = bisect.bisect_left if side == "left" else bisect.bisect_right
    got = _searching.searchsorted(vorkal.asarray(x1), vorkal.asarray(x2), side=side)
    assert got.tolist() == [f(x1, v) for v in x2]


def test_searchsorted_with_sorter_and_scalar():
    x1 = [30, 10, 20]
    sorter = vorkal.asarray([1, 2, 0])
    got = _searching.searchsorted(vorkal.asarray(x1), vorkal.asarray([15, 30, 5]), sorter=sorter)
    assert got.tolist() == [1, 2, 0]
    assert _searching.searchsorted(vorkal.asarray([1.0, 2.0, 2.0]), 2.0, side="right").tolist() == 3
    with pytest.raises(IndexError):
        _searching.searchsorted(vorkal.asarray(x1), 1, sorter=vorkal.asarray([0, 1, 7]))
    with pytest.raises(ValueError):
        _searching.searchsorted(vorkal.asarray(x1), 1, side="middle")


def test_searchsorted_nan_goes_last():
    x1 = vorkal.asarray([1.0, 2.0, math.nan])
    assert _searching.searchsorted(x1, vorkal.asarray([math.nan, 3.0])).tolist() == [2, 2]


# Bool bytes other than 0 and 1 are True (tests/support/odd_bools.py): sets,
# sorting and searching agree with the Python bools they read as.
def _inverse(v):
    values = sorted(set(v))
    return [values.index(t) for t in v]


ODD_BOOL_ORDERS = {
    "unique_values": (lambda x: vorkal.unique_values(x), lambda v: sorted(set(v))),
    "unique_counts": (lambda x: vorkal.unique_counts(x).counts,
                      lambda v: [v.count(False), v.count(True)]),
    "unique_inverse": (lambda x: vorkal.unique_inverse(x).inverse_indices, _inverse),
    "unique_all indices": (lambda x: vorkal.unique_all(x).indices,
                           lambda v: [v.index(False), v.index(True)]),
    "isin of the array": (lambda x: vorkal.isin(x, vorkal.asarray([True])), lambda v: v),
    "isin in the array": (lambda x: vorkal.isin(vorkal.asarray([False, True]), x[1:4]),
                          lambda v: [False in v[1:4], True in v[1:4]]),
    "searchsorted left": (lambda x: vorkal.searchsorted(vorkal.sort(x), vorkal.asarray([False, True])),
                          lambda v: [bisect.bisect_left(sorted(v), t) for t in (False, True)]),
    "searchsorted right": (lambda x: vorkal.searchsorted(vorkal.sort(x), vorkal.asarray([False, True]),
                                                         side="right"),
                           lambda v: [bisect.bisect_right(sorted(v), t) for t in (False, True)]),
    "searchsorted of the array": (
        lambda x: vorkal.searchsorted(vorkal.asarray([False, True]), x, side="right"),
        lambda v: [bisect.bisect_right([False, True], t) for t in v]),
    "searchsorted with sorter": (
        lambda x: vorkal.searchsorted(x, vorkal.asarray([True]), side="right", sorter=vorkal.argsort(x)),
        lambda v: [len(v)]),
    "sort": (lambda x: vorkal.sort(x), sorted),
    "argsort": (lambda x: vorkal.argsort(x), lambda v: sorted(range(len(v)), key=v.__getitem__)),
    "argsort descending": (lambda x: vorkal.argsort(x, descending=True),
                           lambda v: sorted(range(len(v)), key=lambda i: not v[i])),
}


@pytest.mark.parametrize("func, oracle", ODD_BOOL_ORDERS.values(), ids=ODD_BOOL_ORDERS.keys())
def test_odd_bool_bytes_order_as_the_bools_they_read_as(func, oracle):
    from odd_bools import odd_bools, truths

    assert func(odd_bools()).tolist() == oracle(truths())
