"""The README's examples run as printed."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"

# Section heading -> the lines its first Python example prints.
EXAMPLES = {
    "## Using vorkal": [
        "  1 Hz  amplitude 1.00",
        "  3 Hz  amplitude 0.50",
    ],
    "## The array namespace": [
        "float64 complex64",
        "1.1920928955078125e-07 2147483647",
        "True False",
        "float64 ('cpu',)",
        "5 384.0",
        "[1 2 3] [1 2]",
        "(8,) (2, 64)",
        "[4.0 4.0 6.0]",
    ],
    "## Saving and loading": [
        "[0, 1, 2, 3] False",
        "[0.1, 2.0]",
        "float32 {'step': '7'}",
    ],
    "## Signals and images": [
        "(129, 247) [531, 844, 1156, 1469, 1781, 2125, 2438]",
        "(64, 64) True",
        "(247, 256) True",
    ],
}


@pytest.mark.parametrize("heading", list(EXAMPLES))
def test_example_runs_as_printed(heading):
    text = README.read_text()
    section = text[text.index(heading):]
    code = re.search(r"```python\n(.*?)```", section, re.S)[1]
    run = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, env=os.environ.copy(), timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split("\n") == EXAMPLES[heading] + [""]
