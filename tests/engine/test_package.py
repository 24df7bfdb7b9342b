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
    # The namespace's category modules may replace a core function with the
    # standard's version of it; every other name is the core's own object.
    replaced = {name for module, names in vorkal._LAZY_MODULES.items()
                if module != "vorkal._core._engine" for name in names}
    for name in NAMES:
        if name not in replaced:
            assert getattr(vorkal, name) is getattr(_engine, name)
        assert name in dir(vorkal) and name in vorkal.__all__


def test_import_loads_no_module_besides_the_core():
    script = textwrap.dedent(
        """
        import sys
        import vorkal
        from vorkal import array, frombuffer
        loaded = sorted(m for m in sys.modules if m.startswith("vorkal."))
        print(",".join(loaded))
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True).stdout.strip()
    assert out.split(",") == ["vorkal._core", "vorkal._core._engine", "vorkal._names"]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", _engine.__file__],
                         capture_output=True, text=True, check=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit__engine"]
