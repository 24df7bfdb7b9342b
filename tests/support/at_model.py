"""tests/support/at_model.py: ufunc.at(a, indices, b) cases and their oracle.

The oracle is a naive Python loop over the indices, in order, on Python
values: integers wrap to the dtype's width, and a floating result rounds once
per update to the dtype (float64 arithmetic rounds +, -, *, / of narrower
operands exactly as their own arithmetic does, since 53 >= 2p + 2 for
p <= 24, and struct's packing rounds half to even).  A case is made by one
builder from any source of choices: hypothesis in the test process, a seeded
random.Random in the child processes that run the other loop sets.
"""
import math
import struct

INTS = {
    "int8": (8, True), "uint8": (8, False), "int16": (16, True), "uint16": (16, False),
    "int32": (32, True), "uint32": (32, False), "int64": (64, True), "uint64": (64, False),
}
FLOATS = ("float16", "bfloat16", "float32", "float64")
COMPLEXES = ("complex64", "complex128")

# The ufuncs whose at() runs an indexed loop, with the kinds of their rows.
UFUNCS = {
    "add": "iufc", "subtract": "iufc", "multiply": "iufc", "divide": "fc",
    "negative": "iufc", "maximum": "iuf", "minimum": "iuf",
    "bitwise_and": "biu", "bitwise_or": "biu", "bitwise_xor": "biu", "bitwise_invert": "biu",
    "bitwise_left_shift": "iu", "bitwise_right_shift": "iu",
    "logical_and": "b", "logical_or": "b", "logical_xor": "b",
}
UNARY = ("negative", "bitwise_invert")


def kind(dtype):
    if dtype == "bool":
        return "b"
    if dtype in INTS:
        return "i" if INTS[dtype][1] else "u"
    return "f" if dtype in FLOATS else "c"


def dtypes_of(name):
    return [d for d in ["bool", *INTS, *FLOATS, *COMPLEXES] if kind(d) in UFUNCS[name]]


# ---- rounding and wrapping ------------------------------------------------------

def wrap(x, dtype):
    bits, signed = INTS[dtype]
    x &= (1 << bits) - 1
    return x - (1 << bits) if signed and x >> (bits - 1) else x


def _pack(fmt, x):
    try:
        return struct.unpack(fmt, struct.pack(fmt, x))[0]
    except OverflowError:            # rounds beyond the largest finite value
        return math.copysign(math.inf, x)


def round_to(x, dtype):
    """x (a float64) rounded once to dtype, half to even."""
    if dtype == "float64" or math.isnan(x):
        return x
    if dtype == "float32":
        return _pack("<f", x)
    if dtype == "float16":
        return _pack("<e", x)
    # bfloat16: the upper half of the float32 bits, rounded half to even.
    bits = struct.unpack("<I", struct.pack("<f", _pack("<f", x)))[0]
    bits = ((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16) << 16
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def _divide(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def op(name, dtype, a, b=None):
    """One update of an element a by the value b, as dtype computes it."""
    k = kind(dtype)
    if k == "b":
        a, b = bool(a), bool(b)
        return {"bitwise_and": a and b, "logical_and": a and b, "bitwise_or": a or b,
                "logical_or": a or b, "bitwise_xor": a != b, "logical_xor": a != b,
                "bitwise_invert": not a}[name]
    if k in "iu":
        bits = INTS[dtype][0]
        if name == "bitwise_left_shift":
            return wrap(a << b, dtype) if 0 <= b < bits else 0
        if name == "bitwise_right_shift":
            return a >> b if 0 <= b < bits else (-1 if a < 0 else 0)
        if name in ("maximum", "minimum"):
            return (max if name == "maximum" else min)(a, b)
        return wrap({"add": lambda: a + b, "subtract": lambda: a - b, "multiply": lambda: a * b,
                     "negative": lambda: -a, "bitwise_and": lambda: a & b,
                     "bitwise_or": lambda: a | b, "bitwise_xor": lambda: a ^ b,
                     "bitwise_invert": lambda: ~a}[name](), dtype)
    if k == "f":
        if name == "maximum" or name == "minimum":
            if math.isnan(a):
                return a
            if math.isnan(b):
                return b
            if name == "maximum":
                return b if a < b else a
            return b if b < a else a
        r = {"add": lambda: a + b, "subtract": lambda: a - b, "multiply": lambda: a * b,
             "divide": lambda: _divide(a, b), "negative": lambda: -a}[name]()
        return round_to(r, dtype)
    # Complex operands are small Gaussian integers (and multipliers and
    # divisors units or powers of two), so every part is exact.
    a, b = complex(a), (None if b is None else complex(b))
    r = {"add": lambda: a + b, "subtract": lambda: a - b, "multiply": lambda: a * b,
         "divide": lambda: a / b, "negative": lambda: -a}[name]()
    part = "float32" if dtype == "complex64" else "float64"
    return complex(round_to(r.real, part), round_to(r.imag, part))


def apply_at(name, dtype, target, indices, values):
    """The oracle: target (a list) after at(target, indices, values), values one per index."""
    out = list(target)
    n = len(out)
    for i, k in enumerate(indices):
        k = k + n if k < 0 else k
        out[k] = op(name, dtype, out[k]) if name in UNARY else op(name, dtype, out[k], values[i])
    return out


def same(got, expected):
    """Element lists equal; a real float to its sign of zero, any NaN as NaN."""
    def key(x):
        if isinstance(x, complex):
            # The sign of a zero part depends on the complex formula chosen.
            return tuple(0.0 if p == 0 else key(p) for p in (x.real, x.imag))
        if isinstance(x, float):
            return ("nan",) if math.isnan(x) else (x, math.copysign(1.0, x))
        return x
    return len(got) == len(expected) and all(key(g) == key(e) for g, e in zip(got, expected))


# ---- cases -------------------------------------------------------------------------

def pool(name, dtype, role):
    """Values an operand (role "target" or "value") of dtype takes in cases of ufunc name."""
    k = kind(dtype)
    if k == "b":
        return [False, True]
    if k in "iu":
        bits, signed = INTS[dtype]
        lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
        if role == "value" and name.startswith("bitwise_") and name.endswith("shift"):
            return [s for s in (-1, -70, 0, 1, 2, 3, 7, bits - 1, bits, bits + 1, 100) if lo <= s <= hi]
        return sorted({v for v in (lo, lo + 1, -7, -1, 0, 1, 2, 3, 5, 100, hi - 1, hi) if lo <= v <= hi})
    if k == "f":
        big = {"float16": 6.0e4, "bfloat16": 3.0e38, "float32": 3.0e38, "float64": 1.0e300}[dtype]
        return [0.0, -0.0, 1.0, -1.0, 0.1, 2.5, -3.75, 1e-3, 1e4, big, -big,
                math.inf, -math.inf, math.nan]
    if role == "value" and name in ("multiply", "divide"):
        return [1, -1, 1j, -1j, 2, 0.5j]
    return [complex(r, i) for r in (-3, -1, 0, 2) for i in (-2, 0, 1, 3)]


class RandomChoices:
    """Choices from a seeded random.Random (the child processes)."""

    def __init__(self, rng):
        self.rng = rng

    def pick(self, options):
        return self.rng.choice(list(options))

    def integer(self, lo, hi):
        return self.rng.randint(lo, hi)


INDEX_FORMS = ("list", "int64", "int32", "int64 strided", "uint8", "int16")
VALUE_FORMS = ("array", "strided array", "one-element array", "0-d array", "python scalar")


def make_case(choose, name=None, dtype=None, max_count=40):
    """A case as a dict of plain values: the ufunc, dtype, target values and
    the target's step in a base array, the indices (some repeated, some
    negative) and their form, the values and their form."""
    name = name or choose.pick(sorted(UFUNCS))
    dtype = dtype or choose.pick(dtypes_of(name))
    n = choose.integer(1, 12)
    target = [choose.pick(pool(name, dtype, "target")) for _ in range(n)]
    count = choose.integer(0, max_count)
    # Few distinct indices, so repeats are common.
    hot = [choose.integer(-n, n - 1) for _ in range(choose.integer(1, 4))]
    indices = [choose.pick(hot) if choose.integer(0, 2) else choose.integer(-n, n - 1)
               for _ in range(count)]
    index_form = choose.pick(INDEX_FORMS)
    if index_form == "uint8":
        indices = [i % n for i in indices]
    value_form = choose.pick(VALUE_FORMS)
    if name in UNARY:
        value_form = None
    values_pool = pool(name, dtype, "value")
    if value_form in ("array", "strided array"):
        values = [choose.pick(values_pool) for _ in range(count)]
    else:
        values = [choose.pick(values_pool)]
        if value_form == "python scalar" and kind(dtype) == "f" and dtype != "float64":
            value_form = "0-d array"   # a Python float would round on the way in
    return {"ufunc": name, "dtype": dtype, "target": target, "step": choose.pick([1, 2, 3, -1, -2]),
            "indices": indices, "index_form": index_form, "values": values,
            "value_form": value_form}


def _index_operand(xp, case):
    idx = case["indices"]
    form = case["index_form"]
    if form == "list":
        return idx
    if form == "int64 strided":
        spread = [v for i in idx for v in (i, 99)]
        return xp.asarray(spread, dtype=xp.int64)[::2]
    return xp.asarray(idx, dtype=getattr(xp, form))


def _value_operand(xp, case):
    dtype, values, form = case["dtype"], case["values"], case["value_form"]
    if form == "array":
        return xp.asarray(values, dtype=dtype)
    if form == "strided array":
        return xp.asarray([v for x in values for v in (x, x)], dtype=dtype)[1::2]
    if form == "one-element array":
        return xp.asarray(values, dtype=dtype)
    if form == "0-d array":
        return xp.asarray(values[0], dtype=dtype)
    return values[0]


def build(xp, case):
    """(base array, target view into it, index operand, value operand or None)."""
    step = case["step"]
    filler = case["target"][0]
    base_values = [filler] * (len(case["target"]) * abs(step))
    positions = list(range(len(base_values)))[::step]
    for p, v in zip(positions, case["target"]):
        base_values[p] = v
    base = xp.asarray(base_values, dtype=case["dtype"])
    view = base[::step]
    value = None if case["value_form"] is None else _value_operand(xp, case)
    return base, view, _index_operand(xp, case), value


def expected_base(case, base_before):
    """The base array's values after the call, from its values before."""
    step = case["step"]
    positions = list(range(len(base_before)))[::step]
    target = [base_before[p] for p in positions]
    values = case["values"]
    if case["value_form"] not in (None, "array", "strided array"):
        values = values * len(case["indices"])
    out = list(base_before)
    for p, v in zip(positions, apply_at(case["ufunc"], case["dtype"], target, case["indices"], values)):
        out[p] = v
    return out


def check(xp, case):
    """None when at() matches the oracle, else a description of the difference."""
    base, view, index, value = build(xp, case)
    before = base.tolist()
    if value is not None and case["value_form"] != "python scalar":
        # The oracle starts from the values as stored.
        case = dict(case, values=value.reshape(-1).tolist())
    u = getattr(xp, case["ufunc"])
    if value is None:
        u.at(view, index)
    else:
        u.at(view, index, value)
    got, want = base.tolist(), expected_base(case, before)
    if same(got, want):
        return None
    return f"{case}: got {got}, expected {want}"
