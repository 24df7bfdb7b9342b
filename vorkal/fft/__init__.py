"""Discrete Fourier transforms.

Functions
---------
fft, ifft
    Complex transform and its inverse along one axis.
rfft, irfft
    Transform of real data (non-negative frequencies only) and its inverse.
fft2, ifft2, fftn, ifftn
    Complex transforms over two or more axes.
rfft2, irfft2, rfftn, irfftn
    Real transforms over two or more axes (the last axis is the real one).
hfft, ihfft
    Transform of a signal with Hermitian symmetry (real spectrum) and its
    inverse.
fftfreq, rfftfreq
    The frequencies that the terms of fft and rfft belong to.
fftshift, ifftshift
    Move the zero-frequency term to the centre of a spectrum and back.
next_fast_len
    The smallest length at least n whose transform is fast (for padding).
dct, idct, dst, idst, dctn, idctn, dstn, idstn
    Discrete cosine and sine transforms of types 1-4 and their inverses,
    over one axis or several.

The 1-d transforms take ``n`` (truncate or zero-pad the input to ``n``
points) and ``axis``, the N-d ones ``s`` and ``axes``; all take ``norm``
("backward", "ortho" or "forward"), ``out`` and ``workers``.
Integer input is transformed in double precision; float32/complex64 stay in
single precision and longdouble/clongdouble in extended precision.

Examples
--------
>>> from vorkal import fft
>>> spectrum = fft.rfft([0.0, 1.0, 0.0, -1.0])
>>> [round(abs(v), 12) for v in spectrum.tolist()]
[0.0, 2.0, 0.0]
>>> fft.rfftfreq(4, d=0.25).tolist()
[0.0, 1.0, 2.0]
"""

from ._helpers import fftfreq, next_fast_len, rfftfreq
from ._ndim import (
    fft2,
    fftn,
    fftshift,
    hfft,
    ifft2,
    ifftn,
    ifftshift,
    ihfft,
    irfft2,
    irfftn,
    rfft2,
    rfftn,
)
from ._realtransforms import dct, dctn, dst, dstn, idct, idctn, idst, idstn
from ._transforms import fft, ifft, irfft, rfft

__all__ = [
    "fft", "ifft", "rfft", "irfft", "hfft", "ihfft",
    "fft2", "ifft2", "fftn", "ifftn", "rfft2", "irfft2", "rfftn", "irfftn",
    "fftfreq", "rfftfreq", "fftshift", "ifftshift", "next_fast_len",
    "dct", "idct", "dst", "idst", "dctn", "idctn", "dstn", "idstn",
]
