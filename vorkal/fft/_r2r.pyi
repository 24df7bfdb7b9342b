"""Cosine and sine transform ufuncs, ``(m),()->(n)``: (row, factor) -> row.

Unnormalised transforms of n points (the input row cut or zero-padded to n,
n taken from ``out=``), scaled by the factor; the ``_ortho`` variants apply
the extra factors that make the transform orthogonal.  Each has a double, a
float and a long double loop.
"""
from vorkal import ufunc

dct1: ufunc
dct1_ortho: ufunc
dct2: ufunc
dct2_ortho: ufunc
dct3: ufunc
dct3_ortho: ufunc
dct4: ufunc
dct4_ortho: ufunc
dst1: ufunc
dst1_ortho: ufunc
dst2: ufunc
dst2_ortho: ufunc
dst3: ufunc
dst3_ortho: ufunc
dst4: ufunc
dst4_ortho: ufunc
