"""Elementwise benchmark: the targets of the elementwise ufuncs.

- E1: ``vorkal.add(a, b, out=o)`` on 8M float64 over a C loop built -O3
  -march=x86-64-v3 (bench/elementwise_native.cpp), one thread each.
- E1f: ``a + b`` (a fresh result) over ``vorkal.add(a, b, out=o)``, 8M float64.
- E2: ``vorkal.exp(x, out=o)`` on 1M float64 over a C loop calling the C
  library's ``exp``, one thread.
- E2u: worst error of exp, log, sin, cos, tanh, expm1, log1p (float64)
  against mpmath, in ULP (bench/vecmath_errors.py's grids).
- E3: ``vorkal.exp`` on 8M float64, two threads over one thread.

Times are medians of interleaved runs (vorkal) and the best of the C
helper's repetitions; ratios below 1 mean vorkal is faster.  Run with
`make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import subprocess

import vorkal
from vorkal._core import _elementwise as ew

from bench.bench_fft import native_program
from bench.report import format_time, interleaved, table
from bench.vecmath_errors import FUNCTIONS, exact_values, points, worst

BIG = 8 * 1024 * 1024
MID = 1024 * 1024


def native_ns(what: str, n: int, reps: int) -> float:
    out = subprocess.run([str(native_program("elementwise_native")), what, str(n), str(reps)],
                         check=True, capture_output=True, text=True)
    return float(out.stdout)


def ramp(n: int, lo: float, hi: float):
    x = vorkal.empty(n, "float64")
    ew.add(ew.multiply(vorkal.asarray(list(range(n)), "float64"), (hi - lo) / n), lo, out=x)
    return x


def fresh_add(a, b):
    try:
        return a + b
    except TypeError:  # before the array operators: the ufunc's fresh result
        return ew.add(a, b)


def main() -> int:
    before = vorkal.get_num_threads()
    rows = []
    try:
        vorkal.set_num_threads(1)
        a, b, o = ramp(BIG, -1.0, 1.0), ramp(BIG, 2.0, 3.0), vorkal.empty(BIG, "float64")
        t = interleaved({"out": lambda: ew.add(a, b, out=o), "fresh": lambda: fresh_add(a, b)},
                        samples=11)
        c_add = native_ns("add", BIG, 11)
        rows.append(["E1", "add(a, b, out=o) / C loop, 8M float64",
                     f"{format_time(t['out'])} / {format_time(c_add)}", f"{t['out'] / c_add:.3f}",
                     "<= 1.05"])
        rows.append(["E1f", "a + b / add(a, b, out=o), 8M float64",
                     f"{format_time(t['fresh'])} / {format_time(t['out'])}",
                     f"{t['fresh'] / t['out']:.3f}", "<= 1.15"])
        del a, b, o

        x, o = ramp(MID, -20.0, 20.0), vorkal.empty(MID, "float64")
        t_exp = interleaved({"exp": lambda: ew.exp(x, out=o)}, samples=15)["exp"]
        c_exp = native_ns("exp", MID, 15)
        rows.append(["E2", "exp(x, out=o) / C loop of libm exp, 1M float64",
                     f"{format_time(t_exp)} / {format_time(c_exp)}", f"{t_exp / c_exp:.3f}",
                     "<= 0.40"])

        worst_ulp = {}
        for name in FUNCTIONS:
            xs = points(name)
            got = getattr(ew, name)(vorkal.asarray(xs, "float64")).tolist()
            worst_ulp[name] = worst(got, exact_values(name, xs))
        detail = ", ".join(f"{k} {v:.3f}" for k, v in worst_ulp.items())
        rows.append(["E2u", f"worst ULP vs mpmath ({detail})", "",
                     f"{max(worst_ulp.values()):.3f}", "<= 1.0"])

        x, o = ramp(BIG, -20.0, 20.0), vorkal.empty(BIG, "float64")

        def exp_at(threads):
            def run():
                vorkal.set_num_threads(threads)
                ew.exp(x, out=o)
            return run

        t = interleaved({1: exp_at(1), 2: exp_at(2)}, samples=11)
        rows.append(["E3", "exp 8M float64, 2 threads / 1 thread",
                     f"{format_time(t[2])} / {format_time(t[1])}", f"{t[2] / t[1]:.3f}",
                     "<= 0.55"])
    finally:
        vorkal.set_num_threads(before)
    table(["id", "measure", "times", "ratio", "goal"], rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
