"""The record-dtype probe module against the real array core."""
import pytest
from hypothesis import given
from hypothesis import strategies as st

import vorkal
from vorkal._core import _record_probes as rp

U64 = 2**64
MAX = U64 - 1
TRIPLET = vorkal.dtype([("f0", "u8"), ("f1", "u8"), ("f2", "u8")])


def records(rows):
    return vorkal.array(rows, dtype=TRIPLET)


def field_sum(x, y):
    return tuple((a + b) % U64 for a, b in zip(x, y))


@pytest.mark.parametrize(
    "x, y, expected",
    [
        ([(1, 2, 3)], [(10, 20, 30)], [(11, 22, 33)]),
        # Wrap-around stays inside its own field.
        ([(MAX, 5, 6)], [(1, 0, 0)], [(0, 5, 6)]),
        ([(4, MAX, 6)], [(0, 1, 0)], [(4, 0, 6)]),
        ([(4, 5, MAX)], [(0, 0, 1)], [(4, 5, 0)]),
        ([(MAX, MAX, MAX)], [(MAX, MAX, MAX)], [(MAX - 1, MAX - 1, MAX - 1)]),
        (
            [(0, 0, 0), (1, 1, 1), (2**63, 7, 2**32)],
            [(9, 8, 7), (MAX, 0, 1), (2**63, 2**63, 2**32)],
            [(9, 8, 7), (0, 1, 2), (0, 2**63 + 7, 2**33)],
        ),
    ],
)
def test_adds_records_field_by_field(x, y, expected):
    result = rp.add_triplet(records(x), records(y))
    assert result.dtype == TRIPLET
    assert result.tolist() == expected


u64 = st.integers(0, MAX)
triplet_pairs = st.lists(st.tuples(st.tuples(u64, u64, u64), st.tuples(u64, u64, u64)),
                         max_size=12)


@given(triplet_pairs)
def test_matches_modular_field_sums(pairs):
    xs = [x for x, _ in pairs]
    ys = [y for _, y in pairs]
    result = rp.add_triplet(records(xs), records(ys))
    assert result.tolist() == [field_sum(x, y) for x, y in pairs]


def test_strided_and_broadcast_operands():
    base = records([(i, 10 * i, 100 * i) for i in range(8)])
    x = base[::3]
    y = records([(1, 2, MAX)])
    expected = [field_sum(r, (1, 2, MAX)) for r in x.tolist()]
    assert rp.add_triplet(x, y).tolist() == expected
    assert rp.add_triplet(y, x).tolist() == expected
    grid = records([[(i, j, i * j) for j in range(3)] for i in range(2)])
    column = records([[(5, 6, 7)], [(8, 9, 10)]])
    assert rp.add_triplet(grid.T, column.T[0]).tolist() == [
        [field_sum(grid.tolist()[i][j], column.tolist()[i][0]) for i in range(2)]
        for j in range(3)
    ]


@pytest.mark.parametrize("aliased", [0, 1])
def test_output_may_be_an_input(aliased):
    x_rows = [(1, MAX, 3), (MAX, 5, 2**63)]
    y_rows = [(MAX, 1, 2**63), (1, 7, 2**63)]
    expected = [field_sum(x, y) for x, y in zip(x_rows, y_rows)]
    x, y = records(x_rows), records(y_rows)
    out = (x, y)[aliased]
    rp.add_triplet(x, y, out=out)
    assert out.tolist() == expected
    assert (y, x)[aliased].tolist() == (y_rows, x_rows)[aliased]


def test_empty_operands_touch_nothing():
    empty = vorkal.empty((0,), dtype=TRIPLET)
    result = rp.add_triplet(empty, empty)
    assert result.shape == (0,)
    assert result.tolist() == []
    rows = [(1, 2, 3), (4, 5, 6)]
    big = records(rows)
    rp.add_triplet(big[1:1], big[1:1], out=big[1:1])
    assert big.tolist() == rows


@pytest.mark.parametrize(
    "make",
    [
        lambda: vorkal.array([1, 2, 3], dtype="int64"),
        lambda: vorkal.array([(1, 2, 3)], dtype=[("f0", "i8"), ("f1", "i8"), ("f2", "i8")]),
        lambda: vorkal.array([(1, 2, 3)], dtype=[("a", "u8"), ("b", "u8"), ("c", "u8")]),
    ],
    ids=["int64", "signed-fields", "other-names"],
)
def test_loop_serves_only_its_record_dtype(make):
    other = make()
    with pytest.raises(TypeError, match="add_triplet"):
        rp.add_triplet(other, other)


def test_published_ufunc():
    u = rp.add_triplet
    assert isinstance(u, vorkal.ufunc)
    assert (u.__name__, u.nin, u.nout, u.identity, u.__doc__) == (
        "add_triplet", 2, 1, None, None)


def test_register_fail_is_refused_every_time():
    outcomes = []
    for _ in range(3):
        with pytest.raises(RuntimeError) as info:
            rp.register_fail()
        outcomes.append(str(info.value))
        assert rp.add_triplet(records([(1, 2, 3)]), records([(10, 20, 30)])).tolist() == [
            (11, 22, 33)]
    assert outcomes[0] and outcomes.count(outcomes[0]) == 3


def test_register_fail_takes_no_arguments():
    with pytest.raises(TypeError):
        rp.register_fail(1)
