"""The vector sort of every CPU target this machine runs: each build sorts
and argsorts every key width in both orders as Python's sorted() does.

The build is chosen once per process when the sorting module loads, so each
target runs in a fresh interpreter with the wider ones switched off through
the environment (tests/support/loop_sets.py reads what the processor offers
from /proc/cpuinfo, independently of the package's own detection).
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from loop_sets import environment, runnable

# Sizes past the short-lane cut-over (256), with ragged tails; many repeats
# in the narrow types.
SCRIPT = textwrap.dedent(
    """
    import json, random
    import vorkal
    from vorkal._core import _cpuinfo
    rng = random.Random(7)
    bad = []
    for dtype, lo, hi in [("int16", -2**15, 2**15 - 1), ("uint16", 0, 2**16 - 1),
                          ("int32", -2**31, 2**31 - 1), ("uint32", 0, 2**32 - 1),
                          ("int64", -2**63, 2**63 - 1), ("uint64", 0, 2**64 - 1),
                          ("float32", None, None), ("float64", None, None)]:
        for n in (300, 4099):
            if lo is None:
                v = [rng.choice([rng.uniform(-1e6, 1e6), float(rng.randrange(-50, 50))])
                     for _ in range(n)]
                if dtype == "float32":
                    v = vorkal.asarray(v, dtype=dtype).tolist()
            else:
                v = [rng.choice([rng.randint(lo, hi), rng.randint(lo, lo + 40)]) for _ in range(n)]
            x = vorkal.asarray(v, dtype=dtype)
            for descending in (False, True):
                want = sorted(v, reverse=descending)
                # Stable: equal values keep their input order, either way.
                order = sorted(range(n), key=lambda i: -v[i] if descending else v[i])
                if vorkal.sort(x, descending=descending).tolist() != want:
                    bad.append(f"sort {dtype} {n} descending={descending}")
                if vorkal.argsort(x, descending=descending).tolist() != order:
                    bad.append(f"argsort {dtype} {n} descending={descending}")
    print(json.dumps({"build": _cpuinfo.report()["builds"].get("vorkal._core._sorting"),
                      "bad": bad}))
    """
)


@pytest.mark.parametrize("build", runnable())
def test_each_target_sorts_as_sorted_does(build):
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                         env=environment(build, os.environ), timeout=240)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    assert out["build"] == build
    assert out["bad"] == []
