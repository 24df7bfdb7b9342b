"""vorkal: a small array package.

``vorkal`` is a namespace of the Python array API standard (version
2025.12) with both of its extensions, :mod:`vorkal.linalg` and
:mod:`vorkal.fft`.  The array core lives in :mod:`vorkal._core._engine`; the
standard's functions live in one module per category of the standard
(``vorkal._dtypes``, ``vorkal._creation``, ...).

Every public name is looked up on first use, so importing :mod:`vorkal`
loads no extension module and a module may be loaded against another host
under the core's name.
"""

__array_api_version__ = "2025.12"

import _thread
import os as _os

# The lock of imports on first use (here, and the native modules of linalg
# and fft).  Python's per-module import locks are taken child first when a
# thread names a submodule whose package is not loaded yet, parent first
# otherwise, so two threads making different first calls at once could each
# be handed the other's half-initialised module: first-use imports run one at
# a time.  Fork takes the lock too, so that a child never inherits an import
# another thread was in the middle of (a module lock no thread of the child
# would release).  Reentrant: an import may use a name for the first time.
_import_lock = _thread.RLock()
# In the child the forking thread, which holds it, is the only thread.
_os.register_at_fork(before=_import_lock.acquire, after_in_parent=_import_lock.release,
                     after_in_child=_import_lock.release)
del _thread, _os

# Where each public name lives: module -> the names it provides, in the
# order of vorkal/__init__.pyi, from which the build generates the table
# (tools/namespace_names.py): a category module or subpackage joins the
# namespace by one line there.  A name listed by a later entry replaces the
# same name of an earlier one, so the standard's functions win over the
# core's plain ones.
from vorkal._names import LAZY_MODULES as _LAZY_MODULES
from vorkal._names import SUBPACKAGES as _SUBPACKAGES

_NAME_TO_MODULE: dict[str, str] = {
    name: module for module, names in _LAZY_MODULES.items() for name in names
}

__all__ = sorted([*_NAME_TO_MODULE, *_SUBPACKAGES, "show_config"])


def show_config(mode: str = "stdout"):
    """Print (mode="stdout") or return (mode="dicts") vorkal's configuration.

    The report a bug wants: vorkal's version, Python, the CPU's dispatch
    targets and features, the FFT loop set in use, the number of threads,
    the huge-page setting and the BLAS library with its version and
    configuration.  See :func:`vorkal._config.show_config`.
    """
    from vorkal._config import show_config as show

    return show(mode)


def _load(module: str):
    # As `from package import leaf` does: the package's attribute first, so a
    # module loaded later against another host under the core's name does not
    # replace the core vorkal already uses.
    import importlib

    package, _, leaf = module.rpartition(".")
    try:
        return getattr(importlib.import_module(package), leaf)
    except AttributeError:
        return importlib.import_module(module)


def __getattr__(name: str):
    import importlib

    if name == "__version__":
        # Written once, in meson.build; the installed metadata carries it.
        from importlib.metadata import version

        value = globals()["__version__"] = version("vorkal")
        return value
    module = _NAME_TO_MODULE.get(name)
    if module is not None:
        with _import_lock:
            value = getattr(_load(module), name)
            globals()[name] = value
        return value
    if name in _SUBPACKAGES:
        # `import vorkal; vorkal.fft.fft(...)` works; the subpackage is
        # imported here, its extension module only on first use.
        with _import_lock:
            return importlib.import_module(f"vorkal.{name}")
    raise AttributeError(f"module 'vorkal' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(__all__) | {"__version__"})
