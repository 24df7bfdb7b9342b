"""Vector math candidates for the float64 transcendentals: the C library,
SLEEF's AVX2 u10 functions and Highway's contrib/math, side by side.

For each of exp, log, sin, cos, tanh, expm1 and log1p: the time per element
over 1M typical arguments (best of the repetitions, one thread) and the
worst error in ULP against mpmath over bench/vecmath_errors.py's grids.
The native helper (bench/vecmath_native.cpp) computes both; this is the
measurement behind the choice written in elementwise/vecmath.h.
"""
from __future__ import annotations

import pathlib
import struct
import subprocess
import tempfile

from bench.bench_fft import native_program
from bench.report import table
from bench.vecmath_errors import FUNCTIONS, exact_values, points, worst

LIBS = ("libm", "sleef", "hwy")


def main() -> int:
    program = str(native_program("vecmath_native"))
    timing = subprocess.run([program, "time", str(1 << 20), "21"], check=True,
                            capture_output=True, text=True).stdout.split("\n")
    ns = {}
    for line in filter(None, timing):
        func, lib, value = line.split()
        ns[func, lib] = float(value)
    errors = {}
    with tempfile.TemporaryDirectory() as tmp:
        for func in FUNCTIONS:
            xs = points(func)
            exact = exact_values(func, xs)
            src = pathlib.Path(tmp) / "points.bin"
            src.write_bytes(struct.pack(f"<{len(xs)}d", *xs))
            subprocess.run([program, "values", str(src), tmp], check=True)
            for lib in LIBS:
                raw = (pathlib.Path(tmp) / f"{func}.{lib}.bin").read_bytes()
                got = list(struct.unpack(f"<{len(xs)}d", raw))
                errors[func, lib] = worst(got, exact)
    rows = []
    for func in FUNCTIONS:
        row = [func]
        for lib in LIBS:
            row += [f"{ns[func, lib]:.2f}", f"{errors[func, lib]:.3f}"]
        rows.append(row)
    header = ["function"]
    for lib in LIBS:
        header += [f"{lib} ns/elem", f"{lib} worst ULP"]
    table(header, rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
