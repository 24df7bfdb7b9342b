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
    offered = c["kernel_hugepages"] in ("always", "madvise")
    env = os.environ.get("VORKAL_HUGEPAGES")
    assert c["large_blocks_mapped"] is (not sanitized and env != "0")
    if sanitized:
        assert c["hugepages"] is False and c["hugepages_off_reason"] == "sanitized build"
    elif offered and env in ("0", "1"):
        assert c["hugepage_setting"] == {"0": "off", "1": "on"}[env]
        assert c["hugepages"] is (env == "1")
    probe = c["hugepage_probe"]
    if c["hugepage_setting"] == "measured" and probe is None:
        assert c["hugepages_off_reason"] in (
            "the probe could not map memory",
            "freed memory goes back to the host (virtio balloon page reporting)")
    elif c["hugepage_setting"] == "measured":
        # Huge pages only where every fresh huge page the probe touched beat
        # small pages; it stops at the first that does not.
        assert probe["small_pages_ns"] > 0 and probe["huge_pages_probed"] >= 8
        assert 1 <= probe["huge_pages_touched"] <= probe["huge_pages_probed"]
        assert c["hugepages"] is (probe["huge_pages_touched"] == probe["huge_pages_probed"]
                                  and probe["slowest_huge_page_ns"] < probe["small_pages_ns"])
    else:
        assert probe is None
    assert MIB <= THRESHOLD <= 64 * MIB
    assert (c["block_cache"] > 0) == (c["block_cache_off_reason"] is None)
    if not c["large_blocks_mapped"]:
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
    if _engine._memory_config()["large_blocks_mapped"] and nbytes >= THRESHOLD:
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


ADVICE = r"""
import vorkal
from vorkal._core import _engine
a = vorkal.zeros(3 << 20)              # 24 MiB
a[-1] = 1.0
c = _engine._memory_config()
where = memoryview(a).cast("B")
import ctypes
lo = ctypes.addressof(ctypes.c_char.from_buffer(a))
flags = ""
with open("/proc/self/smaps") as f:
    inside = False
    for line in f:
        head = line.split()[0]
        if "-" in head and ":" not in head:
            start, end = (int(v, 16) for v in head.split("-"))
            inside = start <= lo < end
        elif inside and head == "VmFlags:":
            flags = " ".join(line.split()[1:])
print(c["hugepages"], c["hugepage_setting"], flags, sep="|")
"""


def test_the_probe_reports_what_it_measured(sanitized):
    # Whatever this machine's setting: the probe runs, stops at the first
    # huge page that is not faster than small pages, and says huge pages are
    # faster only when all of them were.
    probe = _engine._hugepage_probe()
    c = _engine._memory_config()
    if sanitized or not c["large_blocks_mapped"] or c["kernel_hugepages"] not in ("always", "madvise"):
        assert probe is None
        return
    assert probe["small_pages_ns"] > 0 and probe["huge_pages_probed"] >= 8
    touched, slowest = probe["huge_pages_touched"], probe["slowest_huge_page_ns"]
    assert 1 <= touched <= probe["huge_pages_probed"] and slowest > 0
    if touched < probe["huge_pages_probed"]:
        assert slowest >= probe["small_pages_ns"] and not probe["huge_pages_faster"]
    assert probe["huge_pages_faster"] is (touched == probe["huge_pages_probed"]
                                          and slowest < probe["small_pages_ns"])
    assert _engine._memory_config() == c          # the setting stays


@pytest.mark.parametrize("value", [None, "0", "1", "yes"])
def test_the_kernel_sees_the_advice_chosen(sanitized, value):
    # The kernel's own record of a large array's mapping: "hg" for huge-page
    # advice, "nh" for small pages.
    if sanitized or not os.path.exists("/proc/self/smaps"):
        pytest.skip("no mapped blocks or no /proc/self/smaps")
    env = {k: v for k, v in os.environ.items() if k != "VORKAL_HUGEPAGES"}
    if value is not None:
        env["VORKAL_HUGEPAGES"] = value
    out = subprocess.run([sys.executable, "-c", ADVICE], env=env, capture_output=True,
                         text=True, check=True).stdout.strip()
    advised, setting, flags = out.split("|")
    flags = flags.split()
    if _engine._memory_config()["kernel_hugepages"] not in ("always", "madvise"):
        assert (advised, setting) == ("False", "off")
        assert "hg" not in flags and "nh" not in flags
        return
    assert setting == {"0": "off", "1": "on"}.get(value, "measured")
    if value == "0":    # not mapped by the core: no advice at all
        assert advised == "False" and "hg" not in flags and "nh" not in flags
        return
    if value in ("0", "1"):
        assert advised == str(value == "1")
    assert ("hg" in flags) == (advised == "True")
    assert ("nh" in flags) == (advised == "False")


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


def test_a_cycle_of_blocks_is_served_from_the_cache(cache):
    # Repeated calls that each hold several blocks at once (temporaries, a
    # result, the previous result): from the second round on, every request
    # is one of the blocks the first round mapped.
    sizes = [4, 8, 8, 16, 6]
    first = None
    for round in range(4):
        before = cache()
        arrays = [mib_array(m) for m in sizes]
        where = {address(a) for a in arrays}
        after = cache()
        if first is None:
            first = where
            assert after["misses"] - before["misses"] == len(sizes)
        else:
            assert where == first
            assert after["hits"] - before["hits"] == len(sizes)
            assert after["misses"] == before["misses"]
        for i, m in enumerate(sizes):
            arrays[i][-1] = m
            assert arrays[i][-1].item() == m
        del arrays
        assert cache()["held"] == sum(sizes) * MIB


def test_a_cycle_longer_than_the_bound_keeps_what_fits(cache):
    _engine._block_cache_limit(3 * 8 * MIB)
    for round in range(3):
        before = cache()
        arrays = [mib_array(8) for _ in range(4)]
        after = cache()
        hits = after["hits"] - before["hits"]
        assert hits + after["misses"] - before["misses"] == 4
        assert hits == (0 if round == 0 else 3)          # the three kept blocks
        del arrays
        assert cache()["held"] == 3 * 8 * MIB and cache()["blocks"] == 3


def test_repeated_transforms_cycle_through_the_same_blocks(cache):
    import cmath
    shape = (8, 256, 256)                       # 8 MiB of complex128
    x = vorkal.zeros(shape, "float64")          # converted: one temporary per call
    x[0, 0, 1] = 1.0
    y = None
    for i in range(6):
        if i == 2:
            before = cache()
        y = vorkal.fft.fftn(x)                  # the previous result is still held
    after = cache()
    # From the third call on: the temporary and the result, both from the cache.
    assert after["misses"] == before["misses"] and after["hits"] - before["hits"] == 8
    n = shape[2]
    for idx in [(0, 0, 0), (3, 100, 1), (7, 255, 77)]:
        want = cmath.exp(-2j * cmath.pi * idx[2] / n)
        assert abs(y[idx].item() - want) < 1e-12


def vm_flags(a):
    """The kernel's flags for the mapping that holds a's data."""
    lo = address(a)
    with open("/proc/self/smaps") as f:
        inside = False
        for line in f:
            head = line.split()[0]
            if "-" in head and ":" not in head:
                start, end = (int(v, 16) for v in head.split("-"))
                inside = start <= lo < end
            elif inside and head == "VmFlags:":
                return line.split()[1:]
    raise AssertionError("no mapping holds the array")


def test_fresh_blocks_take_huge_pages_right_after_an_unmapping(cache):
    # Memory unmapped a moment ago faults in fast as huge pages too: a fresh
    # block it covers is advised for them even where the probe chose small
    # pages; beyond that, or after the moment, the probe's choice holds.
    c = _engine._memory_config()
    if c["hugepage_setting"] != "measured" or not os.path.exists("/proc/self/smaps"):
        pytest.skip("huge pages not measured, or no /proc/self/smaps")
    chosen = "hg" if c["hugepages"] else "nh"
    _engine._block_cache_limit(0)                 # every freeing unmaps
    _engine._block_cache_set_clock(2000.0)        # what was unmapped before is stale
    a = mib_array(8)
    assert chosen in vm_flags(a)
    del a
    assert cache()["recycled"] == 8 * MIB
    b, c2 = mib_array(6), mib_array(4)           # 8 MiB covers the first only
    assert "hg" in vm_flags(b) and chosen in vm_flags(c2)
    assert cache()["recycled"] == 2 * MIB
    del b, c2
    _engine._block_cache_set_clock(2001.5)
    d = mib_array(8)
    assert chosen in vm_flags(d)
    d[0], d[-1] = 1.0, 2.0
    assert d[0].item() == 1.0 and d[-1].item() == 2.0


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


def test_an_idle_block_that_fits_is_taken_not_given_back(cache):
    # Calls a few seconds apart still find their block.
    a = mib_array(8)
    where = address(a)
    del a
    _engine._block_cache_set_clock(1005.0)
    before = cache()
    b = mib_array(8)
    assert address(b) == where and cache()["hits"] == before["hits"] + 1
    assert cache()["blocks"] == 0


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
        ({"VORKAL_HUGEPAGES": "1"}, None, "None"),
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
