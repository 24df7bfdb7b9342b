"""The .pyi stubs describe the public API that actually exists."""

import ast
import importlib
import inspect
from pathlib import Path

import pytest


def _stub_functions(tree):
    funcs = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = node.args
            names = [a.arg for a in args.posonlyargs + args.args]
            defaults = [ast.literal_eval(d) for d in args.defaults]
            funcs.setdefault(node.name, (names, defaults))
    return funcs


@pytest.mark.parametrize("name", ["vorkal.fft", "vorkal.linalg"])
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
        if inspect.isclass(obj):
            assert public in stub_classes
            continue
        params = inspect.signature(obj).parameters.values()
        names = [p.name for p in params]
        defaults = [p.default for p in params if p.default is not inspect.Parameter.empty]
        assert funcs[public][0] == names, public
        # An overloaded stub carries the default on its first variant only.
        assert funcs[public][1] == defaults[len(defaults) - len(funcs[public][1]):], public
