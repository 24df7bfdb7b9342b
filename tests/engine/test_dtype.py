"""Data types of the array core: parsing, attributes, equality, records, casting."""

import pickle

import pytest

import vorkal
from vorkal._core import _engine

BUILTINS = [
    # name, num, typestr, kind, itemsize
    ("bool", 0, "|b1", "b", 1),
    ("int8", 1, "|i1", "i", 1),
    ("uint8", 2, "|u1", "u", 1),
    ("int16", 3, "<i2", "i", 2),
    ("uint16", 4, "<u2", "u", 2),
    ("int32", 5, "<i4", "i", 4),
    ("uint32", 6, "<u4", "u", 4),
    ("int64", 7, "<i8", "i", 8),
    ("uint64", 8, "<u8", "u", 8),
    ("float32", 11, "<f4", "f", 4),
    ("float64", 12, "<f8", "f", 8),
    ("longdouble", 13, "<f16", "f", 16),
    ("complex64", 14, "<c8", "c", 8),
    ("complex128", 15, "<c16", "c", 16),
    ("clongdouble", 16, "<c32", "c", 32),
]


# Types of more than one byte, which have a big-endian variant.
MULTIBYTE = [b for b in BUILTINS if b[4] > 1]


@pytest.mark.parametrize("name,num,typestr,kind,itemsize", BUILTINS)
def test_builtin_attributes_and_spellings(name, num, typestr, kind, itemsize):
    d = vorkal.dtype(name)
    assert (d.name, d.num, d.str, d.kind, d.itemsize) == (name, num, typestr, kind, itemsize)
    assert d.byteorder == ("|" if itemsize == 1 else "=") and d.isnative and d.fields is None
    for spelling in (typestr, typestr[1:], "=" + typestr[1:], "|" + typestr[1:], d):
        assert vorkal.dtype(spelling) == d
    assert repr(d) == f"dtype('{name}')"
    assert pickle.loads(pickle.dumps(d)) == d


@pytest.mark.parametrize("typestr", ["b1", "i1", "u1"])
def test_one_byte_types_have_no_byte_order(typestr):
    d = vorkal.dtype(typestr)
    for order in "<>=|":
        assert vorkal.dtype(order + typestr) == d
        assert hash(vorkal.dtype(order + typestr)) == hash(d)
    assert d.isnative and d.str == "|" + typestr


@pytest.mark.parametrize("name,num,typestr,kind,itemsize", MULTIBYTE)
def test_big_endian_variant(name, num, typestr, kind, itemsize):
    native = vorkal.dtype(name)
    big = vorkal.dtype(">" + typestr[1:])
    assert big != native
    assert (big.num, big.kind, big.itemsize, big.name) == (num, kind, itemsize, name)
    assert big.byteorder == ">" and not big.isnative
    assert big.str == ">" + typestr[1:]
    assert repr(big) == f"dtype('>{typestr[1:]}')"
    assert big.dtype_class is native.dtype_class


def test_python_types_and_none():
    assert vorkal.dtype(bool) == vorkal.dtype("bool")
    assert vorkal.dtype(int) == vorkal.dtype("int64")
    assert vorkal.dtype(float) == vorkal.dtype("float64")
    assert vorkal.dtype(complex) == vorkal.dtype("complex128")


def test_equality_is_layout_and_hash_agrees():
    assert vorkal.dtype("<f8") == vorkal.dtype("float64") == "float64"
    assert hash(vorkal.dtype("<f8")) == hash(vorkal.dtype("=f8"))
    assert vorkal.dtype("f8") != vorkal.dtype("i8")
    assert (vorkal.dtype("f8") == "not a dtype") is False
    assert (vorkal.dtype("f8") != object()) is True
    # dtype(None) is float64, yet None is no dtype.
    assert (vorkal.dtype("f8") == None) is False  # noqa: E711
    assert (None != vorkal.dtype("f8")) is True  # noqa: E711


def test_dtype_classes():
    classes = {vorkal.dtype(b[0]).dtype_class for b in BUILTINS}
    assert len(classes) == len(BUILTINS)
    assert vorkal.dtype("int32").dtype_class is _engine.Int32DType
    assert all(isinstance(c, type) for c in classes)
    rec = vorkal.dtype([("a", "f8")])
    assert rec.dtype_class is _engine.RecordDType


def test_record_layout():
    d = vorkal.dtype([("x", "i4"), ("y", ">f8"), ("z", "c16")])
    assert d.num == 20 and d.kind == "V" and d.byteorder == "|"
    assert d.itemsize == 28 and d.str == "|V28"
    assert d.names == ("x", "y", "z")
    assert d.fields == {
        "x": (vorkal.dtype("int32"), 0),
        "y": (vorkal.dtype(">f8"), 4),
        "z": (vorkal.dtype("complex128"), 12),
    }
    assert not d.isnative
    assert repr(d) == "dtype([('x', '<i4'), ('y', '>f8'), ('z', '<c16')])"
    assert pickle.loads(pickle.dumps(d)) == d


def test_record_nested():
    inner = [("re", "f4"), ("im", "f4")]
    d = vorkal.dtype([("n", "u8"), ("pair", inner)])
    assert d.itemsize == 16
    assert d.fields["pair"] == (vorkal.dtype(inner), 8)


def nested_record(depth):
    """A record description nested `depth` levels deep."""
    desc = [("x", "float64")]
    for _ in range(depth - 1):
        desc = [("a", desc)]
    return desc


def test_record_nesting_is_bounded():
    # 32 levels are accepted; deeper is refused before the description is
    # walked, so even absurd depths fail at once instead of exhausting the stack.
    deepest = vorkal.dtype(nested_record(32))
    assert deepest.itemsize == 8
    assert vorkal.array([((((1.5,),),),)], nested_record(4)).tolist() == [((((1.5,),),),)]
    for too_deep in (nested_record(33), nested_record(100_000), [("a", deepest)]):
        with pytest.raises(ValueError, match="nested deeper than 32 levels"):
            vorkal.dtype(too_deep)
    loop = []
    loop.append(("a", loop))
    with pytest.raises(ValueError, match="nested deeper than 32 levels"):
        vorkal.dtype(loop)


def test_buffer_format_nesting_is_bounded():
    import ctypes

    inner = ctypes.c_double
    for level in range(40):
        inner = type(f"S{level}", (ctypes.Structure,), {"_fields_": [("a", inner)]})
    with pytest.raises(TypeError, match="no dtype matches the buffer format"):
        vorkal.array(inner())


def test_record_equality():
    spec = [("f0", "u8"), ("f1", "u8"), ("f2", "u8")]
    assert vorkal.dtype(spec) == vorkal.dtype(list(spec))
    assert hash(vorkal.dtype(spec)) == hash(vorkal.dtype(list(spec)))
    unequal = [
        [("f0", "u8"), ("f1", "u8"), ("g2", "u8")],   # name
        [("f0", "u8"), ("f1", "u8"), ("f2", "i8")],   # type
        [("f0", "u8"), ("f1", "u8"), ("f2", ">u8")],  # byte order
        [("f0", "u8"), ("f1", "u8")],                 # field count
        [("f0", "u8"), ("f1", "i4"), ("f2", "u8")],   # offsets (and size)
    ]
    for other in unequal:
        assert vorkal.dtype(spec) != vorkal.dtype(other)


@pytest.mark.parametrize(
    "bad,exc",
    [
        ("int33", TypeError),
        ("i3", TypeError),
        ("f3", TypeError),
        ("bf4", TypeError),
        ("b2", TypeError),
        ("u3", TypeError),
        ("i16", TypeError),
        ("bool8", TypeError),
        ("<", TypeError),
        ("", TypeError),
        ("f8x", TypeError),
        ("i" + "9" * 40, TypeError),
        (5, TypeError),
        (3.5, TypeError),
        (b"f8", TypeError),
        ([], ValueError),
        ([("a", "f8"), ("a", "i4")], ValueError),
        ([("a",)], TypeError),
        ([(1, "f8")], TypeError),
        (["f8"], TypeError),
        ([("a", "nonsense")], TypeError),
    ],
)
def test_bad_descriptions(bad, exc):
    with pytest.raises(exc):
        vorkal.dtype(bad)


def test_descriptors_are_immutable():
    with pytest.raises(AttributeError):
        vorkal.dtype("f8").itemsize = 4


# Every type casts safely to itself and to the types listed with it.
FLOATS_FROM_SMALL_INTS = {"float32", "float64", "longdouble", "complex64", "complex128",
                          "clongdouble"}
FLOATS_FROM_WIDE_INTS = {"float64", "longdouble", "complex128", "clongdouble"}
SAFE = {
    "bool": {b[0] for b in BUILTINS},
    "int8": {"int8", "int16", "int32", "int64"} | FLOATS_FROM_SMALL_INTS,
    "uint8": {"uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"}
    | FLOATS_FROM_SMALL_INTS,
    "int16": {"int16", "int32", "int64"} | FLOATS_FROM_SMALL_INTS,
    "uint16": {"uint16", "int32", "uint32", "int64", "uint64"} | FLOATS_FROM_SMALL_INTS,
    "int32": {"int32", "int64", "float64", "longdouble", "complex128", "clongdouble"},
    "uint32": {"uint32", "int64", "uint64"} | FLOATS_FROM_WIDE_INTS,
    "int64": {"int64", "float64", "longdouble", "complex128", "clongdouble"},
    "uint64": {"uint64", "float64", "longdouble", "complex128", "clongdouble"},
    "float32": {"float32", "float64", "longdouble", "complex64", "complex128", "clongdouble"},
    "float64": {"float64", "longdouble", "complex128", "clongdouble"},
    "longdouble": {"longdouble", "clongdouble"},
    "complex64": {"complex64", "complex128", "clongdouble"},
    "complex128": {"complex128", "clongdouble"},
    "clongdouble": {"clongdouble"},
}


@pytest.mark.parametrize("src", sorted(SAFE))
def test_safe_casting_table(src):
    names = [b[0] for b in BUILTINS]
    got = {dst for dst in names if _engine.can_cast(src, dst)}
    assert got == SAFE[src]
    # Byte order does not matter for safety.
    big = ">" + vorkal.dtype(src).str[1:]
    assert {dst for dst in names if _engine.can_cast(big, dst)} == SAFE[src]


def test_safe_casting_records():
    rec = [("a", "f8"), ("b", "i4")]
    assert _engine.can_cast(rec, list(rec))
    assert _engine.can_cast([("a", ">f8"), ("b", "i4")], rec)
    assert not _engine.can_cast(rec, [("a", "f8"), ("c", "i4")])
    assert not _engine.can_cast(rec, "float64")
    assert not _engine.can_cast("float64", rec)


def test_can_cast_reports_errors_of_its_arguments():
    with pytest.raises(TypeError):
        _engine.can_cast("int16", "int17")
    with pytest.raises(ValueError):
        _engine.can_cast([("a", "f8"), ("a", "f8")], "float64")


# The array API standard's promotion table, from its definitions: integers of
# one kind or mixed kinds meet at the narrowest listed integer holding both
# ranges (uint64 with a signed type is left open); floats at the wider float;
# complex with a real or complex float at the complex of the wider precision.
STANDARD_INTS = {"int8": (-2**7, 2**7), "int16": (-2**15, 2**15), "int32": (-2**31, 2**31),
                 "int64": (-2**63, 2**63), "uint8": (0, 2**8), "uint16": (0, 2**16),
                 "uint32": (0, 2**32), "uint64": (0, 2**64)}
PRECISION = {"float32": 32, "float64": 64, "complex64": 32, "complex128": 64}


def standard_promotion(a, b):
    if a == "bool" or b == "bool":
        return "bool" if a == b else None
    if a in STANDARD_INTS and b in STANDARD_INTS:
        lo = min(STANDARD_INTS[a][0], STANDARD_INTS[b][0])
        hi = max(STANDARD_INTS[a][1], STANDARD_INTS[b][1])
        fits = [n for n, (l, h) in STANDARD_INTS.items() if l <= lo and hi <= h]
        return min(fits, key=lambda n: STANDARD_INTS[n][1] - STANDARD_INTS[n][0], default=None)
    if a in PRECISION and b in PRECISION:
        bits = max(PRECISION[a], PRECISION[b])
        cplx = a.startswith("complex") or b.startswith("complex")
        return f"complex{2 * bits}" if cplx else f"float{bits}"
    return None


STANDARD = ["bool", *STANDARD_INTS, *PRECISION]
STANDARD_PAIRS = [(a, b, standard_promotion(a, b)) for a in STANDARD for b in STANDARD
                  if standard_promotion(a, b) is not None]


@pytest.mark.parametrize("a,b,want", STANDARD_PAIRS)
def test_arrays_nested_together_promote_by_the_standard_table(a, b, want):
    together = vorkal.array([vorkal.array([1], a), vorkal.array([0], b)])
    assert together.dtype == vorkal.dtype(want)
    assert _engine.promote_types(a, b) == _engine.promote_types(b, a) == vorkal.dtype(want)
    assert _engine.can_cast(a, want) and _engine.can_cast(b, want)


@pytest.mark.parametrize("a,b,want", [
    # Pairs the standard leaves open: the narrowest type holding both exactly,
    # except that every integer goes to float64.
    ("uint64", "int8", "float64"),
    ("int64", "uint64", "float64"),
    ("int8", "float32", "float32"),
    ("uint16", "float32", "float32"),
    ("int32", "float32", "float64"),
    ("uint32", "complex64", "complex128"),
    ("bool", "int8", "int8"),
    ("bool", "float32", "float32"),
    (">i2", ">u1", "int16"),
    ("longdouble", "complex128", "clongdouble"),
])
def test_promotion_beyond_the_standard_table(a, b, want):
    assert _engine.promote_types(a, b) == _engine.promote_types(b, a) == vorkal.dtype(want)
    assert _engine.promote_types(a, b).isnative


def test_promotion_of_records():
    rec = [("a", ">f8"), ("b", "i2")]
    assert _engine.promote_types(rec, [("a", "<f8"), ("b", "i2")]) == [("a", "f8"), ("b", "i2")]
    with pytest.raises(TypeError):
        _engine.promote_types(rec, [("a", "f8"), ("c", "i2")])
    with pytest.raises(TypeError):
        _engine.promote_types(rec, "float64")
