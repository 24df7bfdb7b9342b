"""tests/support/odd_bools.py: bool arrays holding bytes other than 0 and 1.

A view over foreign memory (frombuffer, DLPack) may hold any byte in a bool
array.  vorkal's rule: any non-zero byte is True, in every function, as
tolist() reads it.  RAW mixes such bytes (fixed, not random) with runs of
equal truth spelled differently, longer than a vector so that the vector
loops and their tails both see them.
"""
import itertools

import vorkal

_BYTES = [0, 2, 1, 255, 0, 7, 0, 128, 1, 64, 0, 0, 3, 1, 254]
RAW = bytes(itertools.islice(itertools.cycle(_BYTES), 0, 1003))


def odd_bools(raw: bytes = RAW) -> vorkal.ndarray:
    """A read-only bool array over `raw` as it is."""
    return vorkal.frombuffer(raw, dtype=vorkal.bool)


def truths(raw: bytes = RAW) -> list[bool]:
    """What the rule says `raw` holds."""
    return [b != 0 for b in raw]
