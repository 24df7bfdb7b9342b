"""Linear algebra benchmark: vorkal.linalg against OpenBLAS called directly.

  L1   vorkal.matmul(a, b), 2048 x 2048 float64 / cblas_dgemm, all cores both
  L2   linalg.solve on 100,000 stacked 4 x 4 float64 / a C loop of dgesv_,
       one thread
  L2t  the same solve, two threads / one thread
  L5   linalg.det on 100,000 stacked 4 x 4 float64 / a C loop of dgetrf_ and the
       diagonal's product, one thread (L5t: two threads / one)
  L6   linalg.inv, the same stack / a C loop of dgetrf_ and dgetri_ (L6t likewise)
  L7   linalg.cholesky, the same stack / a C loop of dpotrf_ (L7t likewise)
  L8   vorkal.matmul of two stacks of 100,000 4 x 4 float64 / a C loop of
       cblas_dgemm (L8t likewise)
  L3   linalg.svd(a), 512 x 512 float64 / dgesdd_ (jobz 'A')
  L4   linalg.lstsq on 2000 x 50 float64 / the raw linsolve.dgelsd sequence
       (column-major copies, workspace query, call) from Python

The native helper (bench/linalg_native.cpp) writes its input to a file; the
Python side times vorkal on the same bytes.  Runs are interleaved, rotating
their order; the median time per call of each is reported with the ratio.
Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import pathlib
import random
import sys
import tempfile

import vorkal
from vorkal import linalg

from bench.bench_fft import native_program
from bench.report import format_time, interleaved, medians, table, timer


class Native:
    def __init__(self, args):
        import subprocess
        self.proc = subprocess.Popen([str(native_program("linalg_native"))] + args,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("linalg_native did not start")

    def sampler(self, reps=1):
        def sample():
            self.proc.stdin.write(f"run {reps}\n")
            self.proc.stdin.flush()
            return int(self.proc.stdout.readline()) / reps
        return sample

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def _load(path, shape):
    return vorkal.frombuffer(bytearray(path.read_bytes()), "float64").reshape(*shape)


def _raw_gelsd_sequence(a, b):
    """What lstsq did by hand before the stacked loops: column-major copies,
    a workspace query, the call (linsolve's wrappers, from Python)."""
    from vorkal.linalg import linsolve
    m, n = a.shape
    af = vorkal.empty((n, m), dtype="float64")
    af[...] = a.T
    bf = vorkal.empty((1, m), dtype="float64")
    bf[0] = b
    s = vorkal.empty((n,), dtype="float64")
    work = vorkal.zeros((1,), dtype="float64")
    iwork = vorkal.zeros((1,), dtype="int32")
    linsolve.dgelsd(m, n, 1, af, m, bf, m, s, -1.0, 0, work, -1, iwork, 0)
    work = vorkal.empty((int(work.tolist()[0]) + 1,), dtype="float64")
    iwork = vorkal.empty((max(1, iwork.tolist()[0]),), dtype="int32")
    linsolve.dgelsd(m, n, 1, af, m, bf, m, s, -1.0, 0, work, work.shape[0], iwork, 0)
    return bf


def main() -> int:
    rows = []
    threads = vorkal.get_num_threads()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)

        n = 2048
        native = Native(["gemm", str(n), str(tmp / "gemm.bin")])
        try:
            ab = _load(tmp / "gemm.bin", (2, n, n))
            a, b = ab[0], ab[1]
            t = medians({"native": native.sampler(),
                         "vorkal": timer(lambda: vorkal.matmul(a, b))}, 7)
        finally:
            native.close()
        rows.append(("L1", f"matmul {n}x{n} ({threads} threads)", format_time(t["vorkal"]),
                     format_time(t["native"]), f"{t['vorkal'] / t['native']:.3f}", "<= 1.02"))

        count, k = 100_000, 4
        native = Native(["gesv", str(count), str(k), str(tmp / "gesv.bin")])
        try:
            raw = _load(tmp / "gesv.bin", (count * (k * k + k),))
            a = raw[:count * k * k].reshape(count, k, k)
            b = raw[count * k * k:].reshape(count, k, 1)

            def solve_at(width):
                def run():
                    vorkal.set_num_threads(width)
                    linalg.solve(a, b)
                return run
            t = medians({"native": native.sampler(),
                         "one": timer(solve_at(1)),
                         "two": timer(solve_at(2))}, 11)
        finally:
            vorkal.set_num_threads(threads)
            native.close()
        rows.append(("L2", f"solve {count} x {k}x{k}, 1 thread", format_time(t["one"]),
                     format_time(t["native"]), f"{t['one'] / t['native']:.3f}", "<= 0.5"))
        rows.append(("L2t", "the same, 2 threads / 1 thread", format_time(t["two"]),
                     format_time(t["one"]), f"{t['two'] / t['one']:.3f}", "<= 0.6"))

        # Small stacks against a C loop of the LAPACK call, at one thread
        # and two (the matrices are the gesv ones: diagonally dominant,
        # symmetric positive definite in their lower triangle).
        small = [("L5", "det", "getrf", lambda x, y: linalg.det(x)),
                 ("L6", "inv", "getri", lambda x, y: linalg.inv(x)),
                 ("L7", "cholesky", "potrf", lambda x, y: linalg.cholesky(x)),
                 ("L8", "matmul", "gemms", vorkal.matmul)]
        for row, name, routine, call in small:
            native = Native([routine, str(count), str(k), str(tmp / f"{routine}.bin")])
            try:
                raw = _load(tmp / f"{routine}.bin", (-1,))
                x = raw[:count * k * k].reshape(count, k, k)
                y = x
                if routine == "gemms":
                    pairs = raw.reshape(count, 2, k, k)
                    x, y = pairs[:, 0], pairs[:, 1]

                def run_at(width, x=x, y=y, call=call):
                    def run():
                        vorkal.set_num_threads(width)
                        call(x, y)
                    return run
                t = medians({"native": native.sampler(), "one": timer(run_at(1)),
                             "two": timer(run_at(2))}, 11)
            finally:
                vorkal.set_num_threads(threads)
                native.close()
            rows.append((row, f"{name} {count} x {k}x{k}, 1 thread", format_time(t["one"]),
                         format_time(t["native"]), f"{t['one'] / t['native']:.3f}", "<= 0.5"))
            rows.append((row + "t", "the same, 2 threads / 1 thread", format_time(t["two"]),
                         format_time(t["one"]), f"{t['two'] / t['one']:.3f}", "<= 0.6"))

        n = 512
        native = Native(["gesdd", str(n), str(tmp / "gesdd.bin")])
        try:
            a = _load(tmp / "gesdd.bin", (n, n))
            t = medians({"native": native.sampler(),
                         "vorkal": timer(lambda: linalg.svd(a))}, 9)
        finally:
            native.close()
        rows.append(("L3", f"svd {n}x{n}", format_time(t["vorkal"]), format_time(t["native"]),
                     f"{t['vorkal'] / t['native']:.3f}", "<= 1.05"))

        m, n = 2000, 50
        rng = random.Random(7)
        a = vorkal.array([[rng.uniform(-1, 1) for _ in range(n)] for _ in range(m)])
        b = vorkal.array([rng.uniform(-1, 1) for _ in range(m)])
        t = interleaved({"vorkal": lambda: linalg.lstsq(a, b),
                         "raw": lambda: _raw_gelsd_sequence(a, b)}, samples=15, reps=5)
        rows.append(("L4", f"lstsq {m}x{n}", format_time(t["vorkal"]), format_time(t["raw"]),
                     f"{t['vorkal'] / t['raw']:.3f}", "<= 1.10"))

    table(("id", "case", "vorkal", "reference", "ratio", "goal"), rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
