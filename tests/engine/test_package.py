"""The package re-exports the core's public names and loads nothing else."""

import shutil
import subprocess
import sys
import textwrap

import pytest

import vorkal
from vorkal._core import _engine

NAMES = ["ndarray", "dtype", "ufunc", "array", "asarray", "empty", "zeros", "frombuffer",
         "set_num_threads", "get_num_threads"]


def test_reexports_are_the_core_objects():
    for name in NAMES:
        assert getattr(vorkal, name) is getattr(_engine, name)
        assert name in dir(vorkal)
    # Beside them, the names of the Python namespace modules, loaded lazily.
    lazy = [name for names in vorkal._LAZY_MODULES.values() for name in names]
    assert sorted(vorkal.__all__) == sorted(NAMES + lazy)


def test_namespace_module_names_resolve_on_first_use():
    from vorkal import _linalg_ns

    for name in _linalg_ns.__all__:
        assert getattr(vorkal, name) is getattr(_linalg_ns, name)
        assert name in dir(vorkal)


def test_import_loads_no_module_besides_the_core():
    script = textwrap.dedent(
        """
        import sys
        import vorkal
        from vorkal import array, zeros
        loaded = sorted(m for m in sys.modules if m.startswith("vorkal."))
        print(",".join(loaded))
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True).stdout.strip()
    assert out.split(",") == ["vorkal._core", "vorkal._core._engine"]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", _engine.__file__],
                         capture_output=True, text=True, check=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit__engine"]
