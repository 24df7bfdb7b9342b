"""Worst error in ULP of float64 results against mpmath, shared by the
elementwise and vector math benchmarks.

The points are a fixed pseudo-random grid per function (ordinary and hard
arguments); the error of a result is its distance from mpmath's value at
120 bits in units of the float spacing at that value.
"""
from __future__ import annotations

import math
import random

import mpmath

FUNCTIONS = ("exp", "log", "sin", "cos", "tanh", "expm1", "log1p")

EXACT = {
    "exp": mpmath.exp,
    "log": mpmath.log,
    "sin": mpmath.sin,
    "cos": mpmath.cos,
    "tanh": mpmath.tanh,
    "expm1": mpmath.expm1,
    "log1p": mpmath.log1p,
}


def points(name: str, n: int = 4000, seed: int = 7) -> list[float]:
    rng = random.Random(f"{name}/{seed}")
    if name == "exp":
        xs = [rng.uniform(-745.0, 709.0) for _ in range(n)]
        xs += [rng.uniform(-1.0, 1.0) for _ in range(n)]
    elif name in ("log", "log1p"):
        xs = [2.0 ** rng.uniform(-1074, 1023) for _ in range(n)]
        xs += [rng.uniform(0.5, 2.0) - (1.0 if name == "log1p" else 0.0) for _ in range(n)]
    elif name in ("sin", "cos"):
        xs = [rng.uniform(-10.0, 10.0) for _ in range(n)]
        xs += [rng.choice((-1, 1)) * 2.0 ** rng.uniform(-30, 1023) for _ in range(n)]
    elif name == "expm1":
        xs = [rng.uniform(-40.0, 709.0) for _ in range(n)]
        xs += [rng.choice((-1, 1)) * 2.0 ** rng.uniform(-60, 0) for _ in range(n)]
    else:  # tanh
        xs = [rng.uniform(-20.0, 20.0) for _ in range(n)]
        xs += [rng.choice((-1, 1)) * 2.0 ** rng.uniform(-60, 2) for _ in range(n)]
    return [x for x in xs if math.isfinite(x) and (name != "log1p" or x > -1.0)]


def ulp_error(got: float, exact) -> float:
    if math.isnan(got):
        return math.inf
    if exact == 0:
        return 0.0 if got == 0 else math.inf
    _, e = mpmath.frexp(exact)
    spacing = mpmath.ldexp(1, max(int(e) - 53, -1074))
    return float(abs(mpmath.mpf(got) - exact) / spacing)


def exact_values(name: str, xs: list[float]) -> list:
    with mpmath.workprec(120):
        return [EXACT[name](mpmath.mpf(x)) for x in xs]


def worst(got: list[float], exact: list) -> float:
    return max(ulp_error(g, e) for g, e in zip(got, exact))
