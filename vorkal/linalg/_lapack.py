"""What qr and lstsq share: the error class, the precision rules, LAPACK's
column-major layout and the call-and-check of the native ``linsolve`` wrappers.

``linsolve`` hands LAPACK the caller's buffers as they are, so every array
passed here is made C-contiguous, native and of the exact type first, and is
as large as the dimensions passed beside it say.
"""

import cmath

import vorkal as _vk

# LAPACK is reached through its 32-bit integer interface.
_INT_MAX = 2**31 - 1


class LinAlgError(ValueError):
    """A linear-algebra computation failed (for example, an iteration did
    not converge).  Bad shapes and types raise ValueError and TypeError."""


_linsolve_module = None


def linsolve():
    # Imported on first use: the module may be loaded only once per process,
    # and `import vorkal` must not pay for it.
    global _linsolve_module
    if _linsolve_module is None:
        with _vk._import_lock:
            from . import linsolve as module
        _linsolve_module = module
    return _linsolve_module


class Precision:
    """How an input is computed (double or complex double) and returned
    (single precision in, single precision out)."""

    def __init__(self, is_complex, single):
        self.is_complex = is_complex
        self.single = single
        self.compute = "complex128" if is_complex else "float64"
        self.real = "float32" if single else "float64"
        if single:
            self.result = "complex64" if is_complex else "float32"
        else:
            self.result = self.compute

    def finish(self, x):
        """The computed array in the result precision."""
        return x.astype(self.result) if self.single else x

    def finish_real(self, x):
        return x.astype(self.real) if self.single else x


def precision(func, *dtypes):
    is_complex = False
    single = True
    for dt in dtypes:
        kind, size = dt.kind, dt.itemsize
        if kind in "iub":
            single = False
        elif (kind == "f" and size in (4, 8)) or (kind == "c" and size in (8, 16)):
            is_complex = is_complex or kind == "c"
            single = single and size == (4 if kind == "f" else 8)
        elif kind in "fc":
            raise TypeError(
                f"{func}: extended precision ({dt.name}) is not supported; "
                "convert to float64 or complex128"
            )
        else:
            raise TypeError(f"{func}: unsupported dtype {dt.str}")
    return Precision(is_complex, single)


def check_size(func, *sizes):
    for size in sizes:
        if size > _INT_MAX:
            raise ValueError(
                f"{func}: dimension {size} exceeds LAPACK's 32-bit integer range"
            )


def column_major(a, dtype):
    """A copy of the 2-D array `a` in LAPACK's column-major layout: a
    C-contiguous array of shape (n, m) whose row j is column j of `a`."""
    m, n = a.shape
    f = _vk.empty((n, m), dtype=dtype)
    f[...] = a.T
    return f


def check_finite(func, *arrays):
    """Refuse infinities and NaNs, which make LAPACK's scaling steps reject
    their arguments (and print to standard error)."""
    for a in arrays:
        if a.size and not all(map(cmath.isfinite, a.reshape(a.size).tolist())):
            raise ValueError(f"{func}: the input must not contain infinity or NaN")


def call(routine, *args):
    """Run one wrapper; raise LinAlgError for an illegal-argument report.

    A positive info means something different to each routine, so it is
    left to the caller.
    """
    result = getattr(linsolve(), routine)(*args)
    info = result["info"]
    if info < 0:
        raise LinAlgError(
            f"LAPACK {routine} rejected its argument number {-info} "
            f"(info={info}); this is a bug in vorkal.linalg, please report it"
        )
    return result


def workspace(work):
    """The length a workspace query reported in the first element of `work`."""
    value = work.tolist()[0]
    if isinstance(value, complex):
        value = value.real
    # The size comes back as a float; round up so it is never short.
    size = int(value)
    if size < value:
        size += 1
    return max(1, size)
