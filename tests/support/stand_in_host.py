"""Load an extension module against stand-in array cores, in a fresh interpreter.

A module binds to the core when it is initialised, once per process, so every
case runs in its own subprocess (``sys.executable``).  There the real package
is imported first (so ``import vorkal`` keeps working), the module's file is
located, and then, for each attempt, stand-ins are put in place of the core and
the module is loaded from its file.

A stand-in is a module object whose ``_ARRAY_API`` / ``_UFUNC_API`` capsules
hold tables built with ctypes: the ABI version, feature version and
byte-order slots of the array table are callbacks, the ufunc-creation slots of
the ufunc table record what the module registers, every other slot is null.
With ``core_slots=True`` every slot but the three version slots is instead
taken from the real core, so a module that goes on to use the core (record
dtypes, ufunc fields) can load.  A ``then`` snippet reaches the stand-in as
``sys.modules[CORE]``: its ``_tables`` ({"array": ..., "ufunc": ...}, ctypes
arrays of slot addresses) and its ``_spec`` (the StandIn's fields as a dict;
the version callbacks read it on every call) may be changed there.

    from stand_in_host import Attempt, StandIn, load_with_stand_in

    out = load_with_stand_in("vorkal.fft._spectra", StandIn(feature_version=0x10))
    assert out.error == "ImportError"
    assert "0x10" in out.stderr

Single-phase and multi-phase modules load alike: ``module_from_spec`` runs
``PyInit_<name>`` (where a single-phase module does all its work) and
``exec_module`` the execution slots.  Only a failed single-phase
initialisation runs again on a later attempt: once one has succeeded, the
interpreter serves later loads of that file from its copy of the module,
without calling ``PyInit_<name>`` or touching the core.

Each load reports the exception (type name and message), what the module
wrote to ``sys.stderr`` (binding failures print their cause there), the
attributes looked up on the stand-ins, the ufuncs created through the stand-in
table, and the module's public names.
"""
from __future__ import annotations

import dataclasses
import json
import os
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Any

CORE = "vorkal._core._engine"
OLD_CORE = "vorkal.core._engine"
ABI_VERSION = 0x2000000
FEATURE_VERSION = 0x16

# How a capsule attribute of a stand-in looks.
CAPSULE = "capsule"      # an exact, unnamed capsule over the table
SUBCLASS = "subclass"    # an instance of a subclass of the capsule type
MISSING = "missing"      # no such attribute
NULL = "null"            # an exact capsule whose pointer is null
NOT_CAPSULE = "object"   # some other object (an int)
CAPSULE_KINDS = (CAPSULE, SUBCLASS, MISSING, NULL, NOT_CAPSULE)


@dataclass(frozen=True)
class StandIn:
    """A stand-in core: the versions its array table reports, and its capsules."""

    abi_version: int = ABI_VERSION
    feature_version: int = FEATURE_VERSION
    endianness: int = 1
    array_api: str = CAPSULE
    ufunc_api: str = CAPSULE
    # Once its _ARRAY_API has been read, the stand-in leaves sys.modules and
    # importing its name raises this exception (Python source), so that a
    # module's second fetch of the core fails.
    later_import_error: str | None = None
    # Fill every other slot from the real core's tables (see the module doc).
    core_slots: bool = False

    def __post_init__(self):
        for kind in (self.array_api, self.ufunc_api):
            if kind not in CAPSULE_KINDS:
                raise ValueError(f"capsule kind {kind!r} not in {CAPSULE_KINDS}")


@dataclass(frozen=True)
class Attempt:
    """What importing the core yields during one load of the module.

    Under each name: a StandIn; an exception, given as Python source such as
    ``"RuntimeError('broken')"``, raised by the import; or None.  None under
    ``core`` hides the real core (the import raises ModuleNotFoundError);
    None under ``old_core`` leaves that name to the import system (there is no
    such package, so it raises ModuleNotFoundError too).
    """

    core: StandIn | str | None = field(default_factory=StandIn)
    old_core: StandIn | str | None = None


@dataclass
class Outcome:
    error: str | None          # exception type name; None when the load succeeded
    message: str | None        # str() of the exception
    stderr: str                # what the load wrote to sys.stderr
    touched: list[str]         # attribute names looked up on the stand-ins
    created: list[dict]        # one record per ufunc created through the stand-in
    attributes: list[str]      # public names of the loaded module
    result: Any = None         # `result` as left by the `then` snippet


def feature_message(required: int, label: str, running: int) -> str:
    """The message a module prints when the core's feature version is too low."""
    return (
        f"module was compiled against Vorkal C-API version {required:#x} "
        f"(Vorkal {label}) but the running Vorkal has C-API version "
        f"{running:#x}. Check the section C-API incompatibility at the "
        "Troubleshooting ImportError section at "
        "https://vorkal.org/devdocs/user/troubleshooting-importerror.html"
        "#c-api-incompatibility for indications on how to solve this problem."
    )


# What the import of a module raises when it cannot bind the array table, the
# ufunc table, or when it is loaded a second time in a process.
ARRAY_FAILURE = "vorkal._core.gridmod failed to import"
UFUNC_FAILURE = "vorkal._core.opmod failed to import"
ONCE = "cannot load module more than once per process"

# The case tables below are (test id, StandIn keywords, printed line): the
# last line a module prints to stderr before its import fails.

# The refusals every module prints for a core of a newer ABI or another byte
# order.
LAYOUT_REFUSALS = (
    ("abi", {"abi_version": ABI_VERSION + 1},
     f"RuntimeError: module compiled against ABI version {ABI_VERSION:#x} but this "
     f"version of vorkal is {ABI_VERSION + 1:#x}"),
    ("endian-unknown", {"endianness": 0},
     "RuntimeError: FATAL: module compiled as unknown endian"),
    ("endian-other", {"endianness": 2},
     "RuntimeError: FATAL: module compiled as little endian, but detected "
     "different endianness at runtime"),
)

# A core whose _ARRAY_API attribute is not a usable table.
ARRAY_TABLE_REFUSALS = (
    ("array-subclass", {"array_api": SUBCLASS},
     "RuntimeError: _ARRAY_API is not PyCapsule object"),
    ("array-object", {"array_api": NOT_CAPSULE},
     "RuntimeError: _ARRAY_API is not PyCapsule object"),
    ("array-null", {"array_api": NULL}, "RuntimeError: _ARRAY_API is NULL pointer"),
    ("array-missing", {"array_api": MISSING},
     f"AttributeError: module '{CORE}' has no attribute '_ARRAY_API'"),
)

# A core whose _UFUNC_API attribute is not a usable table.
UFUNC_TABLE_REFUSALS = (
    ("ufunc-missing", {"ufunc_api": MISSING}, "AttributeError: _UFUNC_API not found"),
    ("ufunc-subclass", {"ufunc_api": SUBCLASS},
     "RuntimeError: _UFUNC_API is not PyCapsule object"),
    ("ufunc-object", {"ufunc_api": NOT_CAPSULE},
     "RuntimeError: _UFUNC_API is not PyCapsule object"),
    ("ufunc-null", {"ufunc_api": NULL}, "RuntimeError: _UFUNC_API is NULL pointer"),
)


def _encode(host):
    if isinstance(host, StandIn):
        return {"stand_in": dataclasses.asdict(host)}
    if isinstance(host, str):
        return {"raise": host}
    if host is None:
        return None
    raise TypeError(f"not a stand-in, exception source or None: {host!r}")


def load_with_stand_ins(module: str, *attempts: Attempt, then: str = "",
                        timeout: float = 120) -> list[Outcome]:
    """Load `module` once per attempt, all in one fresh interpreter.

    `then` is Python source run after every successful load with `module`
    bound to the loaded module; whatever it assigns to `result` (JSON-able,
    else its repr) is reported.
    """
    config = {
        "module": module,
        "attempts": [{"core": _encode(a.core), "old_core": _encode(a.old_core)}
                     for a in attempts],
        "then": then,
    }
    child = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "_stand_in_child.py")
    proc = subprocess.run([sys.executable, child], input=json.dumps(config),
                          capture_output=True, text=True, timeout=timeout)
    marker = "STAND-IN-OUTCOMES "
    lines = [ln for ln in proc.stdout.splitlines() if ln.startswith(marker)]
    if proc.returncode != 0 or not lines:
        raise AssertionError(
            f"stand-in child failed (exit {proc.returncode})\n"
            f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    return [Outcome(**o) for o in json.loads(lines[-1][len(marker):])]


def load_with_stand_in(module: str, core: StandIn | str | None = StandIn(),
                       old_core: StandIn | str | None = None, *,
                       then: str = "") -> Outcome:
    """One load of `module`; the arguments are those of Attempt."""
    return load_with_stand_ins(module, Attempt(core, old_core), then=then)[0]


def load_in_subinterpreter(module: str, timeout: float = 120) -> tuple[str | None, str | None]:
    """Import `module` from its file inside an isolated sub-interpreter.

    Returns (exception type name, message), or (None, None) when it loaded.
    """
    code = f"""
import importlib.util, json, _interpreters
origin = importlib.util.find_spec({module!r}).origin
interp = _interpreters.create()
failure = _interpreters.exec(interp, '''
import importlib.util
spec = importlib.util.spec_from_file_location({module!r}, %r)
spec.loader.exec_module(importlib.util.module_from_spec(spec))
''' % origin)
_interpreters.destroy(interp)
print(json.dumps(None if failure is None else [failure.type.__name__, failure.msg]))
"""
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True,
                          text=True, timeout=timeout)
    if proc.returncode != 0:
        raise AssertionError(f"sub-interpreter child failed (exit {proc.returncode})\n"
                             f"stderr:\n{proc.stderr}")
    found = json.loads(proc.stdout.splitlines()[-1])
    return (None, None) if found is None else tuple(found)
