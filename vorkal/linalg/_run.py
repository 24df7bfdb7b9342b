"""How the extension's functions call the stacked generalized ufuncs of
``vorkal.linalg._stacked``: the input checks of types and shapes; the
module itself splits nothing and finds the first failing matrix."""

import vorkal as _vk

_stacked_module = None

# LAPACK is reached through its 32-bit integer interface.
_INT_MAX = 2**31 - 1

_REAL_OF = {"float32": "float32", "float64": "float64",
            "complex64": "float32", "complex128": "float64"}
_EPS = {"float32": 2.0**-23, "float64": 2.0**-52}


def stacked():
    # Imported on first use: `import vorkal.linalg` loads nothing native.
    global _stacked_module
    if _stacked_module is None:
        with _vk._import_lock:
            from . import _stacked as module
        _stacked_module = module
    return _stacked_module


def floating(func, x):
    """`x` as an array of a floating type LAPACK handles: integers and bools
    become float64; half and extended precision and other types are
    refused."""
    x = _vk.asarray(x)
    dt = x.dtype
    if dt.kind in "iub":
        return x.astype("float64")
    if dt.name in _REAL_OF:
        return x
    if dt.kind == "f" and dt.itemsize < 4:
        raise TypeError(
            f"{func}: half precision ({dt.name}) is not supported; "
            "convert to float32 or float64"
        )
    if dt.kind in "fc":
        raise TypeError(
            f"{func}: extended precision ({dt.name}) is not supported; "
            "convert to float64 or complex128"
        )
    raise TypeError(f"{func}: unsupported dtype {dt.str}")


def real_dtype(dtype):
    return _REAL_OF[_vk.dtype(dtype).name]


def common_floating(*arrays):
    """The floating type of arrays already through `floating`: complex if
    any is, single precision only if all are."""
    is_complex = any(a.dtype.kind == "c" for a in arrays)
    single = all(a.dtype.name in ("float32", "complex64") for a in arrays)
    if is_complex:
        return _vk.dtype("complex64" if single else "complex128")
    return _vk.dtype("float32" if single else "float64")


def eps(dtype):
    return _EPS[real_dtype(dtype)]


def matrices(func, x, name="x", square=False):
    """Check that `x` is a (stack of) matrices, square if asked, within
    LAPACK's integer range."""
    if x.ndim < 2:
        raise ValueError(
            f"{func}: {name} must have at least two dimensions, got {x.ndim}"
        )
    m, n = x.shape[-2:]
    if square and m != n:
        raise ValueError(
            f"{func}: {name} must be square in its last two dimensions, "
            f"got {m} x {n}"
        )
    for size in (m, n):
        if size > _INT_MAX:
            raise ValueError(
                f"{func}: dimension {size} exceeds LAPACK's 32-bit integer range"
            )


def call(ufunc, *args, **kwargs):
    """Run `ufunc` of the stacked module; a status output is checked there
    (LinAlgError for the first failing matrix) and dropped."""
    return stacked().run(ufunc, *args, **kwargs)
