# tests/fuzz/fuzz_elementwise.py: the elementwise functions of the array API
# standard against models on Python numbers (math, cmath, exact ints).
"""Target ``elementwise`` (registered in fuzz_targets.TARGETS).

Each case draws a function, operand dtypes from the ones the standard
allows it, broadcastable (sometimes clashing) shapes, values with the
dtype's edges, sometimes a Python scalar operand and sometimes ``out=``.
The model casts the operands to the promoted dtype, applies the function
to Python values and stores the result in the result dtype (wrapping
integers, rounding float32).  Integer and exact float results must match
bit for bit (NaN by category, signed zeros by sign); rounded results
within a tolerance far above rounding noise, and only where moving the
inputs a few ulps leaves the model's result where it was.
"""

from __future__ import annotations

import cmath
import math
import operator
import struct

import vorkal
from fuzzlib import Data, Reject, check, expect_error, nested, strided_view

INTS = {"int8": 8, "int16": 16, "int32": 32, "int64": 64, "uint8": 8, "uint16": 16,
        "uint32": 32, "uint64": 64}
REALF = ("float32", "float64")
CPLX = ("complex64", "complex128")
DOMAINS = {
    "any": ("bool", *INTS, *REALF, *CPLX), "numeric": (*INTS, *REALF, *CPLX),
    "real": (*INTS, *REALF), "float": (*REALF, *CPLX), "realfloat": REALF,
    "intbool": ("bool", *INTS), "int": tuple(INTS), "bool": ("bool",),
}
SKIP = object()  # the model has no say on this element
NICE = (0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, 2.0, -3.0, 0.25, 10.0, -7.5, 100.0, 1e-3)
SPECIAL = (math.inf, -math.inf, math.nan, 1e300, -1e-300, 5e-324, 3.0e38, 1e-40)


def _bounds(dt: str) -> tuple[int, int]:
    bits = INTS[dt]
    return (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1) if dt[0] == "i" else (0, 2**bits - 1)


def _f32(x: float) -> float:
    if math.isfinite(x) and abs(x) >= 3.4028235677973366e38:
        return math.copysign(math.inf, x)
    return struct.unpack("<f", struct.pack("<f", x))[0]


def store(v, dt: str):
    """The Python value an element of dtype dt holds after storing v."""
    if v is SKIP:
        return v
    if dt == "bool":
        return bool(v)
    if dt in INTS:
        lo, _ = _bounds(dt)
        return (int(v) - lo) % 2 ** INTS[dt] + lo
    if dt in REALF:
        return _f32(float(v)) if dt == "float32" else float(v)
    v = complex(v)
    return complex(_f32(v.real), _f32(v.imag)) if dt == "complex64" else v


def promote(a: str, b: str) -> str:
    """The standard's promotion table (int64 with uint64 left out)."""
    if a == b:
        return a
    if a in INTS and b in INTS:
        (sa, ba), (sb, bb) = ((x[0] == "i", INTS[x]) for x in (a, b))
        if sa == sb:
            return a if ba > bb else b
        (s, bs), (u, bu) = ((a, ba), (b, bb)) if sa else ((b, bb), (a, ba))
        return s if bs > bu else f"int{2 * bu}"
    bits = max(int(x.lstrip("floatcomplex")) // (2 if x in CPLX else 1) for x in (a, b))
    return f"complex{2 * bits}" if a in CPLX or b in CPLX else f"float{bits}"


# ------------------------------------------------------------------ models

def _idiv(a, b, bits):
    return 0 if b == 0 else a // b


def _imod(a, b, bits):
    return 0 if b == 0 else a % b


def _ipow(a, b, bits):
    if b >= 0:
        return pow(a, b, 2**bits)
    return 1 if a == 1 else (-1 if b % 2 else 1) if a == -1 else 0


def _shl(a, b, bits):
    return 0 if b < 0 or b >= bits else a << b


def _shr(a, b, bits):
    return (-1 if a < 0 else 0) if b < 0 or b >= bits else a >> b


# Integer models: exact ints, wrapped to the width by store().
INT_MODELS = {
    "add": lambda a, b, n: a + b, "subtract": lambda a, b, n: a - b,
    "multiply": lambda a, b, n: a * b, "floor_divide": _idiv, "remainder": _imod,
    "pow": _ipow, "bitwise_and": lambda a, b, n: a & b, "bitwise_or": lambda a, b, n: a | b,
    "bitwise_xor": lambda a, b, n: a ^ b, "bitwise_left_shift": _shl,
    "bitwise_right_shift": _shr, "maximum": lambda a, b, n: max(a, b),
    "minimum": lambda a, b, n: min(a, b),
    "negative": lambda a, n: -a, "positive": lambda a, n: a, "abs": lambda a, n: abs(a),
    "square": lambda a, n: a * a, "sign": lambda a, n: (a > 0) - (a < 0),
    "bitwise_invert": lambda a, n: ~a, "ceil": lambda a, n: a, "floor": lambda a, n: a,
    "trunc": lambda a, n: a, "round": lambda a, n: a,
}
BOOL_MODELS = {
    "logical_and": operator.and_, "logical_or": operator.or_, "logical_xor": operator.xor,
    "bitwise_and": operator.and_, "bitwise_or": operator.or_, "bitwise_xor": operator.xor,
    "logical_not": operator.not_, "bitwise_invert": operator.not_,
}
COMPARE = {
    "equal": operator.eq, "not_equal": operator.ne, "less": operator.lt,
    "less_equal": operator.le, "greater": operator.gt, "greater_equal": operator.ge,
}


def _isnan(z) -> bool:
    return cmath.isnan(z) if isinstance(z, complex) else isinstance(z, float) and math.isnan(z)


def _guard(fn, *poles):
    """fn with IEEE results where math raises: -inf at log poles, NaN off the
    domain, SKIP on overflow (its sign is not the model's business)."""
    def model(*xs):
        try:
            return fn(*xs)
        except ValueError:
            for at, val in poles:
                if xs[0] == at:
                    return val
            return math.nan
        except (OverflowError, ZeroDivisionError):
            return SKIP
    return model


def _fdiv(a, b):
    if b == 0:
        return math.nan if a == 0 or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1, b)
    return a / b


def _ffloordiv(a, b):
    if b == 0 or not math.isfinite(a) or not math.isfinite(b):
        return SKIP
    if not math.isfinite(a / b):
        return SKIP
    q = math.floor(a / b)
    # Where floor(a / b) and Python's exact floor division disagree, a / b
    # was rounded across an integer: a knife edge, no case.
    return float(q) if q == a // b else SKIP


def _fmod(a, b):
    if b == 0 or not math.isfinite(a) or not math.isfinite(b) or _ffloordiv(a, b) is SKIP:
        return SKIP
    return a % b


def _fpow(a, b):
    if a == 0 and b < 0:
        odd = b.is_integer() and b % 2 == 1
        return math.copysign(math.inf, a) if odd else math.inf
    return math.pow(a, b)


def _logaddexp(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.nan
    if a == b and math.isinf(a):
        return a
    hi, lo = max(a, b), min(a, b)
    return hi + math.log1p(math.exp(lo - hi))


def _nextafter32(a, b):
    if a == b:
        return b
    if a == 0:
        return math.copysign(1.401298464324817e-45, b - a)
    bits = struct.unpack("<i", struct.pack("<f", a))[0]
    bits += 1 if (b > a) == (a > 0) else -1
    return struct.unpack("<f", struct.pack("<i", bits))[0]


def _round_half_even(x):
    return x if not math.isfinite(x) else math.copysign(float(round(x)), x)


def _to_int(fn):
    return lambda x: x if not math.isfinite(x) else math.copysign(float(fn(x)), x)


def _sign(x):
    return x if math.isnan(x) else (x > 0) - (x < 0) + 0.0


# Real float models: (model, group).  Groups: "exact" results match bit for
# bit; "rounded" ones are one IEEE operation (within tolerance, whatever the
# conditioning); "approx" ones are compared only where well conditioned.
REAL_MODELS = {
    "add": (operator.add, "rounded"), "subtract": (operator.sub, "rounded"),
    "multiply": (operator.mul, "rounded"), "divide": (_fdiv, "rounded"),
    "square": (lambda x: x * x, "rounded"), "reciprocal": (lambda x: _fdiv(1.0, x), "rounded"),
    "sqrt": (_guard(math.sqrt), "rounded"), "floor_divide": (_ffloordiv, "exact"),
    "remainder": (_fmod, "approx"), "pow": (_guard(_fpow), "approx"),
    "maximum": (lambda a, b: math.nan if _isnan(a) or _isnan(b) else max(a, b), "exact"),
    "minimum": (lambda a, b: math.nan if _isnan(a) or _isnan(b) else min(a, b), "exact"),
    "atan2": (math.atan2, "approx"), "copysign": (math.copysign, "exact"),
    "hypot": (math.hypot, "approx"), "logaddexp": (_guard(_logaddexp), "approx"),
    "nextafter": (math.nextafter, "exact"),
    "negative": (operator.neg, "exact"), "positive": (operator.pos, "exact"),
    "abs": (abs, "exact"), "sign": (_sign, "exact"), "ceil": (_to_int(math.ceil), "exact"),
    "floor": (_to_int(math.floor), "exact"), "trunc": (_to_int(math.trunc), "exact"),
    "round": (_round_half_even, "exact"), "real": (lambda x: x, "exact"),
    "conj": (lambda x: x, "exact"), "imag": (lambda x: 0.0, "exact"),
    "exp": (_guard(math.exp), "approx"), "expm1": (_guard(math.expm1), "approx"),
    "log": (_guard(math.log, (0, -math.inf)), "approx"),
    "log1p": (_guard(math.log1p, (-1, -math.inf)), "approx"),
    "log2": (_guard(math.log2, (0, -math.inf)), "approx"),
    "log10": (_guard(math.log10, (0, -math.inf)), "approx"),
    "atanh": (_guard(math.atanh, (1, math.inf), (-1, -math.inf)), "approx"),
    **{name: (_guard(getattr(math, name)), "approx")
       for name in ("sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh",
                    "asinh", "acosh")},
}


def _cguard(fn):
    def model(*zs):
        try:
            r = fn(*zs)
            return r if r is SKIP else complex(r)
        except (ValueError, OverflowError, ZeroDivisionError):
            return SKIP
    return model


def _cexpm1(z):
    # exp(z) - 1 loses everything near 0; this form keeps it.
    x, y = z.real, z.imag
    return complex(math.expm1(x) * math.cos(y) - 2 * math.sin(y / 2) ** 2, math.exp(x) * math.sin(y))


def _clog1p(z):
    x, y = z.real, z.imag
    return complex(0.5 * math.log1p(x * (2 + x) + y * y), math.atan2(y, 1 + x))


def _cpow(a, b):
    # Past exp's range the angle of the result is noise (NaN is as fair as 0).
    if a == 0 or _mag(b * cmath.log(a)) > 80:
        return SKIP
    return a**b


def _csign(z):
    return 0j if z == 0 else z / abs(z)


COMPLEX_MODELS = {
    "add": operator.add, "subtract": operator.sub, "multiply": operator.mul,
    "divide": operator.truediv, "pow": _cpow,
    "square": lambda z: z * z, "reciprocal": lambda z: 1 / z, "negative": operator.neg,
    "positive": operator.pos, "sign": _csign, "expm1": _cexpm1, "log1p": _clog1p,
    "log2": lambda z: cmath.log(z) / math.log(2), "round": lambda z: complex(
        _round_half_even(z.real), _round_half_even(z.imag)),
    **{name: getattr(cmath, name) for name in (
        "exp", "log", "log10", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "sinh",
        "cosh", "tanh", "asinh", "acosh", "atanh")},
}
COMPLEX_EXACT = {"abs": abs, "real": lambda z: z.real, "imag": lambda z: z.imag,
                 "conj": lambda z: z.conjugate(), "negative": operator.neg,
                 "positive": operator.pos}

PREDICATES = {
    "isnan": lambda x: _isnan(x),
    "isinf": lambda x: (cmath.isinf if isinstance(x, complex) else math.isinf)(x)
    if not isinstance(x, int) else False,
    "isfinite": lambda x: (cmath.isfinite if isinstance(x, complex) else math.isfinite)(x)
    if not isinstance(x, int) else True,
    "signbit": lambda x: math.copysign(1, x) < 0,
}

# Each function with the dtypes the standard allows it.
FUNCTIONS = {
    "abs": "numeric", "acos": "float", "acosh": "float", "add": "numeric", "asin": "float",
    "asinh": "float", "atan": "float", "atan2": "realfloat", "atanh": "float",
    "bitwise_and": "intbool", "bitwise_invert": "intbool", "bitwise_left_shift": "int",
    "bitwise_or": "intbool", "bitwise_right_shift": "int", "bitwise_xor": "intbool",
    "ceil": "real", "conj": "float", "copysign": "realfloat", "cos": "float", "cosh": "float",
    "divide": "float", "equal": "any", "exp": "float", "expm1": "float", "floor": "real",
    "floor_divide": "real", "greater": "real", "greater_equal": "real", "hypot": "realfloat",
    "imag": "float", "isfinite": "numeric", "isinf": "numeric", "isnan": "numeric",
    "less": "real", "less_equal": "real", "log": "float", "log10": "float", "log1p": "float",
    "log2": "float", "logaddexp": "realfloat", "logical_and": "bool", "logical_not": "bool",
    "logical_or": "bool", "logical_xor": "bool", "maximum": "real", "minimum": "real",
    "multiply": "numeric", "negative": "numeric", "nextafter": "realfloat",
    "not_equal": "any", "positive": "numeric", "pow": "numeric", "real": "float",
    "reciprocal": "float", "remainder": "real", "round": "numeric", "sign": "numeric",
    "signbit": "realfloat", "sin": "float", "sinh": "float", "sqrt": "float",
    "square": "numeric", "subtract": "numeric", "tan": "float", "tanh": "float",
    "trunc": "real",
}
# Zero signs the standard leaves open (or a model ignores).
ANY_ZERO_SIGN = {"maximum", "minimum", "sign", "remainder", "floor_divide", "clip"}


def apply_model(name: str, xs: list, dt: str):
    """The unstored result of function name on values xs of promoted dtype dt."""
    if name in COMPARE:
        return COMPARE[name](*xs)
    if name in PREDICATES:
        return PREDICATES[name](*xs)
    if dt == "bool":
        return BOOL_MODELS[name](*xs)
    if dt in INTS:
        return INT_MODELS[name](*xs, INTS[dt])
    if dt in REALF:
        if name == "nextafter" and dt == "float32":
            return math.nan if _isnan(xs[0]) or _isnan(xs[1]) else _nextafter32(*xs)
        return REAL_MODELS[name][0](*xs)
    if name in COMPLEX_EXACT:
        return COMPLEX_EXACT[name](*xs)
    return _cguard(COMPLEX_MODELS[name])(*xs)


def group_of(name: str, dt: str) -> str:
    if name in COMPARE or name in PREDICATES or dt == "bool" or dt in INTS:
        return "exact"
    if dt in REALF:
        return REAL_MODELS[name][1]
    return "exact" if name in COMPLEX_EXACT else "approx"


def result_dtype(name: str, dt: str) -> str:
    if name in COMPARE or name in PREDICATES or name.startswith("logical_"):
        return "bool"
    if dt in CPLX and name in ("abs", "real", "imag"):
        return "float32" if dt == "complex64" else "float64"
    return dt


# ------------------------------------------------------------------ values

def _value(d: Data, dt: str):
    if dt == "bool":
        return d.bool()
    if dt in INTS:
        lo, hi = _bounds(dt)
        pick = d.int(0, 3)
        if pick == 0:
            # The range's ends, and shift amounts about the width.
            bits = INTS[dt]
            return d.choice((lo, hi, lo + 1, hi - 1, 0, min(hi, bits - 1), min(hi, bits),
                             min(hi, bits + 1)))
        if pick == 1:
            return d.int(lo, hi)
        return max(lo, min(hi, d.small_int(-9, 9)))
    if dt in CPLX:
        # Finite only: Python's complex arithmetic does not follow the
        # standard's special cases for infinities.
        part = "float32" if dt == "complex64" else "float64"
        return complex(*(_finite(_value(d, part)) for _ in range(2)))
    pick = d.int(0, 5)
    v = d.choice(SPECIAL) if pick == 0 else d.float() if pick == 1 else d.choice(NICE)
    return store(v, dt)


def _finite(v: float) -> float:
    return v if math.isfinite(v) else 2.0


def _shapes(d: Data, nin: int):
    """Operand shapes broadcasting to a common shape, or (rarely) clashing."""
    full = tuple(d.int(0, 3) for _ in range(d.int(0, 3)))
    shapes = [tuple(1 if d.rare(3) else n for n in full[d.int(0, len(full)):]) for _ in range(nin)]
    if d.rare(8) and shapes[0]:
        i = d.int(0, len(shapes[0]) - 1)
        shapes[0] = shapes[0][:i] + (d.int(0, 4),) + shapes[0][i + 1:]
    return shapes


def _broadcast(shapes):
    """The broadcast shape, or None when the shapes clash."""
    nd = max((len(s) for s in shapes), default=0)
    out = []
    for ax in range(nd):
        dims = {s[ax - nd + len(s)] for s in shapes if ax - nd + len(s) >= 0} - {1}
        if len(dims) > 1:
            return None
        out.append(dims.pop() if dims else 1)
    return tuple(out)


def _element(flat: list, shape: tuple, index: tuple):
    """The element of a broadcast operand at index of the broadcast shape."""
    pos = 0
    for n, i in zip(shape, index[len(index) - len(shape):]):
        pos = pos * n + (0 if n == 1 else i)
    return flat[pos] if shape else flat[0]


def _indices(shape):
    if not shape:
        yield ()
        return
    for i in range(shape[0]):
        for rest in _indices(shape[1:]):
            yield (i, *rest)


# ------------------------------------------------------------------ checks

TOL = {("rounded", "float32"): 1e-6, ("rounded", "float64"): 1e-12,
       ("approx", "float32"): 1e-4, ("approx", "float64"): 1e-6}
TINY = {"float32": 1.1754943508222875e-38, "float64": 2.2250738585072014e-308}
EPS = {"float32": 2.0**-23, "float64": 2.0**-52}


def _real_of(dt: str) -> str:
    return {"complex64": "float32", "complex128": "float64"}.get(dt, dt)


def _mag(z) -> float:
    """A magnitude that does not overflow (the larger part of a complex)."""
    return max(abs(z.real), abs(z.imag)) if isinstance(z, complex) else abs(z)


def _agree(got, want, group: str, rdt: str, signed_zero: bool) -> bool:
    if isinstance(want, bool) or isinstance(want, int):
        return type(got) is type(want) and got == want
    if isinstance(want, complex):
        if not isinstance(got, complex):
            return False
        if group == "exact":
            return all(_agree(g, w, group, rdt, signed_zero)
                       for g, w in ((got.real, want.real), (got.imag, want.imag)))
        if not (cmath.isfinite(want) and cmath.isfinite(got)):
            return cmath.isfinite(want) == cmath.isfinite(got) or not cmath.isfinite(want)
        return _mag(got - want) <= TOL[group, _real_of(rdt)] * _mag(want) + TINY[_real_of(rdt)]
    if not isinstance(got, float):
        return False
    if math.isnan(want) or math.isnan(got) or math.isinf(want) or math.isinf(got):
        return (math.isnan(want) and math.isnan(got)) or got == want
    if group == "exact":
        return got == want and (not signed_zero or math.copysign(1, got) == math.copysign(1, want))
    if signed_zero and want == 0 and got == 0 and group == "rounded":
        return math.copysign(1, got) == math.copysign(1, want)
    return abs(got - want) <= TOL[group, rdt] * abs(want) + TINY[rdt]


def _well_conditioned(name, xs, dt, rdt, want) -> bool:
    """Moving each input a few ulps keeps the stored model result close."""
    delta = 4 * EPS[_real_of(dt)]
    for k, x in enumerate(xs):
        if not isinstance(x, float | complex) or x == 0:
            continue
        for f in (1 + delta, 1 - delta):
            moved = store(apply_model(name, xs[:k] + [x * f] + xs[k + 1:], dt), rdt)
            if moved is SKIP or not _agree(moved, want, "approx", rdt, False):
                return False
            tol = TOL["approx", _real_of(rdt)] / 4
            if _mag(moved - want) > tol * _mag(want) + TINY[_real_of(rdt)]:
                return False
    return True


# ------------------------------------------------------------------ target

def _scalar(d: Data, other_dt: str, domain: tuple[str, ...]):
    """A Python scalar the standard lets stand beside an array of other_dt
    (for a function taking dtypes of domain), with the dtype it takes there."""
    kinds = (bool,) if other_dt == "bool" else (int,) if other_dt in INTS else \
        (int, float, complex) if "complex128" in domain else (int, float)
    typ = d.choice(kinds)
    if typ is bool:
        return d.bool(), other_dt
    if typ is int:
        return (_value(d, other_dt) if other_dt in INTS else d.small_int(-9, 9)), other_dt
    if typ is float:
        return _value(d, _real_of(other_dt)), other_dt
    cdt = {"float32": "complex64", "float64": "complex128"}.get(other_dt, other_dt)
    return _value(d, cdt), cdt


def _operand(d: Data, dt: str, shape):
    """An array operand: (array, flat values, shape, dtype)."""
    values = [_value(d, dt) for _ in range(math.prod(shape))]
    return strided_view(d, shape, dt, values), values, shape, dt


def _pick_dtypes(d: Data, name: str, nin: int) -> list[str]:
    first = d.choice(DOMAINS[FUNCTIONS[name]])
    dts = [first]
    for _ in range(nin - 1):
        if d.bool():
            dts.append(first)
            continue
        # Another dtype of the same family: the standard promotes only within
        # one (and leaves uint64 with signed integers open).
        if first in INTS:
            fam = tuple(t for t in INTS if "uint64" not in (first, t) or t[0] == first[0])
        else:
            fam = tuple(t for t in DOMAINS[FUNCTIONS[name]] if (t == "bool") == (first == "bool")
                        and t not in INTS)
        dts.append(d.choice(fam))
    return dts


def _at(nested_list, index):
    for i in index:
        nested_list = nested_list[i]
    return nested_list


def target_elementwise(d: Data) -> None:
    """One elementwise function call against the model, element by element."""
    from vorkal import _elementwise as ew

    name = d.choice(sorted(FUNCTIONS) + ["clip"])
    if name == "clip":
        return _clip(d, ew)
    func = getattr(ew, name)
    nin = func.nin
    if d.rare(12):
        # Dtypes the standard does not give the function: a result or an
        # expected error, never a crash.
        args = [_operand(d, d.choice(DOMAINS["any"]), s)[0] for s in _shapes(d, nin)]
        d.step(f"{name}{tuple((a.dtype.name, a.shape) for a in args)}")
        expect_error(func, *args)
        return
    dts = _pick_dtypes(d, name, nin)
    shapes = _shapes(d, nin)
    ops, flats, oshapes, odts = [], [], [], []
    for k in range(nin):
        parts = _operand(d, dts[k], shapes[k])
        for lst, v in zip((ops, flats, oshapes, odts), parts):
            lst.append(v)
    if nin == 2 and d.rare(4):
        k = d.int(0, 1)
        value, sdt = _scalar(d, dts[1 - k], DOMAINS[FUNCTIONS[name]])
        ops[k], flats[k], oshapes[k], odts[k] = value, [value], (), sdt
        dt = sdt  # the scalar takes the array's dtype (complex for a complex scalar)
    else:
        dt = odts[0] if nin == 1 else promote(*odts)
    rdt = result_dtype(name, dt)
    bshape = _broadcast(oshapes)
    kw, out_kind = {}, d.int(0, 5) if bshape is not None else 0
    if out_kind == 1:
        kw["out"] = vorkal.zeros(bshape, dtype=rdt)
    elif out_kind == 2 and isinstance(ops[0], vorkal.ndarray) and ops[0].shape == bshape \
            and ops[0].dtype.name == rdt:
        kw["out"] = ops[0]  # in place: the input is read before it is written
    elif out_kind == 3 and bshape and bshape[-1] != 1:
        # (Inputs stretch to an output; an output never stretches.)
        kw["out"] = vorkal.zeros(bshape[:-1] + (bshape[-1] + 1,), dtype=rdt)
    shown = ", ".join(f"<{o.dtype} {o.shape}>" if isinstance(o, vorkal.ndarray) else repr(o) for o in ops)
    d.step(f"{name}({shown}{', out' if kw else ''})  values {flats}")
    res, err = expect_error(func, *ops, **kw)
    if bshape is None or "out" in kw and kw["out"].shape != bshape:
        check(isinstance(err, ValueError), f"{name}: clashing shapes {oshapes} gave {err!r}")
        return
    check(err is None, f"{name} refused {odts} {oshapes}: {err!r}")
    check(res.dtype.name == rdt and res.shape == bshape,
          f"{name}: result {res.dtype} {res.shape}, model {rdt} {bshape}")
    check(not kw or res is kw["out"], "the result is not out")
    got = res.tolist()
    group = group_of(name, dt)
    for index in _indices(bshape):
        xs = [store(_element(f, s, index), dt) for f, s in zip(flats, oshapes)]
        want = store(apply_model(name, xs, dt), rdt)
        if want is SKIP or group == "approx" and not _well_conditioned(name, xs, dt, rdt, want):
            continue
        g = _at(got, index)
        check(_agree(g, want, group, rdt, name not in ANY_ZERO_SIGN),
              f"{name}{tuple(xs)} in {dt}: got {g!r}, model {want!r} (at {index})")


def _clip(d: Data, ew) -> None:
    """clip with array, scalar or absent bounds."""
    dt = d.choice(DOMAINS["real"])
    shapes = _shapes(d, 3)
    x, xv, xs, _ = _operand(d, dt, shapes[0])
    bounds, parts = [], []
    for k in (1, 2):
        pick = d.int(0, 2)
        if pick == 0:
            bounds.append(None)
            parts.append(None)
        elif pick == 1:
            v, _ = _scalar(d, dt, DOMAINS["real"])
            bounds.append(v)
            parts.append(([v], ()))
        else:
            b, bv, bs, _ = _operand(d, dt, shapes[k])
            bounds.append(b)
            parts.append((bv, bs))
    d.step(f"clip(<{dt} {xs}> {xv}, {bounds[0]!r}, {bounds[1]!r})  bounds {parts}")
    res, err = expect_error(ew.clip, x, *bounds)
    bshape = _broadcast([xs] + [p[1] for p in parts if p])
    if bshape is None:
        check(isinstance(err, ValueError), f"clip: clashing shapes gave {err!r}")
        return
    check(err is None, f"clip refused: {err!r}")
    check(res.shape == bshape and res.dtype.name == dt, f"clip gave {res.dtype} {res.shape}")
    got = res.tolist()
    for index in _indices(bshape):
        v = _element(xv, xs, index)
        lo, hi = (None if p is None else store(_element(*p, index), dt) for p in parts)
        if lo is not None and hi is not None and lo > hi:
            continue  # unspecified
        if any(_isnan(t) for t in (v, lo, hi)):
            want = math.nan
        else:
            want = v if lo is None or v >= lo else lo
            want = want if hi is None or want <= hi else hi
        g = _at(got, index)
        check(_agree(g, want, "exact", dt, False), f"clip({v!r}, {lo!r}, {hi!r}): got {g!r}")
