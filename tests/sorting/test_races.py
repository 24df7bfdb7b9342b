"""Searching while another thread writes the sorter: an index checked is the
index used, so a stale order may give a stale position, never a read
outside x1."""

import pytest

import race

N = 1 << 20
# (setup, writer, reader): the writer moves every sorter index far out of
# range and back (a ufunc call, without the interpreter lock); the reader
# accepts the refusal of an index caught out of range, or any position.
CASES = {
    "searchsorted sorter": (
        f"x = xp.arange({N}, dtype=xp.float64)\ns = xp.arange({N})\n"
        "v = xp.linspace(0, N, 4096)".replace("N", str(N)),
        "xp.add(s, 1 << 40, out=s); xp.subtract(s, 1 << 40, out=s)",
        "try:\n"
        "    r = xp.searchsorted(x, v, sorter=s)\n"
        f"    assert 0 <= int(xp.min(r)) and int(xp.max(r)) <= {N}\n"
        "except IndexError as e:\n"
        "    assert 'not a position of x1' in str(e) or 'out of range' in str(e)"),
}


@pytest.mark.parametrize("setup, writer, reader", CASES.values(), ids=CASES.keys())
def test_searching_stays_in_bounds_under_a_racing_writer(setup, writer, reader):
    race.run(setup, writer, reader)
