"""Child process of stand_in_host: reads its configuration (JSON) on stdin.

Runs in a fresh interpreter and prints one line "STAND-IN-OUTCOMES <json>".
"""
import contextlib
import ctypes
import importlib.util
import io
import json
import sys
import types

CORE = "vorkal._core._engine"
OLD_CORE = "vorkal.core._engine"
ARRAY_TABLE_SIZE = 337    # slots of the core's array table
UFUNC_TABLE_SIZE = 44     # slots of the core's ufunc table
SLOT_ABI, SLOT_ENDIAN, SLOT_FEATURE = 0, 210, 211
SLOT_CREATE, SLOT_CREATE_WITH_SIGNATURE = 1, 31

config = json.loads(sys.stdin.read())
module_name = config["module"]

# The real package and the module's file, found before any stand-in exists.
origin = importlib.util.find_spec(module_name).origin

_keep = []        # ctypes objects the tables point at
touched = []      # attribute lookups on the stand-ins, per attempt
created = []      # ufunc creations through the stand-in table, per attempt

capsule_new = ctypes.pythonapi.PyCapsule_New
capsule_new.restype = ctypes.py_object
capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
CapsuleType = type(capsule_new(ctypes.addressof(ctypes.c_int()), None, None))

capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
capsule_pointer.restype = ctypes.c_void_p
capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def _wants_core_slots(host):
    return bool(host and "stand_in" in host and host["stand_in"]["core_slots"])


# The real core's table addresses, read before any stand-in exists.
real_tables = None
if any(_wants_core_slots(a[k]) for a in config["attempts"] for k in ("core", "old_core")):
    _real_core = importlib.import_module(CORE)
    real_tables = {"array": capsule_pointer(_real_core._ARRAY_API, None),
                   "ufunc": capsule_pointer(_real_core._UFUNC_API, None)}


def _capsule_subclass():
    """A subclass of the capsule type, which normally refuses subclasses."""
    flags_offset = object.__basicsize__ + 8 + 18 * 8   # tp_flags in PyTypeObject
    flags = ctypes.c_ulong.from_address(id(CapsuleType) + flags_offset)
    if flags.value != CapsuleType.__flags__:
        raise RuntimeError("unexpected type object layout")
    basetype = 1 << 10
    flags.value |= basetype
    try:
        sub = type("CapsuleSubclass", (CapsuleType,), {"__slots__": ()})
    finally:
        flags.value &= ~basetype
    return sub


def make_capsule(table, kind):
    if kind == "object":
        return 12345
    capsule = capsule_new(ctypes.addressof(table), None, None)
    if kind == "null":
        # Capsules refuse a null pointer at creation; clear it afterwards.
        ctypes.c_void_p.from_address(id(capsule) + object.__basicsize__).value = None
    elif kind == "subclass":
        sub = _capsule_subclass()
        _keep.append(sub)
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(sub))   # the instance's type reference
        ob_type = object.__basicsize__ - ctypes.sizeof(ctypes.c_void_p)   # last field of the header
        ctypes.c_void_p.from_address(id(capsule) + ob_type).value = id(sub)
    return capsule


def read_pointers(address, count):
    return list((ctypes.c_void_p * count).from_address(address)) if address else None


def record_creation(funcs, data, types_, ntypes, nin, nout, identity, name, doc,
                    reserved, signature):
    nargs = nin + nout
    data_ptrs = read_pointers(data, ntypes)
    entry = {
        "name": name.decode() if name else None,
        "doc": doc.decode() if doc else None,
        "signature": signature.decode() if signature else None,
        "ntypes": ntypes, "nin": nin, "nout": nout, "identity": identity,
        "reserved": reserved,
        "types": [list(ctypes.string_at(types_ + r * nargs, nargs)) for r in range(ntypes)],
        "functions": read_pointers(funcs, ntypes),
        # The first byte each loop-data pointer points at, or None.
        "data": None if data_ptrs is None else
                [None if p is None else ctypes.c_ubyte.from_address(p).value for p in data_ptrs],
    }
    created.append(entry)
    return types.SimpleNamespace(**entry)


CreateFn = ctypes.CFUNCTYPE(
    ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
    ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
    ctypes.c_char_p, ctypes.c_int)
CreateWithSignatureFn = ctypes.CFUNCTYPE(
    ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
    ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
    ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p)


refused = {}      # module name -> exception its import raises


class StandInModule(types.ModuleType):
    def __getattribute__(self, name):
        touched.append(name)
        if name == "_ARRAY_API":
            me = super().__getattribute__("__name__")
            later = super().__getattribute__("_later_import_error")
            if later is not None:
                sys.modules.pop(me, None)
                refused[me] = eval(later)
        return super().__getattribute__(name)


def make_stand_in(name, spec):
    array = (ctypes.c_void_p * ARRAY_TABLE_SIZE)()
    ufunc = (ctypes.c_void_p * UFUNC_TABLE_SIZE)()
    callbacks = [
        (array, SLOT_ABI, ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: spec["abi_version"])),
        (array, SLOT_FEATURE, ctypes.CFUNCTYPE(ctypes.c_int)(lambda: spec["feature_version"])),
        (array, SLOT_ENDIAN, ctypes.CFUNCTYPE(ctypes.c_int)(lambda: spec["endianness"])),
    ]
    if spec["core_slots"]:
        for which, table in (("array", array), ("ufunc", ufunc)):
            ctypes.memmove(table, real_tables[which], ctypes.sizeof(table))
    else:
        callbacks += [
            (ufunc, SLOT_CREATE, CreateFn(lambda *a: record_creation(*a, None))),
            (ufunc, SLOT_CREATE_WITH_SIGNATURE, CreateWithSignatureFn(record_creation)),
        ]
    for table, slot, fn in callbacks:
        table[slot] = ctypes.cast(fn, ctypes.c_void_p)
    _keep.extend([array, ufunc] + [fn for _, _, fn in callbacks])
    module = StandInModule(name)
    module._later_import_error = spec["later_import_error"]
    module._tables = {"array": array, "ufunc": ufunc}
    module._spec = spec
    for attr, table, kind in (("_ARRAY_API", array, spec["array_api"]),
                              ("_UFUNC_API", ufunc, spec["ufunc_api"])):
        if kind != "missing":
            setattr(module, attr, make_capsule(table, kind))
    return module


class RefuseImport:
    """Meta path finder: importing one of the names in `refused` raises."""

    def find_spec(self, name, path=None, target=None):
        if name in refused:
            raise refused[name]
        return None


def install(attempt):
    refused.clear()
    for name, host in ((CORE, attempt["core"]), (OLD_CORE, attempt["old_core"])):
        sys.modules.pop(name, None)
        if host is None:
            if name == CORE:
                refused[name] = ModuleNotFoundError(f"No module named {name!r}", name=name)
        elif "raise" in host:
            refused[name] = eval(host["raise"])
        else:
            sys.modules[name] = make_stand_in(name, host["stand_in"])
    if not any(isinstance(f, RefuseImport) for f in sys.meta_path):
        sys.meta_path.insert(0, RefuseImport())


def jsonable(value):
    try:
        json.dumps(value)
        return value
    except (TypeError, ValueError):
        return repr(value)


outcomes = []
for attempt in config["attempts"]:
    install(attempt)
    sys.modules.pop(module_name, None)
    touched.clear()
    created.clear()
    stderr = io.StringIO()
    error = message = None
    attributes = []
    result = None
    with contextlib.redirect_stderr(stderr):
        try:
            spec = importlib.util.spec_from_file_location(module_name, origin)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
        except BaseException as exc:  # noqa: BLE001 - reported to the parent
            error, message = type(exc).__name__, str(exc)
        else:
            attributes = sorted(n for n in vars(module) if not n.startswith("__"))
            if config["then"]:
                namespace = {"module": module}
                exec(config["then"], namespace)
                result = jsonable(namespace.get("result"))
    outcomes.append({
        "error": error, "message": message, "stderr": stderr.getvalue(),
        "touched": list(touched), "created": [dict(c) for c in created],
        "attributes": attributes, "result": result,
    })

print("STAND-IN-OUTCOMES " + json.dumps(outcomes))
sys.stdout.flush()
