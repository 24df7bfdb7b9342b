"""DLPack: our producer against our consumer and against a consumer written
with ctypes that reads the structures as a foreign library would."""

import ctypes
import gc
import weakref

import pytest

import vorkal as vk
from vorkal._core import _engine


class DLDevice(ctypes.Structure):
    _fields_ = [("device_type", ctypes.c_int32), ("device_id", ctypes.c_int32)]


class DLDataType(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint8), ("bits", ctypes.c_uint8), ("lanes", ctypes.c_uint16)]


class DLTensor(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.c_void_p),
        ("device", DLDevice),
        ("ndim", ctypes.c_int32),
        ("dtype", DLDataType),
        ("shape", ctypes.POINTER(ctypes.c_int64)),
        ("strides", ctypes.POINTER(ctypes.c_int64)),
        ("byte_offset", ctypes.c_uint64),
    ]


DELETER = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class DLManagedTensorVersioned(ctypes.Structure):
    _fields_ = [
        ("major", ctypes.c_uint32),
        ("minor", ctypes.c_uint32),
        ("manager_ctx", ctypes.c_void_p),
        ("deleter", ctypes.c_void_p),
        ("flags", ctypes.c_uint64),
        ("dl_tensor", DLTensor),
    ]


class DLManagedTensor(ctypes.Structure):
    _fields_ = [
        ("dl_tensor", DLTensor),
        ("manager_ctx", ctypes.c_void_p),
        ("deleter", ctypes.c_void_p),
    ]


_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = ctypes.c_void_p
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_set_name = ctypes.pythonapi.PyCapsule_SetName
_set_name.restype = ctypes.c_int
_set_name.argtypes = [ctypes.py_object, ctypes.c_char_p]
_USED_VERSIONED = ctypes.c_char_p(b"used_dltensor_versioned")  # outlives every capsule
_USED_LEGACY = ctypes.c_char_p(b"used_dltensor")


def capsule_name(capsule):
    return repr(capsule).split('"')[1]


def foreign_read(capsule, versioned):
    """What a foreign consumer sees: (managed struct, tensor, values in C order)."""
    name = b"dltensor_versioned" if versioned else b"dltensor"
    ptr = _get_pointer(capsule, name)
    kind = DLManagedTensorVersioned if versioned else DLManagedTensor
    managed = kind.from_address(ptr)
    t = managed.dl_tensor
    shape = [t.shape[i] for i in range(t.ndim)]
    strides = [t.strides[i] for i in range(t.ndim)] if t.strides else None
    itemsize = t.dtype.bits // 8
    ctype = {(2, 64): ctypes.c_double, (0, 32): ctypes.c_int32, (1, 8): ctypes.c_uint8}[
        (t.dtype.code, t.dtype.bits)
    ]
    values = []

    def walk(dim, offset):
        if dim == t.ndim:
            values.append(ctype.from_address(t.data + t.byte_offset + offset * itemsize).value)
            return
        for i in range(shape[dim]):
            walk(dim + 1, offset + i * strides[dim])

    walk(0, 0)
    return managed, t, shape, strides, values


class Producer:
    """A foreign-looking producer: forwards to a vorkal array's __dlpack__."""

    def __init__(self, array, plain=False):
        self.array = array
        self.plain = plain
        self.calls = []

    def __dlpack__(self, **kwargs):
        if self.plain and kwargs:
            raise TypeError("an old producer takes no keywords")
        self.calls.append(kwargs)
        return self.array.__dlpack__(**kwargs)

    def __dlpack_device__(self):
        return self.array.__dlpack_device__()


def float_matrix():
    return vk.asarray([[1.5, 2.5, 3.5], [4.5, 5.5, 6.5]])


@pytest.mark.parametrize("versioned", [True, False])
def test_foreign_consumer_reads_the_structures(versioned):
    x = float_matrix()[:, ::2]  # strided view
    cap = x.__dlpack__(max_version=(1, 1)) if versioned else x.__dlpack__()
    assert capsule_name(cap) == ("dltensor_versioned" if versioned else "dltensor")
    managed, t, shape, strides, values = foreign_read(cap, versioned)
    assert (t.device.device_type, t.device.device_id) == (1, 0)
    assert (t.dtype.code, t.dtype.bits, t.dtype.lanes) == (2, 64, 1)
    assert shape == [2, 2] and strides == [3, 2]
    assert values == [1.5, 3.5, 4.5, 6.5]
    if versioned:
        assert (managed.major, managed.minor) == (1, 1)
        assert managed.flags & 1 == 0


def test_foreign_consumer_takes_ownership_once():
    x = vk.asarray([1, 2, 3], dtype="int32")
    alive = weakref.ref(x)
    cap = x.__dlpack__(max_version=(1, 0))
    del x
    managed, _, _, _, values = foreign_read(cap, True)
    assert values == [1, 2, 3]
    assert _set_name(cap, _USED_VERSIONED) == 0
    gc.collect()
    assert alive() is not None  # the tensor still holds the array
    DELETER(managed.deleter)(ctypes.addressof(managed))
    gc.collect()
    assert alive() is None
    del cap  # renamed: its destructor must not run the deleter again
    gc.collect()


@pytest.mark.parametrize("max_version", [None, (0, 8), (1, 0), (2, 3)])
def test_capsule_never_taken_frees_once(max_version):
    x = vk.asarray([1.0, 2.0])
    alive = weakref.ref(x)
    kwargs = {} if max_version is None else {"max_version": max_version}
    cap = x.__dlpack__(**kwargs)
    want = "dltensor_versioned" if max_version and max_version[0] >= 1 else "dltensor"
    assert capsule_name(cap) == want
    del x
    gc.collect()
    assert alive() is not None
    del cap
    gc.collect()
    assert alive() is None


def test_capsule_outlives_array_and_is_taken_once():
    x = vk.asarray([[1, 2], [3, 4]], dtype="int64")
    alive = weakref.ref(x)
    cap = x.__dlpack__(max_version=(1, 0))
    del x
    gc.collect()
    y = _engine._from_dlpack_capsule(cap)
    assert y.tolist() == [[1, 2], [3, 4]]
    with pytest.raises(BufferError):
        _engine._from_dlpack_capsule(cap)
    del cap
    gc.collect()
    assert alive() is not None and y.tolist() == [[1, 2], [3, 4]]
    del y
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("plain", [False, True])
def test_round_trip_shares_memory(plain):
    x = float_matrix()
    y = vk.from_dlpack(Producer(x, plain=plain))
    assert y.tolist() == x.tolist() and y.dtype == x.dtype
    y[0:1, 0:1] = -1.0
    assert x.tolist()[0][0] == -1.0


@pytest.mark.usefixtures("small_dtypes")
@pytest.mark.parametrize(
    "dtype", ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
              "float32", "float64", "complex64", "complex128"],
)
def test_round_trip_every_dtype(dtype):
    x = vk.asarray([0, 1, 1, 0], dtype=dtype).reshape((2, 2))
    y = vk.from_dlpack(Producer(x))
    assert y.dtype == x.dtype and y.tolist() == x.tolist()


def test_read_only_flag_travels():
    x = vk.broadcast_to(vk.asarray([1.0, 2.0]), (3, 2))
    cap = x.__dlpack__(max_version=(1, 0))
    managed, _, _, strides, values = foreign_read(cap, True)
    assert managed.flags & 1 == 1 and strides == [0, 1]
    assert values == [1.0, 2.0] * 3
    y = vk.from_dlpack(Producer(x))
    assert not y.flags.writeable
    with pytest.raises(BufferError):
        x.__dlpack__()  # a legacy capsule cannot say read-only


def test_copy_requests():
    x = vk.asarray([1.0, 2.0])
    cap = x.__dlpack__(max_version=(1, 0), copy=True)
    managed, t, _, _, _ = foreign_read(cap, True)
    assert managed.flags & 2 == 2
    y = vk.from_dlpack(Producer(x), copy=True)
    y[0:1] = 9.0
    assert x.tolist() == [1.0, 2.0]
    z = vk.from_dlpack(x, copy=False)
    z[0:1] = 7.0
    assert x.tolist() == [7.0, 2.0]
    w = vk.from_dlpack(x, copy=True)
    w[0:1] = 5.0
    assert x.tolist() == [7.0, 2.0]


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda x: x.__dlpack__(dl_device=(2, 0)), BufferError),
        (lambda x: x.__dlpack__(stream=1), ValueError),
        (lambda x: x.__dlpack__(max_version=3), TypeError),
        (lambda x: x.__dlpack__(copy="yes"), ValueError),
        (lambda x: x.astype(">f8").__dlpack__(max_version=(1, 0)), BufferError),
        (lambda x: vk.from_dlpack(x, device="gpu"), ValueError),
        (lambda x: vk.from_dlpack([1.0, 2.0]), TypeError),
    ],
)
def test_refused_requests(call, error):
    with pytest.raises(error):
        call(vk.asarray([1.0, 2.0]))


def test_dlpack_device():
    assert vk.asarray([1]).__dlpack_device__() == (1, 0)


_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_capsule_get_name = ctypes.pythonapi.PyCapsule_GetName
_capsule_get_name.restype = ctypes.c_char_p
_capsule_get_name.argtypes = [ctypes.c_void_p]  # called on a dying capsule: no reference
# The capsule's own destructor gets the dying capsule; no reference is taken.
CAPSULE_DESTRUCTOR = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_NAMES = {True: ctypes.c_char_p(b"dltensor_versioned"), False: ctypes.c_char_p(b"dltensor")}

# Tensors vorkal refuses after taking the capsule over (the dtype codes are
# DLPack's opaque handle and one it does not define).
REFUSED = {
    "opaque handle dtype": {"code": 3, "bits": 64},
    "undefined dtype code": {"code": 201, "bits": 32},
    "device not the CPU": {"device_type": 2},
    "negative dimension": {"length": -1},
}


@pytest.mark.parametrize("refusal", REFUSED.values(), ids=REFUSED.keys())
@pytest.mark.parametrize("versioned", [True, False])
@pytest.mark.parametrize("own_destructor", [True, False])
@pytest.mark.parametrize("through_producer", [False, True])
def test_refused_capsule_goes_back_with_its_own_destructor(refusal, versioned, own_destructor,
                                                           through_producer):
    events = []
    data = (ctypes.c_double * 4)()
    shape = (ctypes.c_int64 * 1)(refusal.get("length", 4))
    managed = (DLManagedTensorVersioned if versioned else DLManagedTensor)()
    if versioned:
        managed.major, managed.minor = 1, 0
    deleter = DELETER(lambda p: events.append("deleter"))
    managed.deleter = ctypes.cast(deleter, ctypes.c_void_p)
    t = managed.dl_tensor
    t.data = ctypes.addressof(data)
    t.device.device_type = refusal.get("device_type", 1)
    t.ndim = 1
    t.dtype.code, t.dtype.bits, t.dtype.lanes = refusal.get("code", 2), refusal.get("bits", 64), 1
    t.shape = shape
    # A producer's destructor frees the tensor unless the capsule was taken.
    destructor = CAPSULE_DESTRUCTOR(
        lambda c: events.append(("destructor", _capsule_get_name(c).decode())))
    name = _NAMES[versioned]
    cap = _capsule_new(ctypes.addressof(managed), name,
                       ctypes.cast(destructor, ctypes.c_void_p) if own_destructor else None)

    class Forged:
        def __dlpack__(self, **kwargs):
            return cap

    with pytest.raises(BufferError):
        if through_producer:
            vk.from_dlpack(Forged())
        else:
            _engine._from_dlpack_capsule(cap)
    assert capsule_name(cap) == name.value.decode()
    assert events == []
    del cap, Forged
    gc.collect()
    # Only the capsule's own destructor ran (none when it has none): vorkal
    # never calls the deleter of a tensor it gave back.
    assert events == ([("destructor", name.value.decode())] if own_destructor else [])
