"""tests/support/race.py: a kernel read while another thread writes its input.

The race runs in a child process, so a crash or a sanitizer report shows as a
failure of the test rather than of the whole run.  A writer thread changes the
input without pause while the main thread calls the kernel again and again for
a fixed time and checks each result; the child stops at the first bad result.
The time is fixed and not the count of calls, so a slow (sanitized) build runs
as long as a fast one.  A correct kernel passes whatever the interleaving: the
checks accept any result a stale or half-written input could give.
"""
import subprocess
import sys
import textwrap

CHILD = """
import sys, threading, time
import vorkal as xp
sys.setswitchinterval(1e-5)
{setup}
stop = False
def writer():
    while not stop:
{writer}
thread = threading.Thread(target=writer, daemon=True)
thread.start()
end = time.monotonic() + {seconds}
calls = 0
try:
    while time.monotonic() < end:
{reader}
        calls += 1
finally:
    stop = True
    thread.join()
print(calls)
"""


def run(setup: str, writer: str, reader: str, seconds: float = 1.0) -> int:
    """Runs the race; fails the calling test unless the child ends cleanly.
    Returns the number of calls the reader made."""
    script = CHILD.format(setup=textwrap.dedent(setup),
                          writer=textwrap.indent(textwrap.dedent(writer), " " * 8),
                          reader=textwrap.indent(textwrap.dedent(reader), " " * 8),
                          seconds=seconds)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, (result.returncode, result.stderr[-3000:])
    return int(result.stdout)
