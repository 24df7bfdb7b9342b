"""Start-up benchmark: what `import vorkal` and a first small transform add to
a fresh process of the environment `make setup` prepares.

Each sample is a new process of this interpreter, run outside the repository
(its `vorkal/` directory would shadow the installed package) and without
PYTHONPATH, so it imports the installed vorkal as a user's process or a Dask
worker would: `import vorkal; vorkal.fft.fft(8 points)` against `pass`, the
two interleaved.  Reports the medians and their difference; target: under
50 ms.

Run with `make bench` (or `python -m bench`).
"""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time

from bench.report import format_time, medians, table

SAMPLES = 21
WORK = "import vorkal; from vorkal import fft; fft.fft([1.0, 2.0, 3.0, 4.0, 0.5, 0.0, -1.0, 2.0])"


def _process(code: str, cwd: str, env: dict):
    def sample() -> float:
        start = time.perf_counter_ns()
        subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, check=True)
        return time.perf_counter_ns() - start
    return sample


def main() -> int:
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    with tempfile.TemporaryDirectory() as cwd:
        times = medians({"python": _process("pass", cwd, env),
                         "vorkal": _process(WORK, cwd, env)}, SAMPLES)
    added = times["vorkal"] - times["python"]
    table(["process", "median wall time"],
          [["python -c pass", format_time(times["python"])],
           ["import vorkal + 8-point fft", format_time(times["vorkal"])],
           ["added by vorkal (target < 50 ms)", format_time(added)]])
    return 0


if __name__ == "__main__":
    sys.exit(main())
