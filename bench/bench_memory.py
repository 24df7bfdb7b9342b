"""Memory benchmark: the cost of fresh results and of arrays from lists.

Ratios, each from interleaved runs (median time per call):
- vorkal.fft.fft(x) / vorkal.fft.fft(x, out=o) for 4096 x 1024 complex128:
  what a fresh 64 MiB result adds to the transform (its pages are faulted in
  on first touch, unless a freed block is reused); target <= 1.15.  The same
  ratio is measured again in child processes with the block cache off
  (VORKAL_BLOCK_CACHE=0) and with VORKAL_HUGEPAGES=0 for comparison.
- o = _engine.empty(n); o[...] = v  /  o[...] = v for 8M float64 (64 MiB):
  a fresh result against a preallocated one when the work is a plain fill,
  so the allocation is most of the difference; target <= 1.15 (the same
  with the block cache off for comparison).
- vorkal.array(list of 360000 floats) / array.array("d", same list);
  target <= 2.0.

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import array
import math
import os
import random
import subprocess
import sys

import vorkal
import vorkal.fft
from vorkal._core import _engine

from bench import module_command
from bench.report import format_time, interleaved, table

def fresh_output_case() -> dict:
    rows, n = 4096, 1024
    row = vorkal.array([complex(math.sin(0.37 * j), math.cos(0.11 * j)) for j in range(n)])
    x = vorkal.empty((rows, n), dtype="complex128")
    x[...] = row
    o = vorkal.empty((rows, n), dtype="complex128")
    return interleaved({"fresh": lambda: vorkal.fft.fft(x),
                        "out": lambda: vorkal.fft.fft(x, out=o)})


def fill_case() -> dict:
    n = 8 << 20
    o = vorkal.empty(n)

    def fresh():
        r = _engine.empty(n)  # the core's unfilled empty (may take a cached block)
        r[...] = 1.5
        return r

    def out():
        o[...] = 1.5
        return o

    return interleaved({"fresh": fresh, "out": out})


def list_case() -> dict:
    rng = random.Random(5)
    values = [rng.uniform(-1e3, 1e3) for _ in range(360000)]
    return interleaved({"vorkal": lambda: vorkal.array(values),
                        "stdlib": lambda: array.array("d", values)})


def main() -> int:
    if "--fresh-output-only" in sys.argv:
        t, u = fresh_output_case(), fill_case()
        print(t["fresh"], t["out"], u["fresh"], u["out"])
        return 0
    config = _engine._memory_config()
    print(f"data allocation: {config}", file=sys.stderr, flush=True)
    print("running 4096 x 1024 complex fft, fresh result vs out= ...", file=sys.stderr, flush=True)
    f = fresh_output_case()
    print("running an 8M float64 fill, fresh result vs preallocated ...", file=sys.stderr,
          flush=True)
    fill = fill_case()
    children = {}
    for name, value in (("VORKAL_BLOCK_CACHE", "0"), ("VORKAL_HUGEPAGES", "0")):
        print(f"running both with {name}={value} ...", file=sys.stderr, flush=True)
        child = subprocess.run(
            module_command("bench.bench_memory", "--fresh-output-only"),
            env={**os.environ, name: value}, capture_output=True, text=True, check=True)
        children[name] = list(map(float, child.stdout.split()))
    nc_fresh, nc_out, nc_fill_fresh, nc_fill_out = children["VORKAL_BLOCK_CACHE"]
    off_fresh, off_out = children["VORKAL_HUGEPAGES"][:2]
    print("running array from a list of 360000 floats ...", file=sys.stderr, flush=True)
    li = list_case()
    rows = [
        ("fft 4096 x 1024 complex128, huge pages "
         + ("on" if config["hugepages"] else "off"),
         "fft(x)", format_time(f["fresh"]), "fft(x, out=o)", format_time(f["out"]),
         f"{f['fresh'] / f['out']:.2f}", "<= 1.15"),
        ("the same, VORKAL_BLOCK_CACHE=0", "fft(x)", format_time(nc_fresh),
         "fft(x, out=o)", format_time(nc_out), f"{nc_fresh / nc_out:.2f}", "-"),
        ("the same, VORKAL_HUGEPAGES=0", "fft(x)", format_time(off_fresh),
         "fft(x, out=o)", format_time(off_out), f"{off_fresh / off_out:.2f}", "-"),
        ("fill 8M float64, block cache "
         + ("on" if config["block_cache"] else "off"),
         "empty + fill", format_time(fill["fresh"]), "fill o", format_time(fill["out"]),
         f"{fill['fresh'] / fill['out']:.2f}", "<= 1.15"),
        ("the same, VORKAL_BLOCK_CACHE=0", "empty + fill", format_time(nc_fill_fresh),
         "fill o", format_time(nc_fill_out), f"{nc_fill_fresh / nc_fill_out:.2f}", "-"),
        ("list of 360000 floats", "vorkal.array", format_time(li["vorkal"]),
         'array.array("d")', format_time(li["stdlib"]),
         f"{li['vorkal'] / li['stdlib']:.2f}", "<= 2.0"),
    ]
    print("Fresh results and list conversion; median time per call")
    table(("case", "a", "time a", "b", "time b", "a/b", "target"), rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
