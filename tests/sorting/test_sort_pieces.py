"""Sorts longer than one piece (sorting/sort_pieces.h: partition passes,
then a vector sort of each piece) against orders built in linear time from
permutations whose inverse is known."""

import pytest

import vorkal
from vorkal import _sorting

# Above a piece of 8M 64-bit words; 7919 is prime to it, so i -> 7919 i mod N
# is a permutation.
N = 9_000_001
STEP = 7919


def permutation(n):
    p = (vorkal.arange(n, dtype=vorkal.int64) * STEP) % n
    pos = [0] * n
    for i, v in enumerate(p.tolist()):
        pos[v] = i
    return p, pos


@pytest.fixture(scope="module")
def perm():
    return permutation(N)


@pytest.mark.parametrize("descending", [False, True])
def test_long_sort_and_argsort_of_triples(perm, descending):
    # Every value three times (the last once): argsort's ties in input order.
    p, pos = perm
    x = (p // 3).astype(vorkal.float64)
    groups = [sorted(pos[v:v + 3]) for v in range(0, N, 3)]
    if descending:
        groups.reverse()
    assert _sorting.argsort(x, descending=descending).tolist() == [i for g in groups for i in g]
    want = [float(v // 3) for v in range(N)]
    if descending:
        want.reverse()
    assert _sorting.sort(x, descending=descending).tolist() == want


def test_long_sort_of_mostly_equal_values(perm):
    # Nine tenths zeros: the first pivot is the least value.
    p, _ = perm
    x = vorkal.where(p % 10 == 0, p, 0)
    zeros = N - (N + 9) // 10 + 1
    assert _sorting.sort(x).tolist() == [0] * zeros + list(range(10, N, 10))


def test_long_run_of_keys_that_share_their_high_bits():
    # The extremes spread the keys over 64 bits; the others lie within 2**22
    # of each other, as many as the positions' 22 bits cut off: one run of
    # 3M (key, position) pairs, longer than a piece of 128-bit words.
    n = 3_000_000
    p, pos = permutation(n - 2)
    lo = -(2**63)
    x = vorkal.concat([vorkal.asarray([lo, 2**63 - 1]), p + (lo + (4 << 22))])
    assert _sorting.argsort(x).tolist() == [0] + [2 + i for i in pos] + [1]
    assert _sorting.argsort(x, descending=True).tolist() == [1] + [2 + i for i in reversed(pos)] + [0]
