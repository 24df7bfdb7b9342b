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
