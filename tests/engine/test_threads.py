"""Large loop runs split over threads: when they split, how, what they give,
errors from worker threads, the thread-count controls, fork and exit."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import vorkal
from vorkal._core import _engine
from vorkal._core import _ufunc_probes as probes

# Rows of a float64 add: 24 bytes each, so this is well past the split
# threshold; not a multiple of 8.
BIG = 100_003
SUBPROCESS_SECONDS = 120


@pytest.fixture
def num_threads():
    """Sets the thread count for one test and restores it after."""
    before = vorkal.get_num_threads()
    yield vorkal.set_num_threads
    vorkal.set_num_threads(before)


def ramp(n, scale=1.0):
    return vorkal.array([scale * (i % 1000) for i in range(n)])


def rows_of(log, loop):
    return [entry[1][0] for entry in log if entry[0] == loop]


@pytest.mark.parametrize("threads", [2, 3, 7])
def test_big_runs_split_at_multiples_of_8_without_the_lock(tm, calls, num_threads, threads):
    x, y = ramp(BIG), ramp(BIG, 0.5)
    num_threads(1)
    expected = tm.add(x, y).tolist()
    assert rows_of(calls(), "add_float64") == [BIG]
    num_threads(threads)
    assert tm.add(x, y).tolist() == expected
    log = calls()
    rows = rows_of(log, "add_float64")
    assert len(rows) >= threads and sum(rows) == BIG
    # Chunks run in any order; all but the last hold a multiple of 8 rows,
    # so every chunk starts at one.
    assert sum(r % 8 != 0 for r in rows) == 1
    assert not any(entry[3] for entry in log), "a chunk ran with the lock held"


def test_small_runs_and_one_thread_never_split(tm, calls, num_threads):
    num_threads(4)
    small = ramp(1000)
    tm.add(small, small)
    assert rows_of(calls(), "add_float64") == [1000]
    num_threads(1)
    tm.add(ramp(BIG), ramp(BIG))
    assert rows_of(calls(), "add_float64") == [BIG]


def test_accumulating_and_overlapping_runs_never_split(tm, calls, num_threads):
    num_threads(4)
    x = ramp(BIG)
    # A read-write operand, strided and broadcast.
    ones = vorkal.array([1] * BIG, dtype="int64")
    acc = vorkal.zeros(BIG, "int64")
    tm.inplace_add(acc, ones)
    assert rows_of(calls(), "inplace_add") == [BIG]
    total = vorkal.zeros((), "int64")
    tm.inplace_add(total, ones)
    assert rows_of(calls(), "inplace_add") == [BIG]
    assert total.item() == BIG
    # Two outputs that are one array.
    out = vorkal.empty(BIG)
    tm.copy2(x, out, out)
    assert rows_of(calls(), "copy2") == [BIG]
    # Separate outputs split.
    a, b = tm.copy2(x)
    assert len(rows_of(calls(), "copy2")) > 1
    assert a.tolist() == b.tolist() == x.tolist()


def test_in_place_runs_split_and_match(tm, calls, num_threads):
    num_threads(1)
    expected = tm.add(ramp(BIG), ramp(BIG, 2.0)).tolist()
    calls()
    num_threads(2)
    x = ramp(BIG)
    tm.add(x, ramp(BIG, 2.0), out=x)
    assert len(rows_of(calls(), "add_float64")) > 1
    assert x.tolist() == expected


@pytest.mark.parametrize("configured, asked, least", [(1, 3, 3), (4, 2, 2), (2, -1, 1)])
def test_threads_keyword_sets_the_threads_of_one_call(tm, calls, num_threads, configured,
                                                     asked, least):
    x, y = ramp(BIG), ramp(BIG, 0.5)
    num_threads(1)
    expected = bytes(memoryview(tm.add(x, y)))
    calls()
    num_threads(configured)
    assert bytes(memoryview(tm.add(x, y, threads=asked))) == expected
    rows = rows_of(calls(), "add_float64")
    width = asked if asked > 0 else _engine._usable_cpus() + 1 + asked
    # Up to 4 chunks per thread; more chunks than 4 per configured thread
    # would mean the configured count was used.
    assert sum(rows) == BIG and least <= len(rows) <= 4 * width
    if width == 1:
        assert rows == [BIG]
    # The count held for that call only: the next call takes the setting.
    assert vorkal.get_num_threads() == configured
    num_threads(1)
    tm.add(x, y)
    assert rows_of(calls(), "add_float64") == [BIG]


def test_threads_keyword_of_a_small_call_keeps_it_whole(tm, calls):
    small = ramp(1000)
    assert tm.add(small, small, threads=8).tolist() == [2.0 * (i % 1000) for i in range(1000)]
    assert rows_of(calls(), "add_float64") == [1000]


@pytest.mark.parametrize(
    "value, error, match",
    [(0, ValueError, "between 1 and 256"), (257, ValueError, "between 1 and 256"),
     (10**30, ValueError, "between 1 and 256"), (-10_000, ValueError, "fewer than one thread"),
     (2.0, TypeError, "must be an integer"), ("2", TypeError, "must be an integer"),
     (True, TypeError, "must be an integer")],
)
def test_threads_keyword_is_checked(tm, value, error, match):
    x = ramp(8)
    with pytest.raises(error, match=f"^ufunc 'add': threads.*{match}"):
        tm.add(x, x, threads=value)


def test_ufunc_at_never_splits(tm, calls, num_threads):
    num_threads(4)
    a = vorkal.zeros(10, "int32")
    idx = vorkal.array([i % 10 for i in range(BIG)], dtype="int64")
    tm.negate.at(a, idx)
    assert rows_of(calls(), "negate_indexed") == [BIG]


@pytest.mark.parametrize(
    "name, make",
    [
        ("inner1d", lambda: (ramp(20_001 * 8).reshape(20_001, 8),
                             ramp(20_001 * 8, 0.25).reshape(20_001, 8))),
        ("matrix_multiply", lambda: (ramp(4_001 * 9).reshape(4_001, 3, 3),
                                     ramp(4_001 * 6, 0.5).reshape(4_001, 3, 2))),
        ("cumsum", lambda: (ramp(9_999 * 33, 0.1).reshape(9_999, 33),)),
        ("euclidean_pdist", lambda: (ramp(3_001 * 12, 0.3).reshape(3_001, 4, 3),)),
        ("cross1d", lambda: (ramp(50_001 * 3).reshape(50_001, 3),
                             ramp(50_001 * 3, 0.7).reshape(50_001, 3))),
    ],
)
def test_probe_gufuncs_give_the_same_bits_with_any_thread_count(num_threads, name, make):
    ufunc, args = getattr(probes, name), make()
    results = []
    for threads in (1, 2, 3, 5):
        num_threads(threads)
        results.append(bytes(memoryview(ufunc(*args))))
    assert results[1:] == results[:1] * 3


def test_lowest_failing_chunk_raises_and_others_are_dropped(tm, calls, num_threads):
    values = [float(i % 500) for i in range(BIG)]
    for row in (10, 60_000, 99_000):
        values[row] = -float(row)
    x = vorkal.array(values)
    for threads in (1, 2, 5):
        num_threads(threads)
        with pytest.raises(ValueError, match=r"^negative input -10$"):
            tm.fail_negative(x)
        calls()
    # Only a later chunk fails.
    values[10] = 1.0
    x = vorkal.array(values)
    num_threads(2)
    with pytest.raises(ValueError, match=r"^negative input -60000$"):
        tm.fail_negative(x)


def test_errors_from_every_thread_are_raised_once(tm, calls, num_threads):
    num_threads(3)
    x = ramp(BIG)
    for _ in range(50):
        with pytest.raises(RuntimeError, match="loop failed on purpose"):
            tm.always_error(x, x)
        with pytest.raises(RuntimeError, match="How unexpected"):
            probes.always_error(x, x)
    assert len(calls()) >= 50
    # Nothing is left pending: a clean call afterwards succeeds.
    assert tm.add(x, x).tolist()[:3] == [0.0, 2.0, 4.0]


def test_python_threads_share_the_pool(tm, num_threads):
    num_threads(2)
    x, y = ramp(BIG), ramp(BIG, 3.0)
    expected = tm.add(x, y).tolist()
    bad = vorkal.array([-1.0] * BIG)
    results, failures = [], []

    def adder():
        for _ in range(10):
            results.append(tm.add(x, y).tolist() == expected)

    def failer():
        for _ in range(10):
            try:
                tm.fail_negative(bad)
            except ValueError as e:
                failures.append(str(e))

    threads = [threading.Thread(target=f) for f in (adder, failer, adder, failer)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(SUBPROCESS_SECONDS)
    assert not any(t.is_alive() for t in threads), "deadlock"
    assert results == [True] * 20
    assert failures == ["negative input -1"] * 20


def test_set_num_threads_checks_its_argument(num_threads):
    num_threads(3)
    assert vorkal.get_num_threads() == 3
    for bad in (0, -1, 257, 10**30):
        with pytest.raises(ValueError, match="between 1 and 256"):
            vorkal.set_num_threads(bad)
    for bad in ("2", 2.0, True, None):
        with pytest.raises(TypeError, match="must be an integer"):
            vorkal.set_num_threads(bad)
    assert vorkal.get_num_threads() == 3


def _cgroup_quota_cpus():
    """The smallest CPU quota of this process's cgroup or its parents."""
    try:
        with open("/proc/self/cgroup") as f:
            rel = next((line[3:].strip() for line in f if line.startswith("0::")), None)
    except OSError:
        return None
    if rel is None:
        return None
    best, path = None, "/sys/fs/cgroup" + rel.rstrip("/")
    while path.startswith("/sys/fs/cgroup"):
        try:
            quota, period = open(path + "/cpu.max").read().split()
            if quota != "max":
                n = -(-int(quota) // int(period))
                best = n if best is None else min(best, n)
        except (OSError, ValueError):
            pass
        path = path.rsplit("/", 1)[0]
    return best


def _run(script, **env):
    full = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, env=full, timeout=SUBPROCESS_SECONDS)


def test_default_is_the_usable_cpus():
    env = {k: v for k, v in os.environ.items() if k != "VORKAL_NUM_THREADS"}
    out = subprocess.run([sys.executable, "-c", "import vorkal; print(vorkal.get_num_threads())"],
                         capture_output=True, text=True, env=env, check=True,
                         timeout=SUBPROCESS_SECONDS).stdout
    expected = len(os.sched_getaffinity(0))
    quota = _cgroup_quota_cpus()
    if quota is not None:
        expected = min(expected, quota)
    assert int(out) == expected


@pytest.mark.parametrize("value, expected", [("3", "3"), (" 5 ", "5"), ("", None)])
def test_environment_sets_the_count(value, expected):
    result = _run("import vorkal; print(vorkal.get_num_threads())", VORKAL_NUM_THREADS=value)
    assert result.returncode == 0, result.stderr
    if expected is not None:
        assert result.stdout.strip() == expected


@pytest.mark.parametrize("value, says, count", [
    ("0", "not a positive integer", None),
    ("-2", "not a positive integer", None),
    ("-99999999999999999999", "not a positive integer", None),
    ("two", "not a positive integer", None),
    ("1.5", "not a positive integer", None),
    ("257", "above the limit of 256", 256),
    ("99999999999999999999", "above the limit of 256", 256),
])
def test_bad_environment_value_warns_naming_it(value, says, count):
    script = """
        import warnings
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import vorkal
            n = vorkal.get_num_threads()
        print(n)
        print("|".join(str(w.message) for w in caught))
    """
    result = _run(script, VORKAL_NUM_THREADS=value)
    assert result.returncode == 0, result.stderr
    got, message = result.stdout.splitlines()
    assert f"VORKAL_NUM_THREADS={value}" in message and says in message
    assert 1 <= int(got) <= 256 and (count is None or int(got) == count)
    # Turned into an error, the warning stops the import with its text.
    result = _run("import vorkal; vorkal.get_num_threads()", VORKAL_NUM_THREADS=value,
                  PYTHONWARNINGS="error")
    assert result.returncode != 0 and "VORKAL_NUM_THREADS" in result.stderr


def test_forked_child_starts_its_own_pool():
    script = """
        import os, vorkal
        from vorkal import fft
        vorkal.set_num_threads(2)
        x = vorkal.array([[complex(i % 7, j % 5) for j in range(512)] for i in range(600)])
        expected = bytes(memoryview(fft.fft(x)))
        pid = os.fork()
        if pid == 0:
            ok = bytes(memoryview(fft.fft(x))) == expected
            threads = len(os.listdir("/proc/self/task"))
            os._exit(0 if ok and threads >= 2 else 1)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, status
        assert bytes(memoryview(fft.fft(x))) == expected
        print("ok")
    """
    result = _run(script, PYTHONWARNINGS="error")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


@pytest.mark.parametrize("daemon_busy", [False, True])
def test_exit_is_clean_with_the_pool_running(daemon_busy):
    script = f"""
        import threading, vorkal
        from vorkal import fft
        vorkal.set_num_threads(2)
        x = vorkal.array([[complex(i % 7, j % 5) for j in range(1024)] for i in range(512)])
        fft.fft(x)
        def busy():
            while True:
                fft.fft(x)
        if {daemon_busy}:
            threading.Thread(target=busy, daemon=True).start()
            fft.fft(x)
        print("done")
    """
    result = _run(script)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "done"


# Exit while daemon threads run split calls: finalization frees their thread
# states and may end them at any instruction.  `hold` keeps the interpreter
# busy after the states are freed (clearing a big structure), so a daemon
# that touches its state past a chunk boundary does so while the process
# still runs: the sanitized build reports it, any build may abort.
_EXIT_RACES = {
    "daemons-calling": """
        import threading, time, vorkal
        from vorkal import fft
        x = vorkal.zeros((256, 1024), dtype="complex128")
        def work():
            while True:
                fft.fft(x)
        for _ in range(2):
            threading.Thread(target=work, daemon=True).start()
        time.sleep({delay})
    """,
    "daemons-forking": """
        import os, threading, time, vorkal
        from vorkal import fft
        vorkal.set_num_threads(8)
        x = vorkal.zeros((256, 1024), dtype="complex128")
        def work():
            while True:
                fft.fft(x)
                pid = os.fork()
                if pid == 0:
                    os._exit(0)
                os.waitpid(pid, 0)
        for _ in range(2):
            threading.Thread(target=work, daemon=True).start()
        time.sleep({delay})
    """,
}


@pytest.mark.parametrize("race", sorted(_EXIT_RACES))
def test_exit_never_aborts_or_touches_freed_state(race):
    script = textwrap.dedent(_EXIT_RACES[race]) + "hold = [[i] for i in range(300_000)]\n"
    # Forking from a thread of a multi-threaded process warns (DeprecationWarning):
    # not what is tried here.
    env = dict(os.environ, PYTHONWARNINGS="ignore::DeprecationWarning")
    children = [
        subprocess.Popen([sys.executable, "-c", script.replace("{delay}", f"{0.02 * k:.2f}")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        for k in range(1, 11)
    ]
    # Every child is waited for before any is judged: a pipe left open would
    # surface later as another test's unraisable warning.
    errors = [(child, child.communicate(timeout=SUBPROCESS_SECONDS)[1]) for child in children]
    for child, err in errors:
        assert child.returncode == 0, err[-3000:]
        assert "Sanitizer" not in err and "terminate called" not in err, err[-3000:]
        assert "runtime error" not in err, err[-3000:]
