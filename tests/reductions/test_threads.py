"""Reductions give the same bits at any thread count: the blocks and the
merge tree are fixed by the shape alone."""

import functools
import random
import struct

import pytest

import vorkal
from vorkal import _searching, _statistical


@pytest.fixture
def restore_threads():
    before = vorkal.get_num_threads()
    yield
    vorkal.set_num_threads(before)


def bits(values):
    if isinstance(values, list):
        return [b for v in values for b in bits(v)]
    return [struct.pack("<d", values)]


CASES = [
    ((1_000_003,), None),
    ((3, 400_001), 1),
    ((400_001, 3), 0),
    ((200, 3000), None),
    ((64, 50, 60), (0, 2)),
    # Short axes, folded a run of results at a time.
    ((400_001, 2), 1),
    ((3, 200_003), 0),
    ((1000, 3, 301), 1),
]


@functools.cache
def spread_values(shape):
    # Sixteen decades of magnitude: every rounding of the merge shows.
    rng = random.Random(11)
    n = 1
    for d in shape:
        n *= d
    x = vorkal.asarray([rng.uniform(-1e3, 1e3) * 10 ** rng.randint(-8, 8) for _ in range(n)])
    return x.reshape(*shape)


@pytest.mark.parametrize("shape,axis", CASES)
@pytest.mark.parametrize(
    "func", [_statistical.sum, _statistical.mean, _statistical.var, _statistical.max]
)
def test_bit_identical_across_thread_counts(restore_threads, func, shape, axis):
    x = spread_values(shape)
    results = []
    for threads in (1, 2, 3, 8):
        vorkal.set_num_threads(threads)
        results.append(bits(func(x, axis=axis).tolist()))
    assert all(r == results[0] for r in results[1:])


def test_argmax_same_position_across_thread_counts(restore_threads):
    n = 2_000_000
    x = vorkal.zeros((n,))
    # Ties at the maximum, far apart: the first must win on every thread count.
    for pos in (1_500_000, 700_001, 1_999_999):
        x[pos] = 5.0
    for threads in (1, 2, 3, 8):
        vorkal.set_num_threads(threads)
        assert _searching.argmax(x).tolist() == 700_001
