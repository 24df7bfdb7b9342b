"""The array API standard's constants: ``e``, ``inf``, ``nan``, ``newaxis``, ``pi``.

They are plain Python values, as the standard asks: floats for the numbers
and ``None`` for ``newaxis`` (an index that inserts an axis of length one).
"""

import math

__all__ = ["e", "inf", "nan", "newaxis", "pi"]

e = math.e
inf = math.inf
nan = math.nan
newaxis = None
pi = math.pi
