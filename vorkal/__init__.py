"""vorkal: a small array package.

The array core lives in :mod:`vorkal._core._engine`; :mod:`vorkal.fft` and
:mod:`vorkal.linalg` build on it.
"""

__version__ = "0.1.0"
