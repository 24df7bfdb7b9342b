"""Reductions and sorting benchmark: the targets R1..R4.

The native helper (bench/reduce_native.cpp) makes the data, writes it to a
file and times its side on request; vorkal works on the same bytes.  Runs
are interleaved, rotating their order; reported are median times and:

  R1   vorkal.sum, 8M float64, one thread / a C loop (-O3 -march=x86-64-v3
       -ffast-math)
  R1e  |sum - fsum| of values spanning 16 decades / the pairwise bound
       log2(n) * eps * sum|x|
  R1t  vorkal.sum, 8M float64, two threads / one thread
  R2   vorkal.sort, 1M random float64 / std::sort of the same data (vqsort
       and an LSD radix sort reported beside it)
  R3   vorkal.argmax, 8M float64, one thread / a C loop
  R4   vorkal.unique_values, 1M int64 with 1000 distinct values /
       std::sort then std::unique

Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import math
import os
import pathlib
import random
import statistics
import sys
import tempfile
import time

import vorkal
from vorkal import _searching, _sets, _sorting, _statistical

from bench.bench_fft import native_program
from bench.report import format_time, table

import subprocess


class Helper:
    def __init__(self, kind, n, datafile):
        self.proc = subprocess.Popen(
            [str(native_program("reduce_native")), kind, str(n), str(datafile)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("reduce_native did not start")

    def ns(self, name, reps):
        self.proc.stdin.write(f"{name} {reps}\n")
        self.proc.stdin.flush()
        return int(self.proc.stdout.readline()) / reps

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def timed(f, reps):
    start = time.perf_counter_ns()
    for _ in range(reps):
        f()
    return (time.perf_counter_ns() - start) / reps


def medians(runs, samples):
    keys = list(runs)
    for k in keys:
        runs[k]()
    times = {k: [] for k in keys}
    for s in range(samples):
        for k in keys[s % len(keys):] + keys[:s % len(keys)]:
            times[k].append(runs[k]())
    return {k: statistics.median(v) for k, v in times.items()}


def with_threads(n, f):
    def run():
        before = vorkal.get_num_threads()
        vorkal.set_num_threads(n)
        try:
            return f()
        finally:
            vorkal.set_num_threads(before)
    return run


def load(path, dtype):
    return vorkal.frombuffer(bytearray(path.read_bytes()), dtype)


def accuracy_ratio():
    rng = random.Random(1)
    n = 1_000_000
    vals = [rng.choice((-1, 1)) * 10 ** rng.uniform(-8, 8) for _ in range(n)]
    got = _statistical.sum(vorkal.asarray(vals)).tolist()
    bound = math.log2(n) * 2.0**-53 * math.fsum(abs(v) for v in vals)
    return abs(got - math.fsum(vals)) / bound


def main() -> int:
    rows = []
    with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
        tmp = pathlib.Path(tmp)
        print("running sum and argmax ...", file=sys.stderr, flush=True)
        big = Helper("f64", 8 << 20, tmp / "f64big.bin")
        try:
            x = load(tmp / "f64big.bin", "float64")
            t = medians({
                "v1": with_threads(1, lambda: timed(lambda: _statistical.sum(x), 5)),
                "v2": with_threads(2, lambda: timed(lambda: _statistical.sum(x), 5)),
                "c": lambda: big.ns("sum", 5),
                "a1": with_threads(1, lambda: timed(lambda: _searching.argmax(x), 5)),
                "ac": lambda: big.ns("argmax", 5),
            }, 9)
        finally:
            big.close()
        rows.append(("R1", "sum 8M float64, 1 thread / C loop", format_time(t["v1"]),
                     format_time(t["c"]), f"{t['v1'] / t['c']:.2f}", "<= 1.10"))
        rows.append(("R1t", "sum 8M float64, 2 threads / 1 thread", format_time(t["v2"]),
                     format_time(t["v1"]), f"{t['v2'] / t['v1']:.2f}", "<= 0.6"))
        rows.append(("R3", "argmax 8M float64, 1 thread / C loop", format_time(t["a1"]),
                     format_time(t["ac"]), f"{t['a1'] / t['ac']:.2f}", "<= 1.10"))
        rows.append(("R1e", "sum error / pairwise bound, 16 decades", "", "",
                     f"{accuracy_ratio():.3f}", "<= 1.0"))

        print("running sort and unique ...", file=sys.stderr, flush=True)
        sh = Helper("f64", 1 << 20, tmp / "f64.bin")
        try:
            y = load(tmp / "f64.bin", "float64")
            t = medians({
                "v": with_threads(1, lambda: timed(lambda: _sorting.sort(y), 3)),
                "std": lambda: sh.ns("stdsort", 3),
                "vq": lambda: sh.ns("vqsort", 3),
                "radix": lambda: sh.ns("radix", 3),
            }, 7)
        finally:
            sh.close()
        rows.append(("R2", "sort 1M float64 / std::sort", format_time(t["v"]),
                     format_time(t["std"]), f"{t['v'] / t['std']:.2f}", "<= 0.35"))
        rows.append(("", "  vqsort direct / std::sort", format_time(t["vq"]),
                     format_time(t["std"]), f"{t['vq'] / t['std']:.2f}", ""))
        rows.append(("", "  radix sort / std::sort", format_time(t["radix"]),
                     format_time(t["std"]), f"{t['radix'] / t['std']:.2f}", ""))
        uh = Helper("i64", 1 << 20, tmp / "i64.bin")
        try:
            z = load(tmp / "i64.bin", "int64")
            t = medians({
                "v": with_threads(1, lambda: timed(lambda: _sets.unique_values(z), 3)),
                "c": lambda: uh.ns("unique", 3),
            }, 7)
        finally:
            uh.close()
        rows.append(("R4", "unique_values 1M int64, 1000 distinct / sort+scan", format_time(t["v"]),
                     format_time(t["c"]), f"{t['v'] / t['c']:.2f}", "<= 1.2"))
    print(f"Reductions and sorting; median times ({os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.1f})")
    table(("id", "case", "vorkal", "reference", "ratio", "goal"), rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
