"""safetensors files: both directions against the format's own package,
every dtype vorkal shares with it, damaged headers, and real model weights."""

import ctypes
import json
import struct

import pytest

import vorkal as xp
from vorkal import io

safetensors = pytest.importorskip("safetensors")

# Format code -> (the package's dtype name, vorkal's name).
CODES = {
    "F64": ("float64", "float64"),
    "F32": ("float32", "float32"),
    "F16": ("float16", "float16"),
    "BF16": ("bfloat16", "bfloat16"),
    "I64": ("int64", "int64"),
    "I32": ("int32", "int32"),
    "I16": ("int16", "int16"),
    "I8": ("int8", "int8"),
    "U64": ("uint64", "uint64"),
    "U32": ("uint32", "uint32"),
    "U16": ("uint16", "uint16"),
    "U8": ("uint8", "uint8"),
    "BOOL": ("bool", "bool"),
    "C64": ("complex64", "complex64"),
}


def serialize(tensors, metadata=None):
    """The package's serializer over raw bytes: {name: (dtype, shape, bytes)}."""
    keep = []
    specs = {}
    for name, (dt, shape, data) in tensors.items():
        buf = bytearray(data) or bytearray(1)
        keep.append(buf)
        c = (ctypes.c_char * len(buf)).from_buffer(buf)
        specs[name] = safetensors.TensorSpec(dtype=dt, shape=list(shape), data_ptr=ctypes.addressof(c), data_len=len(data))
    return safetensors.serialize(specs, metadata=metadata)


def vorkal_dtype(code):
    name = CODES[code][1]
    if not hasattr(xp, name):
        pytest.skip(f"this build has no {name}")
    return xp.dtype(getattr(xp, name))


def pattern(nbytes, seed):
    # Bytes that are valid for every dtype (bool needs 0 or 1).
    return bytes(((i * 131 + seed) % 251) for i in range(nbytes))


@pytest.mark.parametrize("code", list(CODES))
@pytest.mark.parametrize("mmap", [True, False])
def test_files_of_the_package_read_back(tmp_path, code, mmap):
    dt = vorkal_dtype(code)
    shape = (3, 2)
    data = pattern(6 * dt.itemsize, 7)
    if code == "BOOL":
        data = bytes(b % 2 for b in data)
    p = tmp_path / "w.safetensors"
    p.write_bytes(serialize({"t": (CODES[code][0], shape, data), "e": ("float32", (0, 4), b"")}, {"k": "v"}))
    f = io.load_safetensors(p, mmap=mmap)
    assert sorted(f) == ["e", "t"] and f.metadata == {"k": "v"}
    t = f["t"]
    assert t.dtype == dt and t.shape == shape
    assert bytes(memoryview(t).cast("B")) == data
    assert f["e"].shape == (0, 4)
    if mmap:
        assert not t.flags.writeable


@pytest.mark.parametrize("code", list(CODES))
def test_our_files_read_by_the_package(tmp_path, code):
    dt = vorkal_dtype(code)
    a = xp.frombuffer(bytearray(pattern(12 * dt.itemsize, 3) if code != "BOOL" else bytes(12)), dt).reshape((4, 3))
    views = {"plain": a, "transposed": a.mT, "reversed": a[::-1, ::2], "scalar": a[1, 1]}
    p = tmp_path / "ours.safetensors"
    io.save_safetensors(p, views, metadata={"format": "vorkal"})
    got = dict(safetensors.deserialize(p.read_bytes()))
    assert sorted(got) == sorted(views)
    for name, v in views.items():
        assert got[name]["dtype"] == code
        assert tuple(got[name]["shape"]) == v.shape
        assert bytes(got[name]["data"]) == bytes(memoryview(xp.asarray(v.copy())).cast("B"))


def test_big_endian_arrays_are_written_little_endian(tmp_path):
    p = tmp_path / "be.safetensors"
    io.save_safetensors(p, {"x": xp.asarray([1.0, -2.0], dtype=xp.dtype(">f8"))})
    (name, t), = safetensors.deserialize(p.read_bytes())
    assert struct.unpack("<2d", t["data"]) == (1.0, -2.0)


def _raw(header, data=b""):
    text = json.dumps(header).encode()
    return struct.pack("<Q", len(text)) + text + data


BAD = [
    (b"\x01\x00", "ends after 2 of 8"),
    (struct.pack("<Q", 1 << 40), "exceeds the limit"),
    (struct.pack("<Q", 50) + b"{}", "runs past the end"),
    (_raw([1]), "must be a JSON object"),
    (_raw({"t": {"dtype": "F8_E4M3", "shape": [1], "data_offsets": [0, 1]}}, b"\0"), "tensor 't': dtype 'F8_E4M3'"),
    (_raw({"t": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}}, b"\0" * 4), "past the end of the data"),
    (_raw({"t": {"dtype": "F32", "shape": [2], "data_offsets": [0, 4]}}, b"\0" * 8), "span 4 bytes"),
    (_raw({"t": {"dtype": "F32", "shape": [-1], "data_offsets": [0, 4]}}, b"\0" * 8), "non-negative"),
    (_raw({"t": {"dtype": "F32", "shape": [1], "data_offsets": [4, 0]}}, b"\0" * 8), "begin <= end"),
    (
        _raw(
            {
                "a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]},
                "b": {"dtype": "F32", "shape": [2], "data_offsets": [4, 12]},
            },
            b"\0" * 12,
        ),
        "overlap",
    ),
    (_raw({"__metadata__": {"a": 1}}), "strings to strings"),
    (_raw({"t": {"dtype": "F32"}}), "needs dtype, shape and data_offsets"),
]


@pytest.mark.parametrize("data, message", BAD, ids=[m for _, m in BAD])
def test_damaged_files_are_refused_with_the_reason(tmp_path, data, message):
    p = tmp_path / "bad.safetensors"
    p.write_bytes(data)
    for mmap in (True, False):
        with pytest.raises(ValueError, match=message):
            io.load_safetensors(p, mmap=mmap)


@pytest.mark.parametrize(
    "tensors, error, message",
    [
        ({"c": xp.zeros(2, dtype=xp.complex128)}, ValueError, "tensor 'c': safetensors has no dtype"),
        ({"__metadata__": xp.zeros(1)}, ValueError, "reserved"),
        ({1: xp.zeros(1)}, TypeError, "names must be strings"),
    ],
)
def test_bad_tensors_to_save(tmp_path, tensors, error, message):
    with pytest.raises(error, match=message):
        io.save_safetensors(tmp_path / "x.safetensors", tensors)
    assert not list(tmp_path.iterdir())


def test_real_model_weights(tmp_path):
    hub = pytest.importorskip("huggingface_hub")
    try:
        path = hub.hf_hub_download("sentence-transformers/all-MiniLM-L6-v2", "model.safetensors")
    except Exception as e:  # the hub or its cache is out of reach
        pytest.skip(f"the model hub cannot be reached: {type(e).__name__}: {e}")
    with open(path, "rb") as f:
        expected = dict(safetensors.deserialize(f.read()))
    weights = io.load_safetensors(path)
    assert sorted(weights) == sorted(expected)
    for name, t in expected.items():
        a = weights[name]
        assert CODES[t["dtype"]][1] == a.dtype.name, name
        assert a.shape == tuple(t["shape"]), name
        assert bytes(memoryview(a).cast("B")) == bytes(t["data"]), name
