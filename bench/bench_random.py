"""Random-number benchmark: vorkal.random against a scalar C loop of the same
Philox4x32-10 (bench/random_native.cpp, -O3 -march=x86-64-v3).

  RN1  random(size=8M) float64, one thread / the C loop writing the same doubles
  RN2  standard_normal(size=8M) / random(size=8M), one thread
  RN3  random(size=8M), two threads / one thread
  RN4  integers(0, 6, size=8M) / random(size=8M), one thread
  RN5  random(size=8) / vorkal.add(a, b) on 8 elements (per-call cost)
  RN6  pi from 10M uniform pairs in vorkal (draw, square, add, compare,
       count) / the same in the C loop, one thread

Runs are interleaved, rotating their order; medians are reported.
"""
from __future__ import annotations

import subprocess
import sys

import vorkal

from bench.bench_fft import native_program
from bench.report import format_time, medians, table, timer

N = 8 * 1024 * 1024
PAIRS = 10_000_000


class Native:
    def __init__(self, *args):
        self.proc = subprocess.Popen([str(native_program("random_native")), *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("random_native did not start")

    def sampler(self):
        def sample():
            self.proc.stdin.write("run 1\n")
            self.proc.stdin.flush()
            return int(self.proc.stdout.readline())
        return sample

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def at(threads, f):
    def run():
        vorkal.set_num_threads(threads)
        f()
    return run


def pi(g):
    x = g.random(PAIRS)
    y = g.random(PAIRS)
    return 4.0 * int(vorkal.count_nonzero(x * x + y * y < 1.0)) / PAIRS


def main() -> int:
    threads = vorkal.get_num_threads()
    g = vorkal.random.Generator(1)
    rows = []
    try:
        native = Native("doubles", str(N))
        try:
            t = medians({"native": native.sampler(),
                         "random": timer(at(1, lambda: g.random(N))),
                         "random2": timer(at(2, lambda: g.random(N))),
                         "normal": timer(at(1, lambda: g.standard_normal(N))),
                         "integers": timer(at(1, lambda: g.integers(0, 6, N)))}, 9)
        finally:
            native.close()
        rows.append(("RN1", "random(8M) / C loop, 1 thread", format_time(t["random"]),
                     format_time(t["native"]), f"{t['random'] / t['native']:.3f}", "<= 0.5"))
        rows.append(("RN2", "standard_normal(8M) / random(8M)", format_time(t["normal"]),
                     format_time(t["random"]), f"{t['normal'] / t['random']:.3f}", "<= 1.8"))
        rows.append(("RN3", "random(8M), 2 threads / 1", format_time(t["random2"]),
                     format_time(t["random"]), f"{t['random2'] / t['random']:.3f}", "<= 0.55"))
        rows.append(("RN4", "integers(0, 6, 8M) / random(8M)", format_time(t["integers"]),
                     format_time(t["random"]), f"{t['integers'] / t['random']:.3f}", "<= 1.3"))

        a, b = vorkal.ones(8), vorkal.ones(8)
        t = medians({"random": timer(lambda: g.random(8), 2000),
                     "add": timer(lambda: vorkal.add(a, b), 2000)}, 15)
        rows.append(("RN5", "random(8) / add on 8", format_time(t["random"]), format_time(t["add"]),
                     f"{t['random'] / t['add']:.3f}", "<= 2.0"))

        native = Native("pi", str(PAIRS))
        try:
            t = medians({"native": native.sampler(), "vorkal": timer(at(1, lambda: pi(g)))}, 7)
        finally:
            native.close()
        rows.append(("RN6", "pi from 10M pairs / C, 1 thread", format_time(t["vorkal"]),
                     format_time(t["native"]), f"{t['vorkal'] / t['native']:.3f}", "<= 3"))
    finally:
        vorkal.set_num_threads(threads)
    table(("id", "case", "vorkal", "reference", "ratio", "goal"), rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
