"""The operand-flag probe module against the real array core."""
import pytest
from hypothesis import given
from hypothesis import strategies as st

import vorkal
from vorkal._core import _flag_probes as fp

I64_MIN = -(2**63)
I64_MAX = 2**63 - 1


def wrap(v):
    return (v - I64_MIN) % 2**64 + I64_MIN


def i64(values):
    return vorkal.array(values, dtype="int64")


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ([1, 2, 3], [10, 20, 30], [11, 22, 33]),
        ([-5, 0, 7], [5, -9, -7], [0, -9, 0]),
        ([I64_MAX], [1], [I64_MIN]),
        ([I64_MIN], [-1], [I64_MAX]),
        ([I64_MAX, I64_MIN], [I64_MAX, I64_MIN], [-2, 0]),
    ],
)
def test_adds_into_first_operand(a, b, expected):
    x, y = i64(a), i64(b)
    assert fp.inplace_add(x, y) is None
    assert x.tolist() == expected
    assert y.tolist() == b


i64s = st.integers(I64_MIN, I64_MAX)


@given(st.lists(st.tuples(i64s, i64s), max_size=16))
def test_matches_wrapping_sums(pairs):
    x = i64([p for p, _ in pairs])
    fp.inplace_add(x, i64([q for _, q in pairs]))
    assert x.tolist() == [wrap(p + q) for p, q in pairs]


@pytest.mark.parametrize(
    "start, addends",
    [
        (5, [1, 2, 3, 4]),
        (I64_MAX, [1, 1, 1]),
        (0, [I64_MIN, -1, 2]),
        (7, []),
    ],
)
@pytest.mark.parametrize("nest", [lambda v: v, lambda v: [v]], ids=["0-d", "1-elem"])
def test_broadcast_first_operand_accumulates(start, addends, nest):
    acc = i64(nest(start))
    fp.inplace_add(acc, i64(addends))
    assert acc.item() == wrap(start + sum(addends))


def test_broadcast_rows_accumulate_separately():
    acc = i64([[1], [100]])
    addends = i64([[1, 2, 3], [4, 5, 6]])
    fp.inplace_add(acc, addends)
    assert acc.tolist() == [[7], [115]]
    assert addends.tolist() == [[1, 2, 3], [4, 5, 6]]


def test_strided_first_operand_leaves_gaps_alone():
    base = i64(list(range(10)))
    fp.inplace_add(base[1::3], i64([100, 200, 300]))
    assert base.tolist() == [0, 101, 2, 3, 204, 5, 6, 307, 8, 9]
    rev = i64([1, 2, 3])
    fp.inplace_add(rev[::-1], i64([10, 20, 30]))
    assert rev.tolist() == [31, 22, 13]


def test_first_operand_is_never_a_converted_copy():
    # A copy would swallow the result; the core must refuse instead.
    narrow = vorkal.array([1, 2, 3], dtype="int32")
    with pytest.raises(TypeError):
        fp.inplace_add(narrow, i64([1, 1, 1]))
    assert narrow.tolist() == [1, 2, 3]


def test_empty_operands_touch_nothing():
    empty = vorkal.empty((0,), dtype="int64")
    assert fp.inplace_add(empty, empty) is None
    base = i64([1, 2, 3])
    fp.inplace_add(base[2:2], i64([]))
    assert base.tolist() == [1, 2, 3]


def test_published_ufunc():
    u = fp.inplace_add
    assert isinstance(u, vorkal.ufunc)
    assert (u.__name__, u.nin, u.nout, u.ntypes, u.identity, u.__doc__) == (
        "inplace_add", 2, 0, 1, None, "inplace_add_docstring")
