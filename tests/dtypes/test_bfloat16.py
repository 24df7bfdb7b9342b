"""bfloat16 conversions against plain-Python rounding: the bit expression of
round-to-nearest-even for float32 sources, exact rational rounding for
float64 and integer sources."""
import math
import random
import struct

import pytest

import vorkal as vk
from binary_formats import (bfloat16_bits, bfloat16_bits_of_float32, bfloat16_value, same_float)

ALL_BITS = struct.pack("<65536H", *range(65536))


def bits_of(x):
    return list(struct.unpack(f"<{x.size}H", bytes(memoryview(x))))


def float32_from_bits(bits):
    return vk.frombuffer(struct.pack(f"<{len(bits)}I", *bits), dtype=vk.float32)


def test_every_bit_pattern_is_the_top_of_a_float32():
    got = vk.frombuffer(ALL_BITS, dtype=vk.bfloat16).tolist()
    want = [bfloat16_value(b) for b in range(65536)]
    assert all(same_float(g, w) for g, w in zip(got, want))


@pytest.mark.parametrize("path", ["python", "float32", "float64", "complex64", "big-endian"])
def test_every_bit_pattern_round_trips(path):
    x = vk.frombuffer(ALL_BITS, dtype=vk.bfloat16)
    if path == "python":
        back = vk.asarray(x.tolist(), dtype=vk.bfloat16)
    elif path == "big-endian":
        back = x.astype(">bf2").astype(vk.bfloat16)
    else:
        back = x.astype(path).astype(vk.bfloat16)
    assert bytes(memoryview(back)) == ALL_BITS


def test_float32_rounds_to_nearest_even_bit_exactly():
    # Around every bfloat16 pattern: exact, just below and above the
    # halfway point, the halfway point itself (ties), the largest
    # remainder; NaN payloads and infinities included.  Then random words.
    words = [(b << 16) | low for b in range(65536) for low in (0, 0x7FFF, 0x8000, 0x8001, 0xFFFF)]
    rng = random.Random(20270104)
    words += [rng.getrandbits(32) for _ in range(100_000)]
    got = bits_of(float32_from_bits(words).astype(vk.bfloat16))
    want = [bfloat16_bits_of_float32(w) for w in words]
    bad = [(hex(w), hex(g), hex(v)) for w, g, v in zip(words, got, want) if g != v]
    assert not bad, bad[:5]


def halfway_cases():
    values = []
    for b in range(0, 0x7F80, 3):  # every third finite positive pattern
        lo, hi = bfloat16_value(b), bfloat16_value(b + 1)
        if b == 0x7F7F:
            hi = 2.0**128
        mid = (lo + hi) / 2
        # Just above the midpoint by less than half a float32 step: through
        # float32 it would tie to even instead of rounding up.
        values += [mid, math.nextafter(mid, 0), math.nextafter(mid, math.inf), mid * (1 + 2**-40)]
    values += [3.4e38, 1e300, 5e-324, 2.0**-134, 2.0**-133 * 1.5]
    return values + [-v for v in values]


def test_float64_rounds_directly():
    values = halfway_cases()
    got = bits_of(vk.asarray(values).astype(vk.bfloat16))
    want = [bfloat16_bits(v) for v in values]
    bad = [(v, hex(g), hex(w)) for v, g, w in zip(values, got, want) if g != w]
    assert not bad, bad[:5]


@pytest.mark.parametrize("dtype,values", [
    # 2**60 + 2**52 + 1 lies just above a halfway point; float64 holds only
    # the halfway point, so rounding through it would tie to even.
    ("int64", [2**60 + 2**52 + 1, -(2**60 + 2**52 + 1), 2**63 - 1, -(2**63), 257, 259, -255]),
    ("uint64", [2**64 - 1, 2**63 + 2**55, 2**63 + 2**55 + 1, 511]),
    ("int32", [2**31 - 1, 16777217, -16843009]),
    ("uint16", [65535, 257, 385]),
    ("int8", [-128, 127, -1]),
])
def test_integers_round_directly(dtype, values):
    got = bits_of(vk.asarray(values, dtype=dtype).astype(vk.bfloat16))
    assert got == [bfloat16_bits(v) for v in values]


def test_python_scalars_fit_or_overflow():
    top = bfloat16_value(0x7F7F)
    assert vk.asarray(top * (1 + 2**-9), dtype=vk.bfloat16).item() == top
    for value in (top * (1 + 2**-8), 2**200, -1e39):
        with pytest.raises(OverflowError):
            vk.asarray(value, dtype=vk.bfloat16)
    assert vk.asarray([1e39]).astype(vk.bfloat16).tolist() == [math.inf]
