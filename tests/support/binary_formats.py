"""tests/support/binary_formats.py: rounding to the 16-bit float formats,
written from their definitions in plain Python (an oracle independent of
vorkal's kernels).

float16 is IEEE 754 binary16: Python's struct format "e" packs it, rounding
a double correctly (to nearest, ties to even), and raises OverflowError for
values that round to infinity.  bfloat16 is the top half of a binary32; for
a binary32 value its rounding is one integer expression on the bits, and for
any other value the exact rounding of `round_to` below.
"""
import math
import struct
from fractions import Fraction

# (significand bits with the implicit one, smallest normal exponent, largest exponent)
FLOAT16 = (11, -14, 15)
BFLOAT16 = (8, -126, 127)


def round_to(x, fmt):
    """The value of ``fmt`` nearest to the real ``x`` (int, float or Fraction),
    ties to even, as a float; infinity past the largest finite value."""
    if isinstance(x, float) and (math.isnan(x) or math.isinf(x)):
        return x
    digits, emin, emax = fmt
    x = Fraction(x)
    if x == 0:
        return 0.0
    sign = -1.0 if x < 0 else 1.0
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    quantum = Fraction(2) ** (max(e, emin) - digits + 1)
    n, rest = divmod(a, quantum)
    if rest * 2 > quantum or (rest * 2 == quantum and n % 2 == 1):
        n += 1
    value = n * quantum
    if value >= Fraction(2) ** (emax + 1):
        return sign * math.inf
    return sign * float(value)


def float16_bits(x):
    """The binary16 bits of the double x rounded by struct (infinity on overflow)."""
    try:
        return struct.unpack("<H", struct.pack("<e", x))[0]
    except OverflowError:
        return 0xFC00 if x < 0 else 0x7C00


def float16_value(bits):
    return struct.unpack("<e", struct.pack("<H", bits))[0]


def float32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def bfloat16_bits_of_float32(bits):
    """bfloat16 bits of the binary32 with these bits: NaN keeps its sign and top
    payload bits (quieted if they are all zero), else round to nearest even."""
    if bits & 0x7FFFFFFF > 0x7F800000:
        top = bits >> 16
        return top | 0x40 if top & 0x7F == 0 else top
    return (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16


def bfloat16_value(bits):
    return struct.unpack("<f", struct.pack("<I", bits << 16))[0]


def bfloat16_bits(x):
    """bfloat16 bits of the nearest value to the real x (NaN: the sign, quiet)."""
    if isinstance(x, float) and math.isnan(x):
        return 0xFFC0 if math.copysign(1.0, x) < 0 else 0x7FC0
    v = round_to(x, BFLOAT16)
    if v == 0 and (x < 0 or (isinstance(x, float) and math.copysign(1.0, x) < 0)):
        return 0x8000
    return float32_bits(v) >> 16


def same_float(a, b):
    """Equal values with equal signs, or both NaN with equal signs."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b) and math.copysign(1, a) == math.copysign(1, b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)
