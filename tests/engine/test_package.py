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


# First uses that eight threads make at once, each in a fresh process: every
# thread must get its answer (before the lazy-loading lock, 3 to 5 of 8 threads
# making their first linalg call raised ImportError or KeyError, every run).
FIRST_USES = {
    "linalg": ["xp.linalg.inv(xp.eye(3))", "xp.matmul(xp.eye(3), xp.eye(3))"] * 4,
    "mixed": ["xp.linalg.inv(xp.eye(3))", "xp.matmul(xp.eye(3), xp.eye(3))",
              "xp.fft.fft(xp.ones(4))", "xp.fft.dct(xp.ones(4))", "xp.sort(xp.ones(3))",
              "xp.unique_values(xp.ones(3))", "repr(xp.ones(3))", "xp.mean(xp.ones(3))"],
    "plain imports": ["__import__('vorkal.linalg').linalg.inv(xp.eye(3))",
                      "xp.matmul(xp.eye(3), xp.eye(3))",
                      "__import__('vorkal.linalg', fromlist=['solve']).solve(xp.eye(3), xp.eye(3))",
                      "xp.linalg.det(xp.eye(3))",
                      "__import__('vorkal.fft').fft.rfft(xp.ones(4))", "xp.fft.ifft(xp.ones(4))",
                      "xp.vecdot(xp.ones(3), xp.ones(3))", "xp.linalg.qr(xp.eye(3))"],
}


@pytest.mark.parametrize("uses", FIRST_USES)
def test_first_uses_from_many_threads_at_once(uses):
    script = textwrap.dedent(
        """
        import sys, threading, traceback
        import vorkal as xp
        calls = sys.argv[1:]
        start = threading.Barrier(len(calls))
        errors = []
        def first_use(expression):
            start.wait()
            try:
                eval(expression)
            except BaseException:
                errors.append(traceback.format_exc())
        threads = [threading.Thread(target=first_use, args=(c,)) for c in calls]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print("".join(errors) or "ok")
        """
    )
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", script, *FIRST_USES[uses]],
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr
        assert out.stdout.strip() == "ok"


# The first import of vorkal.linalg held in the middle (a finder that pauses
# as it looks for the package, its module lock held) while the main thread forks: the fork waits for
# it, and the child imports vorkal.linalg at once (before, the child blocked
# for ever on the module lock of a thread it does not have).
FORK_DURING_IMPORT = textwrap.dedent(
    """
    import os, sys, threading, time, warnings
    import vorkal as xp
    warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
    inside = threading.Event()
    class Pause:
        @staticmethod
        def find_spec(name, path=None, target=None):
            if name == "vorkal.linalg":
                inside.set()
                time.sleep(1.0)
            return None
    sys.meta_path.insert(0, Pause)
    importer = threading.Thread(target=lambda: xp.linalg)
    importer.start()
    inside.wait()
    pid = os.fork()
    if pid == 0:
        xp.linalg.inv(xp.eye(2))
        os._exit(0)
    deadline = time.monotonic() + 60
    while not os.waitpid(pid, os.WNOHANG)[0]:
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            raise SystemExit("the child blocked on an import lock")
        time.sleep(0.01)
    importer.join()
    print("ok")
    """
)


def test_fork_during_a_first_use_import():
    out = subprocess.run([sys.executable, "-c", FORK_DURING_IMPORT], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"
