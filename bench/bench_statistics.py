"""Statistics and counting benchmark: the targets ST1..ST5.

The native helper (bench/stats_native.cpp) makes the data (10M uniform
float64 in [0, 1) and 10M int64 labels in [0, 256)), writes it to files and
times its C loops on request; vorkal works on the same bytes, at one
thread.  Runs are interleaved, rotating their order; reported are median
times and:

  ST1  vorkal.median, 10M float64 / vorkal.sort of the same
  ST2  vorkal.histogram into 256 equal bins over [0, 1] / a C loop (-O3)
  ST3  vorkal.bincount of 10M labels in [0, 256) / a C loop (-O3)
  ST4  vorkal.nanmean, 10M float64 with 1% NaN / vorkal.mean without NaN
  ST5  vorkal.quantile(x, [0.1, 0.5, 0.9]) / vorkal.median

Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import tempfile

import vorkal

from bench.bench_fft import native_program
from bench.report import format_time, medians, table, timer

N = 10_000_000


class Helper:
    def __init__(self, n, f64, i64):
        self.proc = subprocess.Popen([str(native_program("stats_native")), str(n), str(f64),
                                      str(i64)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("stats_native did not start")

    def sampler(self, name, reps):
        def sample():
            self.proc.stdin.write(f"{name} {reps}\n")
            self.proc.stdin.flush()
            return int(self.proc.stdout.readline()) / reps
        return sample

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def load(path, dtype):
    return vorkal.frombuffer(bytearray(path.read_bytes()), dtype)


def main() -> int:
    before = vorkal.get_num_threads()
    vorkal.set_num_threads(1)
    rows = []
    try:
        with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
            tmp = pathlib.Path(tmp)
            print("running statistics ...", file=sys.stderr, flush=True)
            helper = Helper(N, tmp / "f64.bin", tmp / "i64.bin")
            try:
                x = load(tmp / "f64.bin", "float64")
                labels = load(tmp / "i64.bin", "int64")
                holes = vorkal.asarray(x, copy=True)
                holes[::100] = float("nan")
                t = medians({
                    "median": timer(lambda: vorkal.median(x)),
                    "sort": timer(lambda: vorkal.sort(x)),
                    "quantile": timer(lambda: vorkal.quantile(x, [0.1, 0.5, 0.9])),
                    "hist": timer(lambda: vorkal.histogram(x, bins=256, range=(0.0, 1.0))),
                    "hist_c": helper.sampler("hist", 1),
                    "bincount": timer(lambda: vorkal.bincount(labels)),
                    "bincount_c": helper.sampler("bincount", 1),
                    "nanmean": timer(lambda: vorkal.nanmean(holes), 3),
                    "mean": timer(lambda: vorkal.mean(x), 3),
                }, 7)
            finally:
                helper.close()
    finally:
        vorkal.set_num_threads(before)

    def row(key, case, a, b, goal):
        rows.append((key, case, format_time(t[a]), format_time(t[b]), f"{t[a] / t[b]:.2f}", goal))

    row("ST1", "median 10M float64 / sort, 1 thread", "median", "sort", "<= 0.3")
    row("ST2", "histogram 10M float64, 256 bins / C loop", "hist", "hist_c", "<= 1.3")
    row("ST3", "bincount 10M int64 in [0, 256) / C loop", "bincount", "bincount_c", "<= 1.2")
    row("ST4", "nanmean 10M float64, 1% NaN / mean", "nanmean", "mean", "<= 1.3")
    row("ST5", "quantile [0.1, 0.5, 0.9] / median", "quantile", "median", "<= 1.5")
    print(f"Statistics and counting; median times, one thread ({os.cpu_count()} CPUs, load "
          f"average {os.getloadavg()[0]:.1f})")
    table(("id", "case", "vorkal", "reference", "ratio", "goal"), rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
