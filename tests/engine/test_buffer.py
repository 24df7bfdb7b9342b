"""The buffer protocol of arrays, both ways, checked against struct, ctypes and array."""

import array as pyarray
import ctypes
import gc
import hashlib
import struct
import weakref

import pytest

import vorkal

FORMATS = [
    # dtype, exported format, struct format of one element (None: struct cannot)
    ("bool", "?", "<?"),
    ("int8", "b", "<b"),
    ("uint8", "B", "<B"),
    ("int16", "h", "<h"),
    ("uint16", "H", "<H"),
    ("uint32", "I", "<I"),
    (">i2", ">h", ">h"),
    (">u2", ">H", ">H"),
    (">u4", ">I", ">I"),
    ("int32", "i", "<i"),
    ("int64", "q", "<q"),
    ("uint64", "Q", "<Q"),
    ("float32", "f", "<f"),
    ("float64", "d", "<d"),
    ("longdouble", "g", None),
    ("complex64", "Zf", "<ff"),
    ("complex128", "Zd", "<dd"),
    ("clongdouble", "Zg", None),
    (">i4", ">i", ">i"),
    (">i8", ">q", ">q"),
    (">u8", ">Q", ">Q"),
    (">f4", ">f", ">f"),
    (">f8", ">d", ">d"),
    (">c8", ">Zf", ">ff"),
    (">c16", ">Zd", ">dd"),
]


def pack(fmt, values):
    out = b""
    for v in values:
        out += struct.pack(fmt, *([v.real, v.imag] if len(fmt) == 3 else [v]))
    return out


@pytest.mark.parametrize("dtype,fmt,sfmt", FORMATS)
def test_export_format_and_bytes(dtype, fmt, sfmt):
    values = [[1, 2, 3], [4, 5, 6]]
    if vorkal.dtype(dtype).kind == "b":
        values = [[True, False, True], [False, False, True]]
    a = vorkal.array(values, dtype)
    m = memoryview(a)
    assert (m.format, m.itemsize, m.shape, m.strides, m.ndim) == (
        fmt, a.itemsize, (2, 3), a.strides, 2)
    assert m.nbytes == a.nbytes and not m.readonly
    if sfmt is not None:
        flat = [complex(v) if "Z" in fmt else v for row in values for v in row]
        assert bytes(a) == pack(sfmt, flat)
    # Import through the buffer: same dtype, same values, own memory.
    b = vorkal.array(m)
    assert b.dtype == a.dtype and b.tolist() == a.tolist()
    b[0, 0] = 0
    assert a[0, 0].item() == 1


def test_memoryview_reads_like_the_array():
    a = vorkal.array([[1.5, 2.5, 3.5], [4.5, 5.5, 6.5]])
    assert memoryview(a).tolist() == a.tolist()
    assert memoryview(a[:, ::-2]).tolist() == a[:, ::-2].tolist()
    assert bytes(a[::-1, 1]) == struct.pack("<2d", 5.5, 2.5)
    assert memoryview(vorkal.array(3, "int32")).tolist() == 3


def test_records_export_and_import():
    spec = [("a", "i4"), ("b", ">f8"), ("c", [("x", "u8"), ("y", "c8")])]
    r = vorkal.array([(1, 2.5, (3, 4j)), (-1, -0.5, (2**64 - 1, 1 + 1j))], spec)
    m = memoryview(r)
    assert m.itemsize == 28 and m.format.startswith("T{")
    assert bytes(r[:1]) == struct.pack("<i", 1) + struct.pack(">d", 2.5) + struct.pack("<Qff", 3, 0, 4)
    back = vorkal.array(m)
    assert back.dtype == r.dtype and back.tolist() == r.tolist()


def test_ctypes_from_buffer_shares_memory():
    a = vorkal.array([1.0, 2.0, 3.0, 4.0])
    c = (ctypes.c_double * 4).from_buffer(a)
    c[2] = 30.0
    assert a[2].item() == 30.0
    a[0] = 10.0
    assert c[0] == 10.0
    with pytest.raises((TypeError, BufferError)):
        (ctypes.c_double * 2).from_buffer(a[::2])
    a.flags.writeable = False
    with pytest.raises((TypeError, BufferError)):
        (ctypes.c_double * 4).from_buffer(a)
    assert list((ctypes.c_double * 4).from_buffer_copy(a)) == [10.0, 2.0, 30.0, 4.0]


def test_strided_exports_only_to_consumers_that_take_strides():
    a = vorkal.array([[1, 2], [3, 4]], "int32").T
    assert memoryview(a).strides == (4, 8)
    assert bytes(a) == struct.pack("<4i", 1, 3, 2, 4)
    with pytest.raises(BufferError):
        hashlib.sha1(a)  # asks for a plain contiguous buffer
    assert hashlib.sha1(a.copy()).digest() == hashlib.sha1(bytes(a)).digest()
    ro = vorkal.frombuffer(bytes(8), "int32")
    m = memoryview(ro)
    assert m.readonly and m.tolist() == [0, 0]
    with pytest.raises(TypeError):
        m[0] = 1
    with pytest.raises((TypeError, BufferError)):
        ctypes.c_int32.from_buffer(ro)


@pytest.mark.parametrize(
    "obj,dtype,values",
    [
        (pyarray.array("i", [1, -2]), "int32", [1, -2]),
        (pyarray.array("l", [1, -2]), "int64", [1, -2]),
        (pyarray.array("q", [2**62]), "int64", [2**62]),
        (pyarray.array("Q", [2**64 - 1]), "uint64", [2**64 - 1]),
        (pyarray.array("f", [1.5]), "float32", [1.5]),
        (pyarray.array("d", [1.5, -2.0]), "float64", [1.5, -2.0]),
        ((ctypes.c_double * 3)(1, 2, 3), "float64", [1.0, 2.0, 3.0]),
        ((ctypes.c_long * 2)(5, 6), "int64", [5, 6]),
        ((ctypes.c_int32 * 2)(7, 8), "int32", [7, 8]),
        (memoryview(struct.pack(">3d", 1, 2, 3)).cast("B").cast("d"), "float64",
         [struct.unpack("<d", struct.pack(">d", x))[0] for x in (1, 2, 3)]),
        (b"\x00\x7f\xff", "uint8", [0, 127, 255]),
        (bytearray(b"\x80\x01"), "uint8", [128, 1]),
        (memoryview(b"\xff\x80").cast("b"), "int8", [-1, -128]),
        (pyarray.array("b", [-128, 127]), "int8", [-128, 127]),
        (pyarray.array("B", [0, 255]), "uint8", [0, 255]),
        (pyarray.array("h", [-32768, 5]), "int16", [-32768, 5]),
        (pyarray.array("H", [65535]), "uint16", [65535]),
        (pyarray.array("I", [2**32 - 1]), "uint32", [2**32 - 1]),
        (pyarray.array("L", [2**64 - 1]), "uint64", [2**64 - 1]),
        ((ctypes.c_bool * 3)(True, False, True), "bool", [True, False, True]),
        ((ctypes.c_int8 * 2)(-3, 4), "int8", [-3, 4]),
        ((ctypes.c_uint16 * 2)(65535, 1), "uint16", [65535, 1]),
        ((ctypes.c_short * 2)(-2, 1), "int16", [-2, 1]),
        ((ctypes.c_uint * 1)(2**32 - 1), "uint32", [2**32 - 1]),
        ((ctypes.c_ulong * 1)(2**64 - 1), "uint64", [2**64 - 1]),
        (memoryview(struct.pack("<?2h", True, -7, 9)[1:]).cast("h"), "int16", [-7, 9]),
    ],
)
def test_import_from_other_exporters(obj, dtype, values):
    a = vorkal.array(obj)
    assert a.dtype == vorkal.dtype(dtype) and a.tolist() == values
    assert vorkal.asarray(obj).tolist() == values


def test_import_of_strided_and_multidimensional_buffers():
    a = vorkal.array([[1, 2, 3], [4, 5, 6]], "float32")[:, ::-2]
    assert vorkal.array(memoryview(a)).tolist() == [[3.0, 1.0], [6.0, 4.0]]
    nested = (ctypes.c_int32 * 3 * 2)((1, 2, 3), (4, 5, 6))
    assert vorkal.array(nested).tolist() == [[1, 2, 3], [4, 5, 6]]
    converted = vorkal.array(pyarray.array("d", [1.0, 2.5]), "complex64")
    assert converted.dtype == "complex64" and converted.tolist() == [1 + 0j, 2.5 + 0j]


@pytest.mark.parametrize("obj", [memoryview(b"ab").cast("c"), pyarray.array("w", "ab"),
                                 (ctypes.c_char * 2)(), (ctypes.c_void_p * 2)()])
def test_unsupported_buffer_formats(obj):
    with pytest.raises(TypeError):
        vorkal.array(obj)


def test_frombuffer_views_the_memory():
    buf = bytearray(struct.pack("<3d", 1.0, 2.0, 3.0))
    a = vorkal.frombuffer(buf)
    assert a.shape == (3,) and a.flags.writeable and a.base is buf
    a[1] = 20.0
    assert struct.unpack("<3d", buf) == (1.0, 20.0, 3.0)
    buf[0:8] = struct.pack("<d", 10.0)
    assert a[0].item() == 10.0
    with pytest.raises(BufferError):
        buf.extend(b"x")  # the array holds the buffer
    ro = vorkal.frombuffer(struct.pack(">2i", 1, -2), ">i4")
    assert ro.tolist() == [1, -2] and not ro.flags.writeable
    del buf
    gc.collect()
    assert a.tolist() == [10.0, 20.0, 3.0]


class _PyExporter:
    """A Python-level exporter (its buffer comes through a wrapper object)."""

    def __init__(self):
        self.data = bytearray(64)

    def __buffer__(self, flags):
        return memoryview(self.data)

    def __release_buffer__(self, view):
        view.release()


class _HeldBytes(bytearray):
    """A C-level exporter that can hold attributes."""


def _through_itself(e):
    e.arr = vorkal.frombuffer(e)


def _through_a_view(e):
    e.arr = vorkal.frombuffer(e)[2:5]


def _through_a_list(e):
    e.keep = [vorkal.frombuffer(e, "int32").reshape(4, 4)]


@pytest.mark.parametrize("exporter", [_PyExporter, _HeldBytes], ids=["python", "bytearray"])
@pytest.mark.parametrize("hold", [_through_itself, _through_a_view, _through_a_list])
def test_exporter_holding_its_own_frombuffer_view_is_collected(exporter, hold):
    e = exporter() if exporter is _PyExporter else exporter(64)
    hold(e)
    ref = weakref.ref(e)
    del e
    gc.collect()
    assert ref() is None


def test_frombuffer_errors_and_unaligned_data():
    with pytest.raises(ValueError):
        vorkal.frombuffer(bytes(12), "float64")
    with pytest.raises(TypeError):
        vorkal.frombuffer([1.0, 2.0])
    with pytest.raises(TypeError):
        vorkal.frombuffer(bytes(8), "nonsense")
    with pytest.raises(BufferError):
        vorkal.frombuffer(memoryview(bytearray(32))[::2])
    raw = bytearray(17)
    raw[1:9] = struct.pack("<d", 2.5)
    u = vorkal.frombuffer(memoryview(raw)[1:], "float64")
    assert not u.flags.aligned and u.tolist() == [2.5, 0.0]
    assert vorkal.frombuffer(b"").shape == (0,)


@pytest.mark.parametrize("code,dtype", [
    ("?", "bool"), ("b", "int8"), ("B", "uint8"), ("h", "int16"), ("H", "uint16"),
    ("i", "int32"), ("I", "uint32"), ("q", "int64"), ("Q", "uint64"),
])
@pytest.mark.parametrize("order", ["<", ">"])
def test_records_with_every_integer_field(code, dtype, order):
    # struct lays the record out packed, as a record dtype does.
    rec = [("x", order + vorkal.dtype(dtype).str[1:]), ("y", "u1")]
    lo, hi = (0, 1) if code == "?" else (-1, 2) if code.islower() else (0, 3)
    want = [(bool(lo) if code == "?" else lo, 7), (bool(hi) if code == "?" else hi, 255)]
    a = vorkal.array(want, rec)
    assert bytes(a) == b"".join(struct.pack(order + code + "B", *row) for row in want)
    back = vorkal.array(memoryview(a))
    assert back.dtype == a.dtype and back.tolist() == want


@pytest.mark.parametrize("typestr,fmt,values", [
    ("b1", "?", [True, False]),
    ("i1", "b", [-128, 127, -1]),
    ("u1", "B", [0, 255, 17]),
    ("i2", "h", [-32768, 32767, -2]),
    ("u2", "H", [0, 65535, 258]),
    ("u4", "I", [0, 2**32 - 1, 2**24 + 3]),
])
@pytest.mark.parametrize("order", ["<", ">"])
def test_frombuffer_reads_every_new_type_in_either_byte_order(typestr, fmt, values, order):
    raw = struct.pack(f"{order}{len(values)}{fmt}", *values)
    a = vorkal.frombuffer(raw, order + typestr)
    assert a.tolist() == values and all(type(v) is type(w) for v, w in zip(a.tolist(), values))
    assert a.copy().tolist() == values
    assert bytes(vorkal.array(values, order + typestr)) == raw
