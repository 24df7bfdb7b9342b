"""Kernels of two passes while another thread writes their input: any result
a stale or half-written input could give is allowed, a position outside it
(or an error) never."""

import pytest

import race

N = 1 << 17
# (setup, writer, reader): the writer makes and unmakes the extreme (or the
# NaN) at the end, so the search for its position finds it gone.
CASES = {
    "argmax": (f"x = xp.zeros({N})", "x[-1] = 1.0; x[-1] = 0.0",
               "r = int(xp.argmax(x)); assert 0 <= r < x.shape[0], r"),
    "argmin": (f"x = xp.zeros({N})", "x[-1] = -1.0; x[-1] = 0.0",
               "r = int(xp.argmin(x)); assert 0 <= r < x.shape[0], r"),
    "argmax of NaN": (f"x = xp.zeros({N})", "x[-1] = xp.nan; x[-1] = 0.0",
                      "r = int(xp.argmax(x)); assert 0 <= r < x.shape[0], r"),
    "argmin of NaN, strided": (f"x = xp.zeros({2 * N}, dtype=xp.float32)",
                               "x[-2] = xp.nan; x[-2] = 0.0",
                               "r = int(xp.argmin(x[::2])); assert 0 <= r < x.shape[0] // 2, r"),
    "argmax int64, rows": (f"x = xp.zeros((4, {N}), dtype=xp.int64)",
                           "x[3, -1] = 7; x[3, -1] = 0",
                           "r = xp.argmax(x, axis=1).tolist()\n"
                           f"assert all(0 <= i < {N} for i in r), r"),
    # Counted, then filled: fewer found in the second pass is no error.
    "nonzero": ("x = xp.zeros(1 << 20, dtype=xp.bool)", "xp.logical_not(x, out=x)",
                "r = xp.nonzero(x)[0]\nassert r.shape[0] <= x.shape[0]"),
}


@pytest.mark.parametrize("setup, writer, reader", CASES.values(), ids=CASES.keys())
def test_two_pass_kernels_stay_in_bounds_under_a_racing_writer(setup, writer, reader):
    race.run(setup, writer, reader)
