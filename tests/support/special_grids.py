"""tests/support/special_grids.py: the argument grids and mpmath oracles of
vorkal.special's accuracy table (tests/numerics/test_special_accuracy.py)
and of its benchmark (NU6 in bench/bench_special.py).

Each grid is a fixed pseudo-random set of ordinary and hard arguments over
the function's domain (tails, subnormals, the neighbourhoods of 1 and of the
roots); the error of a result is its distance from mpmath's value, in units
of the float spacing at that value (subnormal spacing below the normal
range).  Inverses are checked by mpmath's root finder on the log of the
forward function, so tiny tail probabilities keep their relative accuracy.
"""

from __future__ import annotations

import math
import random
import struct

import mpmath

FORMATS = {"float64": (52, -1074, "d"), "float32": (23, -149, "f")}
LIMIT = {"float64": 1.7976931348623157e308, "float32": 3.4028234663852886e38}


def round_to(x: float, dtype: str) -> float:
    code = FORMATS[dtype][2]
    try:
        return struct.unpack(code, struct.pack(code, x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def ulp_error(got: float, exact, dtype: str) -> float:
    mant_bits, min_exp, _ = FORMATS[dtype]
    if math.isnan(got):
        return math.inf
    if exact == 0:
        return 0.0 if got == 0 else math.inf
    _, e = mpmath.frexp(exact)
    spacing = mpmath.ldexp(1, max(int(e) - 1 - mant_bits, min_exp))
    return float(abs(mpmath.mpf(got) - exact) / spacing)


def _u(rng, lo, hi, n):
    return [rng.uniform(lo, hi) for _ in range(n)]


def _log(rng, lo_exp, hi_exp, n, signed=False):
    xs = [2.0 ** rng.uniform(lo_exp, hi_exp) for _ in range(n)]
    return [x * rng.choice((-1, 1)) for x in xs] if signed else xs


def _near_one(rng, n, lo=1, hi=53):
    return [1.0 - 2.0 ** -rng.uniform(lo, hi) for _ in range(n)]


def _inv_log(f, target):
    """x with log f(x) = log target, by mpmath's root finder from x0."""
    lt = mpmath.log(target)
    return lambda x0: mpmath.findroot(lambda x: mpmath.log(f(x)) - lt, mpmath.mpf(x0))


def _erfinv(y, got):
    if abs(y) <= 0.5:
        return mpmath.erfinv(y)
    q = 1 - abs(y)
    x = _inv_log(mpmath.erfc, q)(abs(got) if math.isfinite(got) and got else 1.0)
    return x if y > 0 else -x


def _erfcinv(q, got):
    if 0.5 <= q <= 1.5:
        return mpmath.erfinv(1 - q)
    start = abs(got) if math.isfinite(got) and got else 1.0
    if q < 0.5:
        return _inv_log(mpmath.erfc, q)(start)
    return -_inv_log(mpmath.erfc, 2 - q)(start)


def _ndtri(p, got):
    if 0.25 <= p <= 0.75:
        return mpmath.sqrt(2) * mpmath.erfinv(2 * p - 1)
    start = -abs(got) if math.isfinite(got) and got else -1.0
    lower = min(p, 1 - p)
    x = _inv_log(mpmath.ncdf, lower)(start)
    return x if p < 0.5 else -x


def _lgamma(x):
    return mpmath.log(abs(mpmath.gamma(x)))


def _betaln(a, b):
    return mpmath.log(abs(mpmath.beta(a, b)))


# name -> (arity, exact(args..., got), grid(rng) -> list of args tuples)
def _grid(name: str, rng: random.Random, n: int):
    h = n // 2
    if name == "erf":
        xs = _u(rng, -6, 6, h) + _log(rng, -1074, 3, h, True)
    elif name == "erfc":
        xs = _u(rng, -6, 27, h) + _log(rng, -60, 1, h, True)
    elif name == "erfinv":
        xs = _u(rng, -1, 1, h) + [v * rng.choice((-1, 1)) for v in _near_one(rng, h // 2)]
        xs += _log(rng, -1074, -1, h // 2, True)
    elif name == "erfcinv":
        xs = _u(rng, 0, 2, h) + _log(rng, -1074, -1, h // 2) + [1 + v for v in _near_one(rng, h // 2)]
    elif name == "ndtr":
        xs = _u(rng, -38, 9, h) + _log(rng, -60, 2, h, True)
    elif name == "ndtri":
        xs = _u(rng, 0, 1, h) + _log(rng, -1074, -2, h // 2) + _near_one(rng, h // 2, 2)
    elif name == "gamma":
        xs = _u(rng, 0, 171.6, h) + _log(rng, -1074, 0, h // 4) + _u(rng, -170, 0, h // 2)
        xs += [1 + rng.uniform(-1e-3, 1e-3) for _ in range(h // 4)]
    elif name == "lgamma":
        # The negative axis from -5 down: above it lgamma has zeros in
        # (-5, -2), where any double-precision method loses relative accuracy.
        xs = _log(rng, -1074, 1000, h // 2) + _u(rng, 0, 10, h // 2)
        xs += [c + rng.uniform(-0.01, 0.01) for c in (1.0, 2.0) for _ in range(h // 4)]
        xs += _u(rng, -170, -5, h // 2)
    elif name == "digamma":
        # The positive axis, its root included; the negative axis where
        # |digamma| > 1 (it has a zero in every unit interval there).
        xs = _u(rng, 0, 10, h // 2) + _log(rng, -1074, 1000, h // 2)
        xs += [1.4616321449683622 + rng.uniform(-1e-3, 1e-3) for _ in range(h // 2)]
        neg = [x for x in _u(rng, -100, 0, 4 * h) if abs(mpmath.digamma(x)) > 1]
        xs += neg[: h // 2]
    elif name in ("i0", "i1"):
        xs = _u(rng, -713, 713, h) + _u(rng, -30, 30, h // 2) + _log(rng, -1074, 3, h // 2, True)
    elif name == "i0e":
        xs = _u(rng, -2000, 2000, h) + _u(rng, -30, 30, h // 2) + _log(rng, -1074, 3, h // 2, True)
    elif name == "expit":
        xs = _u(rng, -745, 40, h) + _u(rng, -10, 10, h)
    elif name == "logit":
        xs = _u(rng, 0, 1, h) + _log(rng, -1074, -1, h // 2) + _near_one(rng, h // 2)
    elif name in ("beta", "betaln"):
        hi = 10 if name == "beta" else 30
        return [(2.0 ** rng.uniform(-10, hi), 2.0 ** rng.uniform(-10, hi)) for _ in range(n)]
    elif name == "xlogy":
        return [(rng.choice((-1, 1)) * 2.0 ** rng.uniform(-100, 100), 2.0 ** rng.uniform(-1074, 1023))
                for _ in range(n)]
    elif name == "xlog1py":
        ys = _u(rng, -1, 3, h) + _log(rng, -1074, 1023, h // 2) + [-v for v in _log(rng, -1074, 0, h // 2)]
        return [(rng.choice((-1, 1)) * 2.0 ** rng.uniform(-100, 100), y) for y in ys]
    else:
        raise KeyError(name)
    return [(x,) for x in xs]


EXACT = {
    "erf": lambda x, got: mpmath.erf(x),
    "erfc": lambda x, got: mpmath.erfc(x),
    "erfinv": _erfinv,
    "erfcinv": _erfcinv,
    "ndtr": lambda x, got: mpmath.ncdf(x),
    "ndtri": _ndtri,
    "gamma": lambda x, got: mpmath.gamma(x),
    "lgamma": lambda x, got: _lgamma(x),
    "digamma": lambda x, got: mpmath.digamma(x),
    "i0": lambda x, got: mpmath.besseli(0, x),
    "i0e": lambda x, got: mpmath.exp(-abs(x)) * mpmath.besseli(0, x),
    "i1": lambda x, got: mpmath.besseli(1, x),
    "expit": lambda x, got: 1 / (1 + mpmath.exp(-x)),
    "logit": lambda x, got: mpmath.log(x / (1 - x)),
    "beta": lambda a, b, got: mpmath.beta(a, b),
    "betaln": lambda a, b, got: _betaln(a, b),
    "xlogy": lambda x, y, got: x * mpmath.log(y),
    "xlog1py": lambda x, y, got: x * mpmath.log1p(y),
}

FUNCTIONS = tuple(EXACT)

# Where a point is inside the function's domain (grids may touch its edges).
DOMAIN = {
    "erfinv": lambda x: -1 < x < 1,
    "erfcinv": lambda x: 0 < x < 2,
    "ndtri": lambda x: 0 < x < 1,
    "logit": lambda x: 0 < x < 1,
    "gamma": lambda x: x > 0 or x != math.floor(x),
    "lgamma": lambda x: x > 0 or x != math.floor(x),
    "digamma": lambda x: x > 0 or x != math.floor(x),
    "xlog1py": lambda x, y: y > -1,
    # beta through the gamma functions; beyond, exp(betaln) has a relative
    # error of about |betaln| * 2^-53.
    "beta": lambda a, b: a + b < 171,
    # Away from betaln's zeros (|beta| near 1), where log|beta| keeps only
    # the absolute accuracy of beta's own rounding.
    "betaln": lambda a, b: abs(_betaln(mpmath.mpf(a), mpmath.mpf(b))) > 1,
}


def points(name: str, dtype: str, n: int, seed: int = 11) -> list[tuple]:
    rng = random.Random(f"{name}/{seed}")
    inside = DOMAIN.get(name, lambda *a: True)
    out = set()
    for args in _grid(name, rng, n):
        r = tuple(round_to(a, dtype) for a in args)
        if all(math.isfinite(a) for a in r) and inside(*r):
            out.add(r)
    return sorted(out)


def worst(name: str, dtype: str, args: list[tuple], got: list[float]) -> tuple[float, tuple]:
    """The worst error in ULP over the points, and its argument."""
    result = (0.0, ())
    with mpmath.workprec(120):
        for a, g in zip(args, got):
            exact = EXACT[name](*[mpmath.mpf(v) for v in a], g)
            if isinstance(exact, mpmath.mpc) or abs(exact) >= LIMIT[dtype]:
                continue  # overflows: the special-value tests cover it
            result = max(result, (ulp_error(g, exact, dtype), a))
    return result
