"""FFT benchmark: the ufunc call against pocketfft and FFTW on the same data.

For each case the native helper (bench/fft_native.cpp, built by meson) makes
the input and writes it to a file; the ufunc gets the same bytes through
vorkal.frombuffer.  Runs of (a) the ufunc called from Python, (b) pocketfft
called directly from C++ and (c) FFTW with an FFTW_MEASURE plan are
interleaved; each sample repeats its call `reps` times.  Reported: the median
time per call of each, and the ratios a/b and a/c.

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import vorkal
from vorkal.fft import _spectra

from bench.report import format_time, table

ROOT = pathlib.Path(__file__).resolve().parent.parent

# name, kind, rows, points per row, calls per sample, samples
CASES = [
    ("4096 x 1024 complex", "c2c", 4096, 1024, 1, 15),
    ("64 x 65536 complex", "c2c", 64, 65536, 1, 15),
    ("1024 x 1009 complex (prime)", "c2c", 1024, 1009, 1, 15),
    ("4096 x 1024 real", "r2c", 4096, 1024, 1, 15),
    ("1 x 8 complex, many calls", "c2c", 1, 8, 20000, 15),
]


def native_program(name: str = "fft_native") -> pathlib.Path:
    default = (ROOT / "tools" / "default_build_dir").read_text().strip()
    build = pathlib.Path(os.environ.get("VORKAL_BUILD_DIR", default))
    path = (build if build.is_absolute() else ROOT / build) / "bench" / name
    if not path.exists():
        raise SystemExit(f"{path} is not built (is libfftw3-dev installed?)")
    return path


class Native:
    """The helper process, one per case; `args` are its command-line arguments."""

    def __init__(self, *args, program="fft_native"):
        self.program = program
        self.proc = subprocess.Popen(
            [str(native_program(program)), *map(str, args)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self._reply() != "ready":
            raise RuntimeError(f"{program} did not start")

    def _reply(self) -> str:
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"{self.program} stopped (exit {self.proc.wait()})")
        return line.strip()

    def ask(self, command: str) -> str:
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self._reply()

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def max_relative_difference(a_rows, b_rows) -> float:
    scale = max(abs(v) for row in b_rows for v in row) or 1.0
    return max(abs(x - y) for ra, rb in zip(a_rows, b_rows) for x, y in zip(ra, rb)) / scale


def run_case(kind, rows, n, reps, samples, workdir):
    datafile = workdir / "input.bin"
    native = Native(kind, rows, n, datafile)
    try:
        raw = bytearray(datafile.read_bytes())
        if kind == "c2c":
            x = vorkal.frombuffer(raw, "complex128").reshape(rows, n)
            m, ufunc = n, _spectra.fft
        else:
            x = vorkal.frombuffer(raw, "float64").reshape(rows, n)
            m, ufunc = n // 2 + 1, _spectra.rfft_n_even
        out = vorkal.empty((rows, m), "complex128")

        def ufunc_ns():
            start = time.perf_counter_ns()
            for _ in range(reps):
                ufunc(x, 1.0, out=out)
            return time.perf_counter_ns() - start

        times = {"a": [], "b": [], "c": []}
        runs = {"a": ufunc_ns,
                "b": lambda: int(native.ask(f"pocketfft {reps}")),
                "c": lambda: int(native.ask(f"fftw {reps}"))}
        for key in runs:            # warm-up, untimed
            runs[key]()
        for s in range(samples):
            order = "abc"[s % 3:] + "abc"[:s % 3]   # rotate the order
            for key in order:
                times[key].append(runs[key]() / reps)

        # The three agree (first and last rows).
        for which in ("pocketfft", "fftw"):
            dump = workdir / f"{which}.bin"
            native.ask(f"dump {which} {dump}")
            theirs = vorkal.frombuffer(bytearray(dump.read_bytes()), "complex128").reshape(rows, m)
            ours = [out[0].tolist(), out[rows - 1].tolist()]
            diff = max_relative_difference(ours, [theirs[0].tolist(), theirs[rows - 1].tolist()])
            if diff > 1e-12:
                raise RuntimeError(f"ufunc and {which} disagree: {diff:.3g}")
        return {k: statistics.median(v) for k, v in times.items()}
    finally:
        native.close()


def main() -> int:
    header = ("case", "(a) ufunc", "(b) pocketfft", "(c) FFTW", "a/b", "a/c")
    lines = []
    # The peers run on one thread; so does the ufunc here (bench_threads
    # compares thread counts).
    threads = vorkal.get_num_threads()
    vorkal.set_num_threads(1)
    try:
        with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
            for name, kind, rows, n, reps, samples in CASES:
                print(f"running {name} ...", file=sys.stderr, flush=True)
                t = run_case(kind, rows, n, reps, samples, pathlib.Path(tmp))
                lines.append((name, format_time(t["a"]), format_time(t["b"]),
                              format_time(t["c"]), f"{t['a'] / t['b']:.2f}",
                              f"{t['a'] / t['c']:.2f}"))
    finally:
        vorkal.set_num_threads(threads)
    print("FFT, double precision, forward, one thread; median time per call")
    table(header, lines)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
