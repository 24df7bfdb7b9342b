"""Value conversion between every pair of built-in dtypes, against Python's own
arithmetic: integers wrap modulo 2**bits, floats truncate toward zero and
saturate at the ends of an integer type (NaN gives 0), anything to bool is "not
zero", bool to a number is 0 or 1, complex to real keeps the real part."""

import math
import struct

import pytest

import vorkal

# name -> kind, and for integers the half-open range [lo, hi)
INTEGERS = {
    "int8": (-2**7, 2**7), "uint8": (0, 2**8),
    "int16": (-2**15, 2**15), "uint16": (0, 2**16),
    "int32": (-2**31, 2**31), "uint32": (0, 2**32),
    "int64": (-2**63, 2**63), "uint64": (0, 2**64),
}
FLOATS = ["float32", "float64", "longdouble"]
COMPLEX = ["complex64", "complex128", "clongdouble"]
SINGLE = {"float32", "complex64"}
ALL = ["bool", *INTEGERS, *FLOATS, *COMPLEX]

INT_CANDIDATES = sorted({0, 1, 2, -1, 100, 127, 128, 255, 256, 1000, 32767, 32768, 65535,
                         65536, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**53 + 1, 2**62,
                         -(2**31) - 1, 2**63 - 1, 2**64 - 1})
FLOAT_CANDIDATES = [0.0, -0.0, 0.5, -0.5, 1.0, -1.75, 127.9, -128.9, 255.5, 256.0, 65535.75,
                    -32769.5, 1e10, -3e9, 2.0**63, 2.0**64, 1.5e300, math.inf, -math.inf,
                    math.nan]


def nearest_binary(v, mantissa_bits):
    """The integer v rounded to `mantissa_bits` significant bits, ties to even
    (exact: no intermediate double)."""
    m = abs(v)
    shift = m.bit_length() - mantissa_bits
    if shift > 0:
        q, r = divmod(m, 1 << shift)
        half = 1 << (shift - 1)
        if r > half or (r == half and q & 1):
            q += 1
        m = q << shift
    return math.copysign(float(m), v) if v else 0.0


def to_f32(x):
    """A double rounded to single precision as IEEE does (inf past the range)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def values_of(name):
    """Values every dtype can hold exactly, as Python numbers."""
    if name == "bool":
        return [False, True]
    if name in INTEGERS:
        lo, hi = INTEGERS[name]
        return [lo, lo + 1, hi - 1] + [v for v in INT_CANDIDATES if lo <= v < hi]
    reals = [x for x in FLOAT_CANDIDATES
             if name not in SINGLE or math.isnan(x) or to_f32(x) == x]
    if name in FLOATS:
        return reals
    return [complex(x, y) for x, y in zip(reals, reversed(reals))] + [1j, complex(0.0, -0.0)]


def python_cast(v, dst):
    """v converted to dst by the rules above."""
    if dst == "bool":
        return v != 0
    if isinstance(v, complex) and dst not in COMPLEX:
        v = v.real
    if dst in INTEGERS:
        lo, hi = INTEGERS[dst]
        if isinstance(v, float):
            return 0 if math.isnan(v) else lo if v < lo else hi - 1 if v >= hi else math.trunc(v)
        return (int(v) - lo) % (hi - lo) + lo
    if dst in FLOATS:
        if isinstance(v, int):
            return nearest_binary(v, 24) if dst in SINGLE else float(v)
        return to_f32(v) if dst in SINGLE else float(v)
    re, im = (v.real, v.imag) if isinstance(v, complex) else (v, 0)
    if isinstance(re, int):
        re = nearest_binary(re, 24) if dst in SINGLE else float(re)
    return complex(*(to_f32(p) if dst in SINGLE else float(p) for p in (re, im)))


def same(got, want):
    """Equal values of equal type; NaN equals NaN and the sign of zero counts."""
    if type(got) is not type(want):
        return False
    if isinstance(want, complex):
        return same(got.real, want.real) and same(got.imag, want.imag)
    if isinstance(want, float):
        return (math.isnan(got) and math.isnan(want)) or (
            got == want and math.copysign(1, got) == math.copysign(1, want))
    return got == want


def check_cast(src_dtype, dst_dtype, src_name, dst_name):
    values = values_of(src_name)
    want = [python_cast(v, dst_name) for v in values]
    a = vorkal.array(values, src_dtype)
    assert all(same(g, v) for g, v in zip(a.tolist(), values))
    for b in (a.astype(dst_dtype), assigned(a, dst_dtype)):
        assert b.dtype == vorkal.dtype(dst_dtype)
        bad = [(v, g, w) for v, g, w in zip(values, b.tolist(), want) if not same(g, w)]
        assert not bad, f"{src_name} -> {dst_name}: (value, got, want) {bad}"


def assigned(a, dtype):
    out = vorkal.zeros(a.shape, dtype)
    out[...] = a
    return out


@pytest.mark.parametrize("dst", ALL)
@pytest.mark.parametrize("src", ALL)
def test_every_pair_converts_as_python_does(src, dst):
    check_cast(src, dst, src, dst)


def big(name):
    return name if vorkal.dtype(name).itemsize == 1 else ">" + vorkal.dtype(name).str[1:]


@pytest.mark.parametrize("src,dst", [
    ("int16", "uint16"), ("uint16", "int8"), ("uint32", "float32"), ("int8", "uint32"),
    ("bool", "int16"), ("uint16", "bool"), ("complex64", "uint16"), ("float64", "int16"),
    ("uint32", "uint32"), ("int16", "int16"),
])
@pytest.mark.parametrize("order", ["big-to-native", "native-to-big", "big-to-big"])
def test_pairs_with_big_endian_data(src, dst, order):
    s = big(src) if order != "native-to-big" else src
    d = big(dst) if order != "big-to-native" else dst
    check_cast(s, d, src, dst)


def test_bool_bytes_other_than_one_read_as_true():
    raw = vorkal.frombuffer(bytes([0, 1, 2, 255]), "bool")
    assert raw.tolist() == [False, True, True, True]
    assert raw.astype("int8").tolist() == [0, 1, 1, 1]
    assert raw.astype("float64").tolist() == [0.0, 1.0, 1.0, 1.0]
    # A bool result stores only 0 and 1.
    assert bytes(vorkal.array([0, 7, -3, 256], "int16").astype("bool")) == bytes([0, 1, 1, 1])
    assert bytes(vorkal.array([0.0, -0.0, math.nan, 1e-300]).astype("bool")) == bytes(
        [0, 0, 1, 1])
