# tests/fuzz/fuzz_random.py: the fuzz target of vorkal.random's argument
# handling (shapes, broadcasting, dtypes, out=), checked against a
# pure-Python model of the results' shapes and dtypes.
"""Target ``random`` (registered in fuzz_targets.TARGETS)."""

from __future__ import annotations

import copy
import math

import vorkal
from fuzzlib import Data, Reject, check, expect_error

FLOATS = ("float32", "float64")
INTS = ("bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64")

# method: (parameter names, the value each must satisfy, result dtype or None
# for a dtype= argument, dtype choices); values drawn from VALUES.
METHODS = {
    "random": ((), None, FLOATS),
    "standard_normal": ((), None, FLOATS),
    "standard_exponential": ((), None, FLOATS),
    "uniform": (("low", "high"), None, FLOATS),
    "normal": (("loc", "scale"), None, FLOATS),
    "exponential": (("scale",), None, FLOATS),
    "gamma": (("shape", "scale"), None, FLOATS),
    "poisson": (("lam",), "int64", ()),
    "binomial": (("n", "p"), "int64", ()),
    "geometric": (("p",), "int64", ()),
}
VALUES = (0.0, 0.5, 1.0, 2.0, -1.0, 1e6, math.nan, math.inf)


def _valid(method: str, values: dict) -> bool:
    """Whether every parameter value is allowed (the model of the checks)."""
    def fin(x):
        return math.isfinite(x)

    v = values
    if method == "uniform":
        return all(fin(v[k]) for k in ("low", "high")) and v["high"] >= v["low"]
    if method == "normal":
        return fin(v["loc"]) and fin(v["scale"]) and v["scale"] >= 0
    if method == "exponential":
        return fin(v["scale"]) and v["scale"] >= 0
    if method == "gamma":
        return all(fin(v[k]) and v[k] >= 0 for k in ("shape", "scale"))
    if method == "poisson":
        return 0 <= v["lam"] <= 2.0**62
    if method == "binomial":
        return v["n"] >= 0 and 0 <= v["p"] <= 1
    if method == "geometric":
        return 0 < v["p"] <= 1
    return True


def _broadcast(shapes):
    out: list[int] = []
    for s in shapes:
        s = list(s)
        n = max(len(out), len(s))
        a = [1] * (n - len(out)) + out
        b = [1] * (n - len(s)) + s
        res = []
        for x, y in zip(a, b):
            if x != y and 1 not in (x, y):
                return None
            res.append(y if x == 1 else x)
        out = res
    return tuple(out)


def _shape(d: Data):
    return tuple(d.int(0, 3) for _ in range(d.int(0, 3)))


def target_random(d: Data) -> None:
    method = d.choice(sorted(METHODS))
    names, fixed_dtype, dtypes = METHODS[method]
    g = vorkal.random.Generator(d.int(0, 2**16))
    args, values, shapes = [], {}, []
    for name in names:
        value = d.choice(VALUES)
        if name == "n":
            value = d.choice((0, 3, 50, -1))
        values[name] = value
        if d.bool():
            shape = _shape(d)
            shapes.append(shape)
            dt = "int64" if name == "n" else "float64"
            args.append(vorkal.full(shape, value, dtype=dt))
        else:
            args.append(value)
    size_kind = d.int(0, 3)
    size = None if size_kind == 0 else (d.int(-1, 5) if size_kind == 1 else _shape(d))
    if size_kind == 3 and d.rare(8):
        size = (2**62,)
    kwargs = {}
    dtype = fixed_dtype
    if dtypes:
        dtype = d.choice(dtypes + ("int32",)) if d.bool() else "float64"
        if dtype != "float64" or d.bool():
            kwargs["dtype"] = dtype
    out = None
    if d.bool():
        oshape = _shape(d)
        odt = d.choice(("float64", "float32", "int64"))
        base = vorkal.zeros(tuple(2 * n for n in oshape), dtype=odt)
        out = base[tuple(slice(None, None, 2) for _ in oshape)] if d.bool() else vorkal.zeros(oshape, dtype=odt)
        kwargs["out"] = out
    d.step(f"g.{method}(*{args!r}, size={size!r}, **{kwargs!r})")

    # The model: the error expected, or the shape and dtype of the result.
    expected_error = None
    if isinstance(size, int):
        size_t = (size,)
    else:
        size_t = size
    pshape = _broadcast(shapes) if shapes else ()
    if dtype not in FLOATS + ("int64",) or (dtypes and dtype == "int32"):
        expected_error = TypeError
    elif size_t is not None and any(n < 0 for n in size_t):
        expected_error = ValueError
    elif size_t is not None and math.prod(size_t) >= 2**62:
        expected_error = ValueError
    elif not _valid(method, values):
        # An empty array parameter holds no bad value: which checks still
        # fail then is beyond this model.
        if any(isinstance(a, vorkal.ndarray) and not a.size for a in args):
            raise Reject("bad values next to an empty parameter")
        expected_error = ValueError
    want = size_t if size_t is not None else (tuple(out.shape) if out is not None else pshape)
    if expected_error is None:
        if pshape is None:
            expected_error = ValueError
        elif _broadcast([want, pshape]) != tuple(want):
            # Without size, out= gives it.
            expected_error = ValueError
        elif out is not None and (tuple(out.shape) != tuple(want) or out.dtype != vorkal.dtype(dtype)):
            expected_error = (ValueError, TypeError)

    twin = copy.deepcopy(g)
    before = g.state
    result, error = expect_error(getattr(g, method), *args, size=size, **kwargs)
    if expected_error is not None:
        check(error is not None and isinstance(error, expected_error),
              f"expected {expected_error}, got {error!r} / {result!r}")
        check(g.state == before, "a refused call moved the stream")
        return
    check(error is None, f"unexpected {error!r}")
    check(tuple(result.shape) == tuple(want), f"shape {result.shape} != {want}")
    check(result.dtype == vorkal.dtype(dtype), f"dtype {result.dtype} != {dtype}")
    if out is not None:
        check(result is out, "out= not returned")
        kwargs.pop("out")
        fresh = getattr(twin, method)(*args, size=size if size is not None else tuple(out.shape), **kwargs)
        same = [a == b or (a != a and b != b) for a, b in zip(_flat(fresh.tolist()), _flat(out.tolist()))]
        check(all(same), "out= differs from a fresh draw")
    flat = _flat(result.tolist())
    if method == "random":
        check(all(0 <= x < 1 for x in flat), "random outside [0, 1)")
    if method in ("poisson", "binomial"):
        check(all(x >= 0 for x in flat), f"{method} negative")


def _flat(x):
    if isinstance(x, list):
        return [v for item in x for v in _flat(item)]
    return [x]
