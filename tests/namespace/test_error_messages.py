"""Errors in the user's language: each names the function, the dtype as users
write it and, where there is one, the way out.  Exact texts, one table."""
import pytest

import vorkal as xp

_TAKES = "it takes bool, integer, real and complex floating dtypes (convert with astype first)"
_RECORD = "[('a', '<i4'), ('b', '<f8')]"


def _longdouble():
    return xp.asarray([2.0, 1.0], dtype="longdouble")


def _record():
    return xp.zeros(2, dtype=xp.dtype([("a", "i4"), ("b", "f8")]))


ERRORS = [
    # The ufunc no-loop message says what the function takes.
    (lambda: xp.bitwise_and(xp.asarray([1.5]), xp.asarray([2.5])), TypeError,
     "ufunc 'bitwise_and' has no loop for input types (float64, float64) under safe casting: "
     "it takes bool and integer dtypes"),
    (lambda: xp.bitwise_invert(xp.asarray([1.5])), TypeError,
     "ufunc 'bitwise_invert' has no loop for input types (float64) under safe casting: "
     "it takes bool and integer dtypes"),
    (lambda: xp.logical_and(xp.asarray([1.5]), xp.asarray([True])), TypeError,
     "ufunc 'logical_and' has no loop for input types (float64, bool) under safe casting: "
     "it takes bool only"),
    (lambda: xp.floor(xp.asarray([1j])), TypeError,
     "ufunc 'floor' has no loop for input types (complex128) under safe casting: "
     "it takes integer and real floating dtypes"),
    (lambda: xp.bitwise_left_shift(xp.asarray([1.0]), 1), TypeError,
     "ufunc 'bitwise_left_shift' has no loop for input types (float64, int64) under safe "
     "casting: it takes integer dtypes"),
    # Floating-only reductions suggest astype.
    (lambda: xp.mean(xp.asarray([1, 2])), TypeError,
     "mean needs a floating-point dtype, not int64: convert first, e.g. mean(astype(x, float64))"),
    (lambda: xp.var(xp.asarray([True])), TypeError,
     "var needs a floating-point dtype, not bool: convert first, e.g. var(astype(x, float64))"),
    (lambda: xp.std(xp.asarray([1], dtype=xp.uint8)), TypeError,
     "std needs a floating-point dtype, not uint8: convert first, e.g. std(astype(x, float64))"),
    # Sorting, sets and searching name themselves and the dtype.
    (lambda: xp.sort(_longdouble()), TypeError,
     f"sort does not support arrays of dtype longdouble: {_TAKES}"),
    (lambda: xp.argsort(_longdouble()), TypeError,
     f"argsort does not support arrays of dtype longdouble: {_TAKES}"),
    (lambda: xp.isin(_longdouble(), _longdouble()), TypeError,
     f"isin does not support arrays of dtype longdouble: {_TAKES}"),
    (lambda: xp.unique_values(_longdouble()), TypeError,
     f"unique_values does not support arrays of dtype longdouble: {_TAKES}"),
    (lambda: xp.unique_counts(_record()), TypeError,
     f"unique_counts does not support arrays of dtype {_RECORD}: {_TAKES}"),
    (lambda: xp.sort(_record()), TypeError,
     f"sort does not support arrays of dtype {_RECORD}: {_TAKES}"),
    (lambda: xp.searchsorted(_longdouble(), 1.0), TypeError,
     f"searchsorted does not support arrays of dtype longdouble: {_TAKES}"),
    (lambda: xp.matmul(xp.asarray([[True]]), xp.asarray([[True]])), TypeError,
     "matmul: x1 must have a numeric dtype, not bool"),
    # Sorters: the value as its own dtype reads it; floats refused.
    (lambda: xp.searchsorted(xp.asarray([1.0, 2.0]), 1.5,
                             sorter=xp.asarray([0, 2**64 - 1], dtype=xp.uint64)), IndexError,
     "searchsorted: sorter index 18446744073709551615 is out of range for x1 (positions 0 to 1)"),
    (lambda: xp.searchsorted(xp.asarray([1.0, 2.0]), 1.5, sorter=xp.asarray([0, -1])),
     IndexError,
     "searchsorted: sorter index -1 is out of range for x1 (positions 0 to 1)"),
    (lambda: xp.searchsorted(xp.asarray([1.0, 2.0]), 1.5, sorter=xp.asarray([0.0, 1.0])),
     TypeError,
     "searchsorted: sorter must be an array of integer positions, not of dtype float64"),
    (lambda: xp.searchsorted(xp.asarray([1.0, 2.0]), 1.5, sorter=xp.asarray([False, True])),
     TypeError,
     "searchsorted: sorter must be an array of integer positions, not of dtype bool"),
    # tile takes a tuple.
    (lambda: xp.tile(xp.asarray([1.0]), 2), TypeError,
     "tile: repetitions must be a tuple of ints, one per axis, not int "
     "(tile(x, (2,)) repeats the last axis)"),
    # DLPack names the byte order.
    (lambda: xp.asarray([1.0, 2.0], dtype=">f8").__dlpack__(), BufferError,
     "DLPack cannot describe the dtype >f8: its byte order is not the machine's, and DLPack "
     "holds native byte order only; convert first, e.g. astype(x, float64)"),
]


@pytest.mark.parametrize("call, error, message", ERRORS)
def test_error_messages(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_sorters_that_are_positions_still_work():
    x = xp.asarray([3.0, 1.0, 2.0])
    for dtype in (xp.int32, xp.uint64, xp.int64):
        got = xp.searchsorted(x, 2.5, sorter=xp.asarray([1, 2, 0], dtype=dtype))
        assert int(got) == 2  # the sorted order is [1.0, 2.0, 3.0]
    assert xp.tile(xp.asarray([1, 2]), [2]).tolist() == [1, 2, 1, 2]
