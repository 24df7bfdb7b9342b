"""Discrete Fourier transforms.

Functions
---------
fft, ifft
    Complex transform and its inverse along one axis.
rfft, irfft
    Transform of real data (non-negative frequencies only) and its inverse.
fftfreq, rfftfreq
    The frequencies that the terms of fft and rfft belong to.

Every transform takes ``n`` (truncate or zero-pad the input to ``n``
points), ``axis``, ``norm`` ("backward", "ortho" or "forward") and ``out``.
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

from ._helpers import fftfreq, rfftfreq
from ._transforms import fft, ifft, irfft, rfft

__all__ = ["fft", "ifft", "rfft", "irfft", "fftfreq", "rfftfreq"]
