"""fork while another thread is inside OpenBLAS: the parent's fork and the
child's first linalg call both return (each run in a subprocess with a
timeout, so a hang fails)."""
import subprocess
import sys
import textwrap

import pytest

SUBPROCESS_SECONDS = 240

# (setup, call): the call runs in a loop on a second thread while the main
# thread forks; each child makes the same call at once and exits.
CASES = {
    # OpenBLAS's own threads: before the fork guard the parent hung in
    # OpenBLAS's fork handler or the child spun in its first call, every run.
    "inv 64x64": ("a = xp.eye(64) * 3.0", "xp.linalg.inv(a)"),
    "inv 300x300": ("a = xp.eye(300) * 3.0", "xp.linalg.inv(a)"),
    "matmul 300x300": ("a = xp.eye(300) * 3.0", "xp.matmul(a, a)"),
    # A stack split over vorkal's threads (one OpenBLAS thread per matrix):
    # the pool stops for the fork while its workers are inside the loops.
    "solve split stack": ("xp.set_num_threads(4); a = xp.eye(16) * 3.0 + xp.zeros((256, 16, 16))",
                          "xp.linalg.solve(a, a)"),
    # The raw LAPACK wrappers, called with the interpreter lock held.
    "lstsq 300x40": ("a = xp.ones((300, 40)) + xp.eye(300, 40); b = xp.ones((300, 2))",
                     "xp.linalg.lstsq(a, b)"),
}

SCRIPT = """
import os, threading, time, warnings
import vorkal as xp
warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
{setup}
def call():
    return {call}
call()
stop = False
def loop():
    while not stop:
        call()
worker = threading.Thread(target=loop)
worker.start()
time.sleep(0.05)
for i in range(10):
    pid = os.fork()
    if pid == 0:
        call()
        os._exit(0)
    deadline = time.monotonic() + 30
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise SystemExit(f"child {{i}} hung in its first call")
        time.sleep(0.01)
    assert os.waitstatus_to_exitcode(status) == 0, status
stop = True
worker.join()
print("ok")
"""


@pytest.mark.parametrize("case", CASES)
def test_fork_during_openblas_calls_leaves_both_processes_working(case):
    setup, call = CASES[case]
    script = SCRIPT.format(setup=setup, call=call)
    try:
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                                capture_output=True, text=True, timeout=SUBPROCESS_SECONDS)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{case}: the parent hung at fork")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
