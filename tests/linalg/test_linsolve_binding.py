"""linsolve binds to the array core's array table once per process.

Each case loads the module in a fresh interpreter against stand-in cores;
the last tests look at the built file's dynamic symbols.
"""
import shutil
import subprocess

import pytest

from stand_in_host import (ABI_VERSION, ARRAY_FAILURE, ARRAY_TABLE_REFUSALS,
                           LAYOUT_REFUSALS, NOT_CAPSULE, ONCE, Attempt, StandIn,
                           feature_message, load_in_subinterpreter, load_with_stand_in,
                           load_with_stand_ins)

MODULE = "vorkal.linalg.linsolve"
PUBLIC = ["LapackError", "_ilp64", "dgelsd", "dgeqrf", "dorgqr", "xerbla", "zgelsd",
          "zgeqrf", "zungqr"]


@pytest.mark.parametrize("core", [
    pytest.param(StandIn(feature_version=0x11), id="oldest-feature-accepted"),
    pytest.param(StandIn(abi_version=ABI_VERSION), id="abi-limit"),
    pytest.param(StandIn(abi_version=0x1000000, feature_version=0x30), id="older-abi"),
    # The ufunc table is never fetched.
    pytest.param(StandIn(feature_version=0x11, ufunc_api=NOT_CAPSULE), id="no-ufunc-table"),
])
def test_loads_against_compatible_cores(core):
    out = load_with_stand_in(MODULE, core)
    assert (out.error, out.stderr) == (None, "")
    assert out.attributes == PUBLIC
    assert "_UFUNC_API" not in out.touched


@pytest.mark.parametrize("core, printed", [
    pytest.param(StandIn(feature_version=0x10),
                 "RuntimeError: " + feature_message(0x11, "1.25", 0x10), id="feature"),
    *[pytest.param(StandIn(**keywords), printed, id=id_)
      for id_, keywords, printed in LAYOUT_REFUSALS + ARRAY_TABLE_REFUSALS],
])
def test_incompatible_core_prints_the_cause(core, printed):
    out = load_with_stand_in(MODULE, core)
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1].startswith(printed)


def test_core_under_the_old_name_only():
    out = load_with_stand_in(MODULE, None, StandIn())
    assert (out.error, out.stderr) == (None, "")


def test_core_missing_under_both_names():
    out = load_with_stand_in(MODULE, None, None)
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert "ModuleNotFoundError: No module named 'vorkal.core'" in out.stderr


def test_other_import_error_is_not_retried():
    out = load_with_stand_in(MODULE, "RuntimeError('core is broken')", StandIn())
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().endswith("RuntimeError: core is broken")


@pytest.mark.parametrize("first", [
    pytest.param(StandIn(), id="after-success"),
    pytest.param(StandIn(feature_version=0x10), id="after-failure"),
])
def test_loads_once_per_process(first):
    # The second attempt would find no core; it never looks.
    _, second = load_with_stand_ins(MODULE, Attempt(first), Attempt(None, None))
    assert (second.error, second.message) == ("ImportError", ONCE)
    assert (second.stderr, second.touched) == ("", [])


def test_refuses_sub_interpreters():
    error, message = load_in_subinterpreter(MODULE)
    assert error == "ImportError"
    assert "does not support loading in subinterpreters" in message


def test_module_attributes_and_xerbla():
    out = load_with_stand_in(MODULE, then="""
E = module.LapackError
result = [E.__module__, E.__name__, E.__bases__ == (Exception,), module._ilp64 is False]
for args in [(), (1, "x", None)]:
    try:
        module.xerbla(*args)
    except ValueError as exc:
        result.append(str(exc))
""")
    hook = "On entry to test parameter number -1 had an illegal value"
    assert out.result == ["vorkal.linalg.linsolve", "LapackError", True, True, hook, hook]


# ---------------------------------------------------------------------------
# The built file.

def linsolve_file(build_dir):
    found = sorted(build_dir.glob("linsolve*.so"))     # meson.build declares every module at the root
    if not found:
        pytest.fail(f"linsolve is not built in {build_dir}")
    return str(found[0])


def tool_output(tool, *args):
    path = shutil.which(tool)
    if path is None:
        pytest.skip(f"{tool} is not installed")
    return subprocess.run([path, *args], capture_output=True, text=True,
                          check=True).stdout


def symbols(*options, path):
    return [line.split() for line in tool_output("nm", *options, path).splitlines()]


def test_exports_only_its_init_function(build_dir):
    path = linsolve_file(build_dir)
    assert [f[-1] for f in symbols("-D", "--defined-only", path=path)] == ["PyInit_linsolve"]
    # The error hook is in the module but local, so the LAPACK library keeps
    # its own error routine.
    assert "xerbla_" not in [f[-1] for f in symbols("-D", path=path)]
    assert ["t", "xerbla_"] in [f[-2:] for f in symbols(path=path)]


def test_links_the_32_bit_openblas(build_dir):
    needed = tool_output("readelf", "-d", linsolve_file(build_dir))
    assert "Shared library: [libopenblas.so.0]" in needed
