"""The README's examples type-check under mypy --strict against vorkal's stubs."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def _readme_examples():
    text = (ROOT / "README.md").read_text()
    return re.findall(r"```python\n(.*?)```", text, re.S)


@pytest.mark.skipif(os.environ.get("VORKAL_SANITIZED") == "1",
                    reason="mypy is not a subject of the sanitizer run")
def test_readme_examples_pass_mypy_strict(tmp_path, build_dir):
    pytest.importorskip("mypy")
    examples = _readme_examples()
    assert len(examples) >= 2, "the README's usage and namespace examples"
    # Each example as its own module: they reuse names with other types.
    scripts = []
    for i, code in enumerate(examples):
        script = tmp_path / f"example_{i}.py"
        script.write_text(code)
        scripts.append(str(script))
    env = {**os.environ, "MYPYPATH": str(ROOT)}
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(build_dir / "mypy-cache"), *scripts],
        capture_output=True, text=True, env=env, cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


# Ufunc calls with out= and threads=, and .at, type-check; misuse does not.
UFUNC_CALLS = '''
import vorkal as xp
a = xp.asarray([1.0, 2.0])
o = xp.empty(2)
r: xp.ndarray = xp.add(a, a, out=o)
s: xp.ndarray = xp.sin(a, out=o, threads=2)
xp.add.at(o, xp.asarray([0, 0]), 1.0)
xp.negative.at(o, [0, 1])
'''
UFUNC_MISUSE = '''
import vorkal as xp
a = xp.asarray([1.0])
xp.add(a)
xp.add(a, a, out="x")
xp.add.at(a, [0])
xp.sin(a, a)
'''


@pytest.mark.skipif(os.environ.get("VORKAL_SANITIZED") == "1",
                    reason="mypy is not a subject of the sanitizer run")
def test_ufunc_out_threads_and_at_pass_mypy_strict(tmp_path, build_dir):
    pytest.importorskip("mypy")
    (tmp_path / "calls.py").write_text(UFUNC_CALLS)
    (tmp_path / "misuse.py").write_text(UFUNC_MISUSE)
    env = {**os.environ, "MYPYPATH": str(ROOT)}
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(build_dir / "mypy-cache"), "calls.py", "misuse.py"],
        capture_output=True, text=True, env=env, cwd=tmp_path)
    lines = run.stdout.splitlines()
    assert not [line for line in lines if line.startswith("calls.py")], run.stdout
    flagged = {int(line.split(":")[1]) for line in lines if line.startswith("misuse.py")}
    assert flagged == {4, 5, 6, 7}, run.stdout
