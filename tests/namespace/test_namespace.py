"""The top-level namespace: lazy, complete for what is built, and the
standard's constants and dtype objects."""

import ast
import importlib
import math
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import vorkal

DTYPES = ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
          "float32", "float64", "complex64", "complex128"]


def _run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, check=True).stdout.strip()


def test_import_and_listing_load_nothing_native():
    out = _run(
        """
        import sys
        import vorkal
        names = dir(vorkal)
        version = vorkal.__array_api_version__
        all_names = vorkal.__all__
        print(",".join(sorted(m for m in sys.modules if m.startswith("vorkal."))))
        """
    )
    assert out == "vorkal._names"     # the generated name table, plain Python


def test_constants_load_nothing_native():
    out = _run(
        """
        import sys
        from vorkal import e, inf, nan, newaxis, pi
        print(",".join(sorted(m for m in sys.modules if m.startswith("vorkal."))))
        """
    )
    assert out == "vorkal._constants,vorkal._names"


def test_api_version():
    assert vorkal.__array_api_version__ == "2025.12"


@pytest.mark.parametrize("name", DTYPES)
def test_dtype_objects_are_the_core_dtypes(name):
    d = getattr(vorkal, name)
    assert isinstance(d, vorkal.dtype)
    assert d == vorkal.dtype(name) and d.name == name
    assert vorkal.zeros(1, d).dtype == d


def test_constants():
    assert (vorkal.e, vorkal.pi, vorkal.inf) == (math.e, math.pi, math.inf)
    assert math.isnan(vorkal.nan) and vorkal.newaxis is None
    assert all(type(getattr(vorkal, c)) is float for c in ("e", "inf", "nan", "pi"))


def test_every_listed_name_resolves_and_is_listed_by_dir():
    listing = set(dir(vorkal))
    for name in vorkal.__all__:
        assert hasattr(vorkal, name), name
        assert name in listing
    with pytest.raises(AttributeError, match="no attribute 'no_such_name'"):
        vorkal.no_such_name


def _stub_names(path):
    """Names a stub defines, following its star imports to their modules' stubs."""
    names = set()
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.ImportFrom):
            if node.names[0].name != "*":
                names.update(a.asname or a.name for a in node.names)
                continue
            mod = importlib.import_module(node.module)
            stub = Path(mod.__file__).with_suffix(".pyi")
            assert stub.is_file(), f"{node.module} has no stub"
            defined = _stub_names(stub)
            lacking = set(mod.__all__) - defined
            assert not lacking, f"{stub.name} lacks {sorted(lacking)}"
            names.update(mod.__all__)
    return names


def test_the_stub_names_everything_the_namespace_exports():
    stubbed = _stub_names(Path(vorkal.__file__).with_suffix(".pyi"))
    missing = set(vorkal.__all__) - stubbed
    assert not missing, f"vorkal/__init__.pyi lacks {sorted(missing)}"
