"""Cliffs benchmark: everyday operations off the happy path, F1..F10, and
how fast Ctrl-C stops a long call.

  F1   ones(200M, uint8) / malloc + memset + free of the same bytes (C)
  F2   a[...] = 3 on that array / the C library's memset of the same memory
  F3   x ** 2, x ** 3, x ** -1, x ** 0.5 on 1.6M float64 / x * x, x * x * x,
       1 / x, sqrt(x)
  F4   sum(q, axis=1), q of shape (800000, 2) / q[:, 0] + q[:, 1]; and
       sum(r, axis=0), r of shape (3, 10M) int64 / r[0] + r[1] + r[2]
  F5   argsort of 1M random float64 / sort of the same
  F6   a - b with shapes (100000, 1, 2) and (1, 8, 2) / a contiguous
       subtraction with the same output size
  F7   add.at(counts, labels, 1), 1M labels into 256 bins / a C loop; also
       subtract.at and maximum.at of 1M float64 values at the same labels
  S40  sort of 40M random float64 / Highway's vqsort of the same bytes in C
       (copy and sort both): what the pieces of a long sort (which Ctrl-C
       can stop between) and the float handling cost over one vector-sort
       call (1.05-1.10 here before the pieces)
  F9   the first call of a family in a fresh process after import vorkal
       (sort of 4096, linalg.solve 3x3, fft.rfft of 4096), in ms
  F10  a 512x512 heat step written with slices, 2 threads / 1
  INT  the time from SIGINT (sent 0.1 s into the call: the 40M argsort takes
       about 0.3 s) to KeyboardInterrupt during a 40M argsort, a long
       elementwise call and a long reduction

One thread unless noted.  Runs are interleaved; reported are medians.
Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import ctypes
import os
import random
import subprocess
import sys
import tempfile
import textwrap

import vorkal as xp

from bench.bench_fft import native_program
from bench.report import interleaved, medians, table, timer


class Native:
    def __init__(self):
        self.proc = subprocess.Popen([str(native_program("cliffs_native"))], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("cliffs_native did not start")

    def sampler(self, name, reps=1):
        def sample():
            self.proc.stdin.write(f"{name} {reps}\n")
            self.proc.stdin.flush()
            ns = int(self.proc.stdout.readline())
            if ns < 0:
                raise RuntimeError(f"cliffs_native: no case {name!r}")
            return ns / reps
        return sample

    def load(self, path):
        self.proc.stdin.write(f"load {path}\n")
        self.proc.stdin.flush()
        if int(self.proc.stdout.readline()) < 0:
            raise RuntimeError(f"cliffs_native: cannot load {path}")

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def _child(code: str) -> str:
    env = dict(os.environ, VORKAL_NUM_THREADS="1")
    run = subprocess.run([sys.executable, "-P", "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         env=env, timeout=300)
    if run.returncode != 0:
        raise RuntimeError(run.stderr)
    return run.stdout.strip()


FIRST_CALLS = """
    import time, vorkal as xp
    out = []
    for name, make, call in [
        ("sort", lambda: xp.linspace(1, 0, 4096), lambda a: xp.sort(a)),
        ("solve", lambda: (xp.eye(3) * 2, xp.ones(3)), lambda a: xp.linalg.solve(*a)),
        ("rfft", lambda: xp.linspace(0, 1, 4096), lambda a: xp.fft.rfft(a)),
    ]:
        a = make()
        t0 = time.perf_counter(); call(a); t1 = time.perf_counter(); call(a); t2 = time.perf_counter()
        out.append(f"{name}:{(t1 - t0) * 1e3:.2f}:{(t2 - t1) * 1e3:.3f}")
    print(" ".join(out))
"""

INTERRUPT = """
    import os, signal, threading, time, vorkal as xp
    SETUP
    done = {}
    def fire():
        done["sent"] = time.perf_counter()
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(0.1, fire).start()
    try:
        CALL
        print("finished", time.perf_counter() - done.get("sent", time.perf_counter()))
    except KeyboardInterrupt:
        print("interrupted", time.perf_counter() - done["sent"])
"""


def main() -> int:
    threads = xp.get_num_threads()
    xp.set_num_threads(1)
    rows = []
    native = Native()
    try:
        n = 200_000_000
        t = medians({"ones": timer(lambda: xp.ones(n, dtype=xp.uint8)), "c": native.sampler("fresh_memset")}, 7)
        rows.append(["F1 ones(200M, uint8) / malloc + memset", f"{t['ones'] / t['c']:.2f}", "<= 1.2"])
        a = xp.ones(n, dtype=xp.uint8)
        # The C library's memset on the same memory, called through ctypes: a
        # helper process's own buffer would differ in more than the loop.
        libc = ctypes.CDLL(None)
        libc.memset.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_size_t]
        view = (ctypes.c_char * n).from_buffer(a)
        where = ctypes.addressof(view)
        t = medians({"fill": timer(lambda: a.__setitem__(Ellipsis, 3)),
                     "c": timer(lambda: libc.memset(where, 3, n))}, 9)
        rows.append(["F2 a[...] = 3 / memset of the same memory", f"{t['fill'] / t['c']:.2f}", "<= 1.2"])
        del view, a
        x = xp.linspace(1.0, 2.0, 1_600_000)
        for label, f, g in [("x ** 2 / x * x", lambda: x ** 2, lambda: x * x),
                            ("x ** 3 / x * x * x", lambda: x ** 3, lambda: x * x * x),
                            ("x ** -1 / 1 / x", lambda: x ** -1, lambda: 1 / x),
                            ("x ** 0.5 / sqrt(x)", lambda: x ** 0.5, lambda: xp.sqrt(x))]:
            t = interleaved({"f": f, "g": g}, reps=5)
            rows.append([f"F3 {label}", f"{t['f'] / t['g']:.2f}", "<= 1.1"])
        q = xp.ones((800_000, 2))
        t = interleaved({"f": lambda: xp.sum(q, axis=1), "g": lambda: q[:, 0] + q[:, 1]}, reps=5)
        rows.append(["F4 sum(q, axis=1), q (800000, 2) / q[:, 0] + q[:, 1]", f"{t['f'] / t['g']:.2f}", "<= 1.5"])
        r = xp.ones((3, 10_000_000), dtype=xp.int64)
        t = interleaved({"f": lambda: xp.sum(r, axis=0), "g": lambda: r[0] + r[1] + r[2]}, samples=7)
        rows.append(["F4 sum(r, axis=0), r (3, 10M) int64 / r[0] + r[1] + r[2]", f"{t['f'] / t['g']:.2f}", "<= 1.5"])
        del r
        rng = random.Random(1)
        v = xp.asarray([rng.random() for _ in range(1_000_000)])
        t = interleaved({"f": lambda: xp.argsort(v), "g": lambda: xp.sort(v)}, samples=9)
        rows.append(["F5 argsort / sort, 1M float64", f"{t['f'] / t['g']:.2f}", "<= 2.5"])
        a6, b6 = xp.ones((100_000, 1, 2)), xp.ones((1, 8, 2))
        c6, d6 = xp.ones((100_000, 8, 2)), xp.ones((100_000, 8, 2))
        t = interleaved({"f": lambda: a6 - b6, "g": lambda: c6 - d6}, reps=3)
        rows.append(["F6 (N, 1, 2) - (1, 8, 2) / contiguous, same output", f"{t['f'] / t['g']:.2f}", "<= 1.5"])
        labels = xp.asarray([rng.randrange(256) for _ in range(1_000_000)])
        counts = xp.zeros(256, dtype=xp.int64)
        t = medians({"f": timer(lambda: xp.add.at(counts, labels, 1)), "c": native.sampler("count")}, 9)
        rows.append(["F7 add.at, 1M labels into 256 bins / C loop", f"{t['f'] / t['c']:.1f}", "<= 3"])
        values = xp.asarray([rng.random() for _ in range(1_000_000)])
        sums = xp.zeros(256)
        t = medians({"sub": timer(lambda: xp.subtract.at(sums, labels, values)), "c_sub": native.sampler("sub_f64"),
                     "max": timer(lambda: xp.maximum.at(sums, labels, values)), "c_max": native.sampler("max_f64")}, 9)
        for k, label in [("sub", "subtract.at"), ("max", "maximum.at")]:
            rows.append([f"F7 {label}, 1M float64 at the same labels / C loop", f"{t[k] / t['c_' + k]:.1f}", "<= 3"])
        long_sort = xp.random.Generator(5).standard_normal(40_000_000)
        with tempfile.NamedTemporaryFile(suffix=".f64") as f:
            f.write(memoryview(long_sort))
            f.flush()
            native.load(f.name)
        t = medians({"f": timer(lambda: xp.sort(long_sort)), "c": native.sampler("vqsort_f64")}, 7)
        rows.append(["S40 sort 40M float64 / vqsort of the same bytes in C", f"{t['f'] / t['c']:.2f}", "<= 1.1"])
        del long_sort
        native.load("/dev/null")
    finally:
        native.close()
    firsts = [_child(FIRST_CALLS).split() for _ in range(5)]
    for k, name in enumerate(["sort of 4096", "linalg.solve 3x3", "fft.rfft of 4096"]):
        first = sorted(float(f[k].split(":")[1]) for f in firsts)[2]
        second = sorted(float(f[k].split(":")[2]) for f in firsts)[2]
        rows.append([f"F9 first {name} in a fresh process (second: {second:.3f} ms)", f"{first:.2f} ms", "<= 1 ms"])
    u = xp.ones((512, 512))
    un = xp.zeros((512, 512))

    def step():
        un[1:-1, 1:-1] = u[1:-1, 1:-1] + 0.1 * (
            u[2:, 1:-1] + u[:-2, 1:-1] + u[1:-1, 2:] + u[1:-1, :-2] - 4 * u[1:-1, 1:-1])

    def at(k):
        def run():
            xp.set_num_threads(k)
            step()
        return run

    t = interleaved({"one": at(1), "two": at(2)}, reps=20)
    xp.set_num_threads(1)
    rows.append(["F10 heat step 512x512, 2 threads / 1", f"{t['two'] / t['one']:.2f}", "<= 0.65"])
    for label, setup, call in [
        ("a 40M argsort", "x = xp.flip(xp.linspace(0, 1, 40_000_000)); x[::7] = 0.5", "xp.argsort(x)"),
        ("a 40M sort", "x = xp.random.Generator(5).standard_normal(40_000_000)", "xp.sort(x)"),
        ("pow of 16M complex64 (elementwise)",
         "x = xp.broadcast_to(xp.asarray([0.7 + 0.3j], dtype=xp.complex64), (16_000_000,)); "
         "o = xp.zeros(16_000_000, dtype=xp.complex64)", "xp.pow(x, x, out=o)"),
        ("a sum of 2**36 (reduction)", "x = xp.broadcast_to(xp.ones(1 << 14), (1 << 22, 1 << 14))",
         "xp.sum(x)"),
    ]:
        outcome, seconds = _child(INTERRUPT.replace("SETUP", setup).replace("CALL", call)).split()
        rows.append([f"INT SIGINT during {label} ({outcome})", f"{float(seconds) * 1e3:.0f} ms", "<= 100 ms"])
    xp.set_num_threads(threads)
    table(["id", "ratio", "goal"], rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
