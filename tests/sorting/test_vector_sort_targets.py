"""The vector sort of every CPU target this machine runs: each build sorts
and argsorts every key width in both orders as Python's sorted() does.

The build is chosen once per process when the sorting module loads, so each
target runs in a fresh interpreter with the others switched off through the
environment.  What the processor offers is read from /proc/cpuinfo,
independently of the package's own detection.
"""
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

# The kernel's names of the X86_V3 group and of what X86_V4 adds.
_V3 = {"sse4_1", "sse4_2", "popcnt", "avx", "avx2", "f16c", "fma", "movbe", "abm", "bmi1",
       "bmi2"}
_V4 = _V3 | {"avx512f", "avx512cd", "avx512vl", "avx512dq", "avx512bw"}


def _flags():
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith("flags"):
            return set(line.split(":", 1)[1].split())
    return None


FLAGS = _flags()

# (targets switched off, the build that must run, the flags it needs)
TARGETS = [
    ("X86_V3 X86_V4", "baseline", set()),
    ("X86_V4", "X86_V3", _V3),
    ("", "X86_V4", _V4),
]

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


@pytest.mark.parametrize("disable, build, needs", TARGETS, ids=[t[1] for t in TARGETS])
def test_each_target_sorts_as_sorted_does(disable, build, needs):
    if needs and (FLAGS is None or not needs <= FLAGS):
        pytest.skip(f"the processor cannot run {build}")
    env = {k: v for k, v in os.environ.items()
           if k not in ("VKL_ENABLE_CPU_FEATURES", "VKL_DISABLE_CPU_FEATURES")}
    if disable:
        env["VKL_DISABLE_CPU_FEATURES"] = disable
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                         env=env, timeout=240)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    assert out["build"] == build
    assert out["bad"] == []
