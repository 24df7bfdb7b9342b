"""The lane functions behind cumulative_sum, cumulative_prod, diff and
nonzero: argument checks and result allocation around the native loops of
:mod:`vorkal._core._reductions`."""

import operator

from vorkal._arguments import normalize_axis
from vorkal._core import _engine

# vorkal._core._reductions is imported where it is called: sort and argsort
# use this module's checks, and a first sort should not load the reductions.


def sum_type(d):
    """The result type of a sum or product of ``d`` without a dtype argument.

    The standard widens integers narrower than the default integer to it
    (unsigned ones to its unsigned twin), bool counting as signed.
    """
    if d.kind in "biu" and d.itemsize < 8:
        return _engine.dtype("uint64" if d.kind == "u" else "int64")
    return d


def as_array(x):
    return x if isinstance(x, _engine.ndarray) else _engine.asarray(x)


# The dtypes the sorting kernels order (in either byte order).
_ORDERED = {"bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
            "float16", "bfloat16", "float32", "float64", "complex64", "complex128"}


def dtype_text(dtype):
    """A dtype as users write it: its name, or its string with the byte
    order ('>f8'), or the fields of a record dtype."""
    if dtype.names is not None:
        text = repr(dtype)
        return text[len("dtype("):-1] if text.startswith("dtype(") else text
    return dtype.name if dtype.isnative else dtype.str


def ordered(func, x):
    """`x` itself; TypeError naming `func` unless the sorting kernels order
    its dtype."""
    if x.dtype.names is None and x.dtype.name in _ORDERED:
        return x
    raise TypeError(
        f"{func} does not support arrays of dtype {dtype_text(x.dtype)}: it takes bool, "
        "integer, real and complex floating dtypes (convert with astype first)")


def native(x, dtype):
    """``x`` as a native-byte-order array of ``dtype`` (``x`` itself when it is one)."""
    want = _engine.dtype(dtype)
    if not want.isnative and want.fields is None:
        want = _engine.dtype("=" + want.str[1:])
    if x.dtype == want:
        return x
    return x.astype(want)


def axis_index(axis, ndim):
    """A single axis, normalized (AxisError, an IndexError, when out of range)."""
    return normalize_axis(axis, ndim)


def cumulative(op, x, axis, dtype, include_initial):
    x = as_array(x)
    if axis is None:
        if x.ndim != 1:
            raise ValueError(
                f"cumulative_{op} needs axis for an array of {x.ndim} dimensions"
            )
        axis = 0
    axis = axis_index(axis, x.ndim)
    if dtype is None:
        dtype = sum_type(x.dtype)
    x = native(x, dtype)
    shape = list(x.shape)
    shape[axis] += 1 if include_initial else 0
    out = _engine.empty(tuple(shape), x.dtype)
    from vorkal._core import _reductions

    _reductions.cumulative(x, out, axis, op == "prod", bool(include_initial))
    return out


def diff(x, axis, n, prepend, append):
    x = as_array(x)
    if x.ndim == 0:
        raise ValueError("diff needs an array of one or more dimensions")
    axis = axis_index(axis, x.ndim)
    if isinstance(n, bool):
        raise TypeError("n must be an int, not bool")
    n = operator.index(n)
    if n < 0:
        raise ValueError(f"n must be non-negative, not {n}")
    if prepend is not None or append is not None:
        import vorkal

        parts = [p for p in (prepend, x, append) if p is not None]
        x = vorkal.concat([as_array(p) for p in parts], axis=axis)
    x = native(x, x.dtype)
    from vorkal._core import _reductions

    for _ in range(n):
        shape = list(x.shape)
        if shape[axis] == 0:
            break
        shape[axis] -= 1
        out = _engine.empty(tuple(shape), x.dtype)
        _reductions.diff(x, out, axis)
        x = out
    return x


def nonzero(x):
    x = as_array(x)
    if x.ndim == 0:
        raise ValueError("nonzero needs an array of one or more dimensions")
    from vorkal import _reduce_support

    x = native(x, x.dtype)
    count = _reduce_support.run("count_nonzero", x).item()
    out = _engine.empty((x.ndim, count), "int64")
    from vorkal._core import _reductions

    # Another thread may change x after the count: then fewer may be found.
    found = _reductions.nonzero_fill(x, out)
    return tuple(out[i, :found] for i in range(x.ndim))


def _promoted(a, b):
    try:
        from vorkal._dtypes import result_type
    except ImportError:
        if _engine.can_cast(a, b):
            return b
        if _engine.can_cast(b, a):
            return a
        return _engine.dtype("float64")
    return result_type(a, b)


def common_arrays(a, b):
    """Both operands as native-byte-order arrays of one dtype: a Python
    scalar takes the other operand's dtype, two arrays their promoted one."""
    a_array, b_array = isinstance(a, _engine.ndarray), isinstance(b, _engine.ndarray)
    if a_array and not b_array:
        b = _engine.asarray(b, a.dtype)
    elif b_array and not a_array:
        a = _engine.asarray(a, b.dtype)
    else:
        a, b = as_array(a), as_array(b)
    dtype = a.dtype if a.dtype == b.dtype else _promoted(a.dtype, b.dtype)
    dtype = dtype.str.replace(">", "<")
    return native(a, dtype), native(b, dtype)
