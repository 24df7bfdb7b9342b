"""Which loop set _spectra runs, and that every set gives the oracles' results.

The choice is made once per process when the module loads, so every case
runs in a fresh interpreter.  What the processor offers is read from
/proc/cpuinfo, independently of the package's own detection.
"""
import json
import os
import pathlib
import random
import shutil
import subprocess
import sys
import textwrap

import pytest

import loop_sets

ENABLE = "VKL_ENABLE_CPU_FEATURES"
DISABLE = "VKL_DISABLE_CPU_FEATURES"
SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "support"

HAS_V3 = None if loop_sets.cpu_flags() is None else "X86_V3" in loop_sets.runnable()
needs_v3 = pytest.mark.skipif(not HAS_V3, reason="the processor lacks X86_V3 (or is unknown)")
# The module's widest set is X86_V3 (fft/_spectra.cpp says why);
# its X86_V4 loops are checked in test_spectra_loops.cpp.
MODULE_SETS = ("baseline", "X86_V3")
WIDEST = [s for s in loop_sets.runnable() if s in MODULE_SETS][-1]

# Loads _spectra (warnings shown), transforms a few rows that take the batched
# and the per-row paths, then reports the loop set and the warnings.
SCRIPT = textwrap.dedent(
    """
    import json, sys, warnings
    sys.path.insert(0, {support!r})
    from naive_dft import dft
    rows = json.loads(sys.stdin.read())
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        from vorkal.fft import _spectra
    import vorkal
    out = {{}}
    for dtype, real in (("complex128", "float64"), ("complex64", "float32")):
        x = vorkal.array([[complex(*v) for v in row] for row in rows], dtype=dtype)
        shape = (len(rows), len(rows[0]))
        batched = _spectra.fft(x, 1.0, out=vorkal.empty(shape, dtype)).tolist()
        per_row = _spectra.fft(x, vorkal.array([1.0] * len(rows), dtype=real),
                               out=vorkal.empty(shape, dtype)).tolist()
        want = [dft([complex(*v) for v in row], len(row), -1) for row in rows]
        out[dtype] = max(abs(a - b) for got in (batched, per_row)
                         for gr, wr in zip(got, want) for a, b in zip(gr, wr))
    # show_config also loads the elementwise and sorting modules, whose own
    # warnings come from the same choice (host/vkl_loop_set.h).
    with warnings.catch_warnings(record=True) as later:
        warnings.simplefilter("always")
        out["loops"] = vorkal.show_config(mode="dicts")["FFT"]["loops"]
    out["warnings"] = [str(w.message) for w in caught + later
                       if not str(w.message).startswith(("vorkal._core._elementwise ",
                                                         "vorkal._core._sorting "))]
    out["probes"] = sorted(m for m in sys.modules if "probes" in m)
    print(json.dumps(out))
    """
).format(support=str(SUPPORT))


def run(enable=None, disable=None):
    env = {k: v for k, v in os.environ.items() if k not in (ENABLE, DISABLE)}
    if enable is not None:
        env[ENABLE] = enable
    if disable is not None:
        env[DISABLE] = disable
    rng = random.Random(5)
    rows = [[(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(24)] for _ in range(9)]
    done = subprocess.run([sys.executable, "-c", SCRIPT], input=json.dumps(rows),
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return json.loads(done.stdout)


def check_results(out):
    # Every set agrees with the naive transform to rounding.
    assert out["complex128"] < 1e-12
    assert out["complex64"] < 1e-4
    assert out["warnings"] == []
    assert out["probes"] == []


@pytest.mark.skipif(HAS_V3 is None, reason="no CPU flags in /proc/cpuinfo")
def test_default_choice_follows_the_processor():
    out = run()
    check_results(out)
    assert out["loops"] == WIDEST


@pytest.mark.parametrize("target", MODULE_SETS)
def test_every_runnable_set_matches_the_naive_transform(target):
    if target not in loop_sets.runnable():
        pytest.skip(f"the processor cannot run the {target} loops")
    out = run(disable=loop_sets.environment(target, {}).get(DISABLE))
    check_results(out)
    assert out["loops"] == target


@needs_v3
@pytest.mark.parametrize("enable, disable", [
    (None, "X86_V3"),
    (None, "AVX2"),
    (None, "FMA3"),
    (None, "AVX512_SPR, FMA3"),
    ("X86_V2", None),   # enabling only the baseline turns every target off
    ("X86_V4", None),   # a target this module has no loops for; X86_V3 is off
], ids=["disable-X86_V3", "disable-AVX2", "disable-FMA3", "disable-list", "enable-baseline",
        "enable-X86_V4"])
def test_environment_selects_the_baseline(enable, disable):
    out = run(enable, disable)
    check_results(out)
    assert out["loops"] == "baseline"


@needs_v3
@pytest.mark.parametrize("enable, disable", [
    ("X86_V3", None),
    (None, "X86_V4"),
    (None, "AVX512F"),
    (None, "AVX512_SPR"),
    (None, "SSE42"),     # no dispatch target: the probe module warns, not this one
], ids=["enable-X86_V3", "disable-X86_V4", "disable-AVX512F", "disable-other",
        "disable-unknown"])
def test_environment_keeps_the_x86_v3_loops(enable, disable):
    out = run(enable, disable)
    check_results(out)
    assert out["loops"] == "X86_V3"


def test_faulty_environment_falls_back_to_the_baseline_and_says_why():
    # Both variables at once is refused by the detection; the FFT still
    # loads, on the baseline, and warns with the refusal.
    out = run("X86_V3", "X86_V3")
    warnings, out["warnings"] = out["warnings"], []
    check_results(out)
    assert out["loops"] == "baseline"
    assert len(warnings) == 1
    assert warnings[0].startswith("vorkal.fft._spectra runs its baseline loops: the CPU "
                                  "feature settings were refused: ")
    assert "Both VKL_DISABLE_CPU_FEATURES and VKL_ENABLE_CPU_FEATURES" in warnings[0]


def test_probe_module_warns_once_when_both_load():
    code = textwrap.dedent(
        """
        import warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            from vorkal.fft import _spectra
            import vorkal._core._ufunc_probes
        print(len(caught))
        """
    )
    env = {k: v for k, v in os.environ.items() if k not in (ENABLE, DISABLE)}
    env[DISABLE] = "AVX2"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=env, timeout=120)
    assert (done.returncode, done.stdout.strip()) == (0, "1"), done.stderr


@pytest.mark.skipif(shutil.which("objdump") is None, reason="needs objdump")
def test_each_build_holds_only_its_own_instructions(spectra):
    # Template code that several builds instantiate is merged by the linker;
    # a narrower set's loops must never end up calling a copy compiled for a
    # wider one.
    offenders, seen = loop_sets.misplaced_instructions(spectra.__file__)
    assert offenders == {}
    assert seen["x86_v3"]
