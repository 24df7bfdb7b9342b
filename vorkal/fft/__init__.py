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

# Each name is imported from its module on first use: a first `rfft` loads
# the 1-d transforms only, not the N-d, real-to-real and helper modules.
_MODULE_OF = {
    **dict.fromkeys(("fftfreq", "next_fast_len", "rfftfreq"), "_helpers"),
    **dict.fromkeys(("fft2", "fftn", "fftshift", "hfft", "ifft2", "ifftn", "ifftshift", "ihfft",
                     "irfft2", "irfftn", "rfft2", "rfftn"), "_ndim"),
    **dict.fromkeys(("dct", "dctn", "dst", "dstn", "idct", "idctn", "idst", "idstn"),
                    "_realtransforms"),
    **dict.fromkeys(("fft", "ifft", "irfft", "rfft"), "_transforms"),
}

__all__ = [
    "fft", "ifft", "rfft", "irfft", "hfft", "ihfft",
    "fft2", "ifft2", "fftn", "ifftn", "rfft2", "irfft2", "rfftn", "irfftn",
    "fftfreq", "rfftfreq", "fftshift", "ifftshift", "next_fast_len",
    "dct", "idct", "dst", "idst", "dctn", "idctn", "dstn", "idstn",
]


def __getattr__(name: str):
    module = _MODULE_OF.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib

    from vorkal import _import_lock

    with _import_lock:
        value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
        globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(__all__))
