"""vorkal.random: reproducible random arrays from counter-based generators.

``Generator(seed)`` draws from Philox4x32-10 (or Philox4x64-10); every call
gives the same numbers at any thread count, and ``spawn`` hands out
independent streams for parallel work.  ``philox`` evaluates the raw
blocks.  The native code loads on first use.

>>> import vorkal
>>> g = vorkal.random.Generator(2024)
>>> g.integers(0, 10, size=3).shape
(3,)
"""
from vorkal.random._blocks import philox
from vorkal.random._generator import Generator

__all__ = ["Generator", "philox"]
