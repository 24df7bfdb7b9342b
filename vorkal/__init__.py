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

# Where each public name lives: module -> the names it provides (the
# module's __all__, checked by a test).  A category module joins the
# namespace by filling in its own entry; a name listed by a later entry
# replaces the same name of an earlier one, so the standard's functions win
# over the core's plain ones.  Modules with no names are never imported.
_LAZY_MODULES: dict[str, tuple[str, ...]] = {
    "vorkal._core._engine": (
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
    ),

    "vorkal._constants": ("e", "inf", "nan", "newaxis", "pi"),

    "vorkal._info": ("__array_namespace_info__",),

    "vorkal._dtypes": (
        "bool",
        "int8",
        "uint8",
        "int16",
        "uint16",
        "int32",
        "uint32",
        "int64",
        "uint64",
        "float32",
        "float64",
        "complex64",
        "complex128",
        "astype",
        "can_cast",
        "finfo",
        "iinfo",
        "isdtype",
        "result_type",
    ),

    "vorkal._elementwise": (
        "abs",
        "acos",
        "acosh",
        "add",
        "asin",
        "asinh",
        "atan",
        "atan2",
        "atanh",
        "bitwise_and",
        "bitwise_invert",
        "bitwise_left_shift",
        "bitwise_or",
        "bitwise_right_shift",
        "bitwise_xor",
        "ceil",
        "clip",
        "conj",
        "copysign",
        "cos",
        "cosh",
        "divide",
        "equal",
        "exp",
        "expm1",
        "floor",
        "floor_divide",
        "greater",
        "greater_equal",
        "hypot",
        "imag",
        "isfinite",
        "isinf",
        "isnan",
        "less",
        "less_equal",
        "log",
        "log10",
        "log1p",
        "log2",
        "logaddexp",
        "logical_and",
        "logical_not",
        "logical_or",
        "logical_xor",
        "maximum",
        "minimum",
        "multiply",
        "negative",
        "nextafter",
        "not_equal",
        "positive",
        "pow",
        "real",
        "reciprocal",
        "remainder",
        "round",
        "sign",
        "signbit",
        "sin",
        "sinh",
        "sqrt",
        "square",
        "subtract",
        "tan",
        "tanh",
        "trunc",
    ),

    "vorkal._creation": (
        "arange",
        "asarray",
        "empty",
        "empty_like",
        "eye",
        "from_dlpack",
        "full",
        "full_like",
        "linspace",
        "meshgrid",
        "ones",
        "ones_like",
        "tril",
        "triu",
        "zeros",
        "zeros_like",
    ),

    "vorkal._manipulation": (
        "broadcast_arrays",
        "broadcast_shapes",
        "broadcast_to",
        "concat",
        "expand_dims",
        "flip",
        "moveaxis",
        "permute_dims",
        "repeat",
        "reshape",
        "roll",
        "squeeze",
        "stack",
        "tile",
        "unstack",
    ),

    "vorkal._indexing": ("take", "take_along_axis"),

    "vorkal._printing": ("get_printoptions", "printoptions", "set_printoptions"),

    "vorkal._statistical": (
        "cumulative_prod",
        "cumulative_sum",
        "max",
        "mean",
        "min",
        "prod",
        "std",
        "sum",
        "var",
    ),

    "vorkal._searching": (
        "argmax",
        "argmin",
        "count_nonzero",
        "nonzero",
        "searchsorted",
        "where",
    ),

    "vorkal._sorting": (
        "argsort",
        "sort",
    ),

    "vorkal._sets": (
        "isin",
        "unique_all",
        "unique_counts",
        "unique_inverse",
        "unique_values",
    ),

    "vorkal._utility": (
        "all",
        "any",
        "diff",
    ),

    "vorkal._linalg_ns": (
        "matmul",
        "matrix_transpose",
        "tensordot",
        "vecdot",
    ),

    # Beyond the standard: files.
    "vorkal._io_ns": ("fromfile", "load", "loadtxt", "save", "savetxt", "tofile"),
}

_SUBPACKAGES = ("fft", "io", "linalg", "random")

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
        value = getattr(_load(module), name)
        globals()[name] = value
        return value
    if name in _SUBPACKAGES:
        # `import vorkal; vorkal.fft.fft(...)` works; the subpackage is
        # imported here, its extension module only on first use.
        return importlib.import_module(f"vorkal.{name}")
    raise AttributeError(f"module 'vorkal' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(__all__) | {"__version__"})
