"""ufunc.at of the elementwise ufuncs against a naive loop over the indices
(tests/support/at_model.py): every dtype, repeated and negative indices,
strided targets and values, scalar and array values, indices of any integer
dtype; out-of-range indices change nothing and raise the same error; and the
same cases on every build of the loops (a child process per build)."""
import json
import os
import pathlib
import random
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorkal as xp
from at_model import (UFUNCS, UNARY, RandomChoices, apply_at, build, check, dtypes_of, make_case,
                      op, pool, same)

SUPPORT = str(pathlib.Path(__file__).resolve().parent.parent / "support")


class DrawnChoices:
    """Choices drawn by hypothesis."""

    def __init__(self, draw):
        self.draw = draw

    def pick(self, options):
        return self.draw(st.sampled_from(list(options)))

    def integer(self, lo, hi):
        return self.draw(st.integers(lo, hi))


@st.composite
def cases(draw):
    return make_case(DrawnChoices(draw))


@settings(max_examples=600, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow])
@given(cases())
def test_at_matches_a_naive_loop(case):
    assert check(xp, case) is None


@pytest.mark.parametrize("name", sorted(UFUNCS))
def test_every_row_matches_a_naive_loop(name):
    # Every dtype of every ufunc, with long index runs (the loops' main part).
    rng = random.Random(name)
    bad = [d for d in dtypes_of(name) for _ in range(4)
           if check(xp, make_case(RandomChoices(rng), name, d, max_count=300)) is not None]
    assert bad == []


# ---- rounding, accumulation, overlap -----------------------------------------------

@pytest.mark.parametrize("dtype, start, step, repeats, expected", [
    # Each update rounds: 2048 + 1 ties to 2048 in float16, every time.
    ("float16", 2048.0, 1.0, 10, 2048.0),
    ("bfloat16", 256.0, 1.0, 10, 256.0),
    ("float32", 2.0**24, 1.0, 10, 2.0**24),
    # 0.1 + 0.1 + ... rounded at every step, not once at the end.
    ("float16", 0.0, 0.1, 100, None),
    ("bfloat16", 0.0, 0.1, 100, None),
])
def test_storage_floats_round_once_per_update(dtype, start, step, repeats, expected):
    a = xp.asarray([start, start], dtype=dtype)
    v = xp.asarray(step, dtype=dtype)
    xp.add.at(a, [0] * repeats, v)
    want = apply_at("add", dtype, [start], [0] * repeats, [v.tolist()] * repeats)[0]
    if expected is not None:
        assert want == expected
    assert a.tolist() == [want, start]


def test_counting_labels_matches_a_counter():
    rng = random.Random(7)
    labels = [rng.randrange(256) for _ in range(100_000)]
    counts = xp.zeros(256, dtype=xp.int64)
    xp.add.at(counts, xp.asarray(labels), 1)
    expected = [0] * 256
    for label in labels:
        expected[label] += 1
    assert counts.tolist() == expected


def test_indices_in_the_target_itself_are_read_before_it_is_written():
    # Read as they change, the third index would be 11.
    a = xp.asarray([3, 2, 1, 0, 0, 0])
    xp.add.at(a, a[:4], 10)
    assert a.tolist() == [13, 12, 11, 10, 0, 0]
    b = xp.asarray([1, 0, 0, 0])
    xp.add.at(b, b, 5)               # index 1 once, then 0 three times
    assert b.tolist() == [16, 5, 0, 0]


def test_values_in_the_target_itself_are_read_before_it_is_written():
    a = xp.asarray([1.0, 2.0, 3.0, 4.0])
    xp.add.at(a, [0, 1, 2, 3], a[::-1])
    assert a.tolist() == [5.0, 5.0, 5.0, 5.0]
    b = xp.asarray([1.0, 2.0])
    xp.multiply.at(b, [0, 0, 0], b[1:])     # one value, read once before any write
    assert b.tolist() == [8.0, 2.0]


@pytest.mark.parametrize("index_dtype", ["int8", "uint8", "int16", "uint16", "int32", "uint32",
                                         "int64", "uint64", ">i8", "<i4"])
def test_indices_of_every_integer_dtype(index_dtype):
    a = xp.zeros(5, dtype=xp.int32)
    xp.subtract.at(a, xp.asarray([4, 0, 4, 2], dtype=index_dtype), xp.asarray([1, 2, 3, 4], dtype=xp.int32))
    assert a.tolist() == [-2, 0, -4, 0, -4]


@pytest.mark.parametrize("name, dtype", [("add", "float64"), ("maximum", "int8"),
                                         ("subtract", "float16"), ("negative", "int32"),
                                         ("bitwise_xor", "uint16")])
@pytest.mark.parametrize("width", [0, 1, 3])
@pytest.mark.parametrize("value_shape", ["rows", "one row", "one column", "scalar"])
@pytest.mark.parametrize("layout", ["contiguous", "reversed rows", "every other column",
                                    "tuple of two axes"])
def test_rows_match_a_naive_loop(name, dtype, width, value_shape, layout):
    # Indices that select rows apply the loop to each selected row in turn.
    rng = random.Random(f"{name}{dtype}{width}{value_shape}{layout}")
    choose = RandomChoices(rng)
    m, count = 4, 9
    values_pool = pool(name, dtype, "value")
    start = [[choose.pick(pool(name, dtype, "target")) for _ in range(width)] for _ in range(m)]
    indices = [rng.randint(-m, m - 1) for _ in range(count)]
    if layout == "reversed rows":
        a = xp.asarray(start[::-1], dtype=dtype)[::-1]
    elif layout == "every other column":
        a = xp.asarray([[v for x in row for v in (x, x)] for row in start], dtype=dtype)[:, ::2]
    elif layout == "tuple of two axes":
        a = xp.asarray(start, dtype=dtype).reshape((2, 2, width))
    else:
        a = xp.asarray(start, dtype=dtype)

    def rows_of(x):
        return x.reshape((m, width)).tolist() if width else [[] for _ in range(m)]

    want = rows_of(a)
    if value_shape == "rows":
        vals = [[choose.pick(values_pool) for _ in range(width)] for _ in range(count)]
    elif value_shape == "one row":
        vals = [[choose.pick(values_pool) for _ in range(width)]] * count
    elif value_shape == "one column":
        vals = [[choose.pick(values_pool)] * width for _ in range(count)]
    else:
        vals = [[values_pool[1]] * width] * count
    value = {"rows": lambda: xp.asarray(vals, dtype=dtype).reshape((count, width)),
             "one row": lambda: xp.asarray(vals[0], dtype=dtype).reshape((width,)),
             "one column": lambda: xp.asarray([[r[0] if r else values_pool[0]] for r in vals],
                                              dtype=dtype),
             "scalar": lambda: xp.asarray(values_pool[1], dtype=dtype)}[value_shape]()
    if value_shape != "scalar":
        stored = value.tolist()
        vals = ([stored] * count if value_shape == "one row" else
                [[r[0]] * width for r in stored] if value_shape == "one column" else stored)
    else:
        vals = [[value.tolist()] * width] * count
    index = indices
    if layout == "tuple of two axes":
        # Row r of the (4, width) view is [r // 2, r % 2] of the (2, 2, width) array.
        wrapped = [i % m for i in indices]
        index = (xp.asarray([r // 2 for r in wrapped]), xp.asarray([r % 2 - 2 * (r % 2) for r in wrapped]))
    u = getattr(xp, name)
    u.at(a, index) if name in UNARY else u.at(a, index, value)
    for j, i in enumerate(indices):
        want[i] = [op(name, dtype, x) if name in UNARY else op(name, dtype, x, v)
                   for x, v in zip(want[i], vals[j])]
    got = rows_of(a)
    assert all(same(g, w) for g, w in zip(got, want)), (got, want)


# ---- out-of-range indices ------------------------------------------------------------

@pytest.mark.parametrize("name, dtype, form", [
    ("add", "int64", "int64"), ("subtract", "float64", "list"), ("maximum", "float16", "int32"),
    ("multiply", "complex64", "int64 strided"), ("bitwise_xor", "uint8", "int64"),
    ("bitwise_invert", "bool", "list"), ("negative", "int8", "int64"),
])
@pytest.mark.parametrize("count, position", [(1, 0), (9, 0), (9, 7), (9, 8), (40, 21), (40, 39),
                                             (1001, 500)])
@pytest.mark.parametrize("bad", ["len", "-len-1", 2**62, -2**63, 2**63 - 1])
def test_an_out_of_range_index_changes_nothing(name, dtype, form, count, position, bad):
    case = make_case(RandomChoices(random.Random(count)), name, dtype, max_count=0)
    n = len(case["target"])
    bad = {"len": n, "-len-1": -n - 1}.get(bad, bad)
    indices = [i % n - (i % 2) * n for i in range(count)]
    indices[position] = bad
    if position + 3 < count:
        indices[position + 3] = n + 5          # a later one is not the one named
    if form == "int32" and not -2**31 <= bad < 2**31:
        form = "int64"
    case.update(indices=indices, index_form=form)
    if case["value_form"] in ("array", "strided array"):
        case["values"] = pool(name, dtype, "value")[1:2] * count
    base, view, index, value = build(xp, case)
    before = base.tolist()
    u = getattr(xp, name)
    with pytest.raises(IndexError) as info:
        u.at(view, index) if value is None else u.at(view, index, value)
    assert str(info.value) == f"index {bad} is out of bounds for axis 0 with size {n}"
    assert same(base.tolist(), before)


def test_an_index_beyond_int64_changes_nothing():
    a = xp.asarray([1, 2, 3])
    with pytest.raises(IndexError, match=r"^at\(\): index 18446744073709551615 is out of bounds$"):
        xp.add.at(a, xp.asarray([0, 2**64 - 1], dtype=xp.uint64), 1)
    assert a.tolist() == [1, 2, 3]


@pytest.mark.parametrize("call, error, message", [
    (lambda: xp.add.at(xp.zeros(0), [0], 1.0), IndexError, "index 0 is out of bounds for axis 0 with size 0"),
    (lambda: xp.add.at(xp.asarray([True]), [0], True), TypeError, "does not match"),
    (lambda: xp.divide.at(xp.asarray([4, 2]), [0], 2), TypeError, "does not match"),
    (lambda: xp.add.at(xp.zeros(3), [0, 1], xp.zeros(3)), ValueError, "broadcast"),
    (lambda: xp.add.at(xp.zeros(3), [0.0], 1.0), IndexError, "indices must be integers"),
])
def test_at_refusals_are_as_before(call, error, message):
    with pytest.raises(error, match=message):
        call()


# ---- every build of the loops ----------------------------------------------------------

_CHILD = """
import json, random, sys
sys.path.insert(0, {support!r})
import vorkal as xp
from vorkal._core import _cpuinfo
from at_model import RandomChoices, check, dtypes_of, make_case, UFUNCS

bad = []
for name in sorted(UFUNCS):
    rng = random.Random(name)
    for dtype in dtypes_of(name):
        for _ in range(6):
            problem = check(xp, make_case(RandomChoices(rng), name, dtype, max_count=60))
            if problem is not None:
                bad.append(problem)
build = _cpuinfo.report()["builds"].get("vorkal._core._elementwise")
print(json.dumps({{"build": build, "bad": bad[:5]}}))
"""


def _cpu_flags():
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return set()
    line = next((ln for ln in text.splitlines() if ln.startswith("flags")), "")
    return set(line.split(":", 1)[-1].split())


@pytest.mark.parametrize("disable, build", [
    pytest.param("X86_V3", "baseline", id="baseline"),
    pytest.param("AVX512F X86_V4", "X86_V3", id="x86_v3",
                 marks=pytest.mark.skipif(not {"avx2", "fma", "bmi2"} <= _cpu_flags(),
                                          reason="no X86_V3")),
    pytest.param("", None, id="best"),
])
def test_every_build_matches_a_naive_loop(disable, build):
    env = {k: v for k, v in os.environ.items()
           if k not in ("VKL_ENABLE_CPU_FEATURES", "VKL_DISABLE_CPU_FEATURES")}
    if disable:
        env["VKL_DISABLE_CPU_FEATURES"] = disable
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(_CHILD.format(support=SUPPORT))],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    result = json.loads(done.stdout.strip().splitlines()[-1])
    assert result["bad"] == []
    if build is not None:
        assert result["build"] == build
