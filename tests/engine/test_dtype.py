"""Data types of the array core: parsing, attributes, equality, records, casting."""

import pickle

import pytest

import vorkal
from vorkal._core import _engine

BUILTINS = [
    # name, num, typestr, kind, itemsize
    ("int32", 5, "<i4", "i", 4),
    ("int64", 7, "<i8", "i", 8),
    ("uint64", 8, "<u8", "u", 8),
    ("float32", 11, "<f4", "f", 4),
    ("float64", 12, "<f8", "f", 8),
    ("longdouble", 13, "<f16", "f", 16),
    ("complex64", 14, "<c8", "c", 8),
    ("complex128", 15, "<c16", "c", 16),
    ("clongdouble", 16, "<c32", "c", 32),
]


@pytest.mark.parametrize("name,num,typestr,kind,itemsize", BUILTINS)
def test_builtin_attributes_and_spellings(name, num, typestr, kind, itemsize):
    d = vorkal.dtype(name)
    assert (d.name, d.num, d.str, d.kind, d.itemsize) == (name, num, typestr, kind, itemsize)
    assert d.byteorder == "=" and d.isnative and d.fields is None
    for spelling in (typestr, typestr[1:], "=" + typestr[1:], "|" + typestr[1:], d):
        assert vorkal.dtype(spelling) == d
    assert repr(d) == f"dtype('{name}')"
    assert pickle.loads(pickle.dumps(d)) == d


@pytest.mark.parametrize("name,num,typestr,kind,itemsize", BUILTINS)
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
    assert vorkal.dtype(int) == vorkal.dtype("int64")
    assert vorkal.dtype(float) == vorkal.dtype("float64")
    assert vorkal.dtype(complex) == vorkal.dtype("complex128")


def test_equality_is_layout_and_hash_agrees():
    assert vorkal.dtype("<f8") == vorkal.dtype("float64") == "float64"
    assert hash(vorkal.dtype("<f8")) == hash(vorkal.dtype("=f8"))
    assert vorkal.dtype("f8") != vorkal.dtype("i8")
    assert (vorkal.dtype("f8") == "not a dtype") is False
    assert (vorkal.dtype("f8") != object()) is True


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
        ("f2", TypeError),
        ("u4", TypeError),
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


SAFE = {
    "int32": {"int32", "int64", "float64", "longdouble", "complex128", "clongdouble"},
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
