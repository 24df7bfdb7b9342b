"""The array's Python operators: which operands they take, what they leave
to the other operand, and the in-place rule (never a new dtype or shape).
Element-wise values are the conformance suite's business; the few here are
small integers and halves, exact in every dtype."""

import operator

import pytest

import vorkal

# The operators call the element-wise module's ufuncs; until that module is
# built these tests have nothing to run against.
pytest.importorskip("vorkal._core._elementwise")

BINARY = [operator.add, operator.sub, operator.mul, operator.truediv, operator.floordiv,
          operator.mod, operator.pow, operator.lt, operator.le, operator.gt, operator.ge,
          operator.eq, operator.ne]
BITWISE = [operator.and_, operator.or_, operator.xor, operator.lshift, operator.rshift]
INPLACE = [(operator.iadd, operator.add), (operator.isub, operator.sub),
           (operator.imul, operator.mul), (operator.itruediv, operator.truediv),
           (operator.ifloordiv, operator.floordiv), (operator.imod, operator.mod),
           (operator.ipow, operator.pow)]


def values(a):
    return a.tolist()


@pytest.mark.parametrize("op", BINARY)
def test_arithmetic_and_comparison_match_python_on_exact_values(op):
    xs, ys = [6.0, -4.5, 2.0, 0.5], [2.0, 3.0, -4.0, 2.0]
    got = op(vorkal.array(xs), vorkal.array(ys))
    assert values(got) == [op(x, y) for x, y in zip(xs, ys)]


@pytest.mark.parametrize("op", BINARY)
@pytest.mark.parametrize("scalar", [3, 2.0, True])
def test_python_scalars_on_either_side(op, scalar):
    xs = [1.0, 2.0, 4.0]
    a = vorkal.array(xs)
    assert values(op(a, scalar)) == [op(x, scalar) for x in xs]
    assert values(op(scalar, a)) == [op(scalar, x) for x in xs]


@pytest.mark.parametrize("op", BITWISE)
def test_bitwise_operators_on_integers(op):
    xs, ys = [12, 5, 255, 1], [3, 1, 4, 0]
    a, b = vorkal.array(xs, "int64"), vorkal.array(ys, "int64")
    assert values(op(a, b)) == [op(x, y) for x, y in zip(xs, ys)]
    assert values(op(a, 2)) == [op(x, 2) for x in xs]
    assert values(op(2, b)) == [op(2, y) for y in ys]


@pytest.mark.parametrize("op", [operator.neg, operator.pos, abs, operator.invert])
def test_unary_operators(op):
    xs = [3, -7, 0, 12]
    assert values(op(vorkal.array(xs, "int32"))) == [op(x) for x in xs]


def test_complex_scalars_and_abs_of_complex():
    a = vorkal.array([3 + 4j, -1j])
    assert values(a * 1j) == [(3 + 4j) * 1j, 1 + 0j]
    assert values(abs(a)) == [5.0, 1.0]
    assert abs(a).dtype == vorkal.dtype("float64")


# ---- what the operators leave to the other operand -----------------------------------

class Reflecting:
    """An operand with its own methods on both sides."""

    def __add__(self, other):
        return ("Reflecting.__add__", other)

    def __radd__(self, other):
        return ("Reflecting.__radd__", other)

    def __eq__(self, other):
        return "Reflecting.__eq__"

    def __lt__(self, other):
        return "Reflecting.__lt__"

    def __gt__(self, other):
        return "Reflecting.__gt__"

    __hash__ = object.__hash__


class IntWithOwnAdd(int):
    def __radd__(self, other):
        return "IntWithOwnAdd.__radd__"

    def __add__(self, other):
        return "IntWithOwnAdd.__add__"


class PlainInt(int):
    pass


def test_unknown_operands_get_their_turn():
    a = vorkal.zeros(2)
    r = Reflecting()
    assert a + r == ("Reflecting.__radd__", a)
    assert r + a == ("Reflecting.__add__", a)
    assert (a == r) == "Reflecting.__eq__"
    assert (a < r) == "Reflecting.__gt__"


def test_number_subclasses_with_their_own_operator_get_their_turn():
    a = vorkal.array([1.0, 2.0])
    assert a + IntWithOwnAdd(1) == "IntWithOwnAdd.__radd__"
    assert IntWithOwnAdd(1) + a == "IntWithOwnAdd.__add__"
    assert values(a * IntWithOwnAdd(2)) == [2.0, 4.0]  # only + is its own
    assert values(a + PlainInt(1)) == [2.0, 3.0]


@pytest.mark.parametrize("other", ["ab", b"ab", [1.0, 2.0], (1.0, 2.0), None, object()])
@pytest.mark.parametrize("op", BINARY[:7] + BITWISE + [operator.lt, operator.matmul])
def test_other_objects_are_type_errors(op, other):
    a = vorkal.array([1.0, 2.0])
    with pytest.raises(TypeError):
        op(a, other)
    if isinstance(other, (str, bytes)):
        return  # their own + and % take any buffer or mapping, arrays included
    with pytest.raises(TypeError):
        op(other, a)


@pytest.mark.parametrize("other", ["ab", [1.0, 2.0], None, object()])
def test_equality_with_other_objects_falls_back_to_identity(other):
    a = vorkal.array([1.0, 2.0])
    assert (a == other) is False and (other == a) is False
    assert (a != other) is True


def test_pow_with_a_modulus_is_a_type_error():
    with pytest.raises(TypeError):
        pow(vorkal.array([2]), 3, 5)


class ExplodingRadd:
    def __radd__(self, other):
        raise ArithmeticError("radd failed")


def test_a_failing_reflected_method_propagates():
    with pytest.raises(ArithmeticError):
        vorkal.zeros(2) + ExplodingRadd()


class Sub(vorkal.ndarray):
    def __radd__(self, other):
        return "Sub.__radd__"


def test_subclass_operands():
    base = vorkal.array([1.0])
    sub = Sub((1,))
    # Python asks the subclass's own reflected method first.
    assert base + sub == "Sub.__radd__"
    got = sub - base
    assert isinstance(got, vorkal.ndarray) and values(got) == [-1.0]


# ---- in place ----------------------------------------------------------------------

@pytest.mark.parametrize("iop, op", INPLACE)
def test_in_place_writes_into_the_left_operand(iop, op):
    xs, ys = [6.0, -4.5, 2.0], [2.0, 3.0, -4.0]
    a = vorkal.array(xs)
    view = a[:]
    same = iop(a, vorkal.array(ys))
    assert same is a
    assert values(view) == [op(x, y) for x, y in zip(xs, ys)]


def test_in_place_bitwise_and_broadcast_operand():
    rows = [[1, 2], [3, 4]]
    a = vorkal.array(rows, "int32")
    a <<= vorkal.array([1, 2], "int32")
    a |= 1
    a ^= vorkal.array(2, "int32")
    a &= 0xFF
    a >>= 1
    want = [[((((x << s) | 1) ^ 2) & 0xFF) >> 1 for x, s in zip(row, [1, 2])] for row in rows]
    assert values(a) == want


@pytest.mark.parametrize("dtype, other", [
    ("int32", 1.5), ("int64", vorkal.array([0.5, 0.5])), ("float32", 1j),
    ("float32", vorkal.array([1.0, 2.0], "float64")), ("int32", vorkal.array([1, 2], "int64")),
])
def test_in_place_refuses_a_new_dtype(dtype, other):
    a = vorkal.array([1, 2], dtype)
    with pytest.raises(TypeError, match="dtype"):
        a += other
    assert values(a) == [1, 2] and a.dtype == vorkal.dtype(dtype)


def test_integer_true_division_in_place_is_refused():
    a = vorkal.array([4, 2], "int64")
    with pytest.raises(TypeError, match="dtype"):
        a /= 2
    assert values(a) == [4, 2]


@pytest.mark.parametrize("shape, other_shape", [((3,), (2, 3)), ((1,), (4,)), ((2, 1), (2, 5))])
def test_in_place_refuses_a_new_shape(shape, other_shape):
    a = vorkal.zeros(shape)
    with pytest.raises(ValueError, match="shape"):
        a += vorkal.zeros(other_shape)


def test_in_place_on_read_only_array_is_refused():
    a = vorkal.zeros(2)
    a.flags.writeable = False
    with pytest.raises(ValueError):
        a += 1.0
    assert values(a) == [0.0, 0.0]


def test_in_place_with_overlapping_operand_reads_before_writing():
    a = vorkal.array([1.0, 2.0, 3.0, 4.0])
    tail = a[1:]
    tail += a[:-1]
    assert values(a) == [1.0, 3.0, 5.0, 7.0]


def test_in_place_with_unknown_operand_falls_back_to_the_plain_operator():
    a = vorkal.zeros(2)
    b = a
    b += Reflecting()
    assert b == ("Reflecting.__radd__", a)


# ---- comparison results are arrays ------------------------------------------------------

def test_comparisons_give_bool_arrays_and_zero_d_truth():
    a = vorkal.array([1, 2, 3])
    eq = a == vorkal.array([1, 0, 3])
    assert values(eq) == [True, False, True]
    assert bool(a[0] == 1) and not bool(a[1] == 1)
    with pytest.raises(ValueError):
        bool(eq)


# Byte-swapped operands written in place: the loop computes natively and the
# result is converted on the way out, as assignment converts.  (statement on
# x, dtype, x's values, the values wanted); the bytes are checked with struct.
SWAPPED_WRITES = [
    ("x += 1", ">f8", [1.0, 2.0], [2.0, 3.0]),
    ("x -= 1", ">i4", [5, -7], [4, -8]),
    ("x *= 2", ">c16", [1 + 1j, 3 - 2j], [2 + 2j, 6 - 4j]),
    ("x **= 2", ">f4", [1.5, -3.0], [2.25, 9.0]),
    ("x &= 6", ">u2", [3, 65535], [2, 6]),
    ("x <<= 1", ">i8", [1, -(2**62)], [2, -(2**63)]),
    ("x /= 4", ">f8", [1.0, -2.0], [0.25, -0.5]),
    ("vorkal.add(vorkal.asarray(x.tolist()), 1, out=x)", ">f8", [1.0, 2.0], [2.0, 3.0]),
    ("vorkal.negative(vorkal.asarray([1, 2], dtype=vorkal.int16), out=x)", ">i2", [0, 0], [-1, -2]),
    ("vorkal.add(x[:2], x[1:], out=x[1:])", ">f8", [1.0, 2.0, 3.0], [1.0, 3.0, 5.0]),
    ("vorkal.add.at(x, [0, 0, -1], 1.0)", ">f8", [1.0, 2.0], [3.0, 3.0]),
    ("x += 1", ">f8", [float(i) for i in range(100_000)], [i + 1.0 for i in range(100_000)]),
]
STRUCT_CODES = {"f8": "d", "i4": "i", "f4": "f", "u2": "H", "i8": "q", "i2": "h"}


@pytest.mark.parametrize("statement, dtype, start, want", SWAPPED_WRITES)
def test_writes_into_byte_swapped_arrays_convert_on_the_way_out(statement, dtype, start, want):
    import struct

    x = vorkal.asarray(start, dtype=dtype)
    exec(statement, {"vorkal": vorkal, "x": x})
    assert x.dtype.str == dtype and x.tolist() == want
    code = dtype[1:]
    if code == "c16":
        flat = [p for v in want for p in (v.real, v.imag)]
        assert bytes(memoryview(x)) == struct.pack(f">{len(flat)}d", *flat)
    else:
        assert bytes(memoryview(x)) == struct.pack(f">{len(want)}{STRUCT_CODES[code]}", *want)
