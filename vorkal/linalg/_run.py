"""How the extension's functions call the stacked generalized ufuncs of
``vorkal.linalg._stacked``: input checks, OpenBLAS's threads around calls
that the core may split, and per-matrix status turned into LinAlgError."""

import math

import vorkal as _vk

from ._lapack import LinAlgError

_stacked_module = None

# The core splits a call over its threads only from this many rows (matrices)
# on; below it OpenBLAS may use its own threads for each matrix.
_SPLIT_MIN_ROWS = 16

# Stacks of matrices smaller than this on both sides stay on one thread: each
# matrix is one short BLAS/LAPACK call, and concurrent short calls into
# OpenBLAS do not scale (on 2 cores, 100,000 solves took 2.8 times as long on
# two threads as on one at 4x4 and 1.3 times at 8x8; from 16x16 on two
# threads gained).
_SPLIT_MIN_ORDER = 16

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
    become float64; extended precision and other types are refused."""
    x = _vk.asarray(x)
    dt = x.dtype
    if dt.kind in "iub":
        return x.astype("float64")
    if dt.name in _REAL_OF:
        return x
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


def call(ufunc, batch_shape, *args, **kwargs):
    """Run `ufunc`; a stack big enough to be split over the core's threads
    holds OpenBLAS at one thread meanwhile: no oversubscription, and each
    matrix computed alike whatever the thread count (OpenBLAS's threaded
    kernels round differently from its serial ones)."""
    if math.prod(batch_shape) >= _SPLIT_MIN_ROWS:
        if max(args[0].shape[-2:], default=0) < _SPLIT_MIN_ORDER:
            kwargs["threads"] = 1
        module = stacked()
        module.blas_single_thread_enter()
        try:
            return ufunc(*args, **kwargs)
        finally:
            module.blas_single_thread_exit()
    return ufunc(*args, **kwargs)


def batch_of(*arrays):
    """The broadcast batch shape of stacks of matrices (all but their last
    two axes), for the split decision; the core checks compatibility."""
    shapes = [tuple(a.shape[:-2]) for a in arrays]
    nd = max(len(s) for s in shapes)
    out = []
    for i in range(nd):
        sizes = [s[i - nd + len(s)] for s in shapes if i - nd + len(s) >= 0]
        out.append(max(sizes) if 0 not in sizes else 0)
    return tuple(out)


_NONFINITE = -1


def check_status(func, status, failure):
    """Raise LinAlgError for the first matrix whose status is not 0.

    `failure` describes a positive status (LAPACK's info), e.g. "is
    singular"; a status of -1 means the matrix held infinity or NaN.
    """
    if status.size == 0:
        return
    raw = memoryview(status).cast("B").tobytes() if status.ndim else None
    if raw is None:
        value = status.item()
        if value == 0:
            return
        index = None
    else:
        rest = raw.lstrip(b"\0")
        if not rest:
            return
        flat = (len(raw) - len(rest)) // 4
        value = int.from_bytes(raw[flat * 4:flat * 4 + 4], "little", signed=True)
        index = []
        for size in reversed(status.shape):
            index.append(flat % size)
            flat //= size
        index = tuple(reversed(index))
    what = "the input must not contain infinity or NaN" if value == _NONFINITE else None
    if index is None:
        if what is not None:
            raise LinAlgError(f"{func}: {what}")
        raise LinAlgError(f"{func}: the matrix {failure}")
    where = index[0] if len(index) == 1 else index
    if what is not None:
        raise LinAlgError(
            f"{func}: matrix {where} of the stack holds infinity or NaN; "
            "the input must not contain infinity or NaN"
        )
    raise LinAlgError(f"{func}: matrix {where} of the stack {failure}")
