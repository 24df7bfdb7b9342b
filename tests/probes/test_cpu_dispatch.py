"""CPU dispatch of _ufunc_probes on this machine, and the two control variables.

The feature table is filled once while the module loads, so every case that
sets a variable runs in a fresh interpreter.  What this processor offers is
read from /proc/cpuinfo and decides the expected outcome.
"""
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

ENABLE = "VKL_ENABLE_CPU_FEATURES"
DISABLE = "VKL_DISABLE_CPU_FEATURES"
ENABLE_HEAD = "During parsing environment variable: 'VKL_ENABLE_CPU_FEATURES':\n"
DISABLE_HEAD = "During parsing environment variable: 'VKL_DISABLE_CPU_FEATURES':\n"

V3_RESULT = {
    "func": "func_X86_V3",
    "var": "var_X86_V3",
    "func_xb": "func_X86_V3",
    "var_xb": "var_X86_V3",
    "all": ["func_X86_V3", "func"],
}
BASELINE_RESULT = {
    "func": "func",
    "var": "var",
    "func_xb": "nobase",
    "var_xb": "nobase",
    "all": ["func"],
}

# Each group as the kernel names its members, built up as in the feature table.
_V2 = {"sse", "sse2", "pni", "ssse3", "sse4_1", "sse4_2", "popcnt", "cx16", "lahf_lm"}
_V3 = _V2 | {"avx", "avx2", "f16c", "fma", "movbe", "abm", "bmi1", "bmi2"}
_V4 = _V3 | {"avx512f", "avx512cd", "avx512bw", "avx512dq", "avx512vl"}
_ICL = _V4 | {
    "avx512_vnni", "avx512ifma", "avx512vbmi", "avx512_vbmi2", "avx512_bitalg",
    "avx512_vpopcntdq", "gfni", "vaes", "vpclmulqdq",
}
_SPR = _ICL | {"avx512_fp16", "avx512_bf16"}
GROUPS = {"X86_V3": _V3, "X86_V4": _V4, "AVX512_ICL": _ICL, "AVX512_SPR": _SPR}


def cpu_flags():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("flags"):
            return set(line.split(":", 1)[1].split())
    pytest.skip("no CPU flags in /proc/cpuinfo")


FLAGS = cpu_flags()


def has(target):
    return GROUPS[target] <= FLAGS


def default_result():
    return V3_RESULT if has("X86_V3") else BASELINE_RESULT


SCRIPT = textwrap.dedent(
    """
    import json, warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            import vorkal._core._ufunc_probes as m
        except BaseException as exc:
            result = {"error": [type(exc).__name__, str(exc)]}
        else:
            result = {"dispatch": m.test_dispatch()}
    result["warnings"] = [[w.category.__name__, str(w.message)] for w in caught]
    print(json.dumps(result))
    """
)


def load(enable=None, disable=None, python_args=()):
    """Imports the module in a fresh interpreter: (dispatch dict or error, warnings)."""
    env = {k: v for k, v in os.environ.items() if k not in (ENABLE, DISABLE)}
    if enable is not None:
        env[ENABLE] = enable
    if disable is not None:
        env[DISABLE] = disable
    done = subprocess.run(
        [sys.executable, *python_args, "-c", SCRIPT],
        capture_output=True, text=True, env=env, timeout=120,
    )
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout.splitlines()[-1])
    outcome = result.get("dispatch") or tuple(result["error"])
    return outcome, [tuple(w) for w in result["warnings"]]


def not_dispatched(head, action, names):
    return (
        f"{head}You cannot {action} CPU features ({names}), since they are not part "
        "of the dispatched optimizations\n(X86_V3 X86_V4 AVX512_ICL AVX512_SPR)."
    )


def not_supported(names):
    return (
        "RuntimeError",
        f"{ENABLE_HEAD}You cannot enable CPU features ({names}), since they are not "
        "supported by your machine.",
    )


def test_dispatch_in_process():
    import vorkal._core._ufunc_probes as m

    got = m.test_dispatch()
    if any(os.environ.get(v) for v in (ENABLE, DISABLE)):
        pytest.skip("the control variables are set for this run")
    assert got == default_result()
    assert list(got) == ["func", "var", "func_xb", "var_xb", "all"]
    assert got["all"][-1] == "func"
    assert m.test_dispatch() is not got  # a new dict each call
    with pytest.raises(TypeError, match="takes no arguments"):
        m.test_dispatch(1)


def test_dispatch_without_variables():
    assert load() == (default_result(), [])


@pytest.mark.parametrize("target", list(GROUPS))
def test_enable_one_target(target):
    # Only the named target stays on: any other choice turns X86_V3 off.
    outcome, warned = load(enable=target)
    if not has(target):
        assert outcome == not_supported(target)
    elif target == "X86_V3":
        assert outcome == V3_RESULT
    else:
        assert outcome == BASELINE_RESULT
    assert warned == []


@pytest.mark.parametrize(
    "value", ["X86_V3,X86_V4", "\tX86_V4\nX86_V3\x0b", "X86_V3 X86_V3", "X86_V2 X86_V3"]
)
def test_enable_separators_repeats_and_baseline(value):
    if not has("X86_V4"):
        pytest.skip("this processor lacks X86_V4")
    assert load(enable=value) == (V3_RESULT, [])


def test_enable_blank_switches_every_target_off():
    assert load(enable=" ") == (BASELINE_RESULT, [])


def test_enable_warns_about_names_that_are_not_targets():
    outcome, warned = load(enable="X86_V2 AVX2 NOT_A_FEATURE")
    assert outcome == BASELINE_RESULT
    assert warned == [
        ("ImportWarning", not_dispatched(ENABLE_HEAD, "enable", "AVX2 NOT_A_FEATURE"))
    ]


def test_enable_is_case_sensitive():
    outcome, warned = load(enable="x86_v3")
    assert outcome == BASELINE_RESULT
    assert warned == [("ImportWarning", not_dispatched(ENABLE_HEAD, "enable", "x86_v3"))]


def test_enable_missing_target_fails_after_warning():
    missing = [t for t in GROUPS if not has(t)]
    if not missing:
        pytest.skip("this processor has every dispatch target")
    outcome, warned = load(enable=f"AVX2 {missing[-1]}")
    assert outcome == not_supported(missing[-1])
    assert warned == [("ImportWarning", not_dispatched(ENABLE_HEAD, "enable", "AVX2"))]


def test_disable_x86_v3_selects_the_baseline():
    assert load(disable="X86_V3") == (BASELINE_RESULT, [])


def test_disable_other_targets_keeps_x86_v3():
    outcome, warned = load(disable="AVX512_ICL AVX2,AVX512_SPR")
    assert outcome == default_result()
    assert warned == [("ImportWarning", not_dispatched(DISABLE_HEAD, "disable", "AVX2"))]


def test_disable_baseline_is_refused():
    assert load(disable="X86_V3 X86_V2") == (
        (
            "RuntimeError",
            f"{DISABLE_HEAD}You cannot disable CPU feature 'X86_V2', since it is part of "
            "the baseline optimizations:\n(X86_V2).",
        ),
        [],
    )


def test_both_variables_set():
    assert load(enable="X86_V3", disable="X86_V4") == (
        (
            "ImportError",
            "Both VKL_DISABLE_CPU_FEATURES and VKL_ENABLE_CPU_FEATURES environment "
            "variables cannot be set simultaneously.",
        ),
        [],
    )


def test_an_empty_variable_counts_as_unset():
    assert load(enable="", disable="X86_V3") == (BASELINE_RESULT, [])
    assert load(enable="", disable="") == (default_result(), [])


def test_length_limit():
    # 1023 characters are parsed; one more is refused, counted with its NUL.
    expected = V3_RESULT if has("X86_V3") else not_supported("X86_V3")
    assert load(enable="X86_V3".ljust(1023)) == (expected, [])
    assert load(disable="X86_V3".ljust(1023)) == (BASELINE_RESULT, [])
    for variable, key in [(ENABLE, "enable"), (DISABLE, "disable")]:
        assert load(**{key: "X86_V3".ljust(1024)}) == (
            (
                "RuntimeError",
                f"Length of environment variable '{variable}' is 1025, only 1024 accepted",
            ),
            [],
        )


def test_warning_as_error_fails_the_import():
    env = {k: v for k, v in os.environ.items() if k not in (ENABLE, DISABLE)}
    env[ENABLE] = "NOT_A_FEATURE"
    code = textwrap.dedent(
        """
        import json, warnings
        warnings.simplefilter("error", ImportWarning)
        try:
            import vorkal._core._ufunc_probes
        except ImportWarning as exc:
            print(json.dumps([type(exc).__name__, str(exc)]))
        """
    )
    done = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == [
        "ImportWarning",
        not_dispatched(ENABLE_HEAD, "enable", "NOT_A_FEATURE"),
    ]
