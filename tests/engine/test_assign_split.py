"""Large assignments between arrays (split over threads when they need no
conversion): strided, reversed, broadcast and overlapping operands, against
Python's own list slicing, at one thread and at several."""
import pytest

import vorkal as xp

N = 600  # 600 x 600 elements: above the size from which a copy is split


def grid(dtype, offset=0):
    values = [[(r * N + c + offset) % 127 for c in range(N)] for r in range(N)]
    return xp.asarray(values, dtype=dtype), values


def rows(index, values):
    """values[index] on nested lists, index a pair of slices."""
    return [row[index[1]] for row in values[index[0]]]


CASES = {
    # name: (destination index, source index)
    "interior": ((slice(1, -1), slice(1, -1)), (slice(2, None), slice(None, -2))),
    "reversed": ((slice(None, None, -1), slice(None, None, 2)), (slice(None), slice(None, None, -2))),
    "transposed-rows": ((slice(None, None, 2), slice(None)), (slice(1, None, 2), slice(None))),
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("dtype", ["float64", ">f8", "int16", "complex128", "uint8"])
@pytest.mark.parametrize("case", sorted(CASES))
def test_strided_assignment(case, dtype, threads):
    di, si = CASES[case]
    dst, dv = grid(dtype)
    src, sv = grid(dtype, offset=7)
    want = [row[:] for row in dv]
    picked = rows(si, sv)
    r_idx = range(N)[di[0]]
    c_idx = range(N)[di[1]]
    for i, r in enumerate(r_idx):
        for j, c in enumerate(c_idx):
            want[r][c] = picked[i][j]
    before = xp.get_num_threads()
    try:
        xp.set_num_threads(threads)
        dst[di] = src[si]
    finally:
        xp.set_num_threads(before)
    assert dst.tolist() == want


@pytest.mark.parametrize("threads", [1, 4])
def test_broadcast_and_overlapping_sources(threads):
    dst, dv = grid("float64")
    row, rv = grid("float64", offset=3)
    before = xp.get_num_threads()
    try:
        xp.set_num_threads(threads)
        dst[:, :] = row[5:6, :]             # one row over every row
        assert dst.tolist() == [rv[5][:] for _ in range(N)]
        a, av = grid("float64")
        a[1:, :] = a[:-1, :]                 # read before written
        assert a.tolist() == [av[0]] + av[:-1]
    finally:
        xp.set_num_threads(before)
