"""Generator: seeding by the documented hash, the documented stream layout
(checked against the Python Philox oracle), state, spawning, advancing,
copies, and sharing between Python threads."""
import copy
import hashlib
import os
import pickle
import subprocess
import sys
import threading

import pytest

import vorkal
from vorkal.random import Generator
from philox_oracle import philox as oracle

CHUNK = 1024


def enc(n):
    raw = n.to_bytes(max(1, (n.bit_length() + 7) // 8), "little")
    return len(raw).to_bytes(8, "little") + raw


def documented_key(data, algorithm):
    d = hashlib.sha256(b"vorkal.random:" + algorithm.encode() + b":" + data).digest()
    size = 4 if algorithm == "philox4x32" else 8
    return [int.from_bytes(d[:size], "little"), int.from_bytes(d[size : 2 * size], "little")]


def stream_words(key, slot, nwords, algorithm):
    """The 32-bit words of one slot, from the oracle."""
    out, i = [], 0
    while len(out) < nwords:
        if algorithm == "philox4x32":
            ctr = [i % 2**32, i >> 32, slot % 2**32, slot >> 32]
            out += oracle(ctr, key, 32)
        else:
            for w in oracle([i, slot, 0, 0], key, 64):
                out += [w % 2**32, w >> 32]
        i += 1
    return out[:nwords]


def unit(words):
    return [((words[2 * j] | words[2 * j + 1] << 32) >> 11) * 2.0**-53 for j in range(len(words) // 2)]


@pytest.mark.parametrize(
    "seed, data",
    [
        (0, b"int:" + enc(0)),
        (12345, b"int:" + enc(12345)),
        (2**200 + 7, b"int:" + enc(2**200 + 7)),
        ([1, 2, 3], b"seq:" + enc(1) + enc(2) + enc(3)),
        ([], b"seq:"),
        (b"\x00abc", b"bytes:\x00abc"),
    ],
)
@pytest.mark.parametrize("algorithm", ["philox4x32", "philox4x64"])
def test_seed_hash_and_stream_layout_as_documented(seed, data, algorithm):
    g = Generator(seed, algorithm=algorithm)
    key = documented_key(data, algorithm)
    assert g.state["key"] == key
    n = CHUNK + 3  # crosses into the second slot
    got = g.random(n).tolist()
    first = unit(stream_words(key, 0, 2 * CHUNK, algorithm))
    second = unit(stream_words(key, 1, 6, algorithm))
    assert got == first + second
    # The next call starts at the next unused slot.
    assert g.random(2).tolist() == unit(stream_words(key, 2, 4, algorithm))
    assert g.state["counter"] == 3


def test_float32_and_raw_words_follow_the_layout():
    g = Generator(5)
    key = g.state["key"]
    w = stream_words(key, 0, 8, "philox4x32")
    assert g.random(8, dtype="float32").tolist() == [(x >> 8) * 2.0**-24 for x in w]
    assert g.bytes(10) == b"".join(x.to_bytes(4, "little") for x in stream_words(key, 1, 3, "philox4x32"))[:10]


def test_nearby_seeds_give_unrelated_streams_and_equal_seeds_equal_ones():
    a, b, c = Generator(1).random(64), Generator(2).random(64), Generator(1).random(64)
    assert a.tolist() == c.tolist()
    assert not set(a.tolist()) & set(b.tolist())


def test_none_seeds_from_os_entropy():
    assert Generator().state["key"] != Generator().state["key"]


@pytest.mark.parametrize(
    "seed, error",
    [(-1, ValueError), ([1, -2], ValueError), ("7", TypeError), (1.5, TypeError), ([1.5], TypeError),
     (True, TypeError), (object(), TypeError)],
)
def test_bad_seeds(seed, error):
    with pytest.raises(error, match="Generator: seed"):
        Generator(seed)


def test_bad_algorithm():
    with pytest.raises(ValueError, match="algorithm must be one of"):
        Generator(1, algorithm="mt")


def test_state_round_trip_pickle_deepcopy_and_equality():
    g = Generator(9)
    g.random(5)
    s = g.state
    assert s == {"algorithm": "philox4x32", "key": s["key"], "counter": 1, "spawned": 0}
    for make in (lambda: pickle.loads(pickle.dumps(g)), lambda: copy.deepcopy(g), lambda: copy.copy(g)):
        twin = make()
        assert twin == g and twin is not g
        assert twin.random(7).tolist() == g.random(7).tolist()
    assert twin == g
    g.random(1)
    assert twin != g
    h = Generator(0, algorithm="philox4x64")
    h.state = g.state
    assert h == g and h.algorithm == "philox4x32"
    assert repr(g) == f"Generator(algorithm='philox4x32', key=(0x{s['key'][0]:08x}, 0x{s['key'][1]:08x}), counter=5)"


@pytest.mark.parametrize(
    "state, error, message",
    [
        ([], TypeError, "must be a dict"),
        ({"algorithm": "philox4x32"}, ValueError, "missing"),
        ({"algorithm": "x", "key": [0, 0], "counter": 0, "spawned": 0}, ValueError, "unknown algorithm"),
        ({"algorithm": "philox4x32", "key": [0, 2**32], "counter": 0, "spawned": 0}, ValueError, "key word"),
        ({"algorithm": "philox4x32", "key": [0], "counter": 0, "spawned": 0}, ValueError, "two words"),
        ({"algorithm": "philox4x32", "key": [0, 0], "counter": -1, "spawned": 0}, ValueError, "counter"),
        ({"algorithm": "philox4x32", "key": [0, 0], "counter": 1.0, "spawned": 0}, TypeError, "counter"),
    ],
)
def test_bad_states_are_refused_and_leave_the_generator_alone(state, error, message):
    g = Generator(3)
    before = g.state
    with pytest.raises(error, match=message):
        g.state = state
    assert g.state == before


def test_spawned_children_have_distinct_documented_keys():
    parent = Generator(11)
    kids = parent.spawn(3) + parent.spawn(1)
    pk = parent.state["key"]
    for i, kid in enumerate(kids):
        d = hashlib.sha256(
            b"vorkal.random.spawn:philox4x32:" + pk[0].to_bytes(4, "little") + pk[1].to_bytes(4, "little")
            + i.to_bytes(8, "little")
        ).digest()
        assert kid.state == {
            "algorithm": "philox4x32",
            "key": [int.from_bytes(d[:4], "little"), int.from_bytes(d[4:8], "little")],
            "counter": 0,
            "spawned": 0,
        }
    assert parent.state["spawned"] == 4 and parent.state["counter"] == 0
    draws = [set(g.random(256).tolist()) for g in kids + [parent]]
    for i in range(len(draws)):
        for j in range(i):
            assert not draws[i] & draws[j]


def test_advance_skips_whole_slots_in_constant_time():
    g, h = Generator(4), Generator(4)
    g.random(3 * CHUNK)
    assert h.advance(3).random(10).tolist() == g.random(10).tolist()
    big = Generator(4).advance(2**63)
    assert big.state["counter"] == 2**63
    with pytest.raises(OverflowError, match="advance"):
        big.advance(2**63)
    with pytest.raises(ValueError, match="advance: k must be non-negative"):
        g.advance(-1)
    with pytest.raises(TypeError, match="advance: k must be an int"):
        g.advance(1.0)


def test_threads_sharing_a_generator_never_get_the_same_numbers():
    g = Generator(21)
    results = [[] for _ in range(8)]

    def work(i):
        for _ in range(20):
            results[i].append(g.random(300).tolist())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    values = [v for r in results for call in r for v in call]
    assert len(values) == 8 * 20 * 300
    assert len(set(values)) == len(values)
    assert g.state["counter"] == 8 * 20


def test_import_vorkal_does_not_load_the_native_module():
    code = (
        "import sys, vorkal, vorkal.random; g = vorkal.random.Generator(1); "
        "assert 'vorkal.random._philox' not in sys.modules; g.random(1); "
        "assert 'vorkal.random._philox' in sys.modules"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ))
    assert done.returncode == 0, done.stderr


def test_integers_follow_the_layout():
    # Value j of a chunk is Lemire's (w_j * range) >> 32 on 32-bit word j of
    # its slot; for range 6 a word is retried only when its low product
    # half is below 2**32 % 6 = 4, which none of these words is.
    g = Generator(8)
    key = g.state["key"]
    w = stream_words(key, 0, 40, "philox4x32")
    assert all((x * 6) % 2**32 >= 4 for x in w)
    assert g.integers(10, 16, 40).tolist() == [10 + (x * 6 >> 32) for x in w]
    # Ranges beyond 32 bits take 64-bit words, low half first.
    w = stream_words(key, 1, 8, "philox4x32")
    span = 2**40
    words64 = [w[2 * j] | w[2 * j + 1] << 32 for j in range(4)]
    assert all((x * span) % 2**64 >= 2**64 % span for x in words64)
    assert g.integers(0, span, 4).tolist() == [x * span >> 64 for x in words64]


@pytest.mark.parametrize("method", ["standard_normal", "standard_exponential"])
def test_float32_ziggurat_draws_are_the_float64_draws_rounded(method):
    # Both loops read the same words and compute in double; only the stored
    # width differs.
    import struct

    n = 3000
    a = getattr(Generator(14), method)(n, dtype="float32").tolist()
    b = getattr(Generator(14), method)(n, dtype="float64").tolist()
    assert a == [struct.unpack("f", struct.pack("f", y))[0] for y in b]
