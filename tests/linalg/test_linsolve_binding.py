"""linsolve without the real core: binding checks, module frame, exports.

The module loads once per process, so every case runs in a fresh
interpreter with a stand-in core placed in sys.modules.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = REPO / os.environ.get("VORKAL_BUILD_DIR", "build/cp313")

GRIDMOD = "vorkal._core.gridmod failed to import"
ONCE = "cannot load module more than once per process"


def linsolve_path():
    found = sorted((BUILD_DIR / "linalg").glob("linsolve*.so"))
    if not found:
        pytest.fail(f"linsolve is not built in {BUILD_DIR}")
    return found[0]


# A stand-in core: an array table whose version slots are ctypes callbacks,
# and whose array type is a plain Python class.
PRELUDE = textwrap.dedent(
    """
    import ctypes, importlib.util, sys, types

    _capsule_new = ctypes.pythonapi.PyCapsule_New
    _capsule_new.restype = ctypes.py_object
    _capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]

    class StandInArray:
        pass

    def make_host(name="vorkal._core._engine", abi=0x2000000, feature=0x11,
                  endian=1, attribute="capsule"):
        host = types.ModuleType(name)
        table = (ctypes.c_void_p * 337)()
        calls = [ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: abi),
                 ctypes.CFUNCTYPE(ctypes.c_int)(lambda: endian),
                 ctypes.CFUNCTYPE(ctypes.c_int)(lambda: feature)]
        for slot, call in zip((0, 210, 211), calls):
            table[slot] = ctypes.cast(call, ctypes.c_void_p)
        table[2] = id(StandInArray)
        host._keep = (table, calls)
        if attribute == "capsule":
            host._ARRAY_API = _capsule_new(ctypes.addressof(table), None, None)
        elif attribute == "not a capsule":
            host._ARRAY_API = ctypes.addressof(table)
        sys.modules[name] = host
        return host

    def load():
        spec = importlib.util.spec_from_file_location(
            "vorkal.linalg.linsolve", LINSOLVE)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return module

    def try_load():
        try:
            load()
        except ImportError as exc:
            print(type(exc).__name__ + ": " + str(exc))
        else:
            print("loaded")
    """
)


def run(body):
    """Runs `body` after the prelude in a fresh interpreter: (stdout, stderr)."""
    script = f"LINSOLVE = {str(linsolve_path())!r}\n" + PRELUDE + textwrap.dedent(body)
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    return done.stdout.strip(), done.stderr


FEATURE_MESSAGE = (
    "RuntimeError: module was compiled against Vorkal C-API version 0x11 "
    "(Vorkal 1.25) but the running Vorkal has C-API version 0x10. Check the "
    "section C-API incompatibility at the Troubleshooting ImportError section at "
    "https://vorkal.org/devdocs/user/troubleshooting-importerror.html"
    "#c-api-incompatibility for indications on how to solve this problem."
)


@pytest.mark.parametrize(
    "host, printed",
    [
        ("make_host()", None),
        ("make_host(abi=0x1000000, feature=0x16)", None),
        ("make_host(feature=0x10)", FEATURE_MESSAGE),
        (
            "make_host(abi=0x2000001)",
            "RuntimeError: module compiled against ABI version 0x2000000 but "
            "this version of vorkal is 0x2000001",
        ),
        ("make_host(endian=0)", "RuntimeError: FATAL: module compiled as unknown endian"),
        (
            "make_host(endian=2)",
            "RuntimeError: FATAL: module compiled as little endian, but detected "
            "different endianness at runtime",
        ),
        ("make_host(attribute=None)", "AttributeError:"),
        (
            "make_host(attribute='not a capsule')",
            "RuntimeError: _ARRAY_API is not PyCapsule object",
        ),
        (
            "sys.modules['vorkal._core._engine'] = None\n"
            "sys.modules['vorkal.core._engine'] = None",
            "ModuleNotFoundError: import of vorkal.core._engine halted",
        ),
        # Only under the fallback name: found there, nothing printed.
        (
            "sys.modules['vorkal._core._engine'] = None\n"
            "make_host('vorkal.core._engine')",
            None,
        ),
    ],
    ids=[
        "compatible",
        "older-abi-newer-features",
        "feature-too-old",
        "abi-too-new",
        "endian-unknown",
        "endian-other",
        "no-attribute",
        "not-a-capsule",
        "no-host",
        "fallback-name",
    ],
)
def test_binding(host, printed):
    out, err = run(host + "\ntry_load()")
    if printed is None:
        assert (out, err) == ("loaded", "")
    else:
        assert out == "ImportError: " + GRIDMOD
        assert printed in err.splitlines()[-1]


def test_first_import_failing_otherwise_is_not_retried():
    out, err = run(
        """
        class Refuse:
            def find_spec(self, name, path=None, target=None):
                if name == "vorkal._core._engine":
                    raise ImportError("refused by the test")
        sys.meta_path.insert(0, Refuse())
        make_host("vorkal.core._engine")
        try_load()
        """
    )
    assert out == "ImportError: " + GRIDMOD
    assert err.splitlines()[-1] == "ImportError: refused by the test"


@pytest.mark.parametrize("first", ["make_host()", "make_host(feature=0x10)"])
def test_loads_once_per_process(first):
    # The second attempt fails before touching the core: nothing printed,
    # although no core is left to find.
    out, err = run(
        first
        + """
try_load()
sys.stderr.flush()
print("--", file=sys.stderr)
sys.modules["vorkal._core._engine"] = None
try_load()
"""
    )
    assert out.splitlines()[-1] == "ImportError: " + ONCE
    assert err.endswith("--\n")


def test_module_attributes_and_xerbla():
    out, _ = run(
        """
        make_host()
        m = load()
        E = m.LapackError
        print(E.__module__, E.__name__, E.__bases__ == (Exception,), m._ilp64 is False)
        print(sorted(n for n in dir(m) if not n.startswith("__")))
        for args in [(), (1, "x", None)]:
            try:
                m.xerbla(*args)
            except ValueError as exc:
                print(type(exc).__name__, exc)
        """
    )
    hook = "ValueError On entry to test parameter number -1 had an illegal value"
    assert out.splitlines() == [
        "vorkal.linalg.linsolve LapackError True True",
        "['LapackError', '_ilp64', 'dgelsd', 'dgeqrf', 'dorgqr', 'xerbla', "
        "'zgelsd', 'zgeqrf', 'zungqr']",
        hook,
        hook,
    ]


# Argument tuples of the right length whose arrays are all None: the parser
# runs first, then the array checks.
ARITY = {"dgeqrf": "iiOiOOii", "zgeqrf": "iiOiOOii", "dorgqr": "iiiOiOOii",
         "zungqr": "iiiOiOOii", "dgelsd": "iiiOiOiOdiOiOi",
         "zgelsd": "iiiOiOiOdiOiOOi"}


def test_parser_errors_and_non_arrays():
    out, _ = run(
        f"""
        ARITY = {ARITY!r}
        m = make_host() and load()
        def args_for(units):
            return [{{"i": 1, "d": 0.5, "O": None}}[u] for u in units]
        def call(name, *args, **kwargs):
            try:
                getattr(m, name)(*args, **kwargs)
            except Exception as exc:
                print(name, type(exc).__name__, exc)
        for name, units in ARITY.items():
            good = args_for(units)
            call(name, *good[:-1])
            call(name, *good, 0)
            call(name, *good, info=0)
            call(name, 2**31, *good[1:])
            call(name, 1.5, *good[1:])
            call(name, *good)
            for wrong in ([1.0], 0, StandInArray):
                call(name, *[wrong if u == "O" else v for u, v in zip(units, good)])
        """
    )
    lines = iter(out.splitlines())
    for name, units in ARITY.items():
        expected = [
            f"{name} TypeError {name}() takes exactly {len(units)} arguments "
            f"({len(units) - 1} given)",
            f"{name} TypeError {name}() takes exactly {len(units)} arguments "
            f"({len(units) + 1} given)",
            f"{name} TypeError {name}() takes no keyword arguments",
            f"{name} OverflowError signed integer is greater than maximum",
            f"{name} TypeError 'float' object cannot be interpreted as an integer",
        ] + [f"{name} LapackError Expected an array for parameter a in linsolve.{name}"] * 4
        assert [next(lines) for _ in expected] == expected


def run_nm(*options):
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    done = subprocess.run([nm, *options, str(linsolve_path())], capture_output=True,
                          text=True, check=True)
    return [line.split() for line in done.stdout.splitlines()]


def test_exports_only_its_init_function():
    defined = [fields[-1] for fields in run_nm("-D", "--defined-only")]
    assert defined == ["PyInit_linsolve"]
    # The error hook is in the module, but local: the library's own error
    # routine stays the one LAPACK calls.
    assert not [f for f in run_nm("-D") if f[-1] == "xerbla_"]
    hooks = [f for f in run_nm() if f[-1] == "xerbla_"]
    assert hooks and hooks[0][-2] == "t"


def test_links_the_32_bit_openblas():
    readelf = shutil.which("readelf")
    if readelf is None:
        pytest.skip("readelf is not installed")
    done = subprocess.run([readelf, "-d", str(linsolve_path())], capture_output=True,
                          text=True, check=True)
    assert "[libopenblas.so.0]" in done.stdout
