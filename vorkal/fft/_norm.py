"""Normalisation modes and the scale factor each transform is given.

The transforms never scale on their own: every call passes the factor as an
operand in the precision of the data.  Factors are computed as exact or
near-exact rationals and rounded once to the target format, so that 1/n and
1/sqrt(n) are correctly rounded in extended precision as well (a Python float
would carry only double precision into an extended-precision transform).
"""

from math import isqrt

NORMS = ("backward", "ortho", "forward")

# Bits kept when approximating 1/sqrt(n); far more than the 64 of the widest
# target, so the final rounding is the only one that matters.
_SQRT_BITS = 160


class Ratio(tuple):
    """A positive rational p/q, the pair (p, q).  (Neither fractions.Fraction
    nor a NamedTuple: importing the one or building the other costs a first
    transform more than the transform itself.)"""

    __slots__ = ()

    def __new__(cls, p: int, q: int):
        return tuple.__new__(cls, (p, q))

    @property
    def p(self) -> int:
        return self[0]

    @property
    def q(self) -> int:
        return self[1]

    def __float__(self):
        return self[0] / self[1]  # int / int rounds correctly


def check_norm(norm, func):
    """Return the normalisation mode, with None meaning "backward"."""
    if norm is None:
        return "backward"
    if not isinstance(norm, str) or norm not in NORMS:
        raise ValueError(
            f"{func}: invalid norm {norm!r}; expected one of "
            '"backward", "ortho" or "forward"'
        )
    return norm


def factor(norm, n, forward):
    """The exact-enough scale factor as a Ratio.

    "backward" scales the inverse transform by 1/n, "forward" the forward one,
    "ortho" both by 1/sqrt(n).
    """
    if norm == "ortho":
        return _inv_sqrt(n)
    if (norm == "forward") == forward:
        return Ratio(1, n)
    return Ratio(1, 1)


def _inv_sqrt(n):
    if isqrt(n) ** 2 == n:
        return Ratio(1, isqrt(n))
    scale = 1 << _SQRT_BITS
    # sqrt(1/n) = sqrt(scale**2 / n) / scale, to within one unit in 2**-160.
    return Ratio(isqrt(scale * scale // n), scale)


# x87 extended format: 64-bit significand with an explicit integer bit,
# 15-bit exponent biased by 16383, sign; stored little-endian in 16 bytes.
_EXT_BIAS = 16383


def extended_bytes(value):
    """Encode a positive Ratio as an extended-precision element (16 bytes),
    rounded to nearest, ties to even."""
    p, q = value
    if p <= 0 or q <= 0:
        raise ValueError("only positive factors are encoded")
    # The scaled value p/q * 2**shift lies in [2**63, 2**64).
    shift = 63 - (p.bit_length() - q.bit_length())
    while _scaled(p, q, shift) < 1 << 63:
        shift += 1
    while _scaled(p, q, shift) >= 1 << 64:
        shift -= 1
    num, den = (p << shift, q) if shift >= 0 else (p, q << -shift)
    mantissa, rest = divmod(num, den)
    if 2 * rest > den or (2 * rest == den and mantissa & 1):
        mantissa += 1
    if mantissa == 1 << 64:
        mantissa >>= 1
        shift -= 1
    exponent = 63 - shift + _EXT_BIAS
    if not 0 < exponent < 0x7FFF:
        raise OverflowError("factor outside the extended-precision range")
    return mantissa.to_bytes(8, "little") + exponent.to_bytes(2, "little") + bytes(6)


def _scaled(p, q, shift):
    """floor(p/q * 2**shift)."""
    return (p << shift) // q if shift >= 0 else p // (q << -shift)
