"""OpenBLAS on first use: a first small call loads no library and starts no
thread; the first call big enough for threads starts the count OpenBLAS
chooses when it loads on its own (the oracle: a process that first imports
linsolve, which links it); a count the user set in the environment stands.
Each case is a fresh process, the only kind in which the first load
happens."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

SCRIPT = """
import json, os
import vorkal as xp
def tasks():
    return len(os.listdir("/proc/self/task"))
small = (xp.eye(3) * 2, xp.ones(3))
big = (xp.eye(100) * 100 + xp.ones((100, 100)), xp.ones(100))
out = {"start": tasks()}
if DIRECT:
    import vorkal.linalg.linsolve  # linked with OpenBLAS, which loads as it would alone
    from vorkal.linalg._run import stacked as get
    stacked = get()
else:
    xp.linalg.solve(*small)
    out["small"] = tasks()
    out["loaded"] = any("openblas" in line for line in open("/proc/self/maps"))
    out["env"] = os.environ.get("OPENBLAS_NUM_THREADS")
    from vorkal.linalg._run import stacked as get
    stacked = get()
xp.linalg.solve(*big)
out["big"] = tasks()
out["blas_threads"] = stacked.blas_threads()
print(json.dumps(out))
"""

BLAS_VARIABLES = ("OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS")


def child(direct: bool, **env) -> dict:
    base = {k: v for k, v in os.environ.items() if k not in BLAS_VARIABLES}
    script = textwrap.dedent(SCRIPT).replace("DIRECT", str(direct))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env={**base, "VORKAL_NUM_THREADS": "1", **env}, timeout=240)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
def test_threads_start_at_the_first_big_call_with_openblas_own_count():
    own = child(direct=True)
    ours = child(direct=False)
    assert ours["small"] == ours["start"]      # no thread started for a 3x3 solve
    assert not ours["loaded"]                  # nor OpenBLAS loaded
    assert ours["env"] is None                 # the environment is as it was
    assert ours["blas_threads"] == own["blas_threads"]
    assert ours["big"] == own["big"]


@pytest.mark.parametrize("variable", BLAS_VARIABLES)
def test_a_thread_count_from_the_environment_stands(variable):
    # One thread: what the deferred start would raise to the core count.
    ours = child(direct=False, **{variable: "1"})
    assert ours["blas_threads"] == 1
    assert ours["big"] == ours["start"]
