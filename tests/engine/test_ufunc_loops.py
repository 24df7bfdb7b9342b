"""Loops added after creation: loop specifications and ufunc.at, record
loops, loop replacement, and operands that the loop reads and writes."""
import itertools

import pytest

from vorkal._core import _engine as vk

INT64_MAX = 2**63 - 1


def i32(values):
    return vk.array(values, dtype="int32")


# ---- loop specification: strided and indexed loops ------------------------------------

def test_spec_loop_runs_coalesced(tm, calls):
    a = i32([[1, -2, 3], [4, 5, -2**31]])
    assert tm.negate(a).tolist() == [[-1, 2, -3], [-4, -5, -2**31]]
    assert calls() == [("negate", (6,), (4, 4), False)]


def test_spec_loop_matches_by_dtype_class(tm):
    with pytest.raises(TypeError, match="'negate' has no loop for input types \\(int64\\)"):
        tm.negate(vk.array([1, 2]))


def at_oracle(values, indices):
    values = list(values)
    for i in indices:
        values[i] = -values[i]
    return values


@pytest.mark.parametrize(
    "indices", [[0, 0, 1, 2, 1], [-1], [2, -3, 2], [], 1, [[0, 1], [1, 1]]]
)
def test_at_with_indexed_loop_is_one_call(tm, calls, indices):
    a = i32([1, 2, 3])
    tm.negate.at(a, indices)
    flat = [indices] if isinstance(indices, int) else (
        [i for row in indices for i in row] if indices and isinstance(indices[0], list) else indices
    )
    assert a.tolist() == at_oracle([1, 2, 3], flat)
    assert calls() == [("negate_indexed", (len(flat),), (4, 8, 0, 3), False)]


def test_at_on_a_strided_view(tm, calls):
    base = i32(list(range(10)))
    view = base[8::-3]                  # elements 8, 5, 2
    tm.negate.at(view, [0, -1, 0, 0])
    assert base.tolist() == [0, 1, -2, 3, 4, 5, 6, 7, -8, 9]
    assert calls() == [("negate_indexed", (4,), (-12, 8, 0, 3), False)]


@pytest.mark.parametrize("indices", [[0, 3], [-4], [1, 2, 5, 0], [2**40]])
def test_at_checks_every_index_before_changing_anything(tm, calls, indices):
    a = i32([1, 2, 3])
    with pytest.raises(IndexError, match="out of bounds for axis 0 with size 3"):
        tm.negate.at(a, indices)
    assert a.tolist() == [1, 2, 3]
    with pytest.raises(IndexError):
        tm.add.at(vk.zeros((3,)), indices, 1.0)
    assert calls() == []


def test_at_without_indexed_loop_repeats_per_index(tm):
    a = vk.zeros((4,))
    tm.add.at(a, [0, 0, 2, -1, 0], 1.0)
    assert a.tolist() == [3.0, 0.0, 1.0, 1.0]
    b = vk.array([1.0, 10.0, 100.0])
    tm.add.at(a, [1, 1, 3], b)
    assert a.tolist() == [3.0, 11.0, 1.0, 101.0]


def test_at_on_rows_of_a_matrix(tm):
    a = vk.zeros((3, 2))
    tm.add.at(a, [1, 1, 0], vk.array([1.0, 2.0]))
    assert a.tolist() == [[1.0, 2.0], [2.0, 4.0], [0.0, 0.0]]
    tm.add.at(a, [2, 0], vk.array([[5.0, 6.0], [7.0, 8.0]]))
    assert a.tolist() == [[8.0, 10.0], [2.0, 4.0], [5.0, 6.0]]


def shape_of(v):
    return [] if not isinstance(v, list) else [len(v)] + shape_of(v[0] if v else 0)


def pick(v, pos):
    """A scalar or nested lists read at pos as broadcasting reads it."""
    s = shape_of(v)
    for p, n in zip(pos[len(pos) - len(s):], s):
        v = v[p if n > 1 else 0]
    return v


def at_model(shape, idx, b):
    """a[idx] += b on zeros, one index at a time, as nested lists."""
    cells = dict.fromkeys(itertools.product(*map(range, shape)), 0.0)
    shapes = [shape_of(i) for i in idx]
    nd = max(map(len, shapes), default=0)
    sshape = [max([s[j - nd + len(s)] for s in shapes if j - nd + len(s) >= 0], default=1)
              for j in range(nd)]
    rest = shape[len(idx):]
    for spos in itertools.product(*map(range, sshape)):
        target = tuple(pick(i, spos) % n for i, n in zip(idx, shape))
        for r in itertools.product(*map(range, rest)):
            cells[target + r] += pick(b, spos + r)

    def build(prefix):
        if len(prefix) == len(shape):
            return cells[prefix]
        return [build(prefix + (i,)) for i in range(shape[len(prefix)])]

    return build(())


# (array shape, tuple of indices, b as nested lists or a scalar): a[idx] += b
# one index at a time, repeats adding up.
AT_TUPLES = [
    ((3, 4), ([0, 0], [1, 1]), 1.0),
    ((3, 4), ([0, 2, 0], [1, 3, 1]), [1.0, 2.0, 4.0]),
    ((3, 4), (1, [0, 0, -1]), 5.0),
    ((3, 4), ([0, -1],), [1.0, 2.0, 3.0, 4.0]),
    ((3, 4), ([2, 2],), [[1.0, 2.0, 3.0, 4.0]]),
    ((2, 3, 2), ([[0], [1]], [0, 2]), [[[1.0, 2.0]], [[3.0, 4.0]]]),
    ((2, 3, 2), ([1, -1, 0], [2, 2, 0], [1, 1, 0]), [10.0, 20.0, 30.0]),
    ((3, 4), ([], []), 1.0),
    ((4,), ([1, 1, -1],), [1.0, 2.0, 3.0]),
]


@pytest.mark.parametrize("shape, idx, b", AT_TUPLES)
@pytest.mark.parametrize("which", ["test module", "namespace"])
def test_at_with_a_tuple_indexes_several_axes(tm, shape, idx, b, which):
    import vorkal

    add = tm.add if which == "test module" else vorkal.add
    a = vk.zeros(shape)
    add.at(a, tuple(vk.array(i, dtype="int64") if isinstance(i, list) else i for i in idx),
           vk.array(b) if isinstance(b, list) else b)
    assert a.tolist() == at_model(shape, idx, b)


@pytest.mark.parametrize(
    "idx, error, message",
    [
        ((0, 0, 0), IndexError, "too many indices for array: array is 2-dimensional, but 3"),
        ((slice(None), 0), IndexError, "one integer or integer array per axis"),
        ((True, 1), IndexError, "one integer or integer array per axis"),
        (([0, 1], [0, 1, 2]), IndexError, "could not be broadcast together"),
        (([0, 3], [0, 1]), IndexError, "index 3 is out of bounds for axis 0 with size 3"),
        (([0, 1], [0, -5]), IndexError, "index -5 is out of bounds for axis 1 with size 4"),
        (([0, 1], [0.5, 1]), IndexError, "indices must be integers"),
    ],
)
def test_at_with_a_bad_tuple_changes_nothing(tm, idx, error, message):
    a = vk.zeros((3, 4))
    with pytest.raises(error, match=message):
        tm.add.at(a, idx, 1.0)
    assert a.tolist() == [[0.0] * 4] * 3


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda tm: tm.negate.at([1, 2], [0]), TypeError, "must be an array, not 'list'"),
        (lambda tm: tm.negate.at(i32([1, 2]), [0.5]), IndexError, "indices must be integers"),
        (lambda tm: tm.negate.at(i32([1, 2]), "0"), TypeError, "str"),
        (lambda tm: tm.negate.at(i32(5), [0]), IndexError, "0-d"),
        (lambda tm: tm.negate.at(i32([1, 2])), TypeError, "takes 2 arguments"),
        (lambda tm: tm.add.at(vk.zeros((2,)), [0]), TypeError, "takes 3 arguments"),
        (lambda tm: tm.add.at(i32([1, 2]), [0], 1), TypeError, "does not match"),
        (lambda tm: tm.add.at(vk.frombuffer(bytes(16)), [0], 1.0), ValueError, "read-only"),
        (lambda tm: tm.add.at(vk.zeros((2,)), [0, 1], vk.zeros((3,))), ValueError, "broadcast"),
        (lambda tm: tm.inner1d.at(vk.zeros((2, 2)), [0], 1.0), TypeError, "core signature"),
        (lambda tm: tm.negate.at(i32([1]), [0], out=None), TypeError, "keyword"),
    ],
)
def test_at_bad_input(tm, call, error, message):
    with pytest.raises(error, match=message):
        call(tm)


@pytest.mark.parametrize(
    "fault, error, message",
    [
        ("nin", ValueError, "has 2 input\\(s\\) and 1 output\\(s\\), but ufunc"),
        ("class", TypeError, "not the class of a built-in dtype"),
        ("slot", ValueError, "unknown slot id 77"),
        ("nostrided", ValueError, "has no strided loop"),
    ],
)
def test_bad_loop_specifications_are_refused(tm, fault, error, message):
    u = tm.create(1, 1, -1, b"", "spec_target", None)
    with pytest.raises(error, match=message):
        tm.bad_spec(u, fault)
    assert u.types == []
    tm.bad_spec(u, "none")
    assert u.types == ["int32->int32"]
    with pytest.raises(RuntimeError, match="already has a loop for these dtype classes"):
        tm.bad_spec(u, "none")


# ---- a type row's indexed loop (slot 44) -------------------------------------------------

def test_row_indexed_loop_is_one_call_on_the_given_indices(tm, calls):
    add = tm.add_with_indexed()
    base = vk.zeros((6,))
    view = base[::-2]                   # elements 5, 3, 1
    add.at(view, vk.array([0, -1, 0, 2]), 1.5)
    assert base.tolist() == [0.0, 3.0, 0.0, 0.0, 0.0, 3.0]
    assert calls() == [("add_float64_indexed", (4,), (-16, 8, 0, 3), False)]
    add.at(view, [1, 1], vk.array([1.0, 2.0]))
    assert base.tolist() == [0.0, 3.0, 0.0, 3.0, 0.0, 3.0]
    assert calls() == [("add_float64_indexed", (2,), (-16, 8, 8, 3), False)]
    # Other rows, and arrays of more than one axis, apply their loop per index.
    add.at(vk.zeros((2, 2)), [0], 1.0)
    add.at(vk.array([1, 2]), [0], 1)
    assert [c[0] for c in calls()] == ["add_float64", "add_int64"]


def test_replacing_a_row_drops_its_indexed_loop(tm, calls):
    add = tm.add_with_indexed()
    tm.replace_add_float64(add)
    a = vk.zeros((3,))
    add.at(a, [0, 2], 1.0)
    assert a.tolist() == [42.0, 0.0, 42.0]
    assert calls() == []


@pytest.mark.parametrize("fault, error, message", [
    ("missing", ValueError, "'add' has no row of these types whose operands all have one type"),
    ("mixed", ValueError, "'add' has no row of these types whose operands all have one type"),
    ("null", ValueError, "an indexed loop needs a function and type numbers"),
    ("not a ufunc", TypeError, "setting an indexed loop: expected a ufunc, got 'NoneType'"),
])
def test_row_indexed_loop_refusals(tm, fault, error, message):
    with pytest.raises(error, match=message):
        tm.add_with_indexed(fault)


# ---- record loops ------------------------------------------------------------------------

TRIPLET = [("f0", "u8"), ("f1", "u8"), ("f2", "u8")]


def test_record_loop(tm, calls):
    a = vk.array([(1, 2, 3), (2**64 - 1, 5, 0)], dtype=TRIPLET)
    b = vk.array([(10, 20, 30), (1, 1, 2**64 - 1)], dtype=TRIPLET)
    result = tm.add_triplet(a, b)
    assert result.dtype == vk.dtype(TRIPLET)
    assert result.tolist() == [(11, 22, 33), (0, 6, 2**64 - 1)]
    assert tm.add_triplet(a[:0], b[:0]).shape == (0,)
    assert [entry[:2] for entry in calls()] == [("add_triplet", (2,)), ("add_triplet", (0,))]


def test_record_loop_needs_the_registered_record(tm):
    other = vk.array([(1, 2)], dtype=[("f0", "u8"), ("f1", "u8")])
    with pytest.raises(TypeError, match="'add_triplet' has no loop"):
        tm.add_triplet(other, other)
    with pytest.raises(TypeError, match="'add_triplet' has no loop"):
        tm.add_triplet(vk.zeros((1,)), vk.zeros((1,)))
    a = vk.array([(1, 2, 3)], dtype=TRIPLET)
    with pytest.raises(TypeError, match="output 0 has dtype"):
        tm.add_triplet(a, a, out=vk.zeros((1,)))


def test_second_registration_for_an_equal_record_is_refused(tm):
    for _ in range(3):
        with pytest.raises(RuntimeError, match="already has a loop for this record dtype"):
            tm.register_triplet_twice()
    a = vk.array([(1, 2, 3)], dtype=TRIPLET)
    assert tm.add_triplet(a, a).tolist() == [(2, 4, 6)]


# ---- loop replacement ----------------------------------------------------------------------

def test_replace_and_restore_a_loop(tm):
    x = vk.array([1.0, 2.0, 3.0])
    capsule = tm.replace_add_float64(tm.add)
    try:
        assert tm.add(x, x).tolist() == [42.0] * 3
        assert tm.add(vk.array([1, 2]), 1).tolist() == [2, 3]
    finally:
        tm.restore_add_float64(tm.add, capsule)
    assert tm.add(x, x).tolist() == [2.0, 4.0, 6.0]


def test_replacing_a_missing_row_fails_without_an_error(tm):
    assert tm.replace_missing(tm.add) == (-1, False)
    # Not a ufunc at all: refused with an error.
    assert tm.replace_missing(42) == (-1, True)


# ---- operands read and written by the loop (flag 0x10000, ufunc flag 0x80) ---------------

def test_read_write_operand_is_updated_in_place(tm, calls):
    a = vk.array([1, 2, INT64_MAX])
    b = vk.array([10, 20, 1])
    assert tm.inplace_add(a, b) is None
    assert a.tolist() == [11, 22, -2**63]
    assert b.tolist() == [10, 20, 1]
    assert calls() == [("inplace_add", (3,), (8, 8), False)]


def test_read_write_operand_is_never_copied(tm):
    base = vk.array([1, 2, 3, 4, 5, 6])
    view = base[::-2]                  # elements 6, 4, 2
    tm.inplace_add_strict(view, vk.array([100, 200, 300]))
    assert base.tolist() == [1, 302, 3, 204, 5, 106]


def test_broadcast_read_write_operand_accumulates_with_the_flag(tm, calls):
    acc = vk.array([5])
    tm.inplace_add(acc, vk.array([1, 2, 3, 4]))
    assert acc.tolist() == [15]
    assert calls() == [("inplace_add", (4,), (0, 8), False)]
    rows = vk.zeros((2, 1), dtype="int64")
    tm.inplace_add(rows, vk.array([[1, 2, 3], [4, 5, 6]]))
    assert rows.tolist() == [[6], [15]]


def test_broadcast_read_write_operand_is_refused_without_the_flag(tm):
    acc = vk.array([5])
    with pytest.raises(ValueError, match="operand 0 is written in place and cannot be broadcast"):
        tm.inplace_add_strict(acc, vk.array([1, 2, 3]))
    with pytest.raises(ValueError, match="cannot be broadcast"):
        tm.inplace_add_strict(vk.array(1), vk.array([1, 2]))
    assert acc.tolist() == [5]
    # Broadcasting the other operand stays allowed.
    a = vk.array([1, 2, 3])
    tm.inplace_add_strict(a, 10)
    assert a.tolist() == [11, 12, 13]


@pytest.mark.parametrize(
    "make_a, error, message",
    [
        (lambda: [1, 2], TypeError, "operand 0 is written in place and must be an array"),
        (lambda: 5, TypeError, "must be an array"),
        (lambda: vk.array([1, 2], dtype="int32"), TypeError, "no loop for input types \\(int32"),
        (lambda: vk.array([1, 2], dtype=">i8"), TypeError, "must have dtype int64 exactly"),
        (lambda: vk.frombuffer(bytes(16), dtype="int64"), ValueError, "read-only"),
        (lambda: vk.frombuffer(memoryview(bytearray(17))[1:], dtype="int64"), ValueError,
         "not aligned"),
    ],
)
def test_read_write_operand_requirements(tm, make_a, error, message):
    with pytest.raises(error, match=message):
        tm.inplace_add(make_a(), vk.array([1, 2]))
