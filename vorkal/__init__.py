"""vorkal: a small array package.

The array core lives in :mod:`vorkal._core._engine`; :mod:`vorkal.fft` and
:mod:`vorkal.linalg` build on it.  Importing :mod:`vorkal` loads only the core.
"""

from vorkal._core._engine import (
    array,
    asarray,
    dtype,
    empty,
    frombuffer,
    ndarray,
    ufunc,
    zeros,
)

__version__ = "0.1.0"

__all__ = [
    "array",
    "asarray",
    "dtype",
    "empty",
    "frombuffer",
    "ndarray",
    "ufunc",
    "zeros",
]
