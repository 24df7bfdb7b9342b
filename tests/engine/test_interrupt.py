"""Ctrl-C stops long calls: a child process sends itself SIGINT while a long
elementwise call, reduction, sort or argsort runs, on one thread and on two.

The order of events is what is checked, not times: a profile hook marks when
the call is entered and left, and the SIGINT handler records which side of
that it ran on.  A call that could not be stopped would run its handler after
returning (each takes seconds to minutes when left alone).  Afterwards the
pool must still compute correct results.
"""
import subprocess
import sys
import textwrap

import pytest

SUBPROCESS_SECONDS = 120

_CHILD = """
    import operator, os, signal, sys, threading, time
    import vorkal as xp

    xp.set_num_threads({threads})
    state = {{"call": "before", "handler": None}}

    def profile(frame, event, arg):
        if arg is operator.call:
            if event == "c_call":
                state["call"] = "inside"
            elif event in ("c_return", "c_exception"):
                state["call"] = "after"

    def handler(signum, frame):
        # Once the call has returned, the first Python code to run (and so
        # the handler) is the hook's c_return event, before it says so.
        state["handler"] = "after" if frame.f_code is profile.__code__ else state["call"]
        raise KeyboardInterrupt

    def fire():
        while state["call"] == "before":
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    signal.signal(signal.SIGINT, handler)
    {setup}
    threading.Thread(target=fire, daemon=True).start()
    sys.setprofile(profile)
    try:
        operator.call({call})
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    sys.setprofile(None)
    print(outcome, state["handler"])

    # The pool and the walk still work, split and on one thread.
    for n in (1, 2):
        xp.set_num_threads(n)
        total = xp.sum(xp.ones(3_000_000, dtype=xp.int64))
        assert int(total) == 3_000_000, total
        y = xp.arange(2_000_000, dtype=xp.float64)
        z = y + y
        assert float(z[-1]) == 3_999_998.0 and float(xp.max(z - 2 * y)) == 0.0
    assert xp.argsort(xp.asarray([3.0, 1.0, 2.0] * 100)).tolist()[:3] == [1, 4, 7]
    print("pool ok")
"""

# Complex powers cost about 100 ns an element: a few seconds on two
# threads (out is prefilled so that its pages are there).
_ELEMENTWISE = (
    "x = xp.broadcast_to(xp.asarray([0.7 + 0.3j], dtype=xp.complex64), (16_000_000,))\n"
    "    out = xp.zeros(16_000_000, dtype=xp.complex64)",
    "xp.pow, x, x, out=out",
)
# 2**36 positions of a broadcast row: over ten seconds on any thread count.
_REDUCTION = (
    "big = xp.broadcast_to(xp.ones(1 << 14), (1 << 22, 1 << 14))",
    "xp.sum, big",
)

# The sorts' own entry points, so that the signal lands in the sort and not
# in the copy before it.  48M int32 and 20M float64 keys (a permutation):
# several pieces each, and hundreds of milliseconds on any machine; the
# partition at 64 positions of 48M int32 too.
_PERMUTATION = "from vorkal._core import _sorting\n    n = {n}\n    p = (xp.arange(n) * 7919) % n\n    "
_SORT = (
    _PERMUTATION.format(n=48_000_000) + "y = p.astype(xp.int32)",
    "_sorting.sort, y, -1, False, True",
)
_ARGSORT = (
    _PERMUTATION.format(n=20_000_000) + "x = p.astype(xp.float64)\n    out = xp.empty(n, dtype=xp.int64)",
    "_sorting.argsort, x, out, -1, False, True",
)
_PARTITION = (
    _PERMUTATION.format(n=48_000_000) + "y = p.astype(xp.int32)\n    kth = xp.arange(0, n, n // 64)",
    "_sorting.partition, y, kth, -1",
)


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("case", [_ELEMENTWISE, _REDUCTION, _SORT, _ARGSORT, _PARTITION],
                         ids=["elementwise", "reduction", "sort", "argsort", "partition"])
def test_sigint_stops_a_long_call_and_the_pool_works_afterwards(case, threads):
    setup, call = case
    script = textwrap.dedent(_CHILD.format(threads=threads, setup=setup, call=call))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=SUBPROCESS_SECONDS)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.split() == ["interrupted", "inside", "pool", "ok"], run.stdout
