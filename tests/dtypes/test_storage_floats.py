"""float16 and bfloat16 through the namespace: arithmetic (float32, rounded
back), promotion, reductions, sorting, printing, pickling, the buffer
protocol and DLPack.  Oracles: exact rational arithmetic rounded by
binary_formats, Python's sorted, math.fsum and statistics."""
import bisect
import copy
import ctypes
import json
import math
import operator
import os
import pathlib
import pickle
import random
import statistics
import struct
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest

import loop_sets
import vorkal as vk
from binary_formats import (BFLOAT16, FLOAT16, bfloat16_value, float16_value, round_to,
                            same_float)

FORMATS = {
    "float16": (FLOAT16, float16_value, "e"),
    "bfloat16": (BFLOAT16, bfloat16_value, "E"),
}
NAMES = sorted(FORMATS)


def sample_values(name, count, seed):
    """Values of the dtype from random bit patterns, plus the specials."""
    _, value, _ = FORMATS[name]
    rng = random.Random(seed)
    values = [value(rng.getrandbits(16)) for _ in range(count)]
    return values + [0.0, -0.0, math.inf, -math.inf, math.nan, 1.0, -1.0, value(1), value(0x7BFF)]


OPERATORS = {"add": operator.add, "subtract": operator.sub, "multiply": operator.mul,
             "divide": operator.truediv}


def ieee(op, a, b=None):
    """The exact result of an operation on finite operands (a Fraction; sqrt
    as a correctly rounded double, which rounds once more harmlessly), else
    the IEEE special result."""
    if op == "sqrt":
        return math.nan if a < 0 else math.sqrt(a)
    if math.isfinite(a) and math.isfinite(b) and not (op == "divide" and b == 0):
        a, b = Fraction(a), Fraction(b)
    elif op == "divide" and b == 0:
        return math.nan if a == 0 or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1, b)
    return OPERATORS[op](a, b)


def rounded(x, fmt):
    if isinstance(x, float) and (math.isnan(x) or math.isinf(x) or x == 0):
        return x
    return round_to(x, fmt)


def arithmetic_oracle(name, seed):
    """(operation, operands, expected values) for the binary and sqrt ops."""
    fmt = FORMATS[name][0]
    values = sample_values(name, 3000, seed)
    rng = random.Random(seed + 1)
    b = values[:]
    rng.shuffle(b)
    cases = {}
    for op in ("add", "subtract", "multiply", "divide"):
        cases[op] = (values, b, [rounded(ieee(op, x, y), fmt) for x, y in zip(values, b)])
    cases["sqrt"] = (values, None, [rounded(ieee("sqrt", x), fmt) for x in values])
    return cases


def check_arithmetic(name, seed):
    bad = []
    for op, (a, b, want) in arithmetic_oracle(name, seed).items():
        x = vk.asarray(a, dtype=name)
        y = getattr(vk, op)(x) if b is None else getattr(vk, op)(x, vk.asarray(b, dtype=name))
        assert y.dtype == vk.dtype(name)
        for i, (g, w) in enumerate(zip(y.tolist(), want)):
            # Zeros compare by value (exact rational zeros carry no sign),
            # NaNs as NaN (the sign of a computed NaN is the processor's).
            if not (same_float(g, w) or g == w or (math.isnan(g) and math.isnan(w))):
                bad.append((op, a[i], None if b is None else b[i], g, w))
    return bad


@pytest.mark.parametrize("name", NAMES)
def test_arithmetic_is_float32_rounded_back(name):
    assert not check_arithmetic(name, 7)[:5]


def test_signed_zeros_and_comparisons():
    for name in NAMES:
        x = vk.asarray([-0.0, 1.5, math.nan, -2.0], dtype=name)
        y = vk.asarray([0.0, 1.5, math.nan, 3.0], dtype=name)
        assert vk.multiply(x, y).tolist()[0] == 0 and math.copysign(1, vk.multiply(x, y).tolist()[0]) < 0
        assert vk.equal(x, y).tolist() == [True, True, False, False]
        assert vk.less(x, y).tolist() == [False, False, False, True]
        assert vk.isnan(x).tolist() == [False, False, True, False]
        assert vk.signbit(x).tolist() == [True, False, False, True]


@pytest.mark.parametrize("name", NAMES)
def test_nextafter_steps_in_its_own_grid(name):
    _, value, _ = FORMATS[name]
    a = vk.asarray([1.0, 1.0, 0.0, -0.0, value(0x7BFF if name == "float16" else 0x7F7F)], dtype=name)
    b = vk.asarray([2.0, 0.0, -1.0, 1.0, math.inf], dtype=name)
    got = vk.nextafter(a, b).tolist()
    step = value(0x3C01) if name == "float16" else value(0x3F81)
    below = value(0x3BFF) if name == "float16" else value(0x3F7F)
    assert got[:4] == [step, below, -value(1), value(1)]
    assert math.copysign(1, got[2]) < 0 and got[4] == math.inf


LOOP_SCRIPT = textwrap.dedent("""
    import json, sys
    sys.path[:0] = {paths!r}
    import vorkal
    from test_storage_floats import check_arithmetic, NAMES
    bad = {{name: check_arithmetic(name, 11)[:3] for name in NAMES}}
    from vorkal._core import _cpuinfo
    build = _cpuinfo.report()["builds"]["vorkal._core._elementwise"]
    print(json.dumps({{"bad": bad, "build": build}}))
""")


@pytest.mark.parametrize("target", loop_sets.LOOP_SETS)
def test_every_loop_set_computes_alike(target):
    if target not in loop_sets.runnable():
        pytest.skip(f"the processor cannot run the {target} loops")
    here = pathlib.Path(__file__).resolve().parent
    env = loop_sets.environment(target, os.environ)
    paths = [str(here), str(here.parent / "support")]
    done = subprocess.run([sys.executable, "-c", LOOP_SCRIPT.format(paths=paths)],
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    out = json.loads(done.stdout)
    assert out["bad"] == {name: [] for name in NAMES}
    assert out["build"] == target


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("other,result", [
    ("same", "same"), ("float32", "float32"), ("float64", "float64"),
    ("complex64", "complex64"), ("int8", "float32"), ("bool", "float32"),
    ("int32", "float64"), ("other", "float32"),
])
def test_promotion(name, other, result):
    partner = {"same": name, "other": "bfloat16" if name == "float16" else "float16"}.get(other, other)
    got = vk.add(vk.asarray([1], dtype=name), vk.asarray([1], dtype=partner)).dtype
    assert got == vk.dtype(name if result == "same" else result)
    assert vk.result_type(vk.dtype(name), vk.dtype(partner)) == got


def test_python_scalars_keep_the_dtype():
    for name in NAMES:
        x = vk.asarray([1.5], dtype=name)
        assert (x + 1).dtype == vk.dtype(name) and (x * 2.5).dtype == vk.dtype(name)
        assert vk.result_type(x, 1j) == vk.complex64


def test_the_standard_types_do_not_promote_to_them():
    # A float function of small integers still computes in float32.
    for name in ("int8", "uint8", "bool"):
        x = vk.asarray([1, 0], dtype=name)
        assert vk.sqrt(x).dtype == vk.float32 and vk.sin(x).dtype == vk.float32
    assert not vk.can_cast(vk.int8, vk.float16) and vk.can_cast(vk.float16, vk.float32)


@pytest.mark.parametrize("name", NAMES)
def test_reductions(name):
    fmt, value, _ = FORMATS[name]
    digits, _, _ = fmt
    bias = 15 if name == "float16" else 127
    rng = random.Random(3)
    # Exponents within a few binades of 1, so that every sum is exact in
    # float64 and the kernel's one rounding is the only one.
    data = [value((rng.getrandbits(1) << 15) | (rng.randint(bias - 8, bias + 4) << (digits - 1))
                  | rng.getrandbits(digits - 1)) for _ in range(1000)]
    x = vk.asarray(data, dtype=name)
    exact_sum = sum(Fraction(v) for v in data)
    assert vk.sum(x).item() == rounded(exact_sum, fmt)
    assert vk.sum(x, dtype=vk.float64).item() == float(exact_sum)
    assert vk.mean(x).item() == rounded(exact_sum / len(data), fmt)
    assert vk.max(x).item() == max(data) and vk.min(x).item() == min(data)
    assert vk.argmax(x).item() == data.index(max(data))
    assert vk.argmin(x).item() == data.index(min(data))
    small = vk.asarray([1.0, 2.0, 3.0, 4.0], dtype=name)
    assert vk.var(small).item() == statistics.pvariance([1, 2, 3, 4])
    assert vk.std(small, correction=1).item() == rounded(statistics.stdev([1, 2, 3, 4]), fmt)
    assert vk.prod(small).item() == 24.0
    assert vk.sum(small).dtype == vk.dtype(name) and vk.prod(small).dtype == vk.dtype(name)
    running, want = 0.0, []
    for v in data[:50]:
        running = rounded(Fraction(running) + Fraction(v), fmt)  # one add() at a time
        want.append(running)
    assert vk.cumulative_sum(x[:50]).tolist() == want
    nan = vk.asarray([1.0, math.nan, -math.inf], dtype=name)
    assert math.isnan(vk.max(nan).item()) and vk.argmin(nan).item() == 1
    assert vk.any(nan).item() and vk.all(vk.asarray([0.5, -0.0], dtype=name)).item() is False
    assert vk.count_nonzero(vk.asarray([0.0, -0.0, math.nan, 1e-7], dtype=name)).item() == 2


@pytest.mark.parametrize("name", NAMES)
def test_sorting_and_sets(name):
    values = sample_values(name, 400, 5) + [0.0, -0.0, math.nan]
    x = vk.asarray(values, dtype=name)
    finite = sorted(v for v in values if not math.isnan(v))
    nans = [v for v in values if math.isnan(v)]
    got = vk.sort(x).tolist()
    assert got[:len(finite)] == finite and all(math.isnan(v) for v in got[len(finite):])
    order = vk.argsort(x, stable=True).tolist()
    key = [(math.isnan(v), 0.0 if math.isnan(v) else v) for v in values]
    assert order == sorted(range(len(values)), key=key.__getitem__)
    assert vk.sort(x, descending=True).tolist()[len(nans):] == finite[::-1]
    uniq = vk.unique_values(x).tolist()
    assert uniq[:len(set(finite))] == sorted(set(finite))
    probe = vk.asarray([finite[0], finite[-1], 0.0], dtype=name)
    assert vk.searchsorted(vk.sort(x), probe).tolist() == [bisect.bisect_left(finite, v)
                                                        for v in probe.tolist()]


def test_printing():
    x = vk.asarray([0.1, 1e-7, -0.0, math.nan, 65504.0], dtype="float16")
    # Each element's fewest digits at its dtype's precision, in one notation
    # for the column (the formatter of vorkal._printing).
    assert repr(x) == (
        "array([ 1.00e-01,  1.00e-07, -0.00e+00,       nan,  6.55e+04], dtype=float16)")
    y = vk.asarray([[1 / 3, 3e38]], dtype="bfloat16")
    assert repr(y) == "array([[3.34e-01, 3.00e+38]], dtype=bfloat16)"
    assert repr(vk.asarray([0.1, 1 / 3], dtype="bfloat16")) == (
        "array([0.1  , 0.334], dtype=bfloat16)")
    assert str(vk.asarray(2.5, dtype="float16")) == "2.5"
    with vk.printoptions(precision=2):
        assert repr(vk.asarray([1 / 3], dtype="float16")) == "array([0.33], dtype=float16)"


@pytest.mark.parametrize("name", NAMES + [">f2", ">bf2"])
def test_pickle_and_copy(name):
    x = vk.asarray([[1.5, -0.0], [math.inf, 3.0]], dtype=name)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        y = pickle.loads(pickle.dumps(x, protocol=protocol))
        assert y.dtype == x.dtype and bytes(memoryview(y)) == bytes(memoryview(x))
    for y in (copy.copy(x), copy.deepcopy(x)):
        assert y.dtype == x.dtype and y.tolist() == x.tolist()


@pytest.mark.parametrize("name", NAMES)
def test_buffer_protocol(name):
    _, _, code = FORMATS[name]
    x = vk.asarray([1.5, -2.0, 0.25], dtype=name)
    view = memoryview(x)
    assert view.format == code and view.itemsize == 2 and view.shape == (3,)
    back = vk.asarray(view)
    assert back.dtype == x.dtype and back.tolist() == x.tolist()
    if name == "float16":  # struct reads it too
        assert view.tolist() == [1.5, -2.0, 0.25]
        assert vk.asarray(memoryview(struct.pack("<2e", 1.0, 2.5)).cast("e")).tolist() == [1.0, 2.5]


class _DLDataType(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint8), ("bits", ctypes.c_uint8), ("lanes", ctypes.c_uint16)]


class _DLVersionedHead(ctypes.Structure):
    # DLManagedTensorVersioned up to the tensor's dtype.
    _fields_ = [("major", ctypes.c_uint32), ("minor", ctypes.c_uint32),
                ("manager_ctx", ctypes.c_void_p), ("deleter", ctypes.c_void_p),
                ("flags", ctypes.c_uint64), ("data", ctypes.c_void_p),
                ("device", ctypes.c_int32 * 2), ("ndim", ctypes.c_int32), ("dtype", _DLDataType)]


@pytest.mark.parametrize("name,code", [("float16", 2), ("bfloat16", 4)])  # kDLFloat, kDLBfloat
def test_dlpack(name, code):
    x = vk.asarray([1.5, -2.0], dtype=name)
    capsule = x.__dlpack__(max_version=(1, 0))
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    dtype = _DLVersionedHead.from_address(get(capsule, b"dltensor_versioned")).dtype
    assert (dtype.code, dtype.bits, dtype.lanes) == (code, 16, 1)
    y = vk.from_dlpack(x)
    assert y.dtype == x.dtype and y.tolist() == x.tolist()


def test_dtype_objects():
    assert vk.float16 == vk.dtype("float16") == vk.dtype("<f2") == vk.dtype("f2")
    assert vk.bfloat16 == vk.dtype("bfloat16") == vk.dtype("<bf2") == vk.dtype("=bf2")
    assert vk.float16 != vk.bfloat16 and vk.dtype(">f2") != vk.float16
    for d, typestr in ((vk.float16, "<f2"), (vk.bfloat16, "<bf2")):
        assert (d.kind, d.itemsize, d.alignment, d.str) == ("f", 2, 2, typestr)
        assert pickle.loads(pickle.dumps(d)) == d
    assert vk.dtype(">bf2").str == ">bf2" and not vk.dtype(">bf2").isnative
    assert vk.finfo(vk.float16).eps == 2.0**-10 and vk.finfo(vk.float16).max == 65504.0
    assert vk.finfo(vk.bfloat16).eps == 2.0**-7 and vk.finfo(vk.bfloat16).smallest_normal == 2.0**-126


def test_outside_the_standard_namespace():
    info = vk.__array_namespace_info__()
    for kind in (None, "real floating", "numeric"):
        names = info.dtypes(kind=kind)
        assert "float16" not in names and "bfloat16" not in names
    assert not vk.isdtype(vk.float16, "real floating")
