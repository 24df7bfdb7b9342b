"""finfo and iinfo against facts from outside vorkal: sys.float_info and the
struct module's packing of IEEE 754 bit patterns and C integers."""

import math
import struct
import sys

import pytest

import vorkal


def _f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def _f64(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


# Expected limits from bit patterns: largest finite, smallest normal, and
# the successor of 1.0 minus 1.0.
FLOAT_FACTS = {
    "float32": dict(bits=32, max=_f32(0x7F7FFFFF), smallest_normal=_f32(0x00800000),
                    eps=_f32(0x3F800001) - 1.0, real="float32"),
    "float64": dict(bits=64, max=sys.float_info.max, smallest_normal=sys.float_info.min,
                    eps=sys.float_info.epsilon, real="float64"),
}
FLOAT_FACTS["complex64"] = FLOAT_FACTS["float32"]
FLOAT_FACTS["complex128"] = FLOAT_FACTS["float64"]


@pytest.mark.parametrize("name", sorted(FLOAT_FACTS))
def test_finfo(name):
    facts = FLOAT_FACTS[name]
    for arg in (vorkal.dtype(name), vorkal.zeros(3, name)):
        fi = vorkal.finfo(arg)
        assert fi.bits == facts["bits"]
        assert fi.max == facts["max"] and fi.min == -facts["max"]
        assert fi.smallest_normal == facts["smallest_normal"]
        assert fi.eps == facts["eps"]
        assert fi.dtype == vorkal.dtype(facts["real"])
        assert all(type(v) is float for v in (fi.eps, fi.max, fi.min, fi.smallest_normal))


def test_float64_facts_agree_with_the_bit_patterns():
    # The oracle itself: sys.float_info against the IEEE 754 encodings.
    assert sys.float_info.max == _f64(0x7FEFFFFFFFFFFFFF)
    assert sys.float_info.min == _f64(0x0010000000000000)
    assert sys.float_info.epsilon == math.nextafter(1.0, 2.0) - 1.0


INT_FORMATS = {"int8": "b", "uint8": "B", "int16": "h", "uint16": "H", "int32": "i",
               "uint32": "I", "int64": "q", "uint64": "Q"}


def _struct_range(code):
    # The extremes struct accepts for a C type of that size and signedness.
    bits = 8 * struct.calcsize("<" + code)
    lo = -(1 << (bits - 1)) if code.islower() else 0
    hi = (1 << (bits - 1)) - 1 if code.islower() else (1 << bits) - 1
    struct.pack("<" + code, lo)
    struct.pack("<" + code, hi)
    for outside in (lo - 1, hi + 1):
        with pytest.raises(struct.error):
            struct.pack("<" + code, outside)
    return bits, lo, hi


@pytest.mark.parametrize("name", sorted(INT_FORMATS))
def test_iinfo(name):
    bits, lo, hi = _struct_range(INT_FORMATS[name])
    for arg in (vorkal.dtype(name), vorkal.zeros(2, name)):
        ii = vorkal.iinfo(arg)
        assert (ii.bits, ii.min, ii.max) == (bits, lo, hi)
        assert ii.dtype == vorkal.dtype(name)
        assert all(type(v) is int for v in (ii.bits, ii.min, ii.max))


@pytest.mark.parametrize(
    ("func", "arg"),
    [
        ("finfo", "int32"), ("finfo", "bool"), ("iinfo", "float64"), ("iinfo", "bool"),
        ("iinfo", "complex64"), ("finfo", "longdouble"),
    ],
)
def test_wrong_kinds_raise_type_error(func, arg):
    with pytest.raises(TypeError, match="dtype"):
        getattr(vorkal, func)(vorkal.dtype(arg))


@pytest.mark.parametrize("func", ["finfo", "iinfo"])
@pytest.mark.parametrize("arg", ["float64", 3, None, float])
def test_non_dtypes_raise_type_error(func, arg):
    with pytest.raises(TypeError):
        getattr(vorkal, func)(arg)
