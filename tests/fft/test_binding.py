"""_spectra binds to the array core once per process, with every check.

Each case loads the module in a fresh interpreter against stand-in cores.
"""
import importlib.util
import shutil
import subprocess

import pytest

from stand_in_host import (ABI_VERSION, ARRAY_FAILURE, ARRAY_TABLE_REFUSALS, CORE,
                           LAYOUT_REFUSALS, ONCE, UFUNC_FAILURE, UFUNC_TABLE_REFUSALS,
                           Attempt, StandIn, feature_message, load_in_subinterpreter,
                           load_with_stand_in, load_with_stand_ins)

MODULE = "vorkal.fft._spectra"
UFUNCS = ["fft", "ifft", "irfft", "rfft_n_even", "rfft_n_odd"]

CDOUBLE, DOUBLE, CFLOAT, FLOAT, CLONG, LONG = 15, 12, 14, 11, 16, 13


def test_registers_the_five_ufuncs_with_the_core():
    out = load_with_stand_in(MODULE)
    assert (out.error, out.stderr) == (None, "")
    assert out.attributes == UFUNCS
    fft_rows = [[CDOUBLE, DOUBLE, CDOUBLE], [CFLOAT, FLOAT, CFLOAT], [CLONG, LONG, CLONG]]
    rfft_rows = [[DOUBLE, DOUBLE, CDOUBLE], [FLOAT, FLOAT, CFLOAT], [LONG, LONG, CLONG]]
    irfft_rows = [[CDOUBLE, DOUBLE, DOUBLE], [CFLOAT, FLOAT, FLOAT], [CLONG, LONG, LONG]]
    expected = [
        # name, signature, docstring, type rows, first byte of each loop datum
        ("fft", "(n),()->(m)", "complex forward FFT\n", fft_rows, [1, 1, 1]),
        ("ifft", "(m),()->(n)", "complex backward FFT\n", fft_rows, [0, 0, 0]),
        ("rfft_n_even", "(n),()->(m)", "real forward FFT for even n\n", rfft_rows, None),
        ("rfft_n_odd", "(n),()->(m)", "real forward FFT for odd n\n", rfft_rows, None),
        ("irfft", "(m),()->(n)", "real backward FFT\n", irfft_rows, None),
    ]
    got = [(c["name"], c["signature"], c["doc"], c["types"], c["data"]) for c in out.created]
    assert got == expected
    for c in out.created:
        assert (c["ntypes"], c["nin"], c["nout"], c["identity"], c["reserved"]) == (3, 2, 1, -1, 0)
    loops = {c["name"]: c["functions"] for c in out.created}
    # fft and ifft share one loop table; every other loop is its own.
    assert loops["fft"] == loops["ifft"]
    distinct = [f for name in ("fft", "rfft_n_even", "rfft_n_odd", "irfft") for f in loops[name]]
    assert None not in distinct and len(set(distinct)) == 12


def test_dictionary_holds_the_only_reference_to_each_ufunc():
    out = load_with_stand_in(
        MODULE, then="import sys\n"
        "result = [sys.getrefcount(getattr(module, n)) for n in "
        "('fft', 'ifft', 'rfft_n_even', 'rfft_n_odd', 'irfft')]")
    # the module dictionary's reference plus getrefcount's argument
    assert out.result == [2] * 5


@pytest.mark.parametrize("core, old_core", [
    pytest.param(None, StandIn(), id="only-under-old-name"),
    pytest.param("type('Gone', (ModuleNotFoundError,), {})('gone')", StandIn(),
                 id="subclass-of-module-not-found-is-retried"),
])
def test_falls_back_to_the_old_core_name_silently(core, old_core):
    out = load_with_stand_in(MODULE, core, old_core)
    assert (out.error, out.stderr) == (None, "")
    assert out.attributes == UFUNCS


def test_core_missing_under_both_names_prints_the_fallback_error():
    out = load_with_stand_in(MODULE, None, None)
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert "ModuleNotFoundError: No module named 'vorkal.core'" in out.stderr
    assert CORE not in out.stderr


def test_other_import_error_of_the_core_is_not_retried():
    out = load_with_stand_in(MODULE, "RuntimeError('core is broken')", StandIn())
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().endswith("RuntimeError: core is broken")
    assert out.touched == []   # the stand-in under the old name was never looked at


@pytest.mark.parametrize("host, printed", [
    *[pytest.param(StandIn(**keywords), printed, id=id_)
      for id_, keywords, printed in LAYOUT_REFUSALS + ARRAY_TABLE_REFUSALS],
    pytest.param(StandIn(abi_version=0xFFFFFFFF),
                 "RuntimeError: module compiled against ABI version 0x2000000 but this "
                 "version of vorkal is 0xffffffff", id="abi-max"),
    pytest.param(StandIn(feature_version=0x10),
                 "RuntimeError: " + feature_message(0x11, "1.25", 0x10), id="feature-0x10"),
    pytest.param(StandIn(feature_version=-1),
                 "RuntimeError: " + feature_message(0x11, "1.25", 0xFFFFFFFF),
                 id="feature-negative"),
])
def test_array_table_failures_print_their_cause(host, printed):
    out = load_with_stand_in(MODULE, host)
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1] == printed
    assert "_UFUNC_API" not in out.touched
    assert out.created == []


@pytest.mark.parametrize("host", [
    StandIn(abi_version=ABI_VERSION), StandIn(abi_version=1),
    StandIn(feature_version=0x11), StandIn(feature_version=0x7FFFFFFF),
], ids=["abi-equal", "abi-lower", "feature-equal", "feature-higher"])
def test_compatible_versions_pass(host):
    out = load_with_stand_in(MODULE, host)
    assert (out.error, out.stderr) == (None, "")


@pytest.mark.parametrize("host, printed", [
    *[pytest.param(StandIn(**keywords), printed, id=id_)
      for id_, keywords, printed in UFUNC_TABLE_REFUSALS],
    pytest.param(StandIn(later_import_error="ImportError('core went away')"),
                 "ImportError: _engine failed to import", id="import-error"),
    pytest.param(StandIn(later_import_error="ModuleNotFoundError('core went away')"),
                 "ImportError: _engine failed to import", id="not-found"),
])
def test_ufunc_table_failures_print_their_cause(host, printed):
    out = load_with_stand_in(MODULE, host)
    assert (out.error, out.message) == ("ImportError", UFUNC_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1] == printed
    assert out.created == []


@pytest.mark.parametrize("first", [
    StandIn(), StandIn(feature_version=0x10), StandIn(ufunc_api="missing"),
], ids=["after-success", "after-array-failure", "after-ufunc-failure"])
def test_second_load_in_a_process_is_refused_without_touching_the_core(first):
    _, second = load_with_stand_ins(MODULE, Attempt(first), Attempt(StandIn()))
    assert (second.error, second.message) == ("ImportError", ONCE)
    assert second.stderr == ""
    assert second.touched == []


def test_sub_interpreters_are_refused():
    error, message = load_in_subinterpreter(MODULE)
    assert error == "ImportError"
    assert "does not support loading in subinterpreters" in message


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    path = importlib.util.find_spec(MODULE).origin
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True,
                         text=True, check=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit__spectra"]
