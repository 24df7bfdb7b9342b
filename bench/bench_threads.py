"""Thread benchmark: one FFT ufunc call at 1 and 2 threads against FFTW at 1
and 2 threads (fftw_plan_with_nthreads, FFTW_MEASURE plans), on the same data.

The native helper (bench/fft_threads_native.cpp) makes the input and writes
it to a file; the ufunc transforms the same bytes.  The four runs are
interleaved, rotating their order; each sample repeats its call `reps`
times.  Reported: the median time per call of each and the ratios
vorkal(2)/vorkal(1), vorkal(2)/FFTW(2) and vorkal(1)/FFTW(1).

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set) on an
otherwise idle machine with at least two cores.
"""
from __future__ import annotations

import os
import pathlib
import statistics
import sys
import tempfile
import time

import vorkal
from vorkal.fft import _spectra

from bench import bench_fft
from bench.report import format_time, table

# name, kind, rows, points per row, calls per sample, samples
CASES = [
    ("4096 x 1024 complex double", "c2c", 4096, 1024, 1, 11),
    ("1024 x 1009 complex double (prime)", "c2c", 1024, 1009, 1, 11),
    ("4096 x 1024 real double", "r2c", 4096, 1024, 1, 11),
    ("4096 x 1024 complex float", "c2c_f", 4096, 1024, 1, 11),
]


def Native(kind, rows, n, datafile):
    """The helper process (FFTW with its thread libraries), one per case."""
    return bench_fft.Native(kind, rows, n, datafile, program="fft_threads_native")


def run_case(kind, rows, n, reps, samples, workdir):
    datafile = workdir / "input.bin"
    native = Native(kind, rows, n, datafile)
    before = vorkal.get_num_threads()
    try:
        raw = bytearray(datafile.read_bytes())
        if kind == "r2c":
            x = vorkal.frombuffer(raw, "float64").reshape(rows, n)
            ufunc, out = _spectra.rfft_n_even, vorkal.empty((rows, n // 2 + 1), "complex128")
            factor = vorkal.array(1.0, "float64")
        else:
            single = kind == "c2c_f"
            x = vorkal.frombuffer(raw, "complex64" if single else "complex128").reshape(rows, n)
            ufunc, out = _spectra.fft, vorkal.empty((rows, n), x.dtype)
            factor = vorkal.array(1.0, "float32" if single else "float64")

        def vorkal_ns(threads):
            vorkal.set_num_threads(threads)
            start = time.perf_counter_ns()
            for _ in range(reps):
                ufunc(x, factor, out=out)
            return time.perf_counter_ns() - start

        runs = {
            "v1": lambda: vorkal_ns(1),
            "v2": lambda: vorkal_ns(2),
            "f1": lambda: int(native.ask(f"fftw 1 {reps}")),
            "f2": lambda: int(native.ask(f"fftw 2 {reps}")),
        }
        keys = list(runs)
        for key in keys:            # warm-up, untimed
            runs[key]()
        times = {key: [] for key in keys}
        for s in range(samples):
            for key in keys[s % 4:] + keys[:s % 4]:   # rotate the order
                times[key].append(runs[key]() / reps)
        return {k: statistics.median(v) for k, v in times.items()}
    finally:
        vorkal.set_num_threads(before)
        native.close()


def main() -> int:
    header = ("case", "vorkal 1", "vorkal 2", "FFTW 1", "FFTW 2",
              "v2/v1", "v2/F2", "v1/F1")
    lines = []
    with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
        for name, kind, rows, n, reps, samples in CASES:
            print(f"running {name} ...", file=sys.stderr, flush=True)
            t = run_case(kind, rows, n, reps, samples, pathlib.Path(tmp))
            lines.append((name, format_time(t["v1"]), format_time(t["v2"]),
                          format_time(t["f1"]), format_time(t["f2"]),
                          f"{t['v2'] / t['v1']:.2f}", f"{t['v2'] / t['f2']:.2f}",
                          f"{t['v1'] / t['f1']:.2f}"))
    print(f"FFT, forward, one ufunc call at 1 and 2 threads against FFTW; median time per "
          f"call ({os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f})")
    table(header, lines)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
