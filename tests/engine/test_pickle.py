"""tests/engine/test_pickle.py: pickling and copying arrays, and refusing
pickles that were truncated or tampered with."""

import copy
import pickle

import pytest

import vorkal
from vorkal._core._engine import _reconstruct

RECORD = [("a", "<i4"), ("b", ">f8"), ("c", [("re", "<f4"), ("im", ">f4")])]


class Tagged(vorkal.ndarray):
    """A subclass with instance attributes."""


class Slotted(vorkal.ndarray):
    __slots__ = ("unit",)


def _raw(a):
    return memoryview(a.copy()).cast("B").tobytes() if a.size else b""


def _arrays():
    grid = vorkal.array([[1.5, -2.0, 3.25], [4.0, 5.5, -6.0]])
    ro = vorkal.frombuffer(bytes(range(32)), dtype="<c16")
    return {
        "float64": grid,
        "int32 3-d": vorkal.array([[[1, 2], [3, 4]], [[5, 6], [-7, 2**31 - 1]]], dtype="int32"),
        "big-endian float": vorkal.array([1.0, -0.5, 1e300], dtype=">f8"),
        "big-endian complex": vorkal.array([1 + 2j, -3.5j], dtype=">c16"),
        "longdouble": vorkal.array([1.0, 2.0 / 3.0], dtype="longdouble"),
        "record": vorkal.array([(1, 2.5, (1.0, -1.0)), (-3, 4.0, (0.5, 2.0))], dtype=RECORD),
        "0-d": vorkal.array(7.25),
        "empty": vorkal.zeros((0, 3), dtype="complex64"),
        "transposed": grid.T,
        "strided": vorkal.array(list(range(12)), dtype="uint64")[::-3],
        "read-only": ro,
        "bool": vorkal.array([[True, False], [False, True]]),
        "int8": vorkal.array([-128, 0, 127], dtype="int8"),
        "uint8 strided": vorkal.array(list(range(250, 256)), dtype="uint8")[::2],
        "big-endian int16": vorkal.array([-32768, 1, 32767], dtype=">i2"),
        "uint16": vorkal.array([[0, 65535]], dtype="uint16"),
        "big-endian uint32": vorkal.array([2**32 - 1, 7], dtype=">u4"),
        "record of small ints": vorkal.array([(True, -1, 65535)],
                                             dtype=[("f", "b1"), ("i", "i1"), ("u", ">u2")]),
    }


ARRAYS = _arrays()


def _same(got, want):
    assert type(got) is type(want)
    assert got.shape == want.shape
    assert got.dtype == want.dtype
    assert got.tolist() == want.tolist()
    assert _raw(got) == _raw(want)
    # A fresh array that owns its memory, whatever the original was.
    assert got.flags.owndata and got.flags.writeable and got.flags.c_contiguous
    assert got.base is None


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("name", ARRAYS)
def test_pickle_round_trips(name, protocol):
    a = ARRAYS[name]
    _same(pickle.loads(pickle.dumps(a, protocol=protocol)), a)


@pytest.mark.parametrize("name", ARRAYS)
@pytest.mark.parametrize("reduce", [lambda a: a.__reduce__(), lambda a: a.__reduce_ex__(2),
                                    lambda a: a.__reduce_ex__(5)], ids=["plain", "ex2", "ex5"])
def test_reduce_called_directly_rebuilds(name, reduce):
    a = ARRAYS[name]
    rebuild, args = reduce(a)
    _same(rebuild(*args), a)


@pytest.mark.parametrize("name", ARRAYS)
@pytest.mark.parametrize("how", [copy.copy, copy.deepcopy])
def test_copies_are_independent(name, how):
    a = ARRAYS[name]
    c = how(a)
    _same(c, a)
    if a.size and a.flags.writeable:
        before = a.tolist()
        c[(0,) * a.ndim] = c[(-1,) * a.ndim]
        assert a.tolist() == before


def test_protocol_5_sends_the_data_out_of_band_without_copying():
    a = vorkal.array([[float(i) for i in range(1000)]] * 4)
    buffers = []
    data = pickle.dumps(a, protocol=5, buffer_callback=buffers.append)
    assert len(data) < 400 and len(buffers) == 1
    # The buffer is the array's own memory: a change shows through it.
    a[0, 0] = -1.0
    assert memoryview(buffers[0]).cast("B")[:8].tobytes() == memoryview(a).cast("B")[:8].tobytes()
    b = pickle.loads(data, buffers=buffers)
    assert b.tolist() == a.tolist()
    # The result owns its memory: the sender's array is not aliased.
    a[0, 1] = -2.0
    assert b[0, 1].item() == 1.0 and b.flags.owndata and b.flags.writeable


def test_protocol_5_accepts_buffers_received_as_bytes():
    a = vorkal.array([(1, 2.0, (3.0, 4.0))], dtype=RECORD)
    buffers = []
    data = pickle.dumps(a, protocol=5, buffer_callback=buffers.append)
    received = [bytes(memoryview(b).cast("B")) for b in buffers]
    _same(pickle.loads(data, buffers=received), a)


def test_subclass_and_its_attributes_round_trip():
    a = Tagged((2, 2), "float32")
    a[...] = 1.5
    a.unit = "volt"
    a.history = [1, 2]
    a.me = a
    for b in (pickle.loads(pickle.dumps(a, protocol=p)) for p in (2, 5)):
        _same(b, a)
        assert b.unit == "volt" and b.history == [1, 2] and b.me is b
    shallow, deep = copy.copy(a), copy.deepcopy(a)
    assert shallow.history is a.history and shallow.me is a
    assert deep.history == [1, 2] and deep.history is not a.history and deep.me is deep
    s = Slotted((3,))
    s.unit = "m"
    for b in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert type(b) is Slotted and b.unit == "m"


def test_arrays_inside_containers_keep_sharing():
    a = vorkal.array([1.0, 2.0])
    pair = pickle.loads(pickle.dumps([a, a], protocol=5))
    assert pair[0] is pair[1]
    pair = copy.deepcopy([a, a])
    assert pair[0] is pair[1]


class _Forged:
    """Pickles as a call of the reconstructor with any arguments."""

    def __init__(self, *args):
        self.args = args

    def __reduce__(self):
        return _reconstruct, self.args


F8 = vorkal.dtype("float64")


@pytest.mark.parametrize("args,error,match", [
    ((vorkal.ndarray, F8, (3,), b"\0" * 16), ValueError, "has 16 bytes"),
    ((vorkal.ndarray, F8, (3,), b"\0" * 32), ValueError, "has 32 bytes"),
    ((vorkal.ndarray, vorkal.dtype("c16"), (3,), b"\0" * 24), ValueError, "needs 48"),
    ((vorkal.ndarray, F8, (2**62, 2**62), b""), ValueError, "too big"),
    ((vorkal.ndarray, F8, (2**31, 2**31, 0), b""), None, None),
    ((vorkal.ndarray, F8, (2**40,), b"\0" * 8), ValueError, "has 8 bytes"),
    ((vorkal.ndarray, F8, (2**70,), b""), ValueError, "index-sized"),
    ((vorkal.ndarray, F8, (-1,), b""), ValueError, "negative"),
    ((vorkal.ndarray, F8, (1,) * 65, b"\0" * 8), ValueError, "dimensions"),
    ((vorkal.ndarray, F8, [1], b"\0" * 8), TypeError, "shape must be a tuple"),
    ((vorkal.ndarray, F8, ("1",), b"\0" * 8), TypeError, "integers"),
    ((vorkal.ndarray, "f9", (1,), b"\0" * 8), TypeError, "not understood"),
    ((vorkal.ndarray, [("a", "f8"), ("a", "f8")], (1,), b"\0" * 16), ValueError, "duplicate"),
    ((int, F8, (1,), b"\0" * 8), TypeError, "not an array type"),
    ((len, F8, (1,), b"\0" * 8), TypeError, "not an array type"),
    ((vorkal.ndarray, F8, (1,), [0.0]), TypeError, "buffer"),
    ((vorkal.ndarray, F8, (1,)), TypeError, "4 arguments"),
])
def test_tampered_pickles_are_refused(args, error, match):
    data = pickle.dumps(_Forged(*args))
    if error is None:
        assert pickle.loads(data).shape == args[2]
        return
    with pytest.raises(error, match=match):
        pickle.loads(data)


def test_received_long_double_padding_is_cleared():
    a = vorkal.array([1.5, -2.0], dtype="clongdouble")
    raw = bytearray(memoryview(a).cast("B"))
    for i in range(0, len(raw), 16):
        raw[i + 10:i + 16] = b"\xaa" * 6
    b = _reconstruct(vorkal.ndarray, a.dtype, a.shape, raw)
    assert b.tolist() == a.tolist()
    assert bytes(memoryview(b).cast("B")) == bytes(memoryview(a).cast("B"))


@pytest.mark.parametrize("protocol", [2, 5])
@pytest.mark.parametrize("shape", [(1003,), (17, 59)])
def test_received_bool_bytes_are_made_0_or_1(protocol, shape):
    from odd_bools import RAW, odd_bools, truths

    forged = pickle.loads(pickle.dumps(_Forged(vorkal.ndarray, vorkal.bool, shape, RAW),
                                       protocol=protocol))
    sent = pickle.loads(pickle.dumps(odd_bools().reshape(shape), protocol=protocol))
    for b in (forged, sent):
        assert bytes(memoryview(b).cast("B")) == bytes(truths())
        assert b.reshape(-1).tolist() == truths()


def test_reconstructor_wants_c_contiguous_data():
    with pytest.raises(TypeError, match="C-contiguous"):
        _reconstruct(vorkal.ndarray, F8, (2,), memoryview(b"\0" * 32)[::2])
    with pytest.raises(TypeError, match="C-contiguous"):
        _reconstruct(vorkal.ndarray, F8, (4,), vorkal.zeros((2, 4))[:, 1:3])


@pytest.mark.parametrize("protocol", [0, 2, 5])
def test_truncated_pickles_raise(protocol):
    a = vorkal.array([(1, 2.0, (3.0, 4.0)), (5, 6.0, (7.0, 8.0))], dtype=RECORD)
    data = pickle.dumps(a, protocol=protocol)
    for cut in range(len(data)):
        with pytest.raises((pickle.UnpicklingError, EOFError, ValueError)):
            pickle.loads(data[:cut])
