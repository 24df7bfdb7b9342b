"""float16 conversions against Python's struct format "e" (IEEE binary16,
rounding a double correctly): every bit pattern, and float64 values at and
around every halfway point between neighbours."""
import math
import struct

import pytest

import vorkal as vk
from binary_formats import (FLOAT16, float16_bits, float16_value, round_to, same_float)

ALL_BITS = struct.pack("<65536H", *range(65536))


def bits_of(x):
    """The float16 elements of an array as integers."""
    return list(struct.unpack(f"<{x.size}H", bytes(memoryview(x.astype(vk.float16)))))


def from_bits(bits):
    return vk.frombuffer(struct.pack(f"<{len(bits)}H", *bits), dtype=vk.float16)


def test_every_bit_pattern_reads_as_struct_does():
    got = vk.frombuffer(ALL_BITS, dtype=vk.float16).tolist()
    want = struct.unpack("<65536e", ALL_BITS)
    assert all(same_float(g, w) for g, w in zip(got, want))


@pytest.mark.parametrize("path", ["python", "float32", "float64", "complex64", "big-endian"])
def test_every_bit_pattern_round_trips(path):
    x = vk.frombuffer(ALL_BITS, dtype=vk.float16)
    if path == "python":
        back = vk.asarray(x.tolist(), dtype=vk.float16)
    elif path == "big-endian":
        back = x.astype(">f2").astype(vk.float16)
    else:
        back = x.astype(path).astype(vk.float16)
    # NaN payloads and signalling NaNs survive too.
    assert bytes(memoryview(back)) == ALL_BITS


def test_longdouble_round_trip_keeps_values():
    x = vk.frombuffer(ALL_BITS, dtype=vk.float16)
    back = x.astype("longdouble").astype(vk.float16).tolist()
    assert all(same_float(b, a) for a, b in zip(x.tolist(), back))


def halfway_cases():
    """float64 values at, just below and just above the midpoint of every
    pair of neighbouring float16 values, and past the largest one."""
    values = []
    for b in range(0x7C00):
        lo = float16_value(b)
        hi = float16_value(b + 1)  # b = 0x7bff: hi is infinity
        mid = (lo + (hi if b < 0x7BFF else 65536.0)) / 2  # exact in float64
        # mid * (1 + 2**-40) rounds back to mid in float32: direct rounding
        # goes up, rounding through float32 would tie to even.
        values += [mid, math.nextafter(mid, 0), math.nextafter(mid, math.inf), mid * (1 + 2**-40)]
    values += [65520.0 * 4, 1e300, math.inf, 5e-324, 2.0**-25, 2.0**-26]
    return values + [-v for v in values]


def test_float64_near_halfway_points_rounds_correctly():
    values = halfway_cases()
    got = bits_of(vk.asarray(values, dtype=vk.float64))
    want = [float16_bits(v) for v in values]
    bad = [(v, g, w) for v, g, w in zip(values, got, want) if g != w]
    assert not bad, bad[:5]


def test_no_double_rounding_through_float32():
    # 1 + 2**-11 is the midpoint of 1 and 1 + 2**-10; just above it, in
    # float64 only, the nearest float16 is the upper neighbour.
    x = 1 + 2**-11 + 2**-40
    assert vk.asarray([x]).astype(vk.float16).tolist() == [1 + 2**-10]
    assert vk.asarray(x, dtype=vk.float16).item() == 1 + 2**-10
    assert vk.asarray([x]).astype(vk.float32).astype(vk.float16).tolist() == [1.0]


def test_python_scalars_fit_or_overflow():
    assert vk.asarray(65519.99, dtype=vk.float16).item() == 65504.0
    assert vk.asarray(-math.inf, dtype=vk.float16).item() == -math.inf
    with pytest.raises(OverflowError):
        vk.asarray(65520.0, dtype=vk.float16)
    with pytest.raises(OverflowError):
        vk.asarray([1.0, 2**70], dtype=vk.float16)
    # Conversions between dtypes overflow to infinity instead.
    assert vk.asarray([65520.0, -1e5]).astype(vk.float16).tolist() == [math.inf, -math.inf]


INTEGER_VALUES = {
    "int8": [-128, -1, 0, 1, 127],
    "uint8": [0, 1, 255],
    "int16": [-32768, 2049, 2051, -4097, 32767],
    "uint16": [2049, 2051, 65503, 65519, 65520, 65535],
    "int32": [-65504, 65519, -65520, 2**31 - 1, -(2**31)],
    "uint32": [2**32 - 1, 4097, 4099],
    "int64": [2**63 - 1, -(2**63), 65535, 12345],
    "uint64": [2**64 - 1, 1025, 2047],
}


@pytest.mark.parametrize("dtype", sorted(INTEGER_VALUES))
def test_integers_round_to_nearest_even(dtype):
    values = INTEGER_VALUES[dtype]
    got = vk.asarray(values, dtype=dtype).astype(vk.float16).tolist()
    assert got == [round_to(v, FLOAT16) for v in values]


def test_bool_and_complex_sources():
    assert vk.asarray([True, False]).astype(vk.float16).tolist() == [1.0, 0.0]
    z = vk.asarray([1.5 - 2j, 1e6 + 1j], dtype=vk.complex128)
    assert z.astype(vk.float16).tolist() == [1.5, math.inf]


def test_conversions_to_other_dtypes():
    x = from_bits([float16_bits(v) for v in (-2.5, -0.5, 0.0, 0.75, 300.5, 65504.0)])
    assert x.astype("int8").tolist() == [-2, 0, 0, 0, 127, 127]  # truncated, saturated
    assert x.astype("uint16").tolist() == [0, 0, 0, 0, 300, 65504]
    assert x.astype("int64").tolist() == [-2, 0, 0, 0, 300, 65504]
    assert x.astype("bool").tolist() == [True, True, False, True, True, True]
    assert x.astype("complex64").tolist() == [complex(v) for v in x.tolist()]
    specials = from_bits([0x7C00, 0xFC00, 0x7E00, 0x0001])
    assert specials.astype("int32").tolist() == [2**31 - 1, -(2**31), 0, 0]
    assert specials.astype("float64").tolist()[3] == 2.0**-24
