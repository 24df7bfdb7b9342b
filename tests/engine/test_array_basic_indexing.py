"""Basic indexing of the array API standard: every selection is an array (a
0-d one for a single element), bounds are checked, and assignment converts
values into the array's dtype as astype does, refusing values that do not fit."""

import operator

import pytest

import vorkal


def grid(*shape):
    n = 1
    for d in shape:
        n *= d
    return vorkal.array(list(range(n))).reshape(shape)


@pytest.mark.parametrize("key, want", [
    ((1, 2), 6), ((-1, -1), 11), ((0, -4), 0),
    ((vorkal.array(1), vorkal.array(-2, "int32")), 6),
    ((vorkal.array(2, "uint64"), 3), 11),
])
def test_single_elements_are_zero_d_views(key, want):
    a = grid(3, 4)
    got = a[key]
    assert isinstance(got, vorkal.ndarray) and got.shape == () and got.dtype == a.dtype
    assert got.item() == want
    got[()] = -5  # shares memory with a
    assert a.tolist()[operator.index(key[0])][operator.index(key[1])] == -5


def test_one_d_index_and_iteration_give_zero_d_arrays():
    a = vorkal.array([1.5, 2.5, 3.5])
    assert a[0].shape == () and a[-1].item() == 3.5
    items = list(a)
    assert [x.shape for x in items] == [()] * 3
    assert [x.item() for x in items] == [1.5, 2.5, 3.5]


@pytest.mark.parametrize("key", [(), Ellipsis])
def test_zero_d_array_indexed_by_nothing_stays_zero_d(key):
    s = vorkal.array(7, "int32")
    got = s[key]
    assert got.shape == () and got.item() == 7


@pytest.mark.parametrize("n, index", [
    (3, 3), (3, -4), (0, 0), (0, -1), (5, 2**63 - 1), (5, -(2**63)),
    (5, 2**64), (5, -(2**100)),
])
def test_out_of_range_integers_are_index_errors(n, index):
    a = vorkal.zeros(n)
    with pytest.raises(IndexError):
        a[index]
    with pytest.raises(IndexError):
        a[index] = 1.0
    if -(2**63) <= index < 2**63:
        with pytest.raises(IndexError):
            a[vorkal.array(index, "int64")]


# Integer arrays and boolean arrays select by value (tests/indexing/test_indexing.py);
# other value-like keys stay refused.
@pytest.mark.parametrize("key", [
    vorkal.array(1.0), vorkal.array([0.0, 1.0]), [0, 1], True, (slice(None), False),
])
def test_other_value_selecting_keys_are_index_errors(key):
    a = vorkal.zeros((3, 3))
    with pytest.raises(IndexError):
        a[key]
    with pytest.raises(IndexError):
        a[key] = 0.0


class BadIndex:
    def __index__(self):
        raise ZeroDivisionError("index failed")


def test_a_failing_index_method_propagates():
    with pytest.raises(ZeroDivisionError):
        vorkal.zeros(3)[BadIndex()]


# ---- assignment -------------------------------------------------------------------

@pytest.mark.parametrize("dtype, value, want", [
    ("int32", 7, 7), ("int32", True, 1), ("float32", 3, 3.0), ("float64", True, 1.0),
    ("complex64", 2.5, 2.5 + 0j), ("complex128", -1, -1 + 0j), ("uint64", 2**64 - 1, 2**64 - 1),
])
def test_python_scalars_are_stored_in_the_arrays_dtype(dtype, value, want):
    a = vorkal.zeros(3, dtype)
    a[1] = value
    assert a.tolist() == [0, want, 0]
    assert a.dtype == vorkal.dtype(dtype)


@pytest.mark.parametrize("dtype, value, want", [
    ("int32", 2.75, 2), ("int64", -2.75, -2), ("uint64", 1e19, 10**19),
])
def test_floats_into_integer_arrays_truncate_as_astype_does(dtype, value, want):
    a = vorkal.zeros(2, dtype)
    a[0] = value
    a[1:] = vorkal.array([value])
    assert a.tolist() == [want, want]


@pytest.mark.parametrize("dtype, value", [
    ("int32", 2**31), ("int32", -(2**31) - 1), ("uint64", -1), ("int64", 2**63),
])
def test_python_integers_that_do_not_fit_raise_and_leave_the_array(dtype, value):
    a = vorkal.array([1, 2, 3], dtype)
    with pytest.raises(OverflowError):
        a[1] = value
    with pytest.raises(OverflowError):
        a[:] = [0, value, 0]
    assert a.tolist() == [1, 2, 3]


def test_values_broadcast_to_the_selection():
    a = vorkal.zeros((2, 3), "int64")
    a[:, 1:] = vorkal.array([[5], [6]], "int32")
    a[0, 0] = vorkal.array(9)
    a[None, 1, ..., 0] = 4
    assert a.tolist() == [[9, 5, 5], [4, 6, 6]]
    with pytest.raises(ValueError):
        a[0] = vorkal.array([1, 2])


def test_empty_values_store_nothing_whatever_their_inferred_dtype():
    a = vorkal.array([1, 2], "int32")
    a[0:0] = []
    a[2:] = vorkal.zeros(0, "complex128")
    assert a.tolist() == [1, 2]
