"""FFT loop sets benchmark: every loop set side by side with FFTW.

The native helper (bench/dispatch_native.cpp, built by meson) calls the
baseline, x86-64-v3 and x86-64-v4 loops (those the processor runs) directly,
as the ufunc calls them, and FFTW with an FFTW_MEASURE plan, all on one thread and the same data, interleaving the runs.  Reported:
the median time per call of each, the ratios to FFTW, and their geometric
mean over the cases (G; the loops aim at <= 0.85).  Then the relative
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

# The loop sets dispatch_native times, as it names them (x86_v4 only where the
# processor runs it).
LABELS = {"baseline": "baseline", "x86_v3": "x86-64-v3", "x86_v4": "x86-64-v4"}
SHORT = {"baseline": "base", "x86_v3": "v3", "x86_v4": "v4"}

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
    results = [(case, native(program, "time", *case[1:])) for case in CASES]
    sets = [k for k in LABELS if k in results[0][1]]
    header = f"{'case':<28} " + " ".join(f"{LABELS[k]:>9}" for k in sets) + f" {'FFTW':>9} " \
        + " ".join(f"{SHORT[k] + '/FFTW':>9}" for k in sets) + f" {'v3/base':>8}" \
        + (f" {'v4/v3':>8}" if "x86_v4" in sets else "")
    print(header)
    print("-" * len(header))
    ratios = {k: [] for k in sets}
    for (name, *_), ns in results:
        ms = {k: statistics.median(v) / 1e6 for k, v in ns.items()}
        for k in sets:
            ratios[k].append(ms[k] / ms["fftw"])
        print(f"{name:<28} " + " ".join(f"{ms[k]:9.2f}" for k in sets) + f" {ms['fftw']:9.2f} "
              + " ".join(f"{ms[k] / ms['fftw']:9.2f}" for k in sets)
              + f" {ms['x86_v3'] / ms['baseline']:8.2f}"
              + (f" {ms['x86_v4'] / ms['x86_v3']:8.2f}" if "x86_v4" in sets else ""))
    geo = {k: math.exp(statistics.fmean(math.log(r) for r in v)) for k, v in ratios.items()}
    print(f"{'geometric mean of ratios':<28} " + " ".join(f"{'':>9}" for k in sets)
          + f" {'':>9} " + " ".join(f"{geo[k]:9.2f}" for k in sets)
          + f" {geo['x86_v3'] / geo['baseline']:8.2f}"
          + (f" {geo['x86_v4'] / geo['x86_v3']:8.2f}" if "x86_v4" in sets else ""))
    print()

    print(f"relative L2 error of complex double forward transforms, {ACCURACY_ROWS} random "
          "rows, against FFTW in long double")
    print(f"{'n':>6} " + " ".join(f"{LABELS[k]:>12}" for k in sets) + f" {'FFTW':>12}"
          "  widest <= FFTW")
    for n in ACCURACY_LENGTHS:
        err = native(program, "accuracy", n, ACCURACY_ROWS)
        verdict = "yes" if err[sets[-1]] <= err["fftw"] else "no"
        print(f"{n:6d} " + " ".join(f"{err[k]:12.3e}" for k in sets) + f" {err['fftw']:12.3e}"
              f"  {verdict}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
