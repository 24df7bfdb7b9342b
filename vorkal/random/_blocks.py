"""vorkal.random.philox: Philox blocks evaluated directly."""
import operator

import vorkal

from vorkal.random._native import native

__all__ = ["philox"]


def philox(counter, key, *, width=32, rounds=10):
    """Evaluate Philox4x32-R or Philox4x64-R blocks.

    ``counter`` has shape ``(..., 4)`` and ``key`` shape ``(..., 2)``, both
    unsigned integers of ``width`` bits (arrays of that dtype, or nested
    sequences of Python ints); their leading dimensions broadcast.  Returns
    the four output words of every block, in the counter's dtype.

    >>> import vorkal
    >>> from vorkal.random import philox
    >>> [hex(w) for w in philox([0, 0, 0, 0], [0, 0]).tolist()]
    ['0x6627e8d5', '0xe169c58d', '0xbc57ac4c', '0x9b00dbd8']
    """
    if isinstance(width, bool) or width not in (32, 64):
        raise ValueError(f"philox: width must be 32 or 64, got {width!r}")
    try:
        rounds = operator.index(rounds)
    except TypeError:
        raise TypeError(f"philox: rounds must be an int, not {type(rounds).__name__}") from None
    if not 0 <= rounds <= 64:
        raise ValueError(f"philox: rounds must be in 0 .. 64, got {rounds}")
    dtype = vorkal.uint32 if width == 32 else vorkal.uint64
    arrays = []
    for name, x, words in (("counter", counter, 4), ("key", key, 2)):
        if isinstance(x, vorkal.ndarray):
            if x.dtype != dtype:
                raise TypeError(f"philox: {name} must have dtype {dtype}, got {x.dtype}")
        else:
            try:
                x = vorkal.asarray(x, dtype=dtype)
            except OverflowError:
                raise ValueError(
                    f"philox: {name} words must fit in {width} unsigned bits"
                ) from None
        if x.ndim < 1 or x.shape[-1] != words:
            raise ValueError(f"philox: {name} must have shape (..., {words}), got {x.shape}")
        arrays.append(x)
    c, k = arrays
    try:
        lead = vorkal.broadcast_shapes(c.shape[:-1], k.shape[:-1])
    except ValueError:
        raise ValueError(
            f"philox: counter {c.shape} and key {k.shape} do not broadcast"
        ) from None
    out = vorkal.empty(lead + (4,), dtype=dtype)
    native().philox(c, k, vorkal.asarray(rounds, dtype=vorkal.int64), out=out)
    return out
