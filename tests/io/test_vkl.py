"""The .vkl format: round trips of every dtype and layout, memory maps, a
reader written from docs/format.md alone, damaged files, and atomic saves."""

import io
import json
import os
import signal
import struct
import subprocess
import sys
import textwrap
import time

import pytest

import vorkal as xp

RECORD = [("id", "<i4"), ("pos", [("x", ">f8"), ("y", "<f4")]), ("ok", "|b1")]
DTYPES = [
    "|b1", "|i1", "|u1", "<i2", ">u2", "<i4", "<u4", "<i8", ">i8", "<u8",
    "<f4", ">f4", "<f8", ">f8", "<f16", "<c8", ">c16", "<c16", "<c32",
]


def values(dt, n):
    d = xp.dtype(dt)
    if d.fields is not None:
        return [(i, (i / 4, -i), i % 2 == 0) for i in range(n)]
    k = d.kind
    if k == "b":
        return [i % 3 == 0 for i in range(n)]
    if k in "iu":
        hi = 2 ** (8 * d.itemsize - (k == "i")) - 1
        return [(i * 7919) % hi for i in range(n)]
    if k == "c":
        return [complex(i / 3, -i) for i in range(n)]
    return [i / 3 - 2 for i in range(n)]


@pytest.fixture
def path(tmp_path):
    return tmp_path / "a.vkl"


@pytest.mark.parametrize("dt", DTYPES + [RECORD, "float16", "bfloat16"], ids=str)
@pytest.mark.parametrize("mmap", [None, "r"])
def test_every_dtype_round_trips(path, dt, mmap):
    if isinstance(dt, str) and not hasattr(xp, dt) and dt[0] not in "<>|=":
        pytest.skip(f"this build has no {dt}")
    d = xp.dtype(getattr(xp, dt) if isinstance(dt, str) and dt[0] not in "<>|=" else dt)
    x = xp.asarray(values(d, 12), dtype=d).reshape((3, 4))
    xp.save(path, x)
    y = xp.load(path, mmap=mmap)
    assert y.dtype == d and y.shape == (3, 4)
    assert y.tolist() == x.tolist()


@pytest.mark.parametrize(
    "make",
    [
        lambda: xp.asarray(3.5),
        lambda: xp.zeros((0,)),
        lambda: xp.zeros((4, 0, 2), dtype=xp.int16),
        lambda: xp.ones((1,) * 64, dtype=xp.uint8),
        lambda: xp.arange(24).reshape((2, 3, 4)).transpose(),
        lambda: xp.arange(10.0)[::-3],
        lambda: xp.broadcast_to(xp.asarray([1, 2, 3]), (4, 3)),
        lambda: xp.arange(60, dtype=xp.int32).reshape((3, 4, 5))[:, ::2, 1:4],
    ],
    ids=["0-d", "empty", "empty-3d", "64-dims", "transposed", "negative-strides", "broadcast", "sliced"],
)
def test_every_layout_is_written_in_c_order(path, make):
    x = make()
    xp.save(path, x)
    for mmap in (None, "r", "c"):
        y = xp.load(path, mmap=mmap)
        assert y.shape == x.shape and y.dtype == x.dtype
        assert y.tolist() == x.tolist()


def test_many_arrays_by_name(path):
    arrays = {"w": xp.eye(3), "b": xp.asarray([1, 2], dtype=xp.int8), "": xp.asarray(True), "é": xp.zeros(0)}
    xp.save(path, arrays)
    back = xp.load(path)
    assert sorted(back) == sorted(arrays)
    for name, a in arrays.items():
        assert back[name].dtype == a.dtype and back[name].tolist() == a.tolist()
    with pytest.raises(TypeError):
        back["w"] = xp.ones(1)  # read-only mapping


def test_big_chunked_views_round_trip(path, monkeypatch):
    # Small chunks, so the chunked writer runs through rows bigger than one.
    from vorkal.io import _files

    monkeypatch.setattr(_files, "_CHUNK_BYTES", 64)
    x = xp.arange(600.0).reshape((5, 12, 10)).transpose()[::2]
    xp.save(path, x)
    assert xp.load(path).tolist() == x.tolist()


def test_longdouble_padding_is_written_as_zeros(path):
    # 1.5 in the 80-bit format, then six bytes of garbage padding.
    ten = (0xC000000000000000).to_bytes(8, "little") + (16383).to_bytes(2, "little")
    raw = bytearray((ten + b"\xde\xad\xbe\xef\x55\xaa") * 3)
    x = xp.frombuffer(raw, xp.dtype("<f16"))
    assert x.tolist() == [1.5, 1.5, 1.5]
    xp.save(path, x)
    data = path.read_bytes()
    start = len(data) - 48
    for k in range(3):
        element = data[start + 16 * k : start + 16 * (k + 1)]
        assert element == ten + bytes(6)


def _read_by_the_document(data):
    # A reader written from docs/format.md alone: struct and json.
    magic, major, minor, length = struct.unpack_from("<8sBB6xQ", data)
    assert magic == b"\x93VKL\r\n\x1a\n" and (major, minor) == (1, 0)
    header = json.loads(data[24 : 24 + length])
    out = {}
    for e in header["arrays"]:
        assert e["offset"] % 64 == 0
        out[e["name"]] = (e["dtype"], e["shape"], data[e["offset"] : e["offset"] + e["nbytes"]])
    return header["single"], out


def test_the_documented_layout(path):
    x = xp.asarray([[1, 2, 3], [4, 5, 6]], dtype=xp.dtype(">i2")).T
    xp.save(path, {"t": x, "r": xp.zeros(1, dtype=xp.dtype(RECORD))})
    single, arrays = _read_by_the_document(path.read_bytes())
    assert not single
    dtype, shape, data = arrays["t"]
    assert dtype == ">i2" and shape == [3, 2]
    assert struct.unpack(">6h", data) == (1, 4, 2, 5, 3, 6)
    assert arrays["r"][0] == {
        "fields": [["id", "<i4"], ["pos", {"fields": [["x", ">f8"], ["y", "<f4"]]}], ["ok", "|b1"]]
    }


def test_memory_maps(path):
    xp.save(path, xp.zeros(4))
    ro = xp.load(path, mmap="r")
    assert not ro.flags.writeable
    with pytest.raises((ValueError, TypeError)):
        ro[0] = 1.0
    cow = xp.load(path, mmap="c")
    cow[0] = 5.0
    assert xp.load(path).tolist() == [0.0] * 4
    rw = xp.load(path, mmap="r+")
    rw[1] = 7.0
    del rw
    assert xp.load(path).tolist() == [0.0, 7.0, 0.0, 0.0]


def test_file_objects(path):
    buf = io.BytesIO()
    xp.save(buf, {"a": xp.arange(3), "b": xp.ones((2, 2))})
    buf.seek(0)
    back = xp.load(buf)
    assert back["a"].tolist() == [0, 1, 2] and back["b"].tolist() == [[1.0, 1.0], [1.0, 1.0]]
    with open(path, "wb") as f:
        f.write(b"prefix")
        xp.save(f, xp.arange(5))
    with open(path, "rb") as f:
        f.read(6)
        assert xp.load(f).tolist() == [0, 1, 2, 3, 4]
    with pytest.raises(ValueError, match="mmap needs a path"):
        xp.load(io.BytesIO(), mmap="r")


def _good_file():
    buf = io.BytesIO()
    xp.save(buf, {"a": xp.arange(4, dtype=xp.int32), "b": xp.ones(3)})
    return buf.getvalue()


def _with_header(doc, data_len=64):
    # Offsets in `doc` count from the start of the data; the header's own
    # length decides where that is.
    text = json.dumps(doc).encode()
    start = -(-(24 + len(text) + 8) // 64) * 64
    if isinstance(doc, dict):
        for e in doc.get("arrays", []):
            if e.pop("absolute", False):
                continue
            if isinstance(e.get("offset"), int) and not isinstance(e["offset"], bool):
                e["offset"] += start
        text = json.dumps(doc).encode()
    assert 24 + len(text) <= start
    pre = struct.pack("<8sBB6xQ", b"\x93VKL\r\n\x1a\n", 1, 0, len(text))
    body = pre + text
    return body + bytes(start - len(body) + data_len)


def _entry(**kw):
    e = {"name": "a", "dtype": "<f8", "shape": [2], "offset": 0, "nbytes": 16}
    e.update(kw)
    return e


BAD = [
    (b"", "ends after 0 of 24 bytes"),
    (b"\x93VKL\r\n\x1a\x0a" + bytes(8), "ends after 16"),
    (b"PK\x03\x04" + bytes(40), "bad magic"),
    (struct.pack("<8sBB6xQ", b"\x93VKL\r\n\x1a\n", 2, 0, 2) + b"{}", "version 2"),
    (struct.pack("<8sBB6xQ", b"\x93VKL\r\n\x1a\n", 1, 0, 1 << 60), "exceeds the limit"),
    (struct.pack("<8sBB6xQ", b"\x93VKL\r\n\x1a\n", 1, 0, 100) + b"{", "runs past the end|ends after 1 of 100"),
    (struct.pack("<8sBB6xQ", b"\x93VKL\r\n\x1a\n", 1, 0, 3) + b"{x}", "not valid JSON"),
    (_with_header([1, 2]), "must be an object"),
    (_with_header({"arrays": [_entry(offset=64)], "single": False}), "past the end of the file"),
    (_with_header({"arrays": [_entry(offset=32)], "single": False}), "not a multiple of 64"),
    (_with_header({"arrays": [_entry(offset=0, absolute=True)], "single": False}), "past the header"),
    (_with_header({"arrays": [_entry(nbytes=8)], "single": False}), "nbytes is 8"),
    (_with_header({"arrays": [_entry(shape=[2**62, 2**62], nbytes=16)], "single": False}), "takes"),
    (_with_header({"arrays": [_entry(shape=[-2])], "single": False}), "non-negative ints"),
    (_with_header({"arrays": [_entry(shape=[1] * 65, nbytes=8)], "single": False}), "at most 64"),
    (_with_header({"arrays": [_entry(dtype="<q9")], "single": False}), "unknown dtype"),
    (_with_header({"arrays": [_entry(dtype="__import__('os')")], "single": False}), "not a dtype typestr"),
    (_with_header({"arrays": [_entry(dtype={"fields": [["x", {"fields": []}]]})], "single": False}), "at least one field"),
    (_with_header({"arrays": [_entry(), _entry(name="b", offset=0, nbytes=16)], "single": False}, 128), "overlap"),
    (_with_header({"arrays": [_entry(), _entry()], "single": False}, 128), "appears twice"),
    (_with_header({"arrays": [_entry()], "single": True}), "exactly one unnamed"),
    (_with_header({"arrays": [_entry(name=3)], "single": False}), "name must be a string"),
    (_with_header({"arrays": [_entry(offset=True)], "single": False}), "non-negative ints"),
]


@pytest.mark.parametrize("data, message", BAD, ids=[m for _, m in BAD])
def test_damaged_files_are_refused_with_the_reason(tmp_path, data, message):
    p = tmp_path / "bad.vkl"
    p.write_bytes(data)
    for mmap in (None, "r"):
        with pytest.raises(ValueError, match=message):
            xp.load(p, mmap=mmap)
    with pytest.raises(ValueError, match=message):
        xp.load(io.BytesIO(data))


def test_every_truncation_of_a_good_file_is_refused(tmp_path):
    data = _good_file()
    p = tmp_path / "cut.vkl"
    for n in range(0, len(data) - 1, 7):
        p.write_bytes(data[:n])
        with pytest.raises(ValueError):
            xp.load(p)


def test_deep_record_nesting_is_refused(tmp_path):
    doc = "<f8"
    for _ in range(40):
        doc = {"fields": [["x", doc]]}
    p = tmp_path / "deep.vkl"
    p.write_bytes(_with_header({"arrays": [_entry(dtype=doc, nbytes=16)], "single": False}))
    with pytest.raises(ValueError, match="nested deeper"):
        xp.load(p)


def test_a_failed_save_leaves_the_old_file(path):
    xp.save(path, xp.arange(3))
    with pytest.raises(TypeError):
        xp.save(path, {"a": xp.ones(2), 5: xp.ones(2)})
    assert xp.load(path).tolist() == [0, 1, 2]
    assert os.listdir(path.parent) == ["a.vkl"]


def test_a_killed_save_leaves_the_old_file(path):
    xp.save(path, xp.arange(3))
    child = textwrap.dedent(
        f"""
        import vorkal as xp
        big = xp.ones((64, 1 << 20))
        while True:
            xp.save({str(path)!r}, big)
        """
    )
    proc = subprocess.Popen([sys.executable, "-c", child])
    try:
        deadline = time.monotonic() + 60
        # Kill it while a temporary file is being written.
        while not any(n.endswith(".tmp") for n in os.listdir(path.parent)):
            assert time.monotonic() < deadline and proc.poll() is None
            time.sleep(0.001)
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    back = xp.load(path)
    assert back.shape in ((3,), (64, 1 << 20))
    if back.shape == (3,):
        assert back.tolist() == [0, 1, 2]
    else:
        assert bool(xp.all(back == 1.0))


def test_saved_files_get_the_usual_mode(path):
    xp.save(path, xp.ones(1))
    mask = os.umask(0o022)
    os.umask(mask)
    assert path.stat().st_mode & 0o777 == 0o666 & ~mask


def test_bad_arguments():
    with pytest.raises(ValueError, match="mmap must be"):
        xp.load("x.vkl", mmap="w")
    with pytest.raises(FileNotFoundError):
        xp.load("/nonexistent/x.vkl")
