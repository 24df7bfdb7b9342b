"""Loop-set benchmark: the elementwise ufuncs on the x86-64-v4 set against x86-64-v3.

The module picks its loop set once, when it loads, so each set runs in its
own interpreter: the default (x86-64-v4 where the processor has AVX-512) and
one started with VKL_DISABLE_CPU_FEATURES=X86_V4.  The two alternate, ROUNDS
times each; every round times each case (median of interleaved samples,
16384 elements, in cache, so the loops and not the memory set the pace).
Reported: the median time of each set and the median of the per-round
ratios v4 / v3, with their range.  The x86-64-v4 set takes only its
transcendental table from the AVX-512 build (elementwise/_elementwise.cpp
says why): those rows should stay well below 1 (LS1), the others near 1
(LS2: the shared tables, a control).

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys
import textwrap

from bench.report import table

ROUNDS = 3
# (id, ufunc, dtype): transcendental rows, then rows of the shared tables.
CASES = [
    ("LS1", "exp", "float64"), ("LS1", "log", "float64"), ("LS1", "sin", "float64"),
    ("LS1", "tanh", "float64"), ("LS1", "pow", "float64"), ("LS1", "exp", "float32"),
    ("LS1", "log1p", "float32"),
    ("LS2", "add", "float64"), ("LS2", "maximum", "int64"), ("LS2", "less", "float64"),
    ("LS2", "floor", "float32"),
]

CHILD = textwrap.dedent(
    """
    import json, sys
    import vorkal
    from vorkal._core import _cpuinfo, _elementwise as ew
    from bench.report import interleaved
    n = 16384
    out = {}
    for _, name, dtype in json.loads(sys.argv[1]):
        u = getattr(ew, name)
        x = vorkal.linspace(0.1, 3.0, n, dtype=dtype)
        args = (x, x) if u.nin == 2 else (x,)
        o = vorkal.empty(n, u(*args).dtype)
        out[f"{name}:{dtype}"] = interleaved({0: lambda: u(*args, out=o)}, samples=9, reps=50)[0]
    build = _cpuinfo.report()["builds"]["vorkal._core._elementwise"]
    print(json.dumps({"build": build, "ns": out}))
    """
)


def child(disable_v4: bool) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("VKL_ENABLE_CPU_FEATURES", "VKL_DISABLE_CPU_FEATURES")}
    if disable_v4:
        env["VKL_DISABLE_CPU_FEATURES"] = "X86_V4"
    # The parent's import path (the bench package from the root, after vorkal).
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    done = subprocess.run([sys.executable, "-P", "-c", CHILD, json.dumps(CASES)],
                          capture_output=True, text=True, env=env, check=True, timeout=600)
    return json.loads(done.stdout)


def main() -> int:
    from vorkal._core import _cpuinfo

    if not _cpuinfo.report()["features"].get("X86_V4"):
        print("this processor cannot run the x86-64-v4 loops: nothing to compare")
        return 0
    runs = {"v4": [], "v3": []}
    for _ in range(ROUNDS):
        runs["v4"].append(child(False))
        runs["v3"].append(child(True))
    builds = {k: {r["build"] for r in v} for k, v in runs.items()}
    if builds != {"v4": {"X86_V4"}, "v3": {"X86_V3"}}:
        print(f"the children did not load the expected sets: {builds}")
        return 1
    rows = []
    for case_id, name, dtype in CASES:
        key = f"{name}:{dtype}"
        v4 = [r["ns"][key] for r in runs["v4"]]
        v3 = [r["ns"][key] for r in runs["v3"]]
        ratios = sorted(a / b for a, b in zip(v4, v3))
        rows.append([case_id, f"{name} {dtype}, 16384", f"{statistics.median(v4) / 1e3:.1f} us",
                     f"{statistics.median(v3) / 1e3:.1f} us",
                     f"{statistics.median(ratios):.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f})",
                     "< 0.8" if case_id == "LS1" else "~ 1"])
    print("Elementwise loop sets, x86-64-v4 / x86-64-v3, one thread; median per call over "
          f"{ROUNDS} alternating process pairs")
    table(["id", "case", "v4", "v3", "v4 / v3", "goal"], rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
