"""Which loop set _spectra runs, and that both sets give the oracles' results.

The choice is made once per process when the module loads, so every case
runs in a fresh interpreter.  What the processor offers is read from
/proc/cpuinfo, independently of the package's own detection.
"""
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

ENABLE = "VKL_ENABLE_CPU_FEATURES"
DISABLE = "VKL_DISABLE_CPU_FEATURES"
SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "support"

# X86_V3 as the kernel names its members.
_V3 = {"sse", "sse2", "pni", "ssse3", "sse4_1", "sse4_2", "popcnt", "cx16", "lahf_lm",
       "avx", "avx2", "f16c", "fma", "movbe", "abm", "bmi1", "bmi2"}


def _has_v3():
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith("flags"):
            return _V3 <= set(line.split(":", 1)[1].split())
    return None


HAS_V3 = _has_v3()
needs_v3 = pytest.mark.skipif(not HAS_V3, reason="the processor lacks X86_V3 (or is unknown)")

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
    out["loops"] = vorkal.show_config(mode="dicts")["FFT"]["loops"]
    out["warnings"] = [str(w.message) for w in caught]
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
    # Both sets agree with the naive transform to rounding.
    assert out["complex128"] < 1e-12
    assert out["complex64"] < 1e-4
    assert out["warnings"] == []
    assert out["probes"] == []


@pytest.mark.skipif(HAS_V3 is None, reason="no CPU flags in /proc/cpuinfo")
def test_default_choice_follows_the_processor():
    out = run()
    check_results(out)
    assert out["loops"] == ("X86_V3" if HAS_V3 else "baseline")


@needs_v3
@pytest.mark.parametrize("enable, disable", [
    (None, "X86_V3"),
    (None, "AVX2"),
    (None, "FMA3"),
    (None, "AVX512_SPR, FMA3"),
    ("X86_V2", None),   # enabling only the baseline turns every target off
], ids=["disable-X86_V3", "disable-AVX2", "disable-FMA3", "disable-list", "enable-baseline"])
def test_environment_selects_the_baseline(enable, disable):
    out = run(enable, disable)
    check_results(out)
    assert out["loops"] == "baseline"


@needs_v3
@pytest.mark.parametrize("enable, disable", [
    ("X86_V3", None),
    (None, "AVX512_SPR"),
    (None, "SSE42"),     # no dispatch target: the probe module warns, not this one
], ids=["enable-X86_V3", "disable-other", "disable-unknown"])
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


# Instructions that x86-64-v2 lacks: VEX-encoded ones (AVX, AVX2, FMA) and
# the BMI1/BMI2/LZCNT/MOVBE integer ones.
_V3_ONLY = re.compile(
    r"^\s*[0-9a-f]+:\s+(v[a-z0-9]+|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|"
    r"sarx|shlx|shrx|lzcnt|tzcnt|movbe)\s")


@pytest.mark.skipif(shutil.which("objdump") is None, reason="needs objdump")
def test_only_the_x86_v3_loops_hold_x86_v3_instructions(spectra):
    # Template code that both builds instantiate is merged by the linker; the
    # baseline loops must never end up calling a copy compiled for x86-64-v3.
    listing = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", spectra.__file__],
                             capture_output=True, text=True, check=True).stdout
    function, offenders, v3_functions = None, {}, 0
    for line in listing.splitlines():
        if line.endswith(">:"):
            function = line[line.index("<") + 1:-2]
            continue
        match = _V3_ONLY.match(line)
        if function is None or match is None:
            continue
        if "x86_v3" in function:
            v3_functions += 1
        else:
            offenders.setdefault(function, match[1])
    assert offenders == {}
    assert v3_functions > 0
