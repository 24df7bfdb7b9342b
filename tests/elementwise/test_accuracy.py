"""Accuracy of the float transcendentals against mpmath, in ULP.

Each function is evaluated over a grid of ordinary and hard arguments
(near overflow and underflow, huge trigonometric arguments, arguments next
to 0 and 1) and compared with mpmath's value at 120 bits.  The error of a
result is its distance from the exact value in units of the spacing of the
floats at the exact value (subnormal spacing below the normal range).

The bound, 1.5 ULP, sits clear of the last-bit differences between
machines while catching any function worse than a faithfully rounded one
(the vector math library chosen promises 1 ULP; bench/bench_vecmath.py
reports the measured worst case).
"""
from __future__ import annotations

import math
import random
import struct

import mpmath
import pytest
from ew_values import arr

from vorkal._core import _elementwise as ew

BOUND_ULP = 1.5
FORMATS = {"float64": (52, -1074, "d"), "float32": (23, -149, "f")}


def _round_to(x: float, dtype: str) -> float:
    code = FORMATS[dtype][2]
    return struct.unpack(code, struct.pack(code, x))[0]


def _ulp_error(got: float, exact, dtype: str) -> float:
    mant_bits, min_exp, _ = FORMATS[dtype]
    if math.isnan(got):
        return math.inf
    if exact == 0:
        return 0.0 if got == 0 else math.inf
    _, e = mpmath.frexp(exact)
    spacing = mpmath.ldexp(1, max(int(e) - 1 - mant_bits, min_exp))
    return float(abs(mpmath.mpf(got) - exact) / spacing)


def _grid(lo: float, hi: float, n: int, seed: int) -> list[float]:
    rng = random.Random(seed)
    even = [lo + (hi - lo) * (k + 0.5) / n for k in range(n)]
    return even + [rng.uniform(lo, hi) for _ in range(n)]


def _log_grid(lo_exp: int, hi_exp: int, n: int, seed: int, signed: bool = False) -> list[float]:
    rng = random.Random(seed)
    xs = [2.0 ** rng.uniform(lo_exp, hi_exp) for _ in range(n)]
    return xs + [-x for x in xs] if signed else xs


def _near(x: float, k: int = 4) -> list[float]:
    out, up, down = [x], x, x
    for _ in range(k):
        up, down = math.nextafter(up, math.inf), math.nextafter(down, -math.inf)
        out += [up, down]
    return out


LN2 = math.log(2)
UNARY = {
    "exp": (mpmath.exp, _grid(-745.0, 709.7, 600, 1) + _log_grid(-60, 2, 200, 2, True)
            + _near(709.78, 2)[2:] + _near(-708.39) + _near(0.5 * LN2) + [1e-300, -1e-300]),
    "expm1": (mpmath.expm1, _grid(-40.0, 709.7, 600, 3) + _log_grid(-1000, 2, 400, 4, True)
              + _near(LN2) + _near(-LN2)),
    "log": (mpmath.log, _log_grid(-1074, 1023, 600, 5) + _grid(0.5, 2.0, 400, 6)
            + _near(1.0) + [5e-324, 2.2250738585072014e-308, 1.7976931348623157e308]),
    "log1p": (mpmath.log1p, _log_grid(-1074, 1023, 600, 7) + _log_grid(-60, -1e-9, 300, 8)
              + [-x for x in _log_grid(-60, -0.0001, 300, 9)] + _near(-0.5) + _near(1.0)),
    "log2": (lambda x: mpmath.log(x, 2), _log_grid(-1074, 1023, 500, 10) + _near(1.0)),
    "log10": (mpmath.log10, _log_grid(-1074, 1023, 500, 11) + _near(1.0) + [10.0, 1e22]),
    "sin": (mpmath.sin, _grid(-10.0, 10.0, 500, 12) + _log_grid(-1074, 1023, 400, 13, True)
            + _near(math.pi) + _near(math.pi / 2) + [1e22, 6381956970095103 * 2.0**797]),
    "cos": (mpmath.cos, _grid(-10.0, 10.0, 500, 14) + _log_grid(-1074, 1023, 400, 15, True)
            + _near(math.pi / 2) + _near(3 * math.pi / 2) + [1e22, 6381956970095103 * 2.0**797]),
    "tan": (mpmath.tan, _grid(-10.0, 10.0, 500, 16) + _log_grid(-60, 60, 300, 17, True)
            + _near(math.pi / 4)),
    "asin": (mpmath.asin, _grid(-1.0, 1.0, 500, 18) + _log_grid(-1074, 0, 200, 19, True)
             + _near(1.0)[0::2] + _near(0.5)),
    "acos": (mpmath.acos, _grid(-1.0, 1.0, 500, 20) + _log_grid(-60, 0, 200, 21, True)
             + _near(1.0)[0::2] + _near(-1.0)[1::2]),
    "atan": (mpmath.atan, _grid(-10.0, 10.0, 400, 22) + _log_grid(-1074, 1023, 400, 23, True)),
    "sinh": (mpmath.sinh, _grid(-710.0, 710.0, 500, 24) + _log_grid(-1074, 3, 300, 25, True)),
    "cosh": (mpmath.cosh, _grid(-710.0, 710.0, 500, 26) + _log_grid(-60, 3, 200, 27, True)),
    "tanh": (mpmath.tanh, _grid(-20.0, 20.0, 600, 28) + _log_grid(-1074, 5, 400, 29, True)),
    "asinh": (mpmath.asinh, _grid(-10.0, 10.0, 400, 30) + _log_grid(-1074, 1023, 400, 31, True)),
    "acosh": (mpmath.acosh, _log_grid(0, 1023, 400, 32) + _near(1.0)[0::2] + _grid(1, 3, 200, 33)),
    "atanh": (mpmath.atanh, _grid(-1.0, 1.0, 500, 34) + _log_grid(-1074, 0, 300, 35, True)),
    "sqrt": (mpmath.sqrt, _log_grid(-1074, 1023, 500, 36)),
}
# Points strictly inside each function's domain (grids may touch its edges).
DOMAIN = {
    "asin": lambda x: abs(x) <= 1,
    "acos": lambda x: abs(x) <= 1,
    "atanh": lambda x: abs(x) < 1,
    "acosh": lambda x: x >= 1,
    "log1p": lambda x: x > -1,
}


def _finite_exact(mp_fn, x, dtype):
    with mpmath.workprec(120):
        exact = mp_fn(mpmath.mpf(x))
    limit = 3.4028234663852886e38 if dtype == "float32" else 1.7976931348623157e308
    if isinstance(exact, mpmath.mpc) or abs(exact) >= limit:
        return None  # outside the domain, or overflows: the special cases cover it
    return exact


@pytest.mark.parametrize("dtype", sorted(FORMATS))
@pytest.mark.parametrize("name", sorted(UNARY))
def test_unary_within_bound(name, dtype):
    mp_fn, points = UNARY[name]
    inside = DOMAIN.get(name, lambda x: True)
    xs = sorted({_round_to(x, dtype) for x in points if math.isfinite(_round_to(x, dtype))})
    xs = [x for x in xs if inside(x)]
    got = getattr(ew, name)(arr(xs, dtype)).tolist()
    worst: tuple = (0.0, 0.0)
    for x, g in zip(xs, got):
        exact = _finite_exact(mp_fn, x, dtype)
        if exact is None:
            continue
        err = _ulp_error(g, exact, dtype)
        worst = max(worst, (err, x))
    assert worst[0] <= BOUND_ULP, f"{name}({worst[1]!r}) is off by {worst[0]:.3f} ULP"


BINARY = {
    "pow": (mpmath.power, [(x, y) for x in _log_grid(-30, 30, 60, 40) for y in _grid(-20, 20, 30, 41)]
            + [(x, float(k)) for x in _grid(-9.0, 9.0, 40, 42) for k in range(-6, 7)]),
    "atan2": (mpmath.atan2, [(y, x) for y in _grid(-10, 10, 40, 43) + _log_grid(-1074, 1023, 20, 44, True)
                             for x in _grid(-10, 10, 40, 45)]),
    "hypot": (lambda a, b: mpmath.sqrt(a * a + b * b),
              [(a, b) for a in _log_grid(-1074, 1020, 40, 46, True) for b in _log_grid(-1074, 1020, 40, 47)]),
}


@pytest.mark.parametrize("dtype", sorted(FORMATS))
@pytest.mark.parametrize("name", sorted(BINARY))
def test_binary_within_bound(name, dtype):
    mp_fn, points = BINARY[name]
    pairs = [(_round_to(a, dtype), _round_to(b, dtype)) for a, b in points]
    # mpmath has no signed zeros: zero operands are the special cases' business.
    pairs = [(a, b) for a, b in pairs if math.isfinite(a) and math.isfinite(b) and a and b]
    got = getattr(ew, name)(arr([a for a, _ in pairs], dtype), arr([b for _, b in pairs], dtype))
    worst: tuple = (0.0, (0.0, 0.0))
    for (a, b), g in zip(pairs, got.tolist()):
        with mpmath.workprec(120):
            exact = mp_fn(mpmath.mpf(a), mpmath.mpf(b))
        limit = 3.4028234663852886e38 if dtype == "float32" else 1.7976931348623157e308
        if isinstance(exact, mpmath.mpc) or abs(exact) >= limit:
            continue
        worst = max(worst, (_ulp_error(g, exact, dtype), (a, b)))
    assert worst[0] <= BOUND_ULP, f"{name}{worst[1]!r} is off by {worst[0]:.3f} ULP"
