"""Indexing while another thread writes the mask or the index: a stale
selection is allowed, memory outside the result never."""

import pytest

import race

# (setup, writer, reader): the writer changes the key without pause (a ufunc
# call, which runs without the interpreter lock); the reader checks only what
# any mask the writer left could give.
CASES = {
    "mask get": ("n = 1 << 20\nmask = xp.zeros(n, dtype=xp.bool)\nx = xp.arange(n)",
                 "xp.logical_not(mask, out=mask)",
                 "y = x[mask]\nassert y.ndim == 1 and y.shape[0] <= n, y.shape"),
    "mask set": ("n = 1 << 20\nmask = xp.zeros(n, dtype=xp.bool)\nx = xp.zeros(n)",
                 "xp.logical_not(mask, out=mask)",
                 "x[mask] = 1.0"),
    "2-d mask get": ("mask = xp.zeros((1024, 1024), dtype=xp.bool)\n"
                     "x = xp.zeros((1024, 1024, 2))",
                     "xp.logical_not(mask, out=mask)",
                     "y = x[mask]\nassert y.shape[0] <= 1 << 20 and y.shape[1] == 2"),
}


@pytest.mark.parametrize("setup, writer, reader", CASES.values(), ids=CASES.keys())
def test_indexing_stays_in_bounds_under_a_racing_writer(setup, writer, reader):
    race.run(setup, writer, reader)
