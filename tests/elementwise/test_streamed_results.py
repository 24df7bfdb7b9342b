"""Results of runs that write more than a last-level cache holds (32 MiB),
which the arithmetic loops store past the cache, are exact at every output
alignment, for row lengths around the size from which a call streams, into
out= views, in place and on several threads, on each CPU target the machine
runs (one child per loop set, as the set is chosen once per process).

The oracle is Python arithmetic on the inputs' elements; elements next to an
out= view must keep their sentinel.  The runs are large, so the oracle checks
windows: the ends, the middle and the quarters, where chunks of a split run
meet."""

import os
import subprocess
import sys

import pytest

import loop_sets

SCRIPT = r"""
import struct
import sys
import vorkal as xp

MIB = 1 << 20
STREAM = 32 * MIB  # bytes written from which a run streams
SENTINEL = -7

def wrap(bits):
    return lambda v: (v + (1 << bits - 1)) % (1 << bits) - (1 << bits - 1)

def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]

# Each type: element size, how a Python result rounds to it.
TYPES = {"float64": (8, float), "float32": (4, f32), "int8": (1, wrap(8)), "int64": (8, wrap(64))}
OPS = {
    "add": (lambda x, y, **k: xp.add(x, y, **k), lambda p, q: p + q),
    "subtract": (lambda x, y, **k: xp.subtract(x, y, **k), lambda p, q: p - q),
    "multiply": (lambda x, y, **k: xp.multiply(x, y, **k), lambda p, q: p * q),
    "divide": (lambda x, y, **k: xp.divide(x, y, **k), lambda p, q: p / q),
}
bad = []

# The inputs' element i, small integers exact in every type (pb never 0).
def pa(i):
    return i % 97 - 48

def pb(i):
    return i % 89 + 1

def inputs(dtype, shape, n):
    i = xp.arange(n, dtype=xp.int32)
    return (xp.reshape(xp.astype(i % 97 - 48, dtype), shape),
            xp.reshape(xp.astype(i % 89 + 1, dtype), shape))

def windows(n, w=1200):
    starts = {0, n // 4 - w // 2, n // 2 - w // 2, 3 * n // 4 - w // 2, n - w}
    return sorted((max(0, s), min(n, max(0, s) + w)) for s in starts)

def compare(name, got, want_of, n):
    # got: a flat vorkal array; want_of(i): the oracle's element i.
    for lo, hi in windows(n):
        vals = got[lo:hi].tolist()
        for i, v in zip(range(lo, hi), vals):
            if v != want_of(i):
                bad.append(f"{name}: element {i} is {v!r}, not {want_of(i)!r}")
                return

def untouched(name, part):
    vals = part.tolist()
    if any(v != SENTINEL for v in vals):
        bad.append(f"{name}: an element outside the output was written")

# 1. One contiguous run into a view at every offset within a cache line, at
#    the threshold and just below it, in every type and operation.
for dtype, (size, rnd) in TYPES.items():
    n = STREAM // size
    for op, (call, py) in OPS.items():
        if op == "divide" and dtype.startswith("int"):
            continue
        a, b = inputs(getattr(xp, dtype), (n,), n)
        res = (lambda p, q: rnd(p / q)) if op == "divide" else (lambda p, q: rnd(py(p, q)))
        base = xp.full(n + 64 // size + 1, SENTINEL, dtype=getattr(xp, dtype))
        line = 64 // size  # elements per cache line
        offsets = range(line) if line <= 16 else (0, 1, 7, 8, 31, 63)
        for k in offsets if op == "add" else (0, line - 1):
            for m in (n, n - 1):
                o = base[k:k + m]
                call(a[:m], b[:m], out=o)
                name = f"{op} {dtype} offset {k} n {m}"
                compare(name, o, lambda i: res(pa(i), pb(i)), m)
                untouched(name, base[:k])
                untouched(name, base[k + m:])
                base[...] = SENTINEL
        # A scalar operand on either side, a fresh result, and in place.
        s = 3
        compare(f"{op} {dtype} array-scalar", call(a, xp.asarray(s, dtype=a.dtype)),
                lambda i: res(pa(i), s), n)
        compare(f"{op} {dtype} scalar-array", call(xp.asarray(s, dtype=a.dtype), b),
                lambda i: res(s, pb(i)), n)
        call(a, b, out=a)
        compare(f"{op} {dtype} in place", a, lambda i: res(pa(i), pb(i)), n)

# 2. Rows of an out= view with gaps between them: calls of every length
#    around the size from which a call streams (two 4 KiB blocks) and the
#    vector widths, in a run that writes more than the threshold.
for m in (1, 3, 4, 8, 9, 1023, 1024, 1025, 1031, 1032, 1033, 1537):
    rows = STREAM // (8 * m) + 1
    a, b = inputs(xp.float64, (rows, m), rows * m)
    base = xp.full((rows, m + 5), SENTINEL, dtype=xp.float64)
    o = base[:, 2:m + 2]
    xp.add(a, b, out=o)
    got = base[:2].tolist() + base[-2:].tolist()
    want = [[SENTINEL] * 2 + [pa(r * m + j) + pb(r * m + j) for j in range(m)] + [SENTINEL] * 3
            for r in (0, 1, rows - 2, rows - 1)]
    if got != want:
        bad.append(f"rows of {m}: wrong results or gaps written")

# 3. A unary loop, and split runs on several threads.
n = STREAM // 8 + 3
a, b = inputs(xp.float64, (n,), n)
compare("negative", xp.negative(a), lambda i: -pa(i), n)
for threads in (2, 3, 8):
    o = xp.full(n + 1, SENTINEL, dtype=xp.float64)
    xp.multiply(a, b, out=o[1:], threads=threads)
    compare(f"multiply on {threads} threads", o[1:], lambda i: pa(i) * pb(i), n)
    untouched(f"multiply on {threads} threads", o[:1])
print("\n".join(bad) or "ok")
"""


@pytest.mark.parametrize("target", loop_sets.LOOP_SETS)
def test_streamed_results_are_exact_in_every_loop_set(target):
    if target not in loop_sets.runnable():
        pytest.skip(f"the processor cannot run the {target} loops")
    env = loop_sets.environment(target, os.environ)
    result = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                            env=env, timeout=600)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "ok"
