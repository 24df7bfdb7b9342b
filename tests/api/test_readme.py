"""The README's usage example runs as printed."""

import os
import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def test_usage_example_runs():
    text = README.read_text()
    section = text[text.index("## Using vorkal"):]
    code = re.search(r"```python\n(.*?)```", section, re.S)[1]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, env=os.environ.copy(), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == [
        "  1 Hz  amplitude 1.00",
        "  3 Hz  amplitude 0.50",
        "",
    ]


def test_namespace_example_runs():
    text = README.read_text()
    section = text[text.index("## The array namespace"):]
    code = re.search(r"```python\n(.*?)```", section, re.S)[1]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, env=os.environ.copy(), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == [
        "float64 complex64",
        "1.1920928955078125e-07 2147483647",
        "True False",
        "float64 ('cpu',)",
        "5 384.0",
        "[1 2 3] [1 2]",
        "(8,) (2, 64)",
        "[4.0 4.0 6.0]",
        "",
    ]


def test_saving_example_runs():
    text = README.read_text()
    section = text[text.index("## Saving and loading"):]
    code = re.search(r"```python\n(.*?)```", section, re.S)[1]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, env=os.environ.copy(), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == [
        "[0, 1, 2, 3] False",
        "[0.1, 2.0]",
        "float32 {'step': '7'}",
        "",
    ]


def test_signal_example_runs():
    text = README.read_text()
    section = text[text.index("## Signals and images"):]
    code = re.search(r"```python\n(.*?)```", section, re.S)[1]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, env=os.environ.copy(), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == [
        "(129, 247) [531, 844, 1156, 1469, 1781, 2125, 2438]",
        "(64, 64) True",
        "(247, 256) True",
        "",
    ]
