"""Importing the modules linked with OpenBLAS without starting its threads.

OpenBLAS starts one thread per core while it loads (a millisecond and more,
paid by the first call of the family, even a 3x3 solve) unless the
environment limits its count.  So the first of vorkal's modules to load it
does so with ``OPENBLAS_NUM_THREADS=1``, when the user set none of the
variables OpenBLAS reads, and ``_stacked`` sets the count OpenBLAS would have
chosen at the first call big enough for threads (``defer_blas_threads``).
"""

import importlib
import os

# What OpenBLAS reads for its thread count: one set by the user stands.
_THREAD_VARIABLES = ("OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS")

_held = False  # OpenBLAS was loaded here at one thread


def load(name: str):
    """``vorkal.linalg.<name>``, a module linked with OpenBLAS.  Called
    under ``vorkal._import_lock``, which also keeps the environment's
    change from other first imports."""
    global _held
    full = f"{__package__}.{name}"
    if not _held and not any(v in os.environ for v in _THREAD_VARIABLES):
        os.environ["OPENBLAS_NUM_THREADS"] = "1"
        try:
            module = importlib.import_module(full)
        finally:
            del os.environ["OPENBLAS_NUM_THREADS"]
        _held = True
    else:
        module = importlib.import_module(full)
    if _held and name == "_stacked":
        module.defer_blas_threads()
    return module
