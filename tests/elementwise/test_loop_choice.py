"""Every build of the elementwise loops against the baseline build.

The loops are compiled for the x86-64-v2 baseline, x86-64-v3 and x86-64-v4;
the module picks one set per process when it loads, so each set runs in a
fresh interpreter, chosen through VKL_DISABLE_CPU_FEATURES: every set the
processor runs (the others are skipped).  Every loop row of every ufunc runs on edge and
ordinary values, at lengths that leave vector tails; integer and bool
results must match to the bit, floating ones to a few units in the last
place (the vector math may round differently)."""
import json
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

import loop_sets

ENABLE = "VKL_ENABLE_CPU_FEATURES"
DISABLE = "VKL_DISABLE_CPU_FEATURES"

# Runs every row of every ufunc; prints {row: [results as tolist()]} and the
# build the module runs.
SCRIPT = textwrap.dedent(
    """
    import json, math, warnings
    import vorkal
    from vorkal._core import _cpuinfo, _elementwise as ew

    POOL = {
        "b": [False, True],
        "i": [-128, -9, -7, -2, -1, 0, 1, 2, 3, 7, 9, 100, 127],
        "u": [0, 1, 2, 3, 7, 9, 100, 200, 255],
        "f": [-math.inf, -1e30, -3.5, -2.5, -1.0, -0.5, -0.0, 0.0, 1e-310, 0.25, 0.5,
              0.7, 1.0, 1.5, 2.5, 3.0, 10.0, 88.5, 1e30, math.inf, math.nan],
    }
    POOL["c"] = [complex(a, b) for a in (-2.5, -0.0, 0.5, 1.5, math.inf, math.nan)
                 for b in (-1.0, 0.0, 3.0)]

    def values(dtype, n, shift):
        d = vorkal.dtype(dtype)
        pool = POOL[d.kind]
        if d.kind == "f" and d.itemsize == 2:
            # Half precision ends near 6.5e4: the big values shrink to fit it.
            pool = [math.copysign(6e4, v) if math.isfinite(v) and abs(v) > 6e4 else v for v in pool]
        return [pool[(i * 7 + shift) % len(pool)] for i in range(n)]

    out = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for name in sorted(dir(ew)):
            u = getattr(ew, name)
            if not isinstance(u, vorkal.ufunc):
                continue
            for row in u.types:
                ins = row.split("->")[0].split(",")
                results = []
                for n in (1, 3, 8, 17, 37):
                    args = [vorkal.asarray(values(t, n, k), dtype=t) for k, t in enumerate(ins)]
                    try:
                        got = u(*args)
                    except Exception as e:   # the same refusal in every build
                        results.append(type(e).__name__)
                        continue
                    got = got if isinstance(got, tuple) else (got,)
                    results.append([g.tolist() for g in got])
                out[f"{name}:{row}"] = results
    build = _cpuinfo.report()["builds"].get("vorkal._core._elementwise")
    print(json.dumps({"build": build, "rows": out}, default=lambda c: [c.real, c.imag]))
    """
)


def _run(env):
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                          env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def baseline():
    out = _run(loop_sets.environment("baseline", os.environ))
    assert out["build"] == "baseline"
    return out["rows"]


def _ulps(a, b):
    """Units in the last place of float64 between a and b (exact for float32
    values too, which are float64 values)."""
    if a == b or (math.isnan(a) and math.isnan(b)):
        return 0
    if math.isinf(a) or math.isinf(b) or math.isnan(a) or math.isnan(b):
        return math.inf
    ia, ib = (struct.unpack("<q", struct.pack("<d", v))[0] for v in (a, b))
    ia, ib = (i if i >= 0 else -(i & 0x7FFFFFFFFFFFFFFF) for i in (ia, ib))
    return abs(ia - ib)


def _close(a, b, row):
    # Complex values travel as [real, imag] lists.
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(
            _close(x, y, row) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        # float32 results: 4 float32 ulps are 4 * 2**29 float64 ulps; float16
        # and bfloat16 results round float32 ones, so may differ by one of
        # their own ulps (2**42, 2**45 float64 ulps).
        out = row.split("->")[1]
        scale = (2**45 if "bfloat16" in out else 2**42 if "float16" in out
                 else 2**29 if "float32" in out or "complex64" in row else 1)
        return _ulps(float(a), float(b)) <= 4 * scale
    return a == b


@pytest.mark.parametrize("target", loop_sets.LOOP_SETS[1:])
def test_every_build_matches_the_baseline(baseline, target):
    if target not in loop_sets.runnable():
        pytest.skip(f"the processor cannot run the {target} loops")
    chosen = _run(loop_sets.environment(target, os.environ))
    assert chosen["build"] == target
    assert chosen["rows"].keys() == baseline.keys()
    differing = [row for row, got in chosen["rows"].items()
                 if not _close(got, baseline[row], row)]
    assert differing == []


@pytest.mark.parametrize("disable", ["", "AVX512_SPR", "AVX512F", "AVX512VL", "X86_V4",
                                     "FMA3", "X86_V3"])
def test_the_widest_allowed_set_loads(disable):
    # A feature that the wider builds are compiled for rules them out even
    # though it is no dispatch target itself.
    allowed = {"": "X86_V4", "AVX512_SPR": "X86_V4", "AVX512F": "X86_V3",
               "AVX512VL": "X86_V3", "X86_V4": "X86_V3"}.get(disable, "baseline")
    runs = loop_sets.runnable()
    want = allowed if allowed in runs else runs[-1]
    env = loop_sets.environment("X86_V4", os.environ)
    if disable:
        env[DISABLE] = disable
    done = subprocess.run(
        [sys.executable, "-W", "ignore::ImportWarning", "-c",
         "from vorkal._core import _elementwise, _cpuinfo\n"
         "print(_cpuinfo.report()['builds']['vorkal._core._elementwise'])\n"],
        capture_output=True, text=True, timeout=120, env=env)
    assert (done.returncode, done.stdout.strip()) == (0, want), done.stderr


def test_a_refused_setting_loads_the_baseline_and_warns():
    done = subprocess.run(
        [sys.executable, "-c",
         "import warnings\n"
         "with warnings.catch_warnings(record=True) as w:\n"
         "    warnings.simplefilter('always')\n"
         "    from vorkal._core import _elementwise, _cpuinfo\n"
         "print(_cpuinfo.report()['builds']['vorkal._core._elementwise'])\n"
         "print([str(x.message) for x in w if x.category is RuntimeWarning])\n"],
        capture_output=True, text=True, timeout=120,
        env={**{k: v for k, v in os.environ.items() if k not in (ENABLE, DISABLE)},
             ENABLE: "X86_V3", DISABLE: "X86_V3"})
    assert done.returncode == 0, done.stderr
    build, warned = done.stdout.splitlines()
    assert build == "baseline"
    assert "vorkal._core._elementwise runs its baseline loops" in warned


@pytest.mark.skipif(shutil.which("objdump") is None, reason="needs objdump")
def test_no_build_calls_a_wider_builds_code():
    # Inline functions that several builds emit are merged by the linker; a
    # narrower set's loops must never end up calling a copy compiled for a
    # wider one.  (Copies only wider builds call are harmless: instrumented
    # builds leave some out of line.)
    from vorkal._core import _elementwise

    offenders, seen = loop_sets.misplaced_calls(_elementwise.__file__)
    assert offenders == {}
    assert seen["x86_v3"] and seen["x86_v4"]
