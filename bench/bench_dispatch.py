"""FFT loop sets benchmark: the baseline and x86-64-v3 loops side by side with FFTW.

The native helper (bench/dispatch_native.cpp, built by meson) calls both
loop sets directly, as the ufunc calls them, and FFTW with an FFTW_MEASURE
plan, all on one thread and the same data, interleaving the runs.  Reported:
the median time per call of each, the ratios to FFTW, and their geometric
mean over the cases (the x86-64-v3 loops aim at <= 1.0).  Then the relative
L2 error of each against FFTW in long double, next to FFTW's own, at n = 1024
and n = 1009 over 8 random rows.

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import json
import math
import os
import pathlib
import statistics
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent

# name, kind, rows, points per row, samples
CASES = [
    ("4096 x 1024 complex double", "c2c", 4096, 1024, 15),
    ("1024 x 1009 complex double", "c2c", 1024, 1009, 15),
    ("4096 x 1024 real double", "r2c", 4096, 1024, 15),
    ("4096 x 1024 complex float", "c2c_float", 4096, 1024, 15),
]
ACCURACY_LENGTHS = (1024, 1009)
ACCURACY_ROWS = 8


def native_program() -> pathlib.Path | None:
    build = pathlib.Path(os.environ.get("VORKAL_BUILD_DIR", "build/cp313"))
    path = (build if build.is_absolute() else ROOT / build) / "bench" / "dispatch_native"
    return path if path.exists() else None


def runs_x86_v3() -> bool:
    from vorkal._core import _cpuinfo

    return bool(_cpuinfo.report()["features"].get("X86_V3"))


def native(program, *args) -> dict:
    done = subprocess.run([str(program), *map(str, args)], capture_output=True, text=True,
                          check=True, timeout=900)
    return json.loads(done.stdout)


def main() -> int:
    program = native_program()
    if program is None:
        print("dispatch_native is not built (are the FFTW development files installed?)")
        return 1
    if not runs_x86_v3():
        print("this processor cannot run the x86-64-v3 loops: nothing to compare")
        return 0

    print("FFT loop sets vs FFTW (FFTW_MEASURE), one thread, median ms per call")
    header = f"{'case':<28} {'baseline':>9} {'x86-64-v3':>9} {'FFTW':>9} " \
             f"{'base/FFTW':>9} {'v3/FFTW':>8} {'v3/base':>8}"
    print(header)
    print("-" * len(header))
    ratios = {"baseline": [], "x86_v3": []}
    for name, kind, rows, n, samples in CASES:
        ns = native(program, "time", kind, rows, n, samples)
        ms = {k: statistics.median(v) / 1e6 for k, v in ns.items()}
        for k in ratios:
            ratios[k].append(ms[k] / ms["fftw"])
        print(f"{name:<28} {ms['baseline']:9.2f} {ms['x86_v3']:9.2f} {ms['fftw']:9.2f} "
              f"{ms['baseline'] / ms['fftw']:9.2f} {ms['x86_v3'] / ms['fftw']:8.2f} "
              f"{ms['x86_v3'] / ms['baseline']:8.2f}")
    geo = {k: math.exp(statistics.fmean(math.log(r) for r in v)) for k, v in ratios.items()}
    print(f"{'geometric mean of ratios':<28} {'':>9} {'':>9} {'':>9} "
          f"{geo['baseline']:9.2f} {geo['x86_v3']:8.2f} "
          f"{geo['x86_v3'] / geo['baseline']:8.2f}")
    print()

    print(f"relative L2 error of complex double forward transforms, {ACCURACY_ROWS} random "
          "rows, against FFTW in long double")
    print(f"{'n':>6} {'baseline':>12} {'x86-64-v3':>12} {'FFTW':>12}  v3 <= FFTW")
    for n in ACCURACY_LENGTHS:
        err = native(program, "accuracy", n, ACCURACY_ROWS)
        verdict = "yes" if err["x86_v3"] <= err["fftw"] else "no"
        print(f"{n:6d} {err['baseline']:12.3e} {err['x86_v3']:12.3e} {err['fftw']:12.3e}"
              f"  {verdict}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
