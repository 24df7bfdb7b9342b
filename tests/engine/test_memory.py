"""Array data allocation (huge pages for large blocks) and arrays from lists."""

import ctypes
import enum
import os
import struct
import subprocess
import sys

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
    assert 2 * MIB <= THRESHOLD <= 64 * MIB
    assert vorkal.show_config(mode="dicts")["Memory"]["huge pages"] == c


@pytest.mark.parametrize("nbytes", [THRESHOLD - 16, THRESHOLD, THRESHOLD + 16,
                                    3 * THRESHOLD + 4096 + 16])
@pytest.mark.parametrize("make", [vorkal.zeros, vorkal.empty])
def test_blocks_around_the_threshold_are_zeroed_and_usable(make, nbytes):
    a = make(nbytes // 16, "complex128")
    raw = memoryview(a).cast("B")
    assert raw.nbytes == nbytes and raw.tobytes() == bytes(nbytes)
    a[0], a[-1] = 1 + 2j, -3j          # first and last element are writeable
    assert a[0].item() == 1 + 2j and a[-1].item() == -3j and a[1].item() == 0
    if _engine._memory_config()["hugepages"] and nbytes >= THRESHOLD:
        assert address(a) % (2 * MIB) == 0


def test_freed_blocks_come_back_zeroed():
    n = 3 * THRESHOLD // 8
    for make in (vorkal.empty, vorkal.zeros, vorkal.empty):
        a = make(n)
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
