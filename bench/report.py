"""What every benchmark shares: interleaved median timing and the report table."""
from __future__ import annotations

import statistics
import time

SAMPLES = 15


def timer(f, reps: int = 1):
    """A sampler: runs f reps times, returns the ns per call."""
    def sample() -> float:
        start = time.perf_counter_ns()
        for _ in range(reps):
            f()
        return (time.perf_counter_ns() - start) / reps
    return sample


def medians(samplers: dict, samples: int = SAMPLES) -> dict:
    """Median of each sampler's results, the samplers interleaved (rotating order)."""
    times = {k: [] for k in samplers}
    keys = list(samplers)
    for k in keys:                      # warm-up, untimed
        samplers[k]()
    for s in range(samples):
        for k in keys[s % len(keys):] + keys[:s % len(keys)]:
            times[k].append(samplers[k]())
    return {k: statistics.median(v) for k, v in times.items()}


def interleaved(funcs: dict, samples: int = SAMPLES, reps: int = 1) -> dict:
    """Median ns per call of each function, the runs interleaved."""
    return medians({k: timer(f, reps) for k, f in funcs.items()}, samples)


def format_time(ns: float) -> str:
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.0f} ns"


def table(header, rows):
    """Prints rows under header as a Markdown table."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
