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
- M1: the first x * 2 on a 256 MiB complex128 array in a fresh process (a
  fresh result, faulted in on first touch) / multiply(x, 2, out=o) into a
  resident o: what the first touch costs, no target (the kernel zeroes every
  page it hands out); compare the settings, huge pages must not be slower
  than small ones.  M1r the same for the second x * 2 (the first result's
  block freed, so the cache can serve it); target <= 1.15.  M1t: M1 on one
  thread (a fresh block while the first result is held).
- M2: repeated fft.fftn of a 64 x 512 x 512 complex128 array, fresh result
  each call, one thread / FFTW's 3-d plan (FFTW_MEASURE, one thread) on the
  same data; M2s the slowest of the repeated calls / their median (1.0:
  steady; a cache that loses its blocks shows as 4-5).  Target M2 <= 1.3,
  M2s <= 1.2.
M1 and M2 run in child processes, once for each allocation setting: huge
pages as the probe decides, forced on (VORKAL_HUGEPAGES=1), mapping, advice
and cache all off (VORKAL_HUGEPAGES=0), and the block cache off
(VORKAL_BLOCK_CACHE=0).

Run with `make bench` (or `python -m bench` with VORKAL_BUILD_DIR set).
"""
from __future__ import annotations

import array
import json
import math
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

import vorkal
import vorkal.fft
from vorkal._core import _engine

from bench import module_command
from bench.report import format_time, interleaved, table

COLD_COUNT = 1 << 24            # complex128: 256 MiB
FFTN_SHAPE = (64, 512, 512)     # complex128: 256 MiB
FFTN_SAMPLES = 7
SETTINGS = [
    ("huge pages measured", {}),
    ("VORKAL_HUGEPAGES=1", {"VORKAL_HUGEPAGES": "1"}),
    ("VORKAL_HUGEPAGES=0", {"VORKAL_HUGEPAGES": "0"}),
    ("VORKAL_BLOCK_CACHE=0", {"VORKAL_BLOCK_CACHE": "0"}),
]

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


def first_touch_child() -> dict:
    """M1 in this (fresh) process: x and o resident first, then x * 2 twice."""
    x = vorkal.empty(COLD_COUNT, "complex128")
    x[...] = 1.5 - 0.5j
    o = vorkal.empty(COLD_COUNT, "complex128")
    o[...] = 0
    start = time.perf_counter_ns()
    y = x * 2
    first = time.perf_counter_ns() - start
    if y[COLD_COUNT - 1].item() != 3 - 1j:
        raise RuntimeError("x * 2 is wrong")
    del y
    start = time.perf_counter_ns()
    y = x * 2
    second = time.perf_counter_ns() - start
    warm = interleaved({"out": lambda: vorkal.multiply(x, 2, out=o)}, samples=7)["out"]
    threads = vorkal.get_num_threads()
    vorkal.set_num_threads(1)
    try:
        start = time.perf_counter_ns()
        z = x * 2                     # y still held: a fresh block, one thread
        first_1 = time.perf_counter_ns() - start
        warm_1 = interleaved({"out": lambda: vorkal.multiply(x, 2, out=o)}, samples=5)["out"]
    finally:
        vorkal.set_num_threads(threads)
    del y, z
    return {"first": first, "second": second, "warm": warm, "first_1": first_1,
            "warm_1": warm_1}


def fftn_child() -> dict:
    """M2 in this process: fresh-result fftn calls interleaved with FFTW's."""
    from vorkal import fft

    from bench.bench_fft import Native

    vorkal.set_num_threads(1)
    with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
        datafile = pathlib.Path(tmp) / "fftn.bin"
        native = Native("fftn", *FFTN_SHAPE, datafile, program="fft_layout_native")
        try:
            x = vorkal.frombuffer(bytearray(datafile.read_bytes()),
                                  "complex128").reshape(FFTN_SHAPE)
            ours, theirs = [], []
            start = time.perf_counter_ns()
            fft.fftn(x)
            first = time.perf_counter_ns() - start
            native.ask("fftw 1")                  # warm-up
            for s in range(FFTN_SAMPLES):
                for which in ((0, 1) if s % 2 == 0 else (1, 0)):
                    if which == 0:
                        start = time.perf_counter_ns()
                        fft.fftn(x)
                        ours.append(time.perf_counter_ns() - start)
                    else:
                        theirs.append(int(native.ask("fftw 1")))
        finally:
            native.close()
    return {"first": first, "ours": ours, "fftw": statistics.median(theirs)}


def run_setting_children(env_change: dict) -> tuple[dict, dict, dict]:
    env = {k: v for k, v in os.environ.items()
           if k not in ("VORKAL_HUGEPAGES", "VORKAL_BLOCK_CACHE")}
    env.update(env_change)
    results = []
    for flag in ("--first-touch-child", "--fftn-child"):
        child = subprocess.run(module_command("bench.bench_memory", flag), env=env,
                               capture_output=True, text=True, check=True)
        results.append(json.loads(child.stdout))
    return results[0]["config"], results[0], results[1]


def settings_rows() -> list:
    rows = []
    for name, change in SETTINGS:
        print(f"running first x * 2 and repeated fftn with {name} ...", file=sys.stderr,
              flush=True)
        config, m1, m2 = run_setting_children(change)
        probe = config.get("hugepage_probe")
        advice = "huge" if config["hugepages"] else "small"
        if probe is not None and "small_pages_ns" in probe:
            advice += (f" (probe per 2 MiB: small {probe['small_pages_ns'] / 1e6:.2f} ms, "
                       f"slowest huge {probe['slowest_huge_page_ns'] / 1e6:.2f} ms of "
                       f"{probe['huge_pages_touched']})")
        median = statistics.median(m2["ours"])
        rows += [
            (f"M1 {name}", f"first x * 2, 256 MiB, pages {advice}", format_time(m1["first"]),
             "multiply(out=o)", format_time(m1["warm"]), f"{m1['first'] / m1['warm']:.2f}",
             "-"),
            (f"M1t {name}", "the same, one thread", format_time(m1["first_1"]),
             "multiply(out=o)", format_time(m1["warm_1"]),
             f"{m1['first_1'] / m1['warm_1']:.2f}", "-"),
            (f"M1r {name}", "second x * 2", format_time(m1["second"]), "multiply(out=o)",
             format_time(m1["warm"]), f"{m1['second'] / m1['warm']:.2f}", "<= 1.15"),
            (f"M2 {name}", f"fftn 64x512x512 (first {format_time(m2['first'])})",
             format_time(median), "FFTW 3-d plan", format_time(m2["fftw"]),
             f"{median / m2['fftw']:.2f}", "<= 1.3"),
            (f"M2s {name}", "slowest fftn call", format_time(max(m2["ours"])), "median call",
             format_time(median), f"{max(m2['ours']) / median:.2f}", "<= 1.2"),
        ]
    return rows


def main() -> int:
    for flag, child in (("--first-touch-child", first_touch_child),
                        ("--fftn-child", fftn_child)):
        if flag in sys.argv:
            result = child()
            result["config"] = _engine._memory_config()
            print(json.dumps(result))
            return 0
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
    print()
    setting_rows = settings_rows()
    print("First touch and repeated large results, per allocation setting (child processes)")
    table(("id", "a", "time a", "b", "time b", "a/b", "target"), setting_rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
