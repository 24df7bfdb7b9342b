"""The .pyi stubs describe the public API that actually exists."""

import ast
import json
import os
import shutil
import subprocess
import sys
import importlib
import inspect
from pathlib import Path

import pytest


def _stub_names_of(tree):
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.ImportFrom):
            names.update(a.asname or a.name for a in node.names)
    return names


def _parameters(node, method=False):
    args = node.args
    names = [a.arg for a in args.posonlyargs + args.args]
    names += [args.vararg.arg] if args.vararg else []
    names += [a.arg for a in args.kwonlyargs]
    names += [args.kwarg.arg] if args.kwarg else []
    defaults = [ast.literal_eval(d) for d in args.defaults]
    defaults += [ast.literal_eval(d) for d in args.kw_defaults if d is not None]
    return (names[1:] if method else names), defaults


def _stub_functions(tree):
    """Each function's parameters; a name annotated with a class of the stub
    (a ufunc) has those of the class's __call__."""
    funcs = {}
    calls = {
        node.name: item
        for node in tree.body if isinstance(node, ast.ClassDef)
        for item in node.body if isinstance(item, ast.FunctionDef) and item.name == "__call__"
    }
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            funcs.setdefault(node.name, _parameters(node))
        elif (isinstance(node, ast.AnnAssign) and isinstance(node.annotation, ast.Name)
              and node.annotation.id in calls):
            funcs[node.target.id] = _parameters(calls[node.annotation.id], method=True)
    return funcs


def _category_modules():
    import vorkal
    # The modules behind the namespace's names (the core is an extension
    # module, covered below) and the subpackages.
    return sorted([m for m in vorkal._LAZY_MODULES if m != "vorkal._core._engine"]
                  + [f"vorkal.{p}" for p in vorkal._SUBPACKAGES])


@pytest.mark.parametrize("name", _category_modules())
def test_stub_matches_the_module(name):
    module = importlib.import_module(name)
    tree = ast.parse(Path(module.__file__).with_suffix(".pyi").read_text())
    stub_all = next(
        ast.literal_eval(node.value) for node in tree.body
        if isinstance(node, ast.Assign) and node.targets[0].id == "__all__"
    )
    assert sorted(stub_all) == sorted(module.__all__)
    stub_classes = {n.name for n in tree.body if isinstance(n, ast.ClassDef)}
    funcs = _stub_functions(tree)
    stubbed = _stub_names_of(tree)
    for public in module.__all__:
        obj = getattr(module, public)
        assert public in stubbed, public
        if inspect.isclass(obj):
            assert public in stub_classes
            continue
        if not callable(obj) or public not in funcs:
            continue    # a value, or a name the stub re-exports from a module checked here
        params = inspect.signature(obj).parameters.values()
        names = [p.name for p in params]
        defaults = [p.default for p in params if p.default is not inspect.Parameter.empty]
        assert funcs[public][0] == names, public
        # An overloaded stub carries the default on its first variant only.
        assert funcs[public][1] == defaults[len(defaults) - len(funcs[public][1]):], public


# Every extension module ships a stub naming each of its public attributes.
_EXTENSIONS = [
    "vorkal._core._engine",
    "vorkal.fft._spectra",
    "vorkal.linalg.linsolve",
    "vorkal.linalg._stacked",
    "vorkal._core._ufunc_probes",
    "vorkal._core._record_probes",
    "vorkal._core._flag_probes",
    "vorkal._core._cpuinfo",
    "vorkal._core._reductions",
    "vorkal._core._sorting",
    "vorkal._core._elementwise",
    "vorkal.signal._kernels",
]


def _stub_names(path):
    names = set()
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, ast.FunctionDef | ast.ClassDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
    return names


@pytest.fixture(scope="module")
def extension_names():
    # Loaded in a child: these modules may be loaded only once per process.
    code = (
        "import importlib, json\n"
        "names = {}\n"
        f"for name in {_EXTENSIONS!r}:\n"
        "    m = importlib.import_module(name)\n"
        "    names[name] = sorted(n for n in dir(m) if not n.startswith('__')\n"
        "                         and n not in ('_ARRAY_API', '_UFUNC_API'))\n"
        "print(json.dumps(names))\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=os.environ.copy(), check=True)
    return json.loads(run.stdout)


@pytest.mark.parametrize("name", _EXTENSIONS)
def test_extension_modules_have_stubs(name, extension_names):
    package, _, module = name.rpartition(".")
    stub = Path(importlib.import_module(package).__file__).parent / (module + ".pyi")
    assert stub.is_file(), f"no stub for {name}"
    missing = set(extension_names[name]) - _stub_names(stub)
    assert not missing, f"{stub.name} lacks {sorted(missing)}"


def test_extension_modules_export_only_their_entry_point(build_dir):
    # One version script serves every module (host/module.map); the dispatch
    # probe's interface exports more, and its own test checks it.
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    built = sorted(build_dir.glob("*.cpython-*.so"))
    assert len(built) >= len(_EXTENSIONS)
    for path in built:
        name = path.name.split(".")[0]
        if name == "_ufunc_probes":
            continue
        listing = subprocess.run([nm, "-D", "--defined-only", str(path)],
                                 capture_output=True, text=True, check=True).stdout
        symbols = {line.split()[-1] for line in listing.splitlines() if line.strip()}
        ours = {s for s in symbols
                if not s.lstrip("_").startswith(("asan", "odr_asan", "ubsan", "sanitizer"))}
        assert ours == {f"PyInit_{name}"}, path.name
