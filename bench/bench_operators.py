"""Operator benchmark: what an array operator adds to the ufunc call it makes.

Rows (median time per call, runs interleaved, each sample repeats the call),
on 8 float64 elements: `a + b` against the element-wise module's `add(a, b)`
called from Python (E4, target <= 1.2: the operator slot calls the ufunc
without a Python-level call); `a + b` against the same sum of two Python
lists of 8 floats by a list comprehension (E4l, target <= 1.0: an array
operation pays off from 8 elements); and for reference `a + 1.0`, `a += b`
(out=a) and `a == b` against their ufunc calls.

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import sys

import vorkal
from bench.report import SAMPLES, format_time, interleaved, table

REPS = 20000


def main() -> int:
    try:
        from vorkal._core import _elementwise as ew
    except ImportError:
        print("the element-wise module is not built: nothing to measure")
        return 0
    a = vorkal.array([float(j) for j in range(8)])
    b = vorkal.array([float(8 - j) for j in range(8)])
    add, equal = ew.add, ew.equal
    la, lb = a.tolist(), b.tolist()

    def iadd():
        nonlocal a
        a += b

    cases = [
        ("a + b", lambda: a + b, "add(a, b)", lambda: add(a, b), "E4 <= 1.2"),
        ("a + b", lambda: a + b, "[x + y for x, y in zip(la, lb)]",
         lambda: [x + y for x, y in zip(la, lb)], "E4l <= 1.0"),
        ("a + 1.0", lambda: a + 1.0, "add(a, 1.0)", lambda: add(a, 1.0), "-"),
        ("a += b", iadd, "add(a, b, out=a)", lambda: add(a, b, out=a), "-"),
        ("a == b", lambda: a == b, "equal(a, b)", lambda: equal(a, b), "-"),
    ]
    rows = []
    for name, op, call_name, call, target in cases:
        print(f"running {name} ...", file=sys.stderr, flush=True)
        t = interleaved({"op": op, "call": call}, SAMPLES, REPS)
        rows.append((name, format_time(t["op"]), call_name, format_time(t["call"]),
                     f"{t['op'] / t['call']:.2f}", target))
    print("Array operators on 8 float64 against the ufunc calls they make; median per call")
    table(("operator", "time", "ufunc call", "time", "ratio", "target"), rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
