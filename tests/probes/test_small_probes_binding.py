"""_record_probes and _flag_probes bind to the core on every initialisation.

Each case runs in a fresh interpreter against stand-in cores (tests/support).
A single-phase module is initialised by the import only once per process, so
the repeated initialisations below call the module's PyInit function directly.
"""
import textwrap

import pytest

from stand_in_host import (ARRAY_FAILURE, UFUNC_FAILURE, StandIn, feature_message,
                           load_with_stand_in)

RECORD = "vorkal._core._record_probes"
FLAG = "vorkal._core._flag_probes"
MODULES = [RECORD, FLAG]
PUBLISHED = {RECORD: ["add_triplet", "register_fail"], FLAG: ["inplace_add"]}
CAPSULES = ("_ARRAY_API", "_UFUNC_API")
REQUIRED = 0x16

WORKING = StandIn(core_slots=True)

# Prelude of the `then` snippets: `init()` runs the module's initialisation
# function again and gives the exception it raised as [type name, message].
REINIT = textwrap.dedent("""
    import ctypes, sys
    core = sys.modules["vorkal._core._engine"]
    _init = getattr(ctypes.PyDLL(module.__file__),
                    "PyInit_" + module.__name__.rpartition(".")[2])
    _init.restype = ctypes.py_object
    NO_MEMORY = ctypes.cast(ctypes.pythonapi.PyErr_NoMemory, ctypes.c_void_p).value

    def outcome(call):
        try:
            call()
        except Exception as exc:
            return [type(exc).__name__, str(exc)]
        return None

    def init():
        return outcome(_init)
""")


def capsules_read(out):
    return [name for name in out.touched if name in CAPSULES]


@pytest.mark.parametrize("module", MODULES)
def test_loads_at_the_required_feature_version(module):
    out = load_with_stand_in(module, StandIn(feature_version=REQUIRED, core_slots=True))
    assert (out.error, out.stderr) == (None, "")
    assert out.attributes == PUBLISHED[module]
    assert capsules_read(out) == ["_ARRAY_API", "_UFUNC_API"]


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("core, old_core, message, cause", [
    pytest.param(StandIn(feature_version=REQUIRED - 1), None, ARRAY_FAILURE,
                 "RuntimeError: " + feature_message(REQUIRED, "2.5", REQUIRED - 1),
                 id="feature-one-below"),
    pytest.param(None, None, ARRAY_FAILURE,
                 "ModuleNotFoundError: No module named 'vorkal.core'", id="no-core"),
    pytest.param(StandIn(ufunc_api="missing"), None, UFUNC_FAILURE,
                 "AttributeError: _UFUNC_API not found", id="no-ufunc-table"),
    pytest.param(StandIn(later_import_error="RuntimeError('gone')"), None, UFUNC_FAILURE,
                 "ImportError: _engine failed to import", id="core-gone-before-ufunc-table"),
])
def test_binding_failures(module, core, old_core, message, cause):
    out = load_with_stand_in(module, core, old_core)
    assert (out.error, out.message) == ("ImportError", message)
    assert out.stderr.rstrip().endswith(cause)
    assert out.created == []
    if message == ARRAY_FAILURE and core is not None:
        assert capsules_read(out) == ["_ARRAY_API"]


@pytest.mark.parametrize("module", MODULES)
def test_every_initialisation_fetches_and_checks_both_tables(module):
    then = REINIT + textwrap.dedent("""
        result = [init()]
        core._spec["feature_version"] = 0x15
        result.append(init())
        core._spec["feature_version"] = 0x16
        result.append(init())
        del core._UFUNC_API
        result.append(init())
    """)
    out = load_with_stand_in(module, WORKING, then=then)
    assert out.error is None
    assert out.result == [None, ["ImportError", ARRAY_FAILURE], None,
                          ["ImportError", UFUNC_FAILURE]]
    assert feature_message(REQUIRED, "2.5", 0x15) in out.stderr
    assert out.stderr.rstrip().endswith("AttributeError: _UFUNC_API not found")


@pytest.mark.parametrize("module, table, slot", [
    pytest.param(RECORD, "ufunc", 1, id="record-ufunc-creation"),
    pytest.param(RECORD, "array", 174, id="record-dtype-conversion"),
    pytest.param(FLAG, "ufunc", 1, id="flag-ufunc-creation"),
])
def test_initialisation_fails_with_the_core_error(module, table, slot):
    then = REINIT + f"core._tables[{table!r}][{slot}] = NO_MEMORY\nresult = init()"
    out = load_with_stand_in(module, WORKING, then=then)
    assert out.error is None
    assert out.result == ["MemoryError", ""]


def test_register_fail_reports_the_core_error_of_each_step():
    then = REINIT + textwrap.dedent("""
        result = [outcome(module.register_fail)]
        for table, slot in (("ufunc", 1), ("array", 174)):
            saved = core._tables[table][slot]
            core._tables[table][slot] = NO_MEMORY
            result.append(outcome(module.register_fail))
            core._tables[table][slot] = saved
        result.append(outcome(module.register_fail))
    """)
    out = load_with_stand_in(RECORD, WORKING, then=then)
    assert out.error is None
    refusal, no_ufunc, no_dtype, refusal_again = out.result
    assert refusal[0] == "RuntimeError" and refusal == refusal_again
    assert no_ufunc == no_dtype == ["MemoryError", ""]



@pytest.mark.parametrize("refusal", [
    pytest.param('core._spec["feature_version"] = 0x15', id="feature-too-old"),
    pytest.param("del core._UFUNC_API", id="no-ufunc-table"),
])
def test_failed_reinitialisation_keeps_the_checked_tables(refusal):
    # A module loaded earlier goes on calling through the tables it checked.
    then = REINIT + textwrap.dedent(f"""
        {refusal}
        result = [init(), outcome(module.register_fail)]
    """)
    out = load_with_stand_in(RECORD, WORKING, then=then)
    assert out.error is None
    failed, call = out.result
    assert failed[0] == "ImportError"
    assert call[0] == "RuntimeError"
