"""Arrays of the array core: creation, inference, values, views, assignment."""

import ctypes
import gc
import math
import struct
import weakref

import pytest

import vorkal

NUMERIC = ["int32", "int64", "uint64", "float32", "float64", "longdouble",
           "complex64", "complex128", "clongdouble"]
ALL_NUMERIC = NUMERIC + [">" + vorkal.dtype(n).str[1:] for n in NUMERIC]


def ref_index(nested, key, ndim=2):
    """Index nested lists the way the array indexes its axes."""
    if not isinstance(key, tuple):
        key = (key,)
    if Ellipsis in key:
        i = key.index(Ellipsis)
        key = key[:i] + (slice(None),) * (ndim - len(key) + 1) + key[i + 1:]
    if not key:
        return nested
    first, rest = key[0], key[1:]
    if isinstance(first, int):
        return ref_index(nested[first], rest)
    return [ref_index(x, rest) for x in nested[first]]


def grid(*shape, start=0):
    """Nested lists 0, 1, 2, ... in C order."""
    if not shape:
        return start
    step = 1
    for n in shape[1:]:
        step *= n
    return [grid(*shape[1:], start=start + i * step) for i in range(shape[0])]


# ---- creation and inference -------------------------------------------------

@pytest.mark.parametrize(
    "obj,dtype,shape",
    [
        (5, "int64", ()),
        (True, "bool", ()),
        ([True, False], "bool", (2,)),
        ([[True], [1]], "int64", (2, 1)),
        ([False, 2.5], "float64", (2,)),
        ([True, 1j], "complex128", (2,)),
        (2.5, "float64", ()),
        (1j, "complex128", ()),
        ([1, 2, 3], "int64", (3,)),
        ([1, 2.0], "float64", (2,)),
        ([[1, 2], [3, 4j]], "complex128", (2, 2)),
        ((1, 2), "int64", (2,)),
        ([], "float64", (0,)),
        ([[], []], "float64", (2, 0)),
        ([[[1]], [[2]]], "int64", (2, 1, 1)),
    ],
)
def test_inference(obj, dtype, shape):
    a = vorkal.array(obj)
    assert a.dtype == vorkal.dtype(dtype)
    assert a.shape == shape and a.ndim == len(shape)
    assert a.tolist() == obj if isinstance(obj, list) else True


def test_values_round_trip_through_tolist():
    data = [[1.5, -2.0, 3.25], [0.0, 1e300, -1e-300]]
    assert vorkal.array(data).tolist() == data
    ints = [[2**63 - 1, -2**63], [0, -1]]
    assert vorkal.array(ints).tolist() == ints
    assert vorkal.array([2**64 - 1, 0], "uint64").tolist() == [2**64 - 1, 0]
    assert vorkal.array(7).item() == 7 and isinstance(vorkal.array(7).item(), int)


def test_arrays_nested_in_lists():
    rows = [vorkal.array([1, 2], "int32"), vorkal.array([3, 4], "int32")]
    a = vorkal.array(rows)
    assert a.dtype == "int32" and a.tolist() == [[1, 2], [3, 4]]
    mixed = vorkal.array([vorkal.array([1, 2], "int32"), [3.5, 4]])
    assert mixed.dtype == "float64" and mixed.tolist() == [[1, 2], [3.5, 4]]
    with pytest.raises(ValueError):
        vorkal.array([vorkal.array([1, 2]), [1, 2, 3]])


@pytest.mark.parametrize(
    "value,dtype",
    [
        (2**63, None), (-2**63 - 1, None), (2**31, "int32"), (-2**31 - 1, "int32"),
        (-1, "uint64"), (2**64, "uint64"), (1e39, "float32"), (-1e39, "float32"),
        (complex(0, 1e39), "complex64"), (float("inf"), "int32"), (1e19, "int64"),
        (2**1024, "float64"), (2**1100, "longdouble"),
    ],
)
def test_values_that_do_not_fit(value, dtype):
    with pytest.raises(OverflowError):
        vorkal.array([0, value], dtype)
    a = vorkal.zeros(2, dtype or "int64")
    with pytest.raises(OverflowError):
        a[1] = value
    assert a.tolist() == [0, 0]


@pytest.mark.parametrize(
    "value,dtype",
    [(2**63 - 1, None), (-2**63, None), (2**31 - 1, "int32"), (-2**31, "int32"),
     (2**64 - 1, "uint64"), (float("inf"), "float32"), (3.4e38, "float32")],
)
def test_values_at_the_edge_fit(value, dtype):
    want = struct.unpack("<f", struct.pack("<f", value))[0] if dtype == "float32" else value
    assert vorkal.array([value], dtype).tolist() == [want]


def test_wide_integers_survive_long_double():
    for v, t in [(2**63 - 1, "int64"), (-2**63, "int64"), (2**64 - 1, "uint64")]:
        a = vorkal.array([v], t).astype("longdouble").astype(t)
        assert a.tolist() == [v]
    assert vorkal.array([2**64 - 1], "longdouble").astype("uint64").tolist() == [2**64 - 1]


@pytest.mark.parametrize(
    "obj",
    [[[1, 2], [3]], [[1, 2], 3], [1, [2, 3]], [[[1]], [2]], [[1], []]],
)
def test_ragged_nesting_is_value_error(obj):
    with pytest.raises(ValueError):
        vorkal.array(obj)


@pytest.mark.parametrize(
    "obj,dtype,exc",
    [
        ("abc", None, TypeError),
        ([1, "a"], None, TypeError),
        ([None], None, TypeError),
        ([object()], "float64", TypeError),
        ([1j], "float64", TypeError),
        ([1j], "int64", TypeError),
        ([float("nan")], "int64", ValueError),
        ({1: 2}, None, TypeError),
        ([(1, 2)], [("a", "i4"), ("b", "i4"), ("c", "i4")], TypeError),
        ([[1, 2]], [("a", "i4"), ("b", "i4")], TypeError),
        (memoryview(b"abcd").cast("c"), None, TypeError),  # text bytes
        ([1], "nonsense", TypeError),
    ],
)
def test_bad_input_is_a_clean_error(obj, dtype, exc):
    with pytest.raises(exc):
        vorkal.array(obj, dtype)


def test_deep_self_reference_is_refused():
    a = []
    a.append(a)
    with pytest.raises(ValueError):
        vorkal.array(a)


@pytest.mark.parametrize("make", [vorkal.empty, vorkal.zeros, vorkal.ndarray])
def test_shaped_constructors(make):
    a = make((2, 3), "int32")
    assert (a.shape, a.strides, a.dtype, a.size, a.nbytes) == ((2, 3), (12, 4), "int32", 6, 24)
    assert make(4).shape == (4,) and make(4).dtype == "float64"
    assert make(()).shape == ()
    assert vorkal.zeros((2, 2)).tolist() == [[0.0, 0.0], [0.0, 0.0]]


@pytest.mark.parametrize(
    "shape,exc",
    [
        ((-1,), ValueError),
        ((2**40, 2**40), ValueError),
        ((2**62,), ValueError),
        ((2**31, 2**31, 2**31), ValueError),
        ((2**50,), MemoryError),
        ((2**64,), ValueError),
        ((1,) * 65, ValueError),
        (("a",), TypeError),
        ((1.5,), TypeError),
        ("ab", TypeError),
    ],
)
def test_bad_shapes(shape, exc):
    for make in (vorkal.empty, vorkal.zeros, vorkal.ndarray):
        with pytest.raises(exc):
            make(shape)


def test_impossible_allocation_is_memory_error():
    # 64 GiB: more than this machine (or CI) has, and within what an allocator
    # accepts as a request, so the allocation itself fails and must surface as
    # MemoryError in the sanitized build as in the normal one.
    with pytest.raises(MemoryError):
        vorkal.zeros(2**33)


def test_zero_size_with_huge_dims():
    for shape in [(0, 2**62, 2**62), (2**62, 2**62, 0)]:
        a = vorkal.zeros(shape)
        assert a.size == 0 and a.nbytes == 0 and a.flags.c_contiguous
        assert a.reshape(0).shape == (0,)


def test_asarray_returns_arrays_unchanged():
    a = vorkal.array([1.0, 2.0])
    assert vorkal.asarray(a) is a
    assert vorkal.asarray(a, "float64") is a
    b = vorkal.asarray(a, "float32")
    assert b is not a and b.dtype == "float32" and b.tolist() == [1.0, 2.0]
    c = vorkal.array(a)
    assert c is not a and c.tolist() == a.tolist()
    assert vorkal.asarray([1, 2]).tolist() == [1, 2]


# ---- conversions --------------------------------------------------------------

def expected_cast(values, src, dst):
    out = []
    for v in values:
        if vorkal.dtype(dst).kind in "iu":
            v = int(v.real if isinstance(v, complex) else v)
        elif vorkal.dtype(dst).kind == "f":
            v = float(v.real if isinstance(v, complex) else v)
        else:
            v = complex(v)
        out.append(v)
    return out


@pytest.mark.parametrize("src", ALL_NUMERIC)
@pytest.mark.parametrize("dst", ALL_NUMERIC)
def test_conversion_between_every_pair(src, dst):
    values = [0, 1, 2, 100, 12345]
    a = vorkal.array(values, src)
    b = a.astype(dst)
    assert b.dtype == vorkal.dtype(dst)
    assert b.tolist() == expected_cast(a.tolist(), src, dst)
    out = vorkal.zeros(5, dst)
    out[...] = a
    assert out.tolist() == b.tolist()


def test_float_to_int_truncates_and_saturates():
    assert vorkal.array([1.9, -2.9, 0.5]).astype("int32").tolist() == [1, -2, 0]
    edges = [float("nan"), float("inf"), float("-inf"), 2.0**31, -2.0**31 - 1, 1e300]
    assert vorkal.array(edges).astype("int32").tolist() == [0, 2**31 - 1, -2**31, 2**31 - 1,
                                                            -2**31, 2**31 - 1]
    assert vorkal.array([-2.0**31]).astype("int32").tolist() == [-2**31]
    assert vorkal.array([-1.0, 2.0**64]).astype("uint64").tolist() == [0, 2**64 - 1]


def test_complex_to_real_keeps_real_part_and_narrowing_overflows_to_inf():
    assert vorkal.array([1.5 + 2j]).astype("float64").tolist() == [1.5]
    assert vorkal.array([1e300, -1e300]).astype("float32").tolist() == [float("inf"), float("-inf")]


def test_longdouble_matches_ctypes():
    a = vorkal.array([1.5, -0.1], "longdouble")
    size = ctypes.sizeof(ctypes.c_longdouble)
    raw = bytes(a)
    for i, v in enumerate([1.5, -0.1]):
        assert raw[i * 16:i * 16 + 10] == bytes(ctypes.c_longdouble(v))[:10]
    assert size == 16


# ---- records ------------------------------------------------------------------

REC = [("f0", "u8"), ("f1", "i4"), ("f2", ">f8")]


def test_records_from_tuples():
    a = vorkal.array([(1, -2, 2.5), (2**64 - 1, 7, -1.0)], REC)
    assert a.shape == (2,) and a.itemsize == 20
    assert a.tolist() == [(1, -2, 2.5), (2**64 - 1, 7, -1.0)]
    assert bytes(a) == struct.pack("<Qi", 1, -2) + struct.pack(">d", 2.5) + \
        struct.pack("<Qi", 2**64 - 1, 7) + struct.pack(">d", -1.0)
    a[0] = (5, 6, 7.0)
    assert a[0].item() == (5, 6, 7.0)
    with pytest.raises(TypeError):
        a[1] = (1, 2)
    assert a[1].item() == (2**64 - 1, 7, -1.0)
    assert vorkal.array((1, 2, 3.0), REC).shape == ()
    nested = vorkal.array([(1, (2.0, 3.0))], [("n", "i8"), ("p", [("a", "f4"), ("b", "f4")])])
    assert nested.tolist() == [(1, (2.0, 3.0))]


def test_records_convert_field_by_field_across_byte_order():
    a = vorkal.array([(1, 2, 3.5)], REC)
    native = [("f0", "u8"), ("f1", "i4"), ("f2", "f8")]
    b = a.astype(native)
    assert b.dtype == vorkal.dtype(native) and b.tolist() == a.tolist()
    with pytest.raises(TypeError):
        a.astype("float64")
    with pytest.raises(TypeError):
        vorkal.zeros(1, "float64")[...] = a


# ---- big-endian data ----------------------------------------------------------

@pytest.mark.parametrize(
    "dtype,fmt,values",
    [
        (">i4", ">i", [1, -2, 2**31 - 1]),
        (">i8", ">q", [1, -2, -2**63]),
        (">u8", ">Q", [1, 2**64 - 1, 0]),
        (">f4", ">f", [1.5, -2.25, 0.0]),
        (">f8", ">d", [1.5, -0.1, 1e300]),
        (">c8", ">ff", [1 + 2j, -0.5j]),
        (">c16", ">dd", [1 + 2j, -0.1 + 3j]),
    ],
)
def test_big_endian_round_trip(dtype, fmt, values):
    a = vorkal.array(values, dtype)
    assert a.dtype.byteorder == ">"
    flat = []
    for v in values:
        flat.extend([v.real, v.imag] if isinstance(v, complex) else [v])
    assert bytes(a) == b"".join(struct.pack(fmt, *flat[i:i + len(fmt) - 1])
                                for i in range(0, len(flat), len(fmt) - 1))
    assert a.tolist() == values
    native = a.astype(dtype[1:])
    assert native.dtype.isnative and native.tolist() == values
    back = vorkal.zeros(len(values), dtype)
    back[...] = native
    assert bytes(back) == bytes(a)


# ---- attributes and contiguity ------------------------------------------------

def test_attributes():
    a = vorkal.zeros((2, 3, 4), "complex64")
    assert a.shape == (2, 3, 4) and a.strides == (96, 32, 8) and a.ndim == 3
    assert a.size == 24 and a.itemsize == 8 and a.nbytes == 192 and a.base is None
    assert a.flags.c_contiguous and a.flags.writeable and a.flags.owndata
    v = a[1]
    assert v.base is a and not v.flags.owndata
    assert v[0].base is a


BASE = vorkal.zeros((3, 4))
CONTIGUITY = [
    (lambda: vorkal.zeros((3, 4)), True),
    (lambda: vorkal.array(5.0), True),
    (lambda: BASE[1], True),
    (lambda: BASE[1:2], True),
    (lambda: BASE[:, 1:2], False),
    (lambda: BASE[:, 1], False),
    (lambda: BASE[::2], False),
    (lambda: BASE[:, ::2], False),
    (lambda: BASE[1:2, ::2], False),
    (lambda: BASE[::-1], False),
    (lambda: BASE[1:2, 2:3], True),
    (lambda: BASE[1, ::-1][1:2], True),
    (lambda: BASE[:, :0], True),
    (lambda: BASE[None], True),
    (lambda: BASE[:, None], True),
    (lambda: BASE.T, False),
    (lambda: BASE[1:2].T, True),
    (lambda: BASE.T.T, True),
    (lambda: BASE.reshape(-1), True),
    (lambda: BASE[1:3], True),
    (lambda: BASE[0:3:2, 0:1], False),
]


@pytest.mark.parametrize("make,expected", CONTIGUITY)
def test_c_contiguous_flag(make, expected):
    a = make()
    assert a.flags.c_contiguous is expected
    # The flag agrees with "C order, no gaps" computed from shape and strides.
    if a.size > 1:
        want, ok = a.itemsize, True
        for n, s in reversed(list(zip(a.shape, a.strides))):
            if n != 1:
                ok = ok and s == want
                want *= n
        assert ok is expected


# ---- views --------------------------------------------------------------------

KEYS = [
    1, -1, (1, 2), (-1, -4), slice(None), slice(None, None, -1), slice(3, 0, -2),
    (slice(None), 0), (slice(None), slice(None, None, 2)), (slice(1, None), slice(None, None, -3)),
    (Ellipsis, 1), (1, Ellipsis), (slice(0, 0),), (), (slice(5, 9),), (2, slice(None, None, -1)),
]


@pytest.mark.parametrize("key", KEYS)
def test_indexing_matches_nested_lists_and_shares_memory(key):
    data = grid(3, 4)
    a = vorkal.array(data)
    got = a[key]
    want = ref_index(data, key)
    if isinstance(want, list):
        assert got.tolist() == want
        if got.size:
            got[...] = -1
            flat = [x for row in a.tolist() for x in row]
            assert flat.count(-1) == got.size
    else:
        assert got.shape == () and got.item() == want


def test_negative_and_zero_strides():
    a = vorkal.array(grid(2, 3))
    r = a[::-1, ::-1]
    assert r.strides == (-24, -8) and r.tolist() == [[5, 4, 3], [2, 1, 0]]
    r[0, 0] = 50
    assert a[1, 2].item() == 50
    z = a[:, None, :]
    assert z.strides == (24, 0, 8) and z.shape == (2, 1, 3)
    assert z.reshape(6).tolist() == [0, 1, 2, 3, 4, 50]


@pytest.mark.parametrize(
    "key,exc",
    [(3, IndexError), (-4, IndexError), ((0, 0, 0), IndexError), ("a", IndexError),
     ([0], IndexError), (1.0, IndexError), ((Ellipsis, Ellipsis), IndexError),
     (True, IndexError), (2**70, IndexError)],
)
def test_bad_indices(key, exc):
    a = vorkal.zeros((3, 4))
    with pytest.raises(exc):
        a[key]
    with pytest.raises(exc):
        a[key] = 1


def test_full_integer_index_gives_zero_d_arrays():
    a = vorkal.array([[1, 2], [3, 4]])
    one = a[1, 0]
    assert isinstance(one, vorkal.ndarray) and one.shape == () and one.item() == 3
    assert vorkal.array(5)[()].item() == 5
    e = vorkal.array(5)[...]
    assert isinstance(e, vorkal.ndarray) and e.shape == ()


def test_reshape_views_and_copies():
    a = vorkal.array(grid(2, 3))
    for args, shape in [((3, 2), (3, 2)), (((6,),), (6,)), ((-1,), (6,)), ((2, -1, 1), (2, 3, 1)),
                        (([3, 2],), (3, 2)), (((),), None)]:
        if shape is None:
            with pytest.raises(ValueError):
                a.reshape(*args)
            continue
        r = a.reshape(*args)
        assert r.shape == shape and r.base is a
        assert [x for x in r.reshape(-1).tolist()] == list(range(6))
    t = a.T
    r = t.reshape(6)
    assert r.tolist() == [0, 3, 1, 4, 2, 5]
    assert r.base is not a and r.flags.owndata
    s = a[:, ::2].reshape(2, 2, 1)
    assert s.base is a and s.tolist() == [[[0], [2]], [[3], [5]]]
    for bad in [(4,), (-1, 4), (-1, -1), (-2, 3), (0, -1)]:
        with pytest.raises(ValueError):
            a.reshape(*bad)
    with pytest.raises(TypeError):
        a.reshape("x")


def test_transpose_and_view():
    a = vorkal.array(grid(2, 3, 4))
    t = a.transpose(2, 0, 1)
    assert t.shape == (4, 2, 3) and t[1, 1, 2].item() == a[1, 2, 1].item()
    assert a.transpose((1, 0, 2)).shape == (3, 2, 4)
    assert a.transpose().shape == (4, 3, 2)
    assert a.transpose().transpose().tolist() == a.tolist()
    for bad in [(0, 1), (0, 0, 1), (0, 1, 3)]:
        with pytest.raises(ValueError):
            a.transpose(*bad)
    f = vorkal.array([1.0, -2.0])
    bits = f.view("uint64")
    assert bits.tolist() == [struct.unpack("<Q", struct.pack("<d", x))[0] for x in (1.0, -2.0)]
    bits[0] = struct.unpack("<Q", struct.pack("<d", 7.5))[0]
    assert f[0].item() == 7.5
    assert f.view(">f8").tolist() == [struct.unpack(">d", struct.pack("<d", x))[0] for x in (7.5, -2.0)]
    with pytest.raises(ValueError):
        f.view("float32")


# ---- assignment ---------------------------------------------------------------

def test_setitem_broadcasts():
    a = vorkal.zeros((3, 4), "int64")
    a[...] = [1, 2, 3, 4]
    assert a.tolist() == [[1, 2, 3, 4]] * 3
    a[:, 1] = 7
    a[1:, ::2] = [[8], [9]]
    assert a.tolist() == [[1, 7, 3, 4], [8, 7, 8, 4], [9, 7, 9, 4]]
    a[0] = vorkal.array([1.0, 2.0, 3.0, 4.0])
    assert a[0].tolist() == [1, 2, 3, 4]
    a[2, 3] = 2**62
    assert a[2, 3].item() == 2**62
    with pytest.raises(ValueError):
        a[...] = [1, 2, 3]
    with pytest.raises(ValueError):
        a[0] = [[1, 2, 3, 4], [1, 2, 3, 4]]
    with pytest.raises(TypeError):
        a[0] = "x"
    with pytest.raises(ValueError):
        del a[0]


@pytest.mark.parametrize(
    "dst,src",
    [(slice(1, None), slice(None, -1)), (slice(None, -1), slice(1, None)),
     (slice(None, None, -1), slice(None)), (slice(None, None, 2), slice(1, None, 2))],
)
def test_overlapping_assignment_reads_before_writing(dst, src):
    data = list(range(10))
    a = vorkal.array(data)
    a[dst] = a[src]
    data[dst] = data[src]
    assert a.tolist() == data


def test_read_only_arrays_refuse_writes():
    a = vorkal.frombuffer(bytes(16))
    assert not a.flags.writeable
    for write in (lambda: a.__setitem__(0, 1.0), lambda: a.__setitem__(Ellipsis, 1.0)):
        with pytest.raises(ValueError):
            write()
    with pytest.raises(ValueError):
        a[1:].__setitem__(Ellipsis, 2.0)
    with pytest.raises(ValueError):
        a.flags.writeable = True
    b = vorkal.zeros(3)
    b.flags.writeable = False
    with pytest.raises(ValueError):
        b[0] = 1
    assert not b[1:].flags.writeable
    b.flags.writeable = True
    b[0] = 1
    assert b.tolist() == [1.0, 0.0, 0.0]


# ---- protocol bits --------------------------------------------------------------

def test_len_iteration_and_repr():
    a = vorkal.array([[1, 2], [3, 4]])
    assert len(a) == 2
    assert [row.tolist() for row in a] == [[1, 2], [3, 4]]
    assert [x.item() for x in a[0]] == [1, 2]
    # Rows break by axis; the default dtype of each kind goes unnamed.
    assert repr(a) == "array([[1, 2],\n       [3, 4]])"
    assert repr(vorkal.array(1.5)) == "array(1.5)"
    assert repr(vorkal.array([1], ">i4")) == "array([1], dtype='>i4')"
    assert repr(vorkal.array([(1,)], [("a", "i4")])) == "array([(1,)], dtype=[('a', '<i4')])"
    with pytest.raises(TypeError):
        len(vorkal.array(1))
    with pytest.raises(TypeError):
        iter(vorkal.array(1)).__next__()
    with pytest.raises(ValueError):
        vorkal.zeros(2).item()


class Sub(vorkal.ndarray):
    pass


def test_subclasses():
    s = Sub((2, 3), "int32")
    assert isinstance(s, vorkal.ndarray) and type(s) is Sub
    assert s.tolist() == [[0, 0, 0]] * 2
    assert type(s[0]) is Sub and type(s.T) is Sub and type(s.reshape(6)) is Sub
    assert type(s.copy()) is Sub and type(s.astype("float64")) is Sub
    assert repr(Sub(1)) == "Sub([0.0])"
    assert vorkal.asarray(s) is s
    assert type(vorkal.array(s)) is vorkal.ndarray
    s.note = "instances carry a dict"
    assert s.note == "instances carry a dict"


def test_cycles_are_collected():
    s = Sub(3)
    s.me = s
    view = s[1:]
    view.owner = s
    w = weakref.ref(s)
    del s, view
    gc.collect()
    assert w() is None


def test_views_keep_their_memory_alive():
    a = vorkal.array(grid(4, 4))
    v = a[1:, ::2][::-1]
    del a
    gc.collect()
    assert v.tolist() == [[12, 14], [8, 10], [4, 6]]


# ---- hostile input --------------------------------------------------------------


class FreshBufferArray(vorkal.ndarray):
    """Exports a new bytearray on every request: only the importer holds it."""

    def __buffer__(self, flags):
        return memoryview(bytearray(800))


def test_views_of_an_imported_buffer_keep_the_buffer():
    v = vorkal.frombuffer(FreshBufferArray((1,)))[1:]
    gc.collect()
    assert type(v.base) is vorkal.ndarray  # the importing array, not the exporter
    v[...] = 1.5
    w = v[::2][1:].reshape(7, 7)
    del v
    gc.collect()
    w[...] = 2.5
    assert w.tolist() == [[2.5] * 7] * 7


@pytest.mark.parametrize("n, key", [
    (10, slice(None, None, 2**62)),
    (10, slice(None, None, 2**63 - 1)),
    (10, slice(None, None, -2**63)),
    (10, slice(None, None, 2**200)),
    (10, slice(2**200, -2**200, -2**100)),
    (10, slice(-2**70, 2**70, 3)),
    (10, slice(3, 4, 2**63 - 1)),
    (10, slice(9, None, -(2**62))),
])
def test_slices_with_huge_bounds_and_steps_match_lists(n, key):
    values = list(range(n))
    v = vorkal.array(values)[key]
    assert v.tolist() == values[key]
    assert all(abs(s) <= 8 * n for s in v.strides)


@pytest.mark.parametrize("shape, key, want", [
    ((0, 2**62), (slice(None), 2**62 - 1), (0,)),
    ((0, 2**62), (slice(None), slice(None, None, 2**61)), (0, 2)),
    ((0, 2**62), (slice(None), slice(-1, None, -(2**61))), (0, 2)),
    ((2**62, 0), (2**62 - 1,), (0,)),
    ((2**62, 0), (slice(2**61, None, 2**60),), (2, 0)),
    ((2**40, 2**40, 0), (-1, slice(None, None, 2**39)), (2, 0)),
])
def test_indexing_empty_arrays_with_huge_dimensions(shape, key, want):
    v = vorkal.zeros(shape)[key]
    assert v.shape == want and v.size == 0


FLT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
# Past this magnitude round-to-nearest gives infinity (the tie rounds to even).
FLT_BOUNDARY = 2.0**128 - 2.0**103


@pytest.mark.parametrize("value", [
    3.4028235e38, FLT_MAX, math.nextafter(FLT_BOUNDARY, 0.0), FLT_BOUNDARY, 1e39,
    math.nextafter(FLT_MAX, 0.0), 2.0**-150, 1e-46,
])
@pytest.mark.parametrize("sign", [1.0, -1.0])
def test_single_precision_narrowing_rounds_as_ieee(value, sign):
    value *= sign
    try:
        want = struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        want = math.copysign(math.inf, value)
    assert vorkal.array([value]).astype("float32").tolist() == [want]
    assert vorkal.array([complex(value, -value)]).astype("complex64").tolist() == [
        complex(want, -want)]
    assert vorkal.array([value], "longdouble").astype("float32").tolist() == [want]
    for dtype, item, expected in [("float32", value, want),
                                  ("complex64", complex(-value, value), complex(-want, want))]:
        if math.isinf(want):
            with pytest.raises(OverflowError):
                vorkal.array([item], dtype)
        else:
            assert vorkal.array([item], dtype).tolist() == [expected]


def padding_bytes(a):
    """The 6 padding bytes after each 10-byte extended value of a longdouble array."""
    raw = bytes(memoryview(a))
    return {raw[i + 10:i + 16] for i in range(0, len(raw), 16)}


@pytest.mark.parametrize("dtype", ["longdouble", "clongdouble"])
def test_longdouble_padding_is_zero(dtype):
    filled = vorkal.zeros((2, 3), dtype)
    filled[...] = [[1.5, -2.25, 1e300], [7, 0.1, -3]]
    made = [
        vorkal.array([1.5, -2.5, 1e300, 2**63, -7], dtype),
        vorkal.array([[1.5, 2.5], [3.5, 4.5]]).astype(dtype),
        vorkal.array([3, -4, 5]).astype(dtype),
        vorkal.array(vorkal.array([1.5j, 2.0], "complex64"), dtype),
        vorkal.array([0.1, 0.2], ">" + vorkal.dtype(dtype).str[1:]).astype(dtype),
        vorkal.array([1.5, 2.5], dtype)[::-1].copy(),
        filled,
    ]
    for a in made:
        assert padding_bytes(a) == {bytes(6)}


@pytest.mark.parametrize("dtype", ["longdouble", "clongdouble"])
def test_copies_do_not_carry_foreign_padding(dtype):
    raw = bytearray(bytes(memoryview(vorkal.array([1.5, -2.5, 3.0, 4.0], dtype))))
    for i in range(0, len(raw), 16):
        raw[i + 10:i + 16] = b"\xaa" * 6
    foreign = vorkal.frombuffer(raw, dtype)
    assert padding_bytes(foreign) == {b"\xaa" * 6}
    assigned, strided = vorkal.zeros(4, dtype), vorkal.zeros(8, dtype)
    assigned[...] = foreign
    strided[::2] = foreign[::-1]
    copies = [vorkal.array(foreign), foreign.copy(), foreign.astype(dtype),
              vorkal.array([foreign]),
              foreign.reshape(2, 2).T.reshape(4), vorkal.array(memoryview(foreign)),
              assigned, strided[::2]]
    for c in copies:
        assert padding_bytes(c) == {bytes(6)}
        assert sorted(c.reshape(-1).tolist(), key=abs) == sorted(foreign.tolist(), key=abs)


class _Shrinker:
    """An element whose conversion empties the list that holds it."""

    def __init__(self, victim):
        self.victim = victim

    def __float__(self):
        self.victim.clear()
        return 1.0

    def __index__(self):
        self.victim.clear()
        return 1


def _shrinking(outer):
    row = []
    row[:] = [2, _Shrinker(row), 3, 4]
    return [row, [5, 6, 7, 8]] if outer else row


def _shrinking_axes():
    axes = []
    axes[:] = [3, _Shrinker(axes), 2, 0]
    return axes


@pytest.mark.parametrize("make, error", [
    (lambda: vorkal.array(_shrinking(False), dtype="float64"), ValueError),
    (lambda: vorkal.array(_shrinking(True), dtype="float64"), ValueError),
    (lambda: vorkal.array(_shrinking(False)), ValueError),
    (lambda: vorkal.zeros(_shrinking(False)), None),
    (lambda: vorkal.zeros((2, 1, 3, 4)).transpose(_shrinking_axes()), None),
])
def test_sequences_changed_by_their_own_elements(make, error):
    # Python code run while reading a list (__float__, __index__) may empty
    # it; the core must neither read freed items nor run past its end.
    if error is None:
        make()
    else:
        with pytest.raises(error):
            make()


SMALL_INTS = [("int8", -2**7, 2**7), ("uint8", 0, 2**8), ("int16", -2**15, 2**15),
              ("uint16", 0, 2**16), ("uint32", 0, 2**32)]


@pytest.mark.parametrize("dtype,lo,hi", SMALL_INTS)
@pytest.mark.parametrize("order", ["", ">"])
def test_small_integer_values_and_their_range(dtype, lo, hi, order):
    dt = order + vorkal.dtype(dtype).str[1:]
    edge = [lo, lo + 1, hi - 2, hi - 1]
    a = vorkal.array(edge, dt)
    assert a.tolist() == edge and all(type(v) is int for v in a.tolist())
    assert [a[i:i + 1].item() for i in range(4)] == edge
    assert vorkal.array([float(lo), float(hi - 1), -0.9, 0.9], dt).tolist() == [lo, hi - 1, 0, 0]
    for bad in (lo - 1, hi, 2**64, -(2**64), float(hi), float(lo) - 1.0):
        with pytest.raises(OverflowError):
            vorkal.array([bad], dt)
    b = vorkal.zeros(2, dt)
    b[1] = hi - 1
    with pytest.raises(OverflowError):
        b[0] = hi
    assert b.tolist() == [0, hi - 1]
    with pytest.raises(ValueError):
        vorkal.array([math.nan], dt)
    with pytest.raises(TypeError):
        vorkal.array([1j], dt)


@pytest.mark.parametrize(
    "values,want",
    [
        ([True, False], [True, False]),
        ([0, 1, 2, -1, 2**70], [False, True, True, True, True]),
        ([0.0, -0.0, 0.5, math.nan, math.inf], [False, False, True, True, True]),
        ([0j, 1j, complex(0.0, -0.0), complex(math.nan, 0)], [False, True, False, True]),
    ],
)
def test_bool_arrays_store_whether_a_value_is_not_zero(values, want):
    a = vorkal.array(values, "bool")
    assert a.tolist() == want and all(type(v) is bool for v in a.tolist())
    assert bytes(a) == bytes(int(w) for w in want)


def test_bool_arrays_repr_and_item():
    a = vorkal.array([[True], [False]])
    assert repr(a) == "array([[ True],\n       [False]])"
    assert a[0:1, 0].item() is True and a[1:, 0].item() is False
    assert vorkal.asarray(False).shape == () and vorkal.asarray(False).item() is False
    with pytest.raises(TypeError):
        vorkal.array(["yes"], "bool")
