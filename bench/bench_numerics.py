"""Numerics benchmark: einsum, the special functions and interp.

  NU1  einsum("ij,jk->ik") on 1024 x 1024 float64 / matmul of the same
  NU2  einsum("bij,bjk->bik") on 256 x 64 x 64 float64 / matmul
  NU3  einsum("ij,jk,kl->il") on (500, 20), (20, 500), (500, 20) float64,
       optimize=True / the best hand order of two matmuls, a @ (b @ c)
  NU4  special.erf(x, out=o) on 1M float64 / a C loop over the C library's erf
       (the ufunc's default threads; NU4-1 the same on one thread, for
       information)
  NU5  interp of 1M sorted queries into 1M sorted points / a C merge loop
  NU6  the worst error of every special function against mpmath, in ULP
       (tests/support/special_grids.py's points), float64 and float32

Ratios of medians of interleaved runs in one process; the C loops run in the
helper bench/numerics_native.cpp on the same values.  Goals: NU1 <= 1.05,
NU2 <= 1.1, NU3 <= 1.2, NU4 <= 0.5, NU5 <= 1.5, NU6 <= 2 ULP.
"""
from __future__ import annotations

import pathlib
import sys

import vorkal
from vorkal import special

from bench.bench_fft import Native
from bench.report import format_time, interleaved, medians, table

SUPPORT = pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"


def _native_sampler(kind: str, n: int, reps: int):
    helper = Native(kind, n, program="numerics_native")

    def sample():
        return int(helper.ask(f"run {reps}")) / reps
    return helper, sample


def _ratio_rows():
    rows = []
    a = vorkal.reshape(vorkal.linspace(-1.0, 1.0, 1024 * 1024), (1024, 1024))
    b = a.T.copy()
    t = interleaved({"einsum": lambda: vorkal.einsum("ij,jk->ik", a, b),
                     "matmul": lambda: vorkal.matmul(a, b)})
    rows.append(("NU1", "einsum ij,jk->ik 1024^2 / matmul", t["einsum"], t["matmul"], 1.05))

    x = vorkal.reshape(vorkal.linspace(-1.0, 1.0, 256 * 64 * 64), (256, 64, 64))
    y = vorkal.permute_dims(x, (0, 2, 1)).copy()
    t = interleaved({"einsum": lambda: vorkal.einsum("bij,bjk->bik", x, y),
                     "matmul": lambda: vorkal.matmul(x, y)}, reps=4)
    rows.append(("NU2", "einsum bij,bjk->bik 256x64x64 / matmul", t["einsum"], t["matmul"], 1.1))

    p = vorkal.reshape(vorkal.linspace(-1.0, 1.0, 500 * 20), (500, 20))
    q = p.T.copy()
    r = p + 0.5
    t = interleaved({"einsum": lambda: vorkal.einsum("ij,jk,kl->il", p, q, r, optimize=True),
                     "hand": lambda: vorkal.matmul(p, vorkal.matmul(q, r))}, reps=20)
    rows.append(("NU3", "einsum ij,jk,kl->il / a @ (b @ c)", t["einsum"], t["hand"], 1.2))

    n = 1_000_000
    xs = vorkal.linspace(-4.0, 4.0, n)
    o = vorkal.empty(n)
    helper, c_erf = _native_sampler("erf", n, 3)
    t = medians({"ours": lambda: _time(lambda: special.erf(xs, out=o), 3),
                 "one": lambda: _time(lambda: special.erf(xs, out=o, threads=1), 3), "c": c_erf})
    helper.close()
    rows.append(("NU4", "special.erf(x, out=o) 1M / C loop of erf", t["ours"], t["c"], 0.5))
    rows.append(("NU4-1", "the same on one thread / C loop of erf", t["one"], t["c"], None))

    xp = vorkal.linspace(0.0, 1.0, n) ** 1.5
    fp = vorkal.sin(7.0 * xp)
    q = vorkal.linspace(-0.01, 1.01, n)
    helper2, c_merge = _native_sampler("merge", n, 3)
    t = medians({"ours": lambda: _time(lambda: vorkal.interp(q, xp, fp), 3), "c": c_merge})
    helper2.close()
    rows.append(("NU5", "interp 1M sorted into 1M / C merge loop", t["ours"], t["c"], 1.5))
    return rows


def _time(f, reps):
    import time
    start = time.perf_counter_ns()
    for _ in range(reps):
        f()
    return (time.perf_counter_ns() - start) / reps


def _accuracy_rows():
    sys.path.insert(0, str(SUPPORT))
    import special_grids as grids

    rows = []
    for name in grids.FUNCTIONS:
        cells = [name]
        for dtype in ("float64", "float32"):
            args = grids.points(name, dtype, 4000)
            cols = [vorkal.asarray([a[k] for a in args], dtype=dtype) for k in range(len(args[0]))]
            worst, at = grids.worst(name, dtype, args, getattr(special, name)(*cols).tolist())
            cells += [f"{worst:.2f}", ", ".join(f"{v:.6g}" for v in at)]
        rows.append(cells)
    pos = [a for a in grids.points("digamma", "float64", 4000) if a[0] > 0]
    got = special.digamma(vorkal.asarray([a[0] for a in pos])).tolist()
    worst, at = grids.worst("digamma", "float64", pos, got)
    rows.append(["digamma (x > 0)", f"{worst:.2f}", f"{at[0]:.6g}", "", ""])
    return rows


def main() -> int:
    rows = _ratio_rows()
    table(["id", "case", "vorkal", "peer", "ratio", "goal"],
          [[i, case, format_time(a), format_time(b), f"{a / b:.2f}",
            "-" if goal is None else f"<= {goal}"]
           for i, case, a, b, goal in rows])
    print()
    print("NU6: worst error against mpmath in ULP (goal <= 2 in float64)")
    acc = _accuracy_rows()
    table(["function", "float64", "at", "float32", "at"], acc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
