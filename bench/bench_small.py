"""Small-call benchmark: the fixed cost of one call on a few points.

Rows (median time per call, runs interleaved, each sample repeats the call):
- the raw _spectra.fft ufunc on 1 x 8 complex points with out= and a float
  factor, against pocketfft planning and transforming the same row directly
  from C++ (bench/fft_native.cpp); target <= 3.  The two run in separate
  processes, and on this kind of machine a process draws a fast or a slow
  memory layout (the same calls differ by up to 1.5x from one process to
  the next, and not with address randomisation off), so the row is measured
  in PAIRS fresh pairs of processes and reports medians over them.
- vorkal.fft.fft, rfft and irfft on 8 points against the raw ufunc call each
  makes; target <= 1.5 (the Python layer costs at most half a ufunc call).
- _ufunc_probes.cumsum on 8 doubles and vorkal.empty, for reference.

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import json
import pathlib
import statistics
import subprocess
import sys
import tempfile

import vorkal
import vorkal.fft
from vorkal._core import _ufunc_probes
from vorkal.fft import _spectra

from bench import module_command
from bench.bench_fft import Native
from bench.report import SAMPLES, format_time, interleaved, medians, table, timer

REPS = 20000
PAIRS = 7


def raw_against_native() -> dict:
    """One pair of processes: this one and its pocketfft helper."""
    with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
        datafile = pathlib.Path(tmp) / "input.bin"
        native = Native("c2c", 1, 8, datafile)
        try:
            raw = bytearray(datafile.read_bytes())
            x = vorkal.frombuffer(raw, "complex128").reshape(1, 8)
            out = vorkal.empty((1, 8), "complex128")
            return medians({
                "ufunc": timer(lambda: _spectra.fft(x, 1.0, out=out), REPS),
                "native": lambda: int(native.ask(f"pocketfft {REPS}")) / REPS,
            }, SAMPLES)
        finally:
            native.close()


def main() -> int:
    rows = []
    print(f"running 1 x 8 complex, raw ufunc vs pocketfft, {PAIRS} process pairs ...",
          file=sys.stderr, flush=True)
    pairs = []
    for _ in range(PAIRS):
        child = subprocess.run(module_command("bench.bench_small", "--pair"),
                               capture_output=True, text=True, check=True)
        pairs.append(json.loads(child.stdout))
    t = {k: statistics.median(p[k] for p in pairs) for k in ("ufunc", "native")}
    ratios = sorted(p["ufunc"] / p["native"] for p in pairs)
    rows.append(("_spectra.fft(x, 1.0, out=o), 1 x 8 complex128", format_time(t["ufunc"]),
                 "pocketfft direct", format_time(t["native"]),
                 f"{statistics.median(ratios):.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f})", "<= 3"))

    c8 = vorkal.array([complex(j, -j / 2) for j in range(8)])
    c8_out = vorkal.empty(8, "complex128")
    r8 = vorkal.array([float(j * j % 5) for j in range(8)])
    r8_out = vorkal.empty(8, "float64")
    c5 = vorkal.array([complex(j, j % 3) for j in range(5)])
    c5_out = vorkal.empty(5, "complex128")
    pairs = [
        ("vorkal.fft.fft, 8 complex128", lambda: vorkal.fft.fft(c8),
         "_spectra.fft", lambda: _spectra.fft(c8, 1.0, out=c8_out)),
        ("vorkal.fft.rfft, 8 float64", lambda: vorkal.fft.rfft(r8),
         "_spectra.rfft_n_even", lambda: _spectra.rfft_n_even(r8, 1.0, out=c5_out)),
        ("vorkal.fft.irfft, 5 -> 8", lambda: vorkal.fft.irfft(c5),
         "_spectra.irfft", lambda: _spectra.irfft(c5, 0.125, out=r8_out)),
    ]
    for name, public, raw_name, raw_call in pairs:
        print(f"running {name} ...", file=sys.stderr, flush=True)
        t = interleaved({"public": public, "raw": raw_call}, SAMPLES, REPS)
        rows.append((name, format_time(t["public"]), raw_name, format_time(t["raw"]),
                     f"{t['public'] / t['raw']:.2f}", "<= 1.5"))

    d8 = vorkal.array([float(j) for j in range(8)])
    d8_out = vorkal.empty(8, "float64")
    print("running reference calls ...", file=sys.stderr, flush=True)
    t = interleaved({"cumsum": lambda: _ufunc_probes.cumsum(d8, out=d8_out),
                     "empty_c": lambda: vorkal.empty(8, dtype="complex128"),
                     "empty": lambda: vorkal.empty(8)}, SAMPLES, REPS)
    rows.append(("_ufunc_probes.cumsum, 8 float64, out=", format_time(t["cumsum"]),
                 "-", "-", "-", "-"))
    rows.append(('vorkal.empty(8, dtype="complex128")', format_time(t["empty_c"]),
                 "vorkal.empty(8)", format_time(t["empty"]), "-", "-"))
    print("Small calls; median time per call (first row: medians over process pairs, "
          "ratio range in brackets)")
    table(("case", "time a", "b", "time b", "a/b", "target"), rows)
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--pair"]:
        print(json.dumps(raw_against_native()))
        raise SystemExit(0)
    raise SystemExit(main())
