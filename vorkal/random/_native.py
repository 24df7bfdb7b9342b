"""The native module, loaded on first use (``import vorkal`` never loads it)."""
import functools


@functools.cache
def native():
    from vorkal.random import _philox

    return _philox
