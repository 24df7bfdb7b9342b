"""Hostile values: NaN payloads, signed zeros, integer extremes."""

import itertools
import math
import struct

import pytest

import vorkal
from vorkal import _searching, _statistical, _utility

I64_MIN, I64_MAX = -(2**63), 2**63 - 1


def nan_with_payload(payload, sign=0):
    return struct.unpack("<d", struct.pack("<Q", (sign << 63) | 0x7FF8000000000000 | payload))[0]


@pytest.mark.parametrize("func", [_statistical.max, _statistical.min, _statistical.sum,
                                  _statistical.prod, _statistical.mean])
@pytest.mark.parametrize("where", [0, 5, 16383, 16384, 40000])
def test_nan_propagates(func, where):
    vals = [float(i % 17) for i in range(40001)]
    vals[where] = nan_with_payload(0x1234, sign=1)
    assert math.isnan(func(vorkal.asarray(vals)).tolist())


@pytest.mark.parametrize("func", [_searching.argmax, _searching.argmin])
def test_arg_extremes_report_first_nan(func):
    vals = [1.0] * 50_000
    vals[30_000] = math.inf
    vals[20_001] = nan_with_payload(7)
    vals[40_000] = math.nan
    assert func(vorkal.asarray(vals)).tolist() == 20_001


def test_signed_zeros():
    assert math.copysign(1, _statistical.sum(vorkal.asarray([-0.0, -0.0])).tolist()) == -1
    assert math.copysign(1, _statistical.sum(vorkal.asarray([-0.0, 0.0])).tolist()) == 1
    # The empty sum is +0.
    assert math.copysign(1, _statistical.sum(vorkal.zeros((0,))).tolist()) == 1
    assert _statistical.max(vorkal.asarray([-0.0, 0.0])).tolist() == 0.0


@pytest.mark.parametrize(
    "vals,func,want",
    [
        ([I64_MAX, 1], _statistical.sum, I64_MIN),
        ([I64_MIN, -1], _statistical.sum, I64_MAX),
        ([I64_MIN, I64_MAX], _statistical.sum, -1),
        ([2**32, 2**32], _statistical.prod, 0),
        ([I64_MIN, -1], _statistical.prod, I64_MIN),
        ([I64_MIN, I64_MAX, 0], _statistical.max, I64_MAX),
        ([I64_MIN, I64_MAX, 0], _statistical.min, I64_MIN),
    ],
)
def test_int64_extremes_wrap(vals, func, want):
    assert func(vorkal.asarray(vals, "int64")).tolist() == want


def test_uint64_extremes():
    x = vorkal.asarray([2**64 - 1, 2**64 - 2], "uint64")
    assert _statistical.max(x).tolist() == 2**64 - 1
    assert _statistical.sum(x).tolist() == 2**64 - 3
    assert _searching.argmin(x).tolist() == 1


@pytest.mark.parametrize("vals", [[0.0, -0.0], [0.0, math.nan], [1 + 0j, 0j]])
def test_count_nonzero_truth(vals):
    want = sum(1 for v in vals if v != 0)
    assert _searching.count_nonzero(vorkal.asarray(vals)).tolist() == want


def test_non_array_input_is_converted():
    assert _statistical.sum([[1, 2], [3, 4]], axis=1).tolist() == [3, 7]
    with pytest.raises(TypeError):
        _statistical.max(vorkal.asarray([1 + 1j]))
    assert _utility is not None


def test_bool_bytes_from_a_buffer_count_once():
    # A foreign buffer may hold any non-zero byte for True: each counts as
    # one, as cumulative_sum and count_nonzero count it.
    b = vorkal.frombuffer(bytes([2, 1, 0, 255] * 3), dtype="bool")
    assert vorkal.sum(b).item() == 9 == vorkal.count_nonzero(b).item()
    assert vorkal.sum(b, dtype=vorkal.uint8).item() == 9
    assert vorkal.prod(b[:2]).item() == 1
    assert vorkal.cumulative_sum(b).tolist()[-1] == 9


# Bool bytes other than 0 and 1 are True (tests/support/odd_bools.py): every
# reduction agrees with the Python bools they read as.
ODD_BOOL_REDUCTIONS = {
    "sum": (lambda x: _statistical.sum(x), lambda v: sum(v)),
    "sum int16": (lambda x: _statistical.sum(x, dtype=vorkal.int16), lambda v: sum(v)),
    "sum rows": (lambda x: _statistical.sum(x[:1000].reshape(8, 125), axis=1),
                 lambda v: [sum(v[i:i + 125]) for i in range(0, 1000, 125)]),
    "prod of the true": (lambda x: _statistical.prod(x[x]), lambda v: 1),
    "prod columns": (lambda x: _statistical.prod(x[:1000].reshape(8, 125), axis=0),
                     lambda v: [int(all(v[j::125][:8])) for j in range(125)]),
    "cumulative_sum": (lambda x: vorkal.cumulative_sum(x), lambda v: list(itertools.accumulate(v))),
    "diff": (lambda x: vorkal.diff(x), lambda v: [a != b for a, b in zip(v, v[1:])]),
    "count_nonzero": (lambda x: _searching.count_nonzero(x), lambda v: sum(v)),
    "any": (lambda x: _utility.any(x[x]), lambda v: any(v)),
    "all of the true": (lambda x: _utility.all(x[x]), lambda v: True),
    "nonzero": (lambda x: _searching.nonzero(x)[0], lambda v: [i for i, t in enumerate(v) if t]),
    "where": (lambda x: _searching.where(x, 1, 0), lambda v: [int(t) for t in v]),
}


@pytest.mark.parametrize("func, oracle", ODD_BOOL_REDUCTIONS.values(),
                         ids=ODD_BOOL_REDUCTIONS.keys())
def test_odd_bool_bytes_reduce_as_the_bools_they_read_as(func, oracle):
    from odd_bools import odd_bools, truths

    x = odd_bools()
    assert x.tolist() == truths()
    assert func(x).tolist() == oracle(truths())
