"""_ufunc_probes binds to the core with every check, and keeps a table once it passed.

Each case loads the module in a fresh interpreter against stand-in cores.  A
stand-in that should let the module load copies the real core's tables
(`core_slots`), so the module registers real ufuncs.
"""
import pytest

from stand_in_host import (ABI_VERSION, ARRAY_FAILURE, ARRAY_TABLE_REFUSALS,
                           LAYOUT_REFUSALS, UFUNC_FAILURE, UFUNC_TABLE_REFUSALS, Attempt,
                           StandIn, feature_message, load_with_stand_in, load_with_stand_ins)

MODULE = "vorkal._core._ufunc_probes"
REQUIRED = 0x13

ATTRIBUTES = sorted([
    "_pickleable_module_global_ufunc", "always_error", "always_error_gufunc",
    "always_error_unary", "conv1d_full", "cross1d", "cumsum", "euclidean_pdist",
    "indexed_negative", "inner1d", "inner1d_no_doc", "innerwt", "matmul",
    "matrix_multiply", "replace_loop", "restore_loop", "test_dispatch", "test_signature",
])

# Proof that the loaded module works against the core it was given.
USE_IT = (
    "import vorkal\n"
    "result = [module.__version__,\n"
    "          module.inner1d(vorkal.array([1, 2]), vorkal.array([3, 4])).tolist(),\n"
    "          module.conv1d_full(vorkal.array([1.0, 2.0]), vorkal.array([3.0])).tolist()]"
)


def compatible(**kw):
    return StandIn(core_slots=True, **kw)


@pytest.fixture(autouse=True)
def no_cpu_variables(monkeypatch):
    monkeypatch.delenv("VKL_ENABLE_CPU_FEATURES", raising=False)
    monkeypatch.delenv("VKL_DISABLE_CPU_FEATURES", raising=False)


@pytest.mark.parametrize("core, old_core", [
    pytest.param(compatible(feature_version=REQUIRED), None, id="oldest-accepted"),
    pytest.param(compatible(abi_version=0x1000000, feature_version=0x40), None,
                 id="older-abi-newer-features"),
    pytest.param(compatible(abi_version=ABI_VERSION), None, id="same-abi"),
    pytest.param(None, compatible(), id="only-under-old-name"),
])
def test_loads_against_a_compatible_core(core, old_core):
    out = load_with_stand_in(MODULE, core, old_core, then=USE_IT)
    assert (out.error, out.message, out.stderr) == (None, None, "")
    assert out.attributes == ATTRIBUTES
    assert out.result == ["0.1", 11, [3.0, 6.0]]
    assert out.touched.count("_ARRAY_API") == out.touched.count("_UFUNC_API") == 1


@pytest.mark.parametrize("core, printed", [
    pytest.param(compatible(feature_version=REQUIRED - 1),
                 "RuntimeError: " + feature_message(REQUIRED, "2.1", REQUIRED - 1),
                 id="feature-too-old"),
    *[pytest.param(compatible(**keywords), printed, id=id_)
      for id_, keywords, printed in LAYOUT_REFUSALS + ARRAY_TABLE_REFUSALS],
    pytest.param("RuntimeError('core is broken')", "RuntimeError: core is broken",
                 id="first-import-fails-otherwise"),
])
def test_array_table_failures(core, printed):
    out = load_with_stand_in(MODULE, core, compatible())
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1] == printed
    assert "_UFUNC_API" not in out.touched


def test_no_core_under_either_name():
    out = load_with_stand_in(MODULE, None, None)
    assert (out.error, out.message) == ("ImportError", ARRAY_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1].startswith("ModuleNotFoundError:")
    assert "vorkal.core" in out.stderr


@pytest.mark.parametrize("core, printed", [
    *[pytest.param(compatible(**keywords), printed, id=id_)
      for id_, keywords, printed in UFUNC_TABLE_REFUSALS],
    pytest.param(compatible(later_import_error="RuntimeError('gone')"),
                 "ImportError: _engine failed to import", id="second-fetch-fails"),
])
def test_ufunc_table_failures(core, printed):
    out = load_with_stand_in(MODULE, core)
    assert (out.error, out.message) == ("ImportError", UFUNC_FAILURE)
    assert out.stderr.rstrip().splitlines()[-1] == printed


def test_a_table_that_passed_is_not_fetched_again():
    # The array table passes on the first attempt, which then fails on the
    # ufunc table; the second attempt reuses it and never sees the old version.
    first, second = load_with_stand_ins(
        MODULE,
        Attempt(compatible(ufunc_api="missing")),
        Attempt(compatible(feature_version=0x10)),
    )
    assert (first.error, first.message) == ("ImportError", UFUNC_FAILURE)
    assert (second.error, second.stderr) == (None, "")
    assert second.touched.count("_ARRAY_API") == 0
    assert second.touched.count("_UFUNC_API") == 1


def test_a_table_that_failed_is_checked_again():
    first, second, third = load_with_stand_ins(
        MODULE,
        Attempt(compatible(feature_version=0x12)),
        Attempt(compatible(feature_version=0x11)),
        Attempt(compatible()),
        then=USE_IT,
    )
    for failed, version in ((first, 0x12), (second, 0x11)):
        assert (failed.error, failed.message) == ("ImportError", ARRAY_FAILURE)
        assert feature_message(REQUIRED, "2.1", version) in failed.stderr
    assert (third.error, third.stderr) == (None, "")
    assert third.result == ["0.1", 11, [3.0, 6.0]]


def test_cpu_features_are_checked_before_the_core(monkeypatch):
    monkeypatch.setenv("VKL_DISABLE_CPU_FEATURES", "X86_V2")
    out = load_with_stand_in(MODULE, None, None)
    assert out.error == "RuntimeError"
    assert "You cannot disable CPU feature 'X86_V2'" in out.message
    assert (out.stderr, out.touched) == ("", [])

