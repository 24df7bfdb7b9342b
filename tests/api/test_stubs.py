"""The .pyi stubs describe the public API that actually exists."""

import ast
import json
import os
import subprocess
import sys
import importlib
import inspect
from pathlib import Path

import pytest


def _stub_functions(tree):
    funcs = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = node.args
            names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
            defaults = [ast.literal_eval(d) for d in args.defaults]
            defaults += [ast.literal_eval(d) for d in args.kw_defaults if d is not None]
            funcs.setdefault(node.name, (names, defaults))
    return funcs


@pytest.mark.parametrize("name", ["vorkal.fft", "vorkal.linalg", "vorkal._elementwise",
                                  "vorkal._padding", "vorkal._window_view", "vorkal.signal",
                                  "vorkal.signal.windows"])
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
    for public in module.__all__:
        obj = getattr(module, public)
        if inspect.ismodule(obj):
            continue  # a submodule: checked on its own
        if inspect.isclass(obj):
            assert public in stub_classes
            continue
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
