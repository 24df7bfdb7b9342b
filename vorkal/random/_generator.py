"""vorkal.random.Generator: the state (key, counter) and how calls use it.

A generator is a Philox key and a counter of *slots*.  A call cuts its
output into chunks of CHUNK values; chunk j is drawn from slot
``counter + j`` alone (block i of slot s is Philox at counter
``(lo32(i), hi32(i), lo32(s), hi32(s))`` for 4x32, ``(i, s, 0, 0)`` for
4x64), and the call moves the counter past the slots it used.  A result is
therefore a function of the state and the arguments only, whichever thread
computes which chunk.
"""
import functools
import operator
import threading

import vorkal
from vorkal._core import _engine

from vorkal.random import _seeding
from vorkal.random._distributions import Distributions
from vorkal.random._native import native

__all__ = ["Generator"]

# Values per slot: one row of the native loops, and the unit in which the
# thread pool splits a draw.
CHUNK = 1024
_COUNTER_LIMIT = 1 << 64


def _check_word(value, width, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"Generator.state: {what} must be an int, not {type(value).__name__}")
    if not 0 <= value < (1 << width):
        raise ValueError(f"Generator.state: {what} must be in [0, 2**{width}), got {value}")
    return value


class Generator(Distributions):
    """A counter-based random generator (Philox4x32-10 or Philox4x64-10).

    ``seed`` is None (fresh entropy from the OS), a non-negative int of any
    size, a sequence of such ints, or bytes; SHA-256 of a fixed encoding of
    it gives the key (see :mod:`vorkal.random._seeding`), so nearby seeds
    give unrelated streams.  Calls on one generator are serialised; no two
    calls return the same numbers.

    >>> import vorkal
    >>> g = vorkal.random.Generator(42)
    >>> x = g.random(3)
    >>> bool(vorkal.all((x >= 0) & (x < 1)))
    True
    >>> g2 = vorkal.random.Generator(42)
    >>> g2.random(3).tolist() == x.tolist()
    True
    """

    def __init__(self, seed=None, *, algorithm="philox4x32"):
        if algorithm not in _seeding.ALGORITHMS:
            raise ValueError(
                f"Generator: algorithm must be one of {sorted(_seeding.ALGORITHMS)}, "
                f"got {algorithm!r}"
            )
        self._lock = threading.RLock()
        self._algorithm = algorithm
        self._key = _seeding.key_from_seed(seed, algorithm)
        self._counter = 0
        self._spawned = 0

    # -- state -------------------------------------------------------------
    @property
    def algorithm(self) -> str:
        return self._algorithm

    @property
    def state(self) -> dict:
        """The whole state as a plain dict: algorithm, key (two words),
        counter (the next slot) and spawned (children made so far).

        >>> import vorkal
        >>> g = vorkal.random.Generator(1)
        >>> s = g.state
        >>> a = g.random(4).tolist()
        >>> g.state = s
        >>> g.random(4).tolist() == a
        True
        """
        with self._lock:
            return {
                "algorithm": self._algorithm,
                "key": list(self._key),
                "counter": self._counter,
                "spawned": self._spawned,
            }

    @state.setter
    def state(self, value) -> None:
        if not isinstance(value, dict):
            raise TypeError(f"Generator.state must be a dict, not {type(value).__name__}")
        missing = {"algorithm", "key", "counter", "spawned"} - value.keys()
        if missing:
            raise ValueError(f"Generator.state: missing {sorted(missing)}")
        algorithm = value["algorithm"]
        if algorithm not in _seeding.ALGORITHMS:
            raise ValueError(f"Generator.state: unknown algorithm {algorithm!r}")
        width = _seeding.ALGORITHMS[algorithm]
        key = value["key"]
        if not isinstance(key, (list, tuple)) or len(key) != 2:
            raise ValueError("Generator.state: key must be a list of two words")
        key = tuple(_check_word(k, width, "key word") for k in key)
        counter = _check_word(value["counter"], 64, "counter")
        spawned = _check_word(value["spawned"], 64, "spawned")
        with self._lock:
            self._algorithm, self._key = algorithm, key
            self._counter, self._spawned = counter, spawned

    @classmethod
    def _from_state(cls, state):
        g = cls.__new__(cls)
        g._lock = threading.RLock()
        g._algorithm = "philox4x32"
        g.state = state
        return g

    def __reduce__(self):
        return (Generator._from_state, (self.state,))

    def __copy__(self):
        return Generator._from_state(self.state)

    def __deepcopy__(self, memo):
        return Generator._from_state(self.state)

    def __eq__(self, other):
        if not isinstance(other, Generator):
            return NotImplemented
        return self.state == other.state

    __hash__ = None  # mutable

    def __repr__(self):
        width = _seeding.ALGORITHMS[self._algorithm] // 4
        k0, k1 = self._key
        return (
            f"Generator(algorithm={self._algorithm!r}, key=(0x{k0:0{width}x}, "
            f"0x{k1:0{width}x}), counter={self._counter})"
        )

    # -- streams -------------------------------------------------------------
    def spawn(self, n):
        """n child generators whose streams never overlap this one's or each
        other's: each has its own key (SHA-256 of the parent's key and the
        child's index; see :mod:`vorkal.random._seeding`).

        >>> import vorkal
        >>> a, b = vorkal.random.Generator(7).spawn(2)
        >>> a == b
        False
        """
        n = _count(n, "spawn", "n")
        with self._lock:
            first = self._spawned
            if first + n >= _COUNTER_LIMIT:
                raise OverflowError("spawn: this generator has spawned 2**64 children")
            self._spawned += n
            key, algorithm = self._key, self._algorithm
        children = []
        for i in range(first, first + n):
            child = Generator._from_state(
                {
                    "algorithm": algorithm,
                    "key": list(_seeding.child_key(key, i, algorithm)),
                    "counter": 0,
                    "spawned": 0,
                }
            )
            children.append(child)
        return children

    def advance(self, k):
        """Skip k slots (k chunks of CHUNK values) in O(1); returns self.

        >>> import vorkal
        >>> g, h = vorkal.random.Generator(3), vorkal.random.Generator(3)
        >>> _ = g.random(5)
        >>> h.advance(1).random(5).tolist() == g.random(5).tolist()
        True
        """
        k = _count(k, "advance", "k")
        with self._lock:
            if self._counter + k >= _COUNTER_LIMIT:
                raise OverflowError("advance: the counter would pass 2**64 slots")
            self._counter += k
        return self

    # -- the draw machinery ----------------------------------------------
    def _reserve(self, nslots):
        with self._lock:
            start = self._counter
            if start + nslots >= _COUNTER_LIMIT:
                raise OverflowError("Generator: the stream's 2**64 slots are used up")
            self._counter = start + nslots
            return start

    def _native_draw(self, kernel, n, dtype, params=(), tag=False):
        """n values of `kernel` into a new flat array.  `params` are
        length-n flat arrays or 0-d arrays; `tag`
        passes the 0-d value of `dtype` that selects the kernel's loop.

        Full chunks are rows of one call, which the core may split over its
        threads; a last, shorter chunk is a row of a second call into the
        same buffer."""
        if n == 0:
            return vorkal.empty((0,), dtype=dtype)
        full, rest = divmod(n, CHUNK)
        start = self._reserve(full + (1 if rest else 0))
        key = self._key_words()
        ufunc = getattr(native(), kernel)
        extra = (_tag(dtype),) if tag else ()
        # The core's own constructors: these arguments need none of the
        # namespace's checks, and small draws are mostly call overhead.
        flat = _engine.empty((n,), dtype)
        for first, rows, length in ((0, full, CHUNK), (full, 1 if rest else 0, rest)):
            if rows == 0:
                continue
            lo, hi = first * CHUNK, first * CHUNK + rows * length
            shape = (rows, length)
            if rows == 1:
                slots = _engine.asarray(start + first, dtype=vorkal.uint64)
            else:
                slots = vorkal.arange(rows, dtype=vorkal.uint64) + vorkal.asarray(
                    start + first, dtype=vorkal.uint64
                )
            args = [
                vorkal.broadcast_to(p, shape) if p.ndim == 0 else p[lo:hi].reshape(shape)
                for p in params
            ]
            out = flat if rows * length == n else flat[lo:hi]
            ufunc(key, slots, *args, *extra, out=out.reshape(shape))
        return flat

    def _key_words(self):
        width = _seeding.ALGORITHMS[self._algorithm]
        cached = getattr(self, "_key_cache", None)
        if cached is None or cached[0] != (width, self._key):
            cached = ((width, self._key), vorkal.asarray([width, *self._key], dtype=vorkal.uint64))
            self._key_cache = cached
        return cached[1]


def _tag(dtype):
    return _tag_of(dtype.name)


@functools.cache
def _tag_of(name):
    # A read-only input of the kernels: one per dtype serves every call.
    return vorkal.zeros((), dtype=name)


def _count(n, method, name):
    if isinstance(n, bool) or not hasattr(n, "__index__"):
        raise TypeError(f"{method}: {name} must be an int, not {type(n).__name__}")
    n = operator.index(n)
    if n < 0:
        raise ValueError(f"{method}: {name} must be non-negative, got {n}")
    return n
