"""Shared plumbing of vorkal's reductions: the core's reduction walk and the
kernel tables of :mod:`vorkal._core._reductions`."""

from vorkal._core import _engine, _reductions


def run(name, x, axis=None, keepdims=False, dtype=None, param=0.0):
    """Reduce ``x`` with the kernels of ``name`` (see ``_engine._reduce``)."""
    if not isinstance(x, _engine.ndarray):
        x = _engine.asarray(x)
    return _engine._reduce(
        getattr(_reductions, name), x, axis, bool(keepdims), dtype, float(param)
    )
