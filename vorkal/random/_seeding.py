"""From a seed to a Philox key, and from a parent's key to its children's.

Every key is the head of a SHA-256 digest, read as little-endian words (two
32-bit words for philox4x32, two 64-bit words for philox4x64):

* seed digest: SHA-256 of ``b"vorkal.random:" + algorithm + b":" + data``,
  where ``data`` is ``b"int:" + enc(n)`` for an int, ``b"seq:" + enc(n0) +
  enc(n1) + ...`` for a sequence of ints, ``b"bytes:" + bytes`` for bytes,
  and ``b"bytes:" + os.urandom(32)`` for None;  ``enc(n)`` is the length of
  n's minimal little-endian bytes as 8 bytes little-endian, then those bytes
  (zero has one byte);
* child digest: SHA-256 of ``b"vorkal.random.spawn:" + algorithm + b":" +
  key words (little-endian, word size) + index (8 bytes little-endian)``,
  where the index counts every child the parent has spawned.
"""
import hashlib
import operator
import os

ALGORITHMS = {"philox4x32": 32, "philox4x64": 64}


def _encode_int(n: int, what: str) -> bytes:
    if n < 0:
        raise ValueError(f"Generator: {what} must be non-negative, got {n}")
    raw = n.to_bytes(max(1, (n.bit_length() + 7) // 8), "little")
    return len(raw).to_bytes(8, "little") + raw


def _as_int(x, what: str) -> int:
    if isinstance(x, bool) or not hasattr(x, "__index__"):
        raise TypeError(
            f"Generator: {what} must be an int, a sequence of ints, bytes or None, "
            f"not {type(x).__name__}"
        )
    return operator.index(x)


def seed_data(seed) -> bytes:
    """The bytes a seed stands for (see the module docstring)."""
    if seed is None:
        return b"bytes:" + os.urandom(32)
    if isinstance(seed, (bytes, bytearray, memoryview)):
        return b"bytes:" + bytes(seed)
    if isinstance(seed, str):
        raise TypeError("Generator: seed must be an int, a sequence of ints, bytes or None, not str")
    if hasattr(seed, "__index__") and not isinstance(seed, bool):
        return b"int:" + _encode_int(operator.index(seed), "seed")
    try:
        items = list(seed)
    except TypeError:
        items = None
    if items is None or getattr(seed, "ndim", 1) != 1:
        raise TypeError(
            "Generator: seed must be an int, a sequence of ints, bytes or None, "
            f"not {type(seed).__name__}"
        )
    return b"seq:" + b"".join(_encode_int(_as_int(x, "seed entry"), "seed entry") for x in items)


def _words(digest: bytes, width: int) -> tuple[int, int]:
    size = width // 8
    return (
        int.from_bytes(digest[0:size], "little"),
        int.from_bytes(digest[size : 2 * size], "little"),
    )


def key_from_seed(seed, algorithm: str) -> tuple[int, int]:
    """The key of a new generator."""
    data = b"vorkal.random:" + algorithm.encode() + b":" + seed_data(seed)
    return _words(hashlib.sha256(data).digest(), ALGORITHMS[algorithm])


def child_key(key: tuple[int, int], index: int, algorithm: str) -> tuple[int, int]:
    """The key of a parent's child number `index`."""
    width = ALGORITHMS[algorithm]
    size = width // 8
    data = (
        b"vorkal.random.spawn:"
        + algorithm.encode()
        + b":"
        + key[0].to_bytes(size, "little")
        + key[1].to_bytes(size, "little")
        + index.to_bytes(8, "little")
    )
    return _words(hashlib.sha256(data).digest(), width)
