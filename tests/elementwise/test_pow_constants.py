"""x ** c for the exponents that run as cheaper operations (2, 3, 1, 0, -1,
0.5), against exact rational arithmetic and C99's special cases of pow."""

import math
import struct
from fractions import Fraction

import pytest

import vorkal as xp

inf, nan = math.inf, math.nan
FINITE = [0.5, -2.5, 3.0, 1.0, -1.0, 1e-310, -1e-310, 1e200, -1e200, 1.7e308] + [
    (-1) ** k * 1.37 ** (k - 60) for k in range(120)
]
# C99 pow where the finite rule does not apply: (x, c) -> result, keyed by
# repr so that the signed zeros stay apart.
_SPECIAL = [
    (0.0, 2, 0.0), (-0.0, 2, 0.0), (0.0, 3, 0.0), (-0.0, 3, -0.0), (0.0, -1, inf), (-0.0, -1, -inf),
    (0.0, 0.5, 0.0), (-0.0, 0.5, 0.0), (inf, 2, inf), (-inf, 2, inf), (inf, 3, inf), (-inf, 3, -inf),
    (inf, -1, 0.0), (-inf, -1, -0.0), (inf, 0.5, inf), (-inf, 0.5, inf), (0.0, 1, 0.0), (-0.0, 1, -0.0),
    (inf, 1, inf), (-inf, 1, -inf),
]
SPECIAL = {(repr(x), c): r for x, c, r in _SPECIAL}
SPECIAL_X = [0.0, -0.0, inf, -inf, nan]


def f32(v):
    try:
        return struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        return math.copysign(inf, v)


def exact(x, c):
    """x ** c correctly rounded to float64."""
    if c == 0:
        return 1.0  # even for NaN
    if math.isnan(x):
        return nan
    if (repr(x), c) in SPECIAL:
        return SPECIAL[(repr(x), c)]
    if c == 0.5:
        return nan if x < 0 else math.sqrt(x)  # IEEE sqrt is correctly rounded
    try:
        return float(Fraction(x) ** c)
    except OverflowError:
        return math.copysign(inf, x if c % 2 else 1.0)


def ulps(a, b, single):
    if math.isnan(a) or math.isnan(b):
        return 0 if math.isnan(a) and math.isnan(b) else inf
    fmt, ifmt = ("<f", "<i") if single else ("<d", "<q")
    ia, ib = (struct.unpack(ifmt, struct.pack(fmt, v))[0] for v in (a, b))
    return abs(ia - ib) if (ia < 0) == (ib < 0) else (0 if a == b == 0 and ia == ib else inf)


@pytest.mark.parametrize("c, tolerance", [(2, 0), (3, 1), (1, 0), (0, 0), (-1, 0), (0.5, 0)])
@pytest.mark.parametrize("dtype", [xp.float64, xp.float32])
def test_pow_by_a_constant(c, tolerance, dtype):
    single = dtype == xp.float32
    vals = SPECIAL_X + [f32(v) if single else v for v in FINITE]
    x = xp.asarray(vals, dtype=dtype)
    got = (x ** c).tolist()
    # float32: rounding the float64 result once more is exact for these
    # operations (53 >= 2 * 24 + 2), so the float64 oracle serves.
    want = [f32(exact(v, c)) if single else exact(v, c) for v in x.tolist()]
    assert [(v, g, w) for v, g, w in zip(x.tolist(), got, want) if ulps(g, w, single) > tolerance] == []
