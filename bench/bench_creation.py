"""Creation, indexing and DLPack benchmark: the targets C1..C4.

The native helper (bench/creation_native.cpp, built -O3 -march=x86-64-v3)
makes 8M random float64 values and 1M random int64 indices into them, writes
them to a file and times its side on request; vorkal works on the same bytes,
at one thread.  Runs are interleaved, rotating their order; reported are the
median times per call and their ratio:

  C1  vorkal.concat of 8 arrays of 1M float64 (views of the 8M values) /
      memcpy of each part into its place in one 64 MiB buffer
  C2  vorkal.take(x, idx), 1M random indices into 8M float64 / a C loop
      out[i] = x[idx[i]] with the same bounds check (negative indices count
      from the end, out of range is an error); vorkal's loop also prefetches
      a few indices ahead, the C loop is the plain one
  C3  vorkal.from_dlpack(x) of a 64 MiB array / memoryview(x); both share
      x's memory, so this is the cost of making the view
  C4  vorkal.linspace(0, 1, 8M) / a C loop out[i] = 0 + i * step with the
      last element exactly 1

Fresh output allocation: counted on neither side.  vorkal makes a new result
on every call, but the previous one is already freed and its allocator hands
that block back (its cache of large blocks), so no page is faulted in; the C
loops write into a buffer allocated and touched once, up front.  The rows
marked "fresh" time the C side with a malloc (and free) of its output on
every run instead, which faults in every page: the cost the block cache
saves.  vorkal's large blocks are advised for 2 MiB pages where the kernel
allows it; the C buffers are plain posix_memalign memory (4 KiB pages), so
vorkal may come out a little below 1 on the streaming cases.

Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import tempfile

import vorkal
from vorkal._core import _engine

from bench.bench_fft import native_program
from bench.report import format_time, medians, table, timer

PARTS, PART_LEN = 8, 1 << 20
INDICES = 1 << 20


class Native:
    """The helper process; `sampler(name, reps)` times `reps` runs of a case."""

    def __init__(self, datafile: pathlib.Path):
        self.proc = subprocess.Popen(
            [str(native_program("creation_native")), str(PARTS), str(PART_LEN), str(INDICES),
             str(datafile)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("creation_native did not start")

    def sampler(self, name: str, reps: int = 1):
        def sample() -> float:
            self.proc.stdin.write(f"{name} {reps}\n")
            self.proc.stdin.flush()
            ns = int(self.proc.stdout.readline())
            if ns < 0:
                raise RuntimeError(f"creation_native has no case {name!r}")
            return ns / reps
        return sample

    def close(self) -> None:
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def row(ident, case, t, mine, ref, goal):
    return (ident, case, format_time(t[mine]), format_time(t[ref]),
            f"{t[mine] / t[ref]:.2f}", goal)


def main() -> int:
    threads = vorkal.get_num_threads()
    vorkal.set_num_threads(1)
    rows = []
    try:
        with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
            path = pathlib.Path(tmp) / "creation.bin"
            native = Native(path)
            try:
                raw = bytearray(path.read_bytes())
                n = PARTS * PART_LEN
                x = _engine.frombuffer(raw, "float64")[:n]
                idx = _engine.frombuffer(raw, "int64")[n:]
                parts = [x[i * PART_LEN:(i + 1) * PART_LEN] for i in range(PARTS)]

                print("running concat and take ...", file=sys.stderr, flush=True)
                t = medians({
                    "concat": timer(lambda: vorkal.concat(parts), 3),
                    "memcpy": native.sampler("concat", 3),
                    "memcpy_fresh": native.sampler("concat_fresh", 3),
                    "take": timer(lambda: vorkal.take(x, idx), 3),
                    "gather": native.sampler("gather", 3),
                }, 11)
                rows.append(row("C1", "concat 8 x 1M float64 / memcpy", t, "concat", "memcpy",
                                "<= 1.10"))
                rows.append(row("", "  the same / memcpy into a fresh malloc", t, "concat",
                                "memcpy_fresh", ""))
                rows.append(row("C2", "take 1M random of 8M float64 / C gather", t, "take",
                                "gather", "<= 1.20"))

                print("running from_dlpack and linspace ...", file=sys.stderr, flush=True)
                y = vorkal.empty(n)
                t = medians({
                    "dlpack": timer(lambda: vorkal.from_dlpack(y), 2000),
                    "memoryview": timer(lambda: memoryview(y), 2000),
                    "linspace": timer(lambda: vorkal.linspace(0, 1, n), 3),
                    "fill": native.sampler("fill", 3),
                    "fill_fresh": native.sampler("fill_fresh", 3),
                }, 11)
                rows.append(row("C3", "from_dlpack of 64 MiB / memoryview", t, "dlpack",
                                "memoryview", "<= 3"))
                rows.append(row("C4", "linspace(0, 1, 8M) / C fill loop", t, "linspace", "fill",
                                "<= 1.2"))
                rows.append(row("", "  the same / fill of a fresh malloc", t, "linspace",
                                "fill_fresh", ""))
            finally:
                native.close()
    finally:
        vorkal.set_num_threads(threads)
    print(f"Creation, indexing and DLPack; median times, one thread ({os.cpu_count()} CPUs, "
          f"load average {os.getloadavg()[0]:.1f})")
    table(("id", "case", "vorkal", "reference", "ratio", "goal"), rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
