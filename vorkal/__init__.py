"""vorkal: a small array package.

The array core lives in :mod:`vorkal._core._engine`; :mod:`vorkal.fft` and
:mod:`vorkal.linalg` build on it.  The core's public names are re-exported
here; they are looked up on first use, so importing :mod:`vorkal` loads no
extension module and a module may be loaded against another host under the
core's name.
"""

__all__ = [
    "array",
    "asarray",
    "dtype",
    "empty",
    "frombuffer",
    "get_num_threads",
    "ndarray",
    "set_num_threads",
    "ufunc",
    "zeros",
]

_SUBPACKAGES = ("fft", "linalg")

# The standard's functions by category module (module -> its __all__).
_LAZY_MODULES: dict[str, tuple[str, ...]] = {
    "vorkal._creation": (
        "arange", "asarray", "empty", "empty_like", "eye", "from_dlpack", "full", "full_like",
        "linspace", "meshgrid", "ones", "ones_like", "tril", "triu", "zeros", "zeros_like",
    ),
    "vorkal._manipulation": (
        "broadcast_arrays", "broadcast_shapes", "broadcast_to", "concat", "expand_dims", "flip",
        "moveaxis", "permute_dims", "repeat", "reshape", "roll", "squeeze", "stack", "tile",
        "unstack",
    ),
    "vorkal._indexing": ("take", "take_along_axis"),
    "vorkal._printing": ("get_printoptions", "printoptions", "set_printoptions"),
}
_NAME_TO_MODULE = {name: m for m, names in _LAZY_MODULES.items() for name in names}
__all__ = sorted(set(__all__) | set(_NAME_TO_MODULE))


def show_config(mode: str = "stdout"):
    """Print (mode="stdout") or return (mode="dicts") vorkal's configuration.

    The report a bug wants: vorkal's version, Python, the CPU's dispatch
    targets and features, the FFT loop set in use, the number of threads,
    the huge-page setting and the BLAS library with its version and
    configuration.  See :func:`vorkal._config.show_config`.
    """
    from vorkal._config import show_config as show

    return show(mode)


def __getattr__(name: str):
    if name == "__version__":
        # Written once, in meson.build; the installed metadata carries it.
        from importlib.metadata import version

        value = globals()["__version__"] = version("vorkal")
        return value
    if name in _NAME_TO_MODULE:
        import importlib

        value = getattr(importlib.import_module(_NAME_TO_MODULE[name]), name)
        globals()[name] = value
        return value
    if name in __all__:
        from vorkal._core import _engine

        value = getattr(_engine, name)
        globals()[name] = value
        return value
    if name in _SUBPACKAGES:
        # `import vorkal; vorkal.fft.fft(...)` works; the subpackage is
        # imported here, its extension module only on first use.
        import importlib

        return importlib.import_module(f"vorkal.{name}")
    raise AttributeError(f"module 'vorkal' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(__all__) | set(_SUBPACKAGES) | {"__version__"})
