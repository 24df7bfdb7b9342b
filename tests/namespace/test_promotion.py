"""result_type and can_cast against the standard's promotion tables, written out
here by hand from its text, and against the mixed-kind choices vorkal documents."""

import itertools

import pytest
from hypothesis import given, strategies as st

import vorkal

NAMES = ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
         "float32", "float64", "complex64", "complex128"]
CODES = {"i1": "int8", "i2": "int16", "i4": "int32", "i8": "int64",
         "u1": "uint8", "u2": "uint16", "u4": "uint32", "u8": "uint64",
         "f4": "float32", "f8": "float64", "c8": "complex64", "c16": "complex128"}

# The standard's four tables: header row, then one row per left operand.
STANDARD_TABLES = [
    """    i1 i2 i4 i8
       i1 i1 i2 i4 i8
       i2 i2 i2 i4 i8
       i4 i4 i4 i4 i8
       i8 i8 i8 i8 i8""",
    """    u1 u2 u4 u8
       u1 u1 u2 u4 u8
       u2 u2 u2 u4 u8
       u4 u4 u4 u4 u8
       u8 u8 u8 u8 u8""",
    """    u1 u2 u4
       i1 i2 i4 i8
       i2 i2 i4 i8
       i4 i4 i4 i8
       i8 i8 i8 i8""",
    """     f4  f8  c8 c16
       f4  f4  f8  c8 c16
       f8  f8  f8 c16 c16
       c8  c8 c16  c8 c16
      c16 c16 c16 c16 c16""",
]


def _standard_pairs():
    pairs = {("bool", "bool"): "bool"}
    for table in STANDARD_TABLES:
        header, *rows = [line.split() for line in table.splitlines()]
        for left, *cells in rows:
            for right, cell in zip(header, cells, strict=True):
                pairs[CODES[left], CODES[right]] = CODES[cell]
                pairs[CODES[right], CODES[left]] = CODES[cell]
    return pairs


STANDARD = _standard_pairs()

# Where the standard leaves the result open, the choices vorkal documents.
MIXED_KIND = {
    ("bool", "int8"): "int8", ("bool", "uint64"): "uint64", ("bool", "float32"): "float32",
    ("bool", "complex64"): "complex64",
    ("int8", "uint64"): "float64", ("int64", "uint64"): "float64",
    ("int8", "float32"): "float32", ("uint8", "float32"): "float32",
    ("int16", "float32"): "float32", ("uint16", "float32"): "float32",
    ("int32", "float32"): "float64", ("uint32", "float32"): "float64",
    ("int64", "float32"): "float64", ("uint64", "float32"): "float64",
    ("int64", "float64"): "float64", ("uint64", "float64"): "float64",
    ("int16", "complex64"): "complex64", ("uint16", "complex64"): "complex64",
    ("int32", "complex64"): "complex128", ("uint64", "complex64"): "complex128",
    ("int8", "complex128"): "complex128",
}


def dt(name):
    return vorkal.dtype(name)


@pytest.mark.parametrize(("a", "b"), sorted(STANDARD))
def test_result_type_follows_the_standard_tables(a, b):
    assert vorkal.result_type(dt(a), dt(b)) == dt(STANDARD[a, b])
    assert vorkal.result_type(vorkal.empty(2, a), dt(b)) == dt(STANDARD[a, b])


@pytest.mark.parametrize(("a", "b"), sorted(MIXED_KIND))
def test_mixed_kinds_give_the_documented_dtype(a, b):
    assert vorkal.result_type(dt(a), dt(b)) == dt(MIXED_KIND[a, b])
    assert vorkal.result_type(dt(b), dt(a)) == dt(MIXED_KIND[a, b])


def test_can_cast_is_true_where_the_standard_promotes_and_false_where_values_are_lost():
    for (a, b), c in STANDARD.items():
        assert vorkal.can_cast(dt(a), dt(c)), (a, c)
        assert vorkal.can_cast(vorkal.empty(1, a), dt(c)), (a, c)
    lossy = [("int16", "int8"), ("uint8", "int8"), ("int8", "uint64"), ("int64", "uint64"),
             ("float64", "float32"), ("complex64", "float32"), ("float32", "int64"),
             ("complex128", "complex64"), ("int32", "float32"), ("int8", "bool"),
             ("float64", "complex64")]
    for a, b in lossy:
        assert not vorkal.can_cast(dt(a), dt(b)), (a, b)


@pytest.mark.parametrize(("a", "b"), list(itertools.product(NAMES, NAMES)))
def test_can_cast_agrees_with_result_type(a, b):
    assert vorkal.can_cast(dt(a), dt(b)) == (vorkal.result_type(dt(a), dt(b)) == dt(b))


@given(st.lists(st.sampled_from(NAMES), min_size=1, max_size=5), st.randoms())
def test_result_type_ignores_argument_order_and_array_or_dtype(names, rnd):
    expected = vorkal.result_type(*[dt(n) for n in names])
    mixed = [dt(n) if i % 2 else vorkal.empty(1, n) for i, n in enumerate(names)]
    rnd.shuffle(mixed)
    assert vorkal.result_type(*mixed) == expected
    # Every input promotes to the result.
    assert all(vorkal.can_cast(dt(n), expected) for n in names)


# (dtype, scalar) -> result; a scalar of a fitting kind keeps the dtype.
SCALARS = [
    ("bool", True, "bool"), ("int8", True, "int8"), ("float32", False, "float32"),
    ("int8", 1, "int8"), ("uint64", 3, "uint64"), ("float32", 1, "float32"),
    ("complex64", 1, "complex64"),
    ("float32", 1.5, "float32"), ("float64", 1.5, "float64"), ("complex64", 1.5, "complex64"),
    ("float32", 1j, "complex64"), ("float64", 1j, "complex128"), ("complex64", 1j, "complex64"),
    # Scalars above the kind of every dtype count as int64, float64, complex128.
    ("bool", 1, "int64"), ("int8", 1.5, "float64"), ("bool", 2.5, "float64"),
    ("int16", 1j, "complex128"), ("bool", 1j, "complex128"),
]


@pytest.mark.parametrize(("name", "scalar", "expected"), SCALARS)
def test_python_scalars(name, scalar, expected):
    assert vorkal.result_type(dt(name), scalar) == dt(expected)
    assert vorkal.result_type(scalar, vorkal.empty(3, name)) == dt(expected)


def test_several_scalars_act_as_the_widest_kind_among_them():
    assert vorkal.result_type(dt("float32"), 1, 2.0, True) == dt("float32")
    assert vorkal.result_type(1j, dt("float32"), 1) == dt("complex64")
    assert vorkal.result_type(dt("int8"), dt("uint8"), 3) == dt("int16")


@pytest.mark.parametrize(
    ("args", "error"),
    [
        ((), TypeError),
        ((1, 2.0), TypeError),
        ((dt("float64"), "float64"), TypeError),
        ((dt("float64"), [1, 2]), TypeError),
        ((dt("longdouble"),), TypeError),
    ],
)
def test_result_type_refuses_what_it_cannot_promote(args, error):
    with pytest.raises(error):
        vorkal.result_type(*args)


@pytest.mark.parametrize(("a", "b"), list(itertools.combinations(NAMES[1:], 2)))
def test_the_ufunc_loop_choice_gives_the_same_dtype(a, b):
    add = getattr(vorkal, "add", None)
    if add is None:
        pytest.skip("the elementwise functions are not built yet")
    out = add(vorkal.zeros(2, a), vorkal.zeros(2, b))
    assert out.dtype == vorkal.result_type(dt(a), dt(b))
