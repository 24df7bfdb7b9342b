"""Array data allocation (huge pages for large blocks, the cache of freed
large blocks) and arrays from lists."""

import ctypes
import enum
import os
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

import vorkal
from vorkal._core import _engine

MIB = 1 << 20
THRESHOLD = _engine._memory_config()["hugepage_threshold"]


def address(a):
    return ctypes.addressof(ctypes.c_char.from_buffer(a))


def test_config_reports_the_setting(sanitized):
    c = _engine._memory_config()
    assert c["kernel_hugepages"] in ("always", "madvise", "never", "unavailable")
    assert c["hugepages"] == (c["hugepages_off_reason"] is None)
    if sanitized:
        assert c["hugepages"] is False and c["hugepages_off_reason"] == "sanitized build"
    elif os.environ.get("VORKAL_HUGEPAGES") != "0" and c["kernel_hugepages"] in ("always",
                                                                                  "madvise"):
        assert c["hugepages"] is True
    assert MIB <= THRESHOLD <= 64 * MIB
    assert (c["block_cache"] > 0) == (c["block_cache_off_reason"] is None)
    if not c["hugepages"]:
        assert c["block_cache"] == 0
    assert vorkal.show_config(mode="dicts")["Memory"]["huge pages"] == c


@pytest.mark.parametrize("nbytes", [THRESHOLD - 16, THRESHOLD, THRESHOLD + 16,
                                    3 * THRESHOLD + 4096 + 16])
@pytest.mark.parametrize("make", [vorkal.zeros, vorkal.empty, _engine.empty])
def test_blocks_around_the_threshold_are_usable(make, nbytes):
    a = make(nbytes // 16, "complex128")
    raw = memoryview(a).cast("B")
    assert raw.nbytes == nbytes
    if make is not _engine.empty:       # the core's empty() promises no values
        assert raw.tobytes() == bytes(nbytes)
    a[0], a[-1] = 1 + 2j, -3j          # first and last element are writeable
    assert a[0].item() == 1 + 2j and a[-1].item() == -3j
    if make is not _engine.empty:
        assert a[1].item() == 0
    if _engine._memory_config()["hugepages"] and nbytes >= THRESHOLD:
        assert address(a) % (2 * MIB) == 0


@pytest.mark.parametrize("n", [3 * THRESHOLD // 8, 100, 1000, THRESHOLD // 8 - 1])
def test_freed_blocks_come_back_zeroed_from_zeros(n):
    for make in (_engine.empty, vorkal.zeros, _engine.empty, vorkal.zeros):
        a = make(n)
        if make is vorkal.zeros:
            assert memoryview(a).tobytes() == bytes(8 * n)
        a[...] = 7.0
        del a


@pytest.mark.parametrize("shape", [(), (16,), (2, 2, 2, 2), (1, 1, 1, 1, 2), (17,), (3, 3, 3, 3, 3)])
def test_small_arrays_outlived_by_their_views_and_buffers(shape):
    # Small arrays keep shape and data in the object itself: what shows them
    # must keep the object, and writes must land in it.
    a = vorkal.zeros(shape, "float64")
    size = len(memoryview(a).cast("B")) // 8
    view = a.reshape(size) if shape else a.reshape(1)
    buf = memoryview(a).cast("B").cast("d")
    copy = vorkal.array(a)
    view[size - 1] = 2.5
    del a
    assert view.tolist()[-1] == 2.5 and buf[size - 1] == 2.5
    assert buf.tolist()[:-1] == [0.0] * (size - 1)
    assert copy.tolist() == vorkal.zeros(shape).tolist()


def test_many_large_arrays_come_and_go():
    # A freeing that did not match the allocation would crash or leak here.
    for i in range(24):
        a = vorkal.zeros((3 * MIB + 8 * i) // 8)
        a[-1] = i
        v = a[1:]                      # a view keeps the block alive past its owner
        del a
        assert v[-1].item() == i and v[0].item() == 0


def test_transform_into_a_fresh_large_result_matches_given_out():
    rows, n = 64, 8192                 # 8 MiB of complex128
    x = vorkal.zeros((rows, n), "complex128")
    x[:, 1] = 1.0                      # every row: exp(-2j pi k / n)
    y = vorkal.fft.fft(x)
    o = vorkal.empty((rows, n), "complex128")
    vorkal.fft.fft(x, out=o)
    assert memoryview(y).tobytes() == memoryview(o).tobytes()
    import cmath
    for k in (0, 1, n // 3, n - 1):
        assert abs(y[rows - 1, k].item() - cmath.exp(-2j * cmath.pi * k / n)) < 1e-12


CHILD = r"""
import hashlib, sys
import vorkal, vorkal.fft
from vorkal._core import _engine
print(_engine._memory_config()["hugepages"], _engine._memory_config()["hugepages_off_reason"])
x = vorkal.zeros((128, 4096), "complex128")
for j in range(0, 4096, 97):
    x[:, j] = complex(j % 7, -(j % 5))
y = vorkal.fft.fft(x)
z = vorkal.zeros(5 << 20)
print(hashlib.sha256(memoryview(y)).hexdigest(), memoryview(z).tobytes() == bytes(40 << 20))
"""


def test_hugepages_off_by_environment_gives_the_same_results(sanitized):
    runs = {}
    for value in ("0", "1"):
        env = {**os.environ, "VORKAL_HUGEPAGES": value}
        out = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True,
                             text=True, check=True).stdout.split("\n")
        runs[value] = out
    assert runs["0"][0] == ("False sanitized build" if sanitized else "False VORKAL_HUGEPAGES=0")
    assert runs["0"][1] == runs["1"][1] and runs["0"][1].endswith(" True")


# ---- the cache of freed large blocks ------------------------------------------

CACHE = _engine._block_cache_info()


def cache_off_reason():
    c = _engine._memory_config()
    return None if CACHE["ceiling"] > 0 else f"no block cache: {c['block_cache_off_reason']}"


@pytest.fixture
def cache():
    """The cache empty, at its full bound, its clock stopped (nothing expires
    unless a test moves it); all restored afterwards."""
    if cache_off_reason():
        pytest.skip(cache_off_reason())
    before = _engine._block_cache_limit(0)
    _engine._block_cache_limit(CACHE["ceiling"])
    _engine._block_cache_set_clock(1000.0)
    try:
        yield _engine._block_cache_info
    finally:
        _engine._block_cache_set_clock(None)
        _engine._block_cache_limit(0)
        _engine._block_cache_limit(before)


# The core's empty() is the allocation that may take a cached block (the
# namespace's empty() chooses zeros).
def mib_array(mib, dtype="float64"):
    """An unfilled array of exactly `mib` MiB (a multiple of the 2 MiB mapping unit)."""
    return _engine.empty(mib * MIB // vorkal.dtype(dtype).itemsize, dtype)


def test_cache_bound_is_the_smaller_of_1gib_and_an_eighth_of_memory():
    if cache_off_reason():
        pytest.skip(cache_off_reason())
    phys = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGESIZE")
    assert CACHE["ceiling"] == min(1 << 30, phys // 8 // os.sysconf("SC_PAGESIZE")
                                   * os.sysconf("SC_PAGESIZE"))
    assert 0.5 <= CACHE["idle_seconds"] <= 2.0


@pytest.mark.parametrize("dtype", ["float64", "int8", "uint16", "complex64", "int64"])
def test_empty_reuses_a_freed_block(cache, dtype):
    a = mib_array(8, dtype)
    a[...] = 3
    where = address(a)
    del a
    assert cache()["blocks"] == 1 and cache()["held"] == 8 * MIB
    b = mib_array(8, dtype)
    assert address(b) == where and cache()["blocks"] == 0
    b[0], b[-1] = 1, 2                 # writeable from end to end
    assert b[0].item() == 1 and b[-1].item() == 2


@pytest.mark.parametrize("dtype", ["bool", "longdouble", "clongdouble"])
def test_types_with_invalid_bytes_or_padding_never_get_a_dirty_block(cache, dtype):
    nbytes = 8 * MIB
    a = mib_array(8, "uint8")
    a[...] = 0xA5                      # neither a bool nor clear padding
    del a
    b = _engine.empty(nbytes // vorkal.dtype(dtype).itemsize, dtype)
    assert memoryview(b).cast("B").tobytes() == bytes(nbytes)


def test_transform_results_reuse_a_freed_block(cache):
    x = vorkal.zeros((256, 4096), "complex128")      # 16 MiB
    x[:, 1] = 1.0
    y = vorkal.fft.fft(x)
    where = address(y)
    del y
    y = vorkal.fft.fft(x)
    assert address(y) == where
    import cmath
    for k in (0, 1, 1000, 4095):
        assert abs(y[255, k].item() - cmath.exp(-2j * cmath.pi * k / 4096)) < 1e-12


@pytest.mark.parametrize("dirty", [0xFF, 0x01])
def test_zeros_clears_the_dirty_block_it_reuses(cache, dirty):
    a = mib_array(8, "uint8")
    a[...] = dirty
    where = address(a)
    del a
    z = vorkal.zeros(8 * MIB // 8)
    assert memoryview(z).tobytes() == bytes(8 * MIB)
    assert address(z) == where         # a resident block, cleared, not a fresh mapping
    assert cache()["blocks"] == 0


@pytest.mark.parametrize(
    "freed,wanted,reused",
    [
        (8, 8, True),
        (18, 16, True),                # up to an eighth more is taken
        (20, 16, False),               # more would waste the block
        (8, 10, False),                # too small
        (6, 4, False),
    ],
)
def test_blocks_are_matched_by_size(cache, freed, wanted, reused):
    a = mib_array(freed)
    where = address(a)
    del a
    b = mib_array(wanted)
    assert (address(b) == where) == reused
    b[-1] = 1.0
    assert b[-1].item() == 1.0


def test_smallest_fitting_block_is_taken(cache):
    big, exact = mib_array(18), mib_array(16)
    where = address(exact)
    del big, exact
    assert address(mib_array(16)) == where


def test_the_bound_is_respected_and_the_oldest_blocks_go_first(cache):
    _engine._block_cache_limit(3 * 8 * MIB)
    arrays = [mib_array(8) for _ in range(5)]
    order = [address(a) for a in arrays]
    for i in range(5):
        arrays[i] = None               # freed in creation order
        assert cache()["held"] <= 3 * 8 * MIB
    assert cache()["blocks"] == 3
    assert address(mib_array(8)) in order[2:]
    too_big = mib_array(32)            # larger than the bound: never kept
    del too_big
    assert cache()["held"] == 3 * 8 * MIB and cache()["blocks"] == 3


def test_lowering_the_bound_gives_blocks_back(cache):
    arrays = [mib_array(8) for _ in range(4)]
    del arrays
    assert cache()["held"] == 32 * MIB
    _engine._block_cache_limit(16 * MIB)
    assert cache()["held"] == 16 * MIB and cache()["limit"] == 16 * MIB
    assert _engine._memory_config()["block_cache"] == 16 * MIB
    _engine._block_cache_limit(0)
    assert cache()["held"] == 0 and _engine._memory_config()["block_cache"] == 0
    a = mib_array(8)
    del a
    assert cache()["blocks"] == 0      # off: nothing is kept
    assert _engine._block_cache_limit(1 << 62) == 0
    assert cache()["limit"] == CACHE["ceiling"]      # never above the ceiling


@pytest.mark.parametrize(
    "hook,bad,exc",
    [
        (_engine._block_cache_limit, -1, ValueError),
        (_engine._block_cache_limit, "1", TypeError),
        (_engine._block_cache_limit, 2**70, OverflowError),
        (_engine._block_cache_set_clock, -1.0, ValueError),
        (_engine._block_cache_set_clock, float("nan"), ValueError),
        (_engine._block_cache_set_clock, "now", TypeError),
    ],
)
def test_bad_hook_arguments_are_refused(hook, bad, exc):
    with pytest.raises(exc):
        hook(bad)


def test_idle_blocks_are_given_back_after_a_second(cache):
    a = mib_array(8)
    del a
    _engine._block_cache_set_clock(1000.9)
    first = vorkal.zeros(THRESHOLD // 8)          # an allocation checks the clock
    assert cache()["blocks"] == 1
    _engine._block_cache_set_clock(1001.1)
    second = vorkal.zeros(THRESHOLD // 8)
    assert cache()["blocks"] == 0
    del first
    assert cache()["blocks"] == 1
    _engine._block_cache_set_clock(1002.2)
    del second                                     # a freeing checks the clock too
    assert cache()["blocks"] == 1
    assert cache()["held"] == -(-THRESHOLD // (2 * MIB)) * 2 * MIB


def test_threads_share_the_cache_safely(cache):
    _engine._block_cache_limit(5 * 8 * MIB)
    errors = []

    def work(seed):
        try:
            for i in range(40):
                a = mib_array(4 + 2 * ((seed + i) % 3))
                a[0], a[-1] = seed, i
                assert a[0].item() == seed and a[-1].item() == i
                del a
        except BaseException as exc:   # reported by the main thread
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(s,)) for s in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert cache()["held"] <= 5 * 8 * MIB


def run_child(code, **env):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          env={**os.environ, **env}, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.split("\n")


SETTING = """
import vorkal
from vorkal._core import _engine
a = _engine.empty(1 << 20)
del a
c = _engine._memory_config()
print(c["block_cache"], c["block_cache_off_reason"], _engine._block_cache_info()["blocks"],
      sep="|")
"""


@pytest.mark.parametrize(
    "env,limit,reason",
    [
        ({"VORKAL_BLOCK_CACHE": "12582912"}, 12582912, "None"),
        ({"VORKAL_BLOCK_CACHE": "99999999999999"}, None, "None"),    # capped
        ({"VORKAL_BLOCK_CACHE": ""}, None, "None"),                  # as if unset
        ({"VORKAL_BLOCK_CACHE": "0"}, 0, "VORKAL_BLOCK_CACHE=0"),
        ({"VORKAL_BLOCK_CACHE": "12 MiB"}, 0, "VORKAL_BLOCK_CACHE is not a byte count"),
        ({"VORKAL_BLOCK_CACHE": "-5"}, 0, "VORKAL_BLOCK_CACHE is not a byte count"),
        ({"VORKAL_BLOCK_CACHE": "99999999999999999999999"}, 0,
         "VORKAL_BLOCK_CACHE is not a byte count"),
        ({"VORKAL_HUGEPAGES": "0"}, 0, "large blocks are not mapped"),
    ],
)
def test_environment_lowers_or_turns_off_the_cache(env, limit, reason):
    if cache_off_reason():
        pytest.skip(cache_off_reason())
    got_limit, got_reason, blocks = run_child(SETTING, **env)[0].split("|")
    assert int(got_limit) == (CACHE["ceiling"] if limit is None else limit)
    assert got_reason == reason
    assert int(blocks) == (1 if int(got_limit) >= 8 * MIB else 0)


FORK = """
import os
import vorkal
from vorkal._core import _engine
def addr(a):
    import ctypes
    return ctypes.addressof(ctypes.c_char.from_buffer(a))
_engine._block_cache_set_clock(5.0)    # nothing expires while the child runs
a = _engine.empty(1 << 20)
where = addr(a)
a[...] = 5.0
del a
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    held = _engine._block_cache_info()["blocks"]
    b = _engine.empty(1 << 20)
    b[...] = 1.0
    mine = addr(b)
    del b
    again = addr(_engine.empty(1 << 20))
    os.write(w, f"{held} {again == mine}".encode())
    os._exit(0)
os.close(w)
os.waitpid(pid, 0)
print(os.read(r, 100).decode())
print(_engine._block_cache_info()["blocks"], addr(_engine.empty(1 << 20)) == where)
"""


def test_fork_child_starts_with_an_empty_cache():
    if cache_off_reason():
        pytest.skip(cache_off_reason())
    child, parent = run_child(FORK)[:2]
    assert child == "0 True"           # empty at first, then it caches again
    assert parent == "1 True"          # the parent's block is untouched


# ---- arrays from lists --------------------------------------------------------

class Real(float):
    pass


class Count(enum.IntEnum):
    ONE = 1


class AsFloat:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize(
    "values,dtype,fmt",
    [
        ([1.5, -0.0, float("inf"), 1e-310, 2.0**-1074], None, "d"),
        ([1.5, 2, True, Real(0.25), Count.ONE, AsFloat()], "float64", "d"),
        ([1, -2**63, 2**63 - 1, True, Count.ONE], None, "q"),
        ([3, 2**53 + 1, -(2**63)], "float64", "d"),
        ([1.25, 2j, 3, complex(1e308, -0.0)], None, "dd"),
        ([0.1, -7], "float32", "f"),
        ([0.1, -7], ">f8", ">d"),
    ],
)
def test_list_values_match_independent_packing(values, dtype, fmt):
    a = vorkal.array(values, dtype)
    flat = []
    for v in values:
        flat += [complex(v).real, complex(v).imag] if fmt == "dd" else [v]
    order, code = (">", fmt[1:]) if fmt[0] == ">" else ("<", fmt[0])
    want = struct.pack(f"{order}{len(flat)}{code}", *flat)
    assert memoryview(a).cast("B").tobytes() == want


@pytest.mark.parametrize(
    "values,dtype,exc",
    [
        ([1.0, [2.0]], None, ValueError),
        ([[1.0, 2.0], 3.0], None, ValueError),
        ([[1.0], [2.0, 3.0]], None, ValueError),
        ([0, 2**63], None, OverflowError),
        ([0, 2**64], "uint64", OverflowError),
        ([1.0, float("nan")], "int64", ValueError),
        ([1.0, 1e300], "float32", OverflowError),
        ([1.0, 2j], "float64", TypeError),
        ([1.0, "2"], None, TypeError),
    ],
)
def test_list_errors_are_unchanged(values, dtype, exc):
    with pytest.raises(exc):
        vorkal.array(values, dtype)


def test_large_nested_list_round_trips():
    rows = [[float(i * 1000 + j) / 7 for j in range(1000)] for i in range(50)]
    a = vorkal.array(rows)
    assert a.shape == (50, 1000) and a.dtype == "float64"
    assert a.tolist() == rows
