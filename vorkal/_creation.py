"""Creation functions of the array API standard.

Every function makes a new C-ordered array on vorkal's one device, except
``asarray`` which may return its argument (``copy=None`` or ``False``) and
``from_dlpack``, which shares the producer's memory when it can.  Without a
``dtype``, Python ints give int64, floats float64, complex numbers
complex128 and bools bool.
"""

from __future__ import annotations

import builtins
import math
import operator
from typing import Any

from vorkal import _arguments as _args
from vorkal._core import _engine

__all__ = [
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
]

ndarray = _engine.ndarray


def _default_float() -> Any:
    return _engine.dtype("float64")


def _cannot_avoid_copy(why: str) -> ValueError:
    return ValueError(f"asarray(copy=False) cannot avoid a copy: {why}")


def asarray(
    obj: Any,
    /,
    dtype: Any = None,
    *,
    device: Any = None,
    copy: builtins.bool | None = None,
) -> ndarray:
    """Convert ``obj`` (an array, a DLPack or buffer exporter, a Python scalar
    or nested sequences of these) to an array.

    ``dtype`` may also be given by position (as the core's ``asarray``
    takes it).  ``copy=True`` always copies; ``copy=None`` copies only when needed (a
    dtype change, a non-array input); ``copy=False`` never copies and raises
    ValueError when a copy would be needed.

    >>> asarray([1, 2, 3]).dtype
    dtype('int64')
    """
    _args.check_device(device)
    dt = _args.dtype_arg(dtype)
    if copy not in (None, True, False):
        raise ValueError(f"copy must be True, False or None, not {copy!r}")
    if isinstance(obj, ndarray):
        if dt is None or obj.dtype == dt:
            return obj.copy() if copy else obj
        if copy is False:
            raise _cannot_avoid_copy(f"the dtype changes from {obj.dtype} to {dt}")
        return obj.astype(dt)
    if hasattr(obj, "__dlpack__") and not isinstance(obj, (list, tuple)):
        x = from_dlpack(obj, copy=copy)
        if dt is None or x.dtype == dt:
            return x
        if copy is False:
            raise _cannot_avoid_copy(f"the dtype changes from {x.dtype} to {dt}")
        return x.astype(dt)
    if copy is False:
        view = _buffer_view(obj)
        if view is None:
            raise _cannot_avoid_copy(f"a {type(obj).__name__} is not an array")
        if dt is not None and view.dtype != dt:
            raise _cannot_avoid_copy(f"the dtype changes from {view.dtype} to {dt}")
        return view
    if dt is None and isinstance(obj, builtins.bool):
        return _engine.asarray(obj, _args.scalar_dtype(obj))
    return _engine.array(obj, dt)


def _buffer_view(obj: Any) -> ndarray | None:
    """An array sharing the memory of a C-contiguous buffer exporter, or None."""
    try:
        mv = memoryview(obj)
    except TypeError:
        return None
    if not mv.c_contiguous:
        return None
    try:
        # The element type comes from the exporter's format, read by the core.
        probe = _engine.asarray(memoryview(bytes(mv.itemsize)).cast("B").cast(mv.format))
        flat = _engine.frombuffer(mv.cast("B"), probe.dtype)
    except (TypeError, ValueError):
        return None
    return flat.reshape(mv.shape)


def _new(shape: Any, dtype: Any, fill: Any | None) -> ndarray:
    dims = _args.shape_arg(shape)
    dt = _args.dtype_arg(dtype)
    if dt is None:
        dt = _default_float() if fill is None else _args.scalar_dtype(fill)
    if fill is None or fill == 0:
        return _engine.zeros(dims, dt)
    # Written once, not zeroed first: each page is touched one time.
    out = _engine.empty(dims, dt)
    out[...] = fill
    return out


def empty(shape: Any, dtype: Any = None, *, device: Any = None) -> ndarray:
    """An array of the given shape; its contents are zero (never leftover memory)."""
    _args.check_device(device)
    return _new(shape, dtype, None)


def zeros(shape: Any, dtype: Any = None, *, device: Any = None) -> ndarray:
    """An array of zeros (float64 by default)."""
    _args.check_device(device)
    return _new(shape, dtype, None)


def ones(shape: Any, dtype: Any = None, *, device: Any = None) -> ndarray:
    """An array of ones (float64 by default)."""
    _args.check_device(device)
    dt = _args.dtype_arg(dtype)
    return _new(shape, dt if dt is not None else _default_float(), True if _is_bool(dt) else 1)


def full(shape: Any, fill_value: Any, *, dtype: Any = None, device: Any = None) -> ndarray:
    """An array filled with ``fill_value``; without ``dtype`` the value's default dtype."""
    _args.check_device(device)
    if isinstance(fill_value, ndarray):
        fill_value = fill_value.item() if fill_value.ndim == 0 else fill_value
    if dtype is None:
        dtype = _args.scalar_dtype(fill_value)
    dims = _args.shape_arg(shape)
    out = _engine.empty(dims, _args.dtype_arg(dtype))
    out[...] = fill_value
    return out


def _like(x: Any, dtype: Any) -> tuple[tuple[int, ...], Any]:
    x = _args.as_array(x)
    return x.shape, (x.dtype if dtype is None else _args.dtype_arg(dtype))


def empty_like(x: ndarray, /, *, dtype: Any = None, device: Any = None) -> ndarray:
    """An array of ``x``'s shape (and dtype unless given); its contents are zero."""
    _args.check_device(device)
    shape, dt = _like(x, dtype)
    return _engine.zeros(shape, dt)


def zeros_like(x: ndarray, /, *, dtype: Any = None, device: Any = None) -> ndarray:
    """Zeros of ``x``'s shape (and dtype unless given)."""
    _args.check_device(device)
    shape, dt = _like(x, dtype)
    return _engine.zeros(shape, dt)


def ones_like(x: ndarray, /, *, dtype: Any = None, device: Any = None) -> ndarray:
    """Ones of ``x``'s shape (and dtype unless given)."""
    _args.check_device(device)
    shape, dt = _like(x, dtype)
    return _new(shape, dt, True if _is_bool(dt) else 1)


def full_like(
    x: ndarray, /, fill_value: Any, *, dtype: Any = None, device: Any = None
) -> ndarray:
    """``fill_value`` in an array of ``x``'s shape (and dtype unless given)."""
    _args.check_device(device)
    shape, dt = _like(x, dtype)
    return full(shape, fill_value, dtype=dt)


def _is_bool(dt: Any) -> builtins.bool:
    return dt is not None and dt.name == "bool"


def _is_int(value: object) -> builtins.bool:
    return isinstance(value, int) and not isinstance(value, builtins.bool)


def arange(
    start: Any,
    /,
    stop: Any = None,
    step: Any = 1,
    *,
    dtype: Any = None,
    device: Any = None,
) -> ndarray:
    """Evenly spaced values ``start, start + step, ...`` up to but excluding ``stop``.

    With only ``start`` the values run from 0 to ``start``.  Integer
    arguments give int64 by default, any float float64; the length is
    ``ceil((stop - start) / step)`` (exact for integers).

    >>> arange(3).tolist()
    [0, 1, 2]
    """
    _args.check_device(device)
    if stop is None:
        start, stop = 0, start
    for name, v in (("start", start), ("stop", stop), ("step", step)):
        if isinstance(v, (builtins.bool, complex)) or not isinstance(v, (int, float)):
            raise TypeError(f"arange's {name} must be an int or a float, not {type(v).__name__}")
    if step == 0:
        raise ValueError("arange's step must not be zero")
    dt = _args.dtype_arg(dtype)
    exact = _is_int(start) and _is_int(stop) and _is_int(step)
    if dt is None:
        dt = _engine.dtype("int64") if exact else _default_float()
    if exact:
        n = len(range(start, stop, step))
    else:
        span = (stop - start) / step
        if math.isnan(span) or math.isinf(span):
            raise ValueError("arange's length is not finite")
        n = max(0, math.ceil(span))
    # The fill writes every element: no zeros needed (unfilled memory may
    # be a recycled block, which spares faulting in fresh pages).
    if exact and dt.kind in "iu":
        buf = _engine.empty((n,), "int64")
        if n:
            _engine._fill_linear(buf, start, step)
        return buf if dt.name == "int64" else buf.astype(dt)
    kind = "complex128" if dt.kind == "c" else "float64"
    buf = _engine.empty((n,), kind)
    if n:
        _engine._fill_linear(buf, start, step)
    return buf if buf.dtype == dt else buf.astype(dt)


def linspace(
    start: Any,
    stop: Any,
    /,
    num: int,
    *,
    dtype: Any = None,
    device: Any = None,
    endpoint: builtins.bool = True,
) -> ndarray:
    """``num`` evenly spaced values from ``start`` to ``stop`` (included when
    ``endpoint``, and then exactly ``stop``).

    >>> linspace(0, 1, 5).tolist()
    [0.0, 0.25, 0.5, 0.75, 1.0]
    """
    _args.check_device(device)
    if isinstance(num, builtins.bool):
        raise TypeError("num must be an int")
    num = operator.index(num)
    if num < 0:
        raise ValueError(f"num must not be negative, got {num}")
    for name, v in (("start", start), ("stop", stop)):
        if isinstance(v, builtins.bool) or not isinstance(v, (int, float, complex)):
            raise TypeError(f"linspace's {name} must be a number, not {type(v).__name__}")
    dt = _args.dtype_arg(dtype)
    is_complex = isinstance(start, complex) or isinstance(stop, complex)
    if dt is None:
        dt = _engine.dtype("complex128") if is_complex else _default_float()
    work = "complex128" if (is_complex or dt.kind == "c") else "float64"
    buf = _engine.empty((num,), work)  # every element is filled below
    if num:
        cast = complex if work == "complex128" else float
        a, b = cast(start), cast(stop)
        div = num - 1 if endpoint else num
        step = (b - a) / div if div > 0 else cast(0)
        if _overflows(a, b, step):
            buf = _spread(a, b, num, div, work)
        else:
            _engine._fill_linear(buf, a, step, b if endpoint and num > 1 else None)
    return buf if buf.dtype == dt else buf.astype(dt)


def _overflows(a: Any, b: Any, step: Any) -> builtins.bool:
    """Whether finite endpoints are too far apart for their step (or its
    product with 0) to be finite."""
    parts = [(a, b, step)] if isinstance(step, float) else [
        (a.real, b.real, step.real), (a.imag, b.imag, step.imag)]
    return any(math.isfinite(x) and math.isfinite(y) and not math.isfinite(s)
               for x, y, s in parts)


def _spread(a: Any, b: Any, num: int, div: int, work: str) -> ndarray:
    """linspace's points as a * (1 - t) + b * t, t = i / div: a mean of the
    endpoints, so never beyond them (and b itself at t = 1), for a span too
    wide for one step."""
    from vorkal._core import _elementwise as ew

    t = _engine.empty((num,), "float64")
    _engine._fill_linear(t, 0.0, 1.0)
    t = ew.divide(t, float(div))
    u = ew.subtract(1.0, t)

    def mean(x: float, y: float) -> ndarray:
        return ew.add(ew.multiply(x, u), ew.multiply(y, t))

    if work == "float64":
        return mean(a, b)
    # Parts apart, so no product of an infinity with zero; `1j * im` is exact.
    return ew.add(mean(a.real, b.real), ew.multiply(1j, mean(a.imag, b.imag)))


def eye(
    n_rows: int,
    n_cols: int | None = None,
    /,
    *,
    k: int = 0,
    dtype: Any = None,
    device: Any = None,
) -> ndarray:
    """A 2-d array with ones on the ``k``-th diagonal and zeros elsewhere."""
    _args.check_device(device)
    n = operator.index(n_rows)
    m = n if n_cols is None else operator.index(n_cols)
    k = operator.index(k)
    dt = _args.dtype_arg(dtype)
    out = _new((n, m), dt if dt is not None else _default_float(), None)
    count = max(0, min(n, m - k)) if k >= 0 else max(0, min(m, n + k))
    if count:
        first = k if k >= 0 else -k * m
        flat = out.reshape(-1)
        flat[first : first + (count - 1) * (m + 1) + 1 : m + 1] = True if _is_bool(out.dtype) else 1
    return out


def meshgrid(*arrays: ndarray, indexing: str = "xy") -> tuple[ndarray, ...]:
    """Coordinate grids from 1-d arrays: ``indexing="xy"`` (Cartesian, the first
    two axes swapped) or ``"ij"`` (matrix).  The result is a tuple of new arrays."""
    if indexing not in ("xy", "ij"):
        raise ValueError(f"indexing must be 'xy' or 'ij', not {indexing!r}")
    for i, a in enumerate(arrays):
        _args.as_array(a, f"meshgrid's argument {i}")
        if a.ndim != 1:
            raise ValueError(f"meshgrid takes 1-d arrays; argument {i} has shape {a.shape}")
    if not arrays:
        return ()
    dt = _args.result_type(*arrays)
    shape = [a.shape[0] for a in arrays]
    axes = list(range(len(arrays)))
    if indexing == "xy" and len(arrays) > 1:
        shape[0], shape[1] = shape[1], shape[0]
        axes[0], axes[1] = 1, 0
    out = []
    for a, ax in zip(arrays, axes):
        view = [1] * len(arrays)
        view[ax] = a.shape[0]
        grid = _engine.zeros(tuple(shape), dt)
        grid[...] = a.reshape(tuple(view))
        out.append(grid)
    return tuple(out)


def _triangle(x: ndarray, k: int, lower: builtins.bool) -> ndarray:
    x = _args.as_array(x)
    if x.ndim < 2:
        raise ValueError(f"tril and triu need an array of at least 2 dimensions, got {x.ndim}")
    k = operator.index(k)
    out = x.copy()
    n, m = x.shape[-2:]
    zero = False if _is_bool(x.dtype) else 0
    for i in range(n):
        # Lower keeps columns j <= i + k; upper keeps j >= i + k.
        if lower:
            lo = max(0, i + k + 1)
            if lo < m:
                out[..., i : i + 1, lo:] = zero
        else:
            hi = min(m, max(0, i + k))
            if hi > 0:
                out[..., i : i + 1, :hi] = zero
    return out


def tril(x: ndarray, /, *, k: int = 0) -> ndarray:
    """A copy of ``x`` with the elements above the ``k``-th diagonal of the last two axes zeroed."""
    return _triangle(x, k, True)


def triu(x: ndarray, /, *, k: int = 0) -> ndarray:
    """A copy of ``x`` with the elements below the ``k``-th diagonal of the last two axes zeroed."""
    return _triangle(x, k, False)


# Native: its cost is that of a view for vorkal's own arrays.
from_dlpack = _engine.from_dlpack
