"""Products and element access on stacks: matmul, matrix_transpose,
tensordot, vecdot, outer, cross, diagonal, trace, matrix_power."""

import math
import operator

import vorkal as _vk
from vorkal import _arguments

from . import _run


def _array(func, x, name):
    x = _vk.asarray(x)
    if x.dtype.kind not in "iufc":
        from vorkal._scan import dtype_text

        raise TypeError(f"{func}: {name} must have a numeric dtype, not {dtype_text(x.dtype)}")
    return x


def _moved_last(x, axis):
    """A view of `x` with axis `axis` (negative) moved to the end."""
    nd = x.ndim
    a = nd + axis
    if a == nd - 1:
        return x
    perm = [i for i in range(nd) if i != a] + [a]
    return x.transpose(tuple(perm))


def matmul(x1, x2, /):
    """Matrix product of two arrays, stacked over leading dimensions.

    A 1-D first operand is a row vector and a 1-D second operand a column
    vector; the added axis is removed from the result.  Floating types are
    multiplied by BLAS, integers exactly (wrapping on overflow).

    Parameters
    ----------
    x1, x2 : array_like
        At least one-dimensional; ``x1.shape[-1]`` must equal
        ``x2.shape[-2]`` (``x2.shape[0]`` when 1-D), and the leading
        dimensions broadcast.

    Returns
    -------
    ndarray
        The product, of the promoted type of the operands.

    Examples
    --------
    >>> import vorkal
    >>> vorkal.matmul([[1.0, 2.0], [3.0, 4.0]], [[5.0], [6.0]]).tolist()
    [[17.0], [39.0]]
    >>> vorkal.matmul([1, 2, 3], [4, 5, 6]).tolist()
    32
    """
    a = _array("matmul", x1, "x1")
    b = _array("matmul", x2, "x2")
    if a.ndim == 0 or b.ndim == 0:
        raise ValueError("matmul: operands must have at least one dimension")
    inner_b = b.shape[0] if b.ndim == 1 else b.shape[-2]
    if a.shape[-1] != inner_b:
        raise ValueError(
            f"matmul: x1 has {a.shape[-1]} columns (last dimension) but x2 has "
            f"{inner_b} rows ({'only' if b.ndim == 1 else 'second-to-last'} "
            "dimension); they must be equal"
        )
    return _run.stacked().matmul(a, b)


def matrix_transpose(x, /):
    """Transpose the last two dimensions of `x` (a view).

    Examples
    --------
    >>> import vorkal
    >>> vorkal.matrix_transpose(vorkal.asarray([[1, 2, 3]])).tolist()
    [[1], [2], [3]]
    """
    x = _vk.asarray(x)
    if x.ndim < 2:
        raise ValueError(
            f"matrix_transpose: x must have at least two dimensions, got {x.ndim}"
        )
    perm = tuple(range(x.ndim - 2)) + (x.ndim - 1, x.ndim - 2)
    return x.transpose(perm)


def _axes_pair(axes, nd1, nd2):
    if isinstance(axes, bool):
        raise TypeError("tensordot: axes must be an int or a pair of sequences")
    if isinstance(axes, int) or hasattr(axes, "__index__"):
        k = operator.index(axes)
        if k < 0:
            raise ValueError(f"tensordot: axes must not be negative, got {k}")
        if k > nd1 or k > nd2:
            raise ValueError(
                f"tensordot: cannot contract {k} axes of operands with "
                f"{nd1} and {nd2} dimensions"
            )
        return list(range(nd1 - k, nd1)), list(range(k))
    try:
        first, second = axes
        first = [operator.index(v) for v in first]
        second = [operator.index(v) for v in second]
    except (TypeError, ValueError):
        raise TypeError(
            "tensordot: axes must be an int or a pair of sequences of ints"
        ) from None
    if len(first) != len(second):
        raise ValueError(
            f"tensordot: {len(first)} axes of x1 cannot pair with "
            f"{len(second)} axes of x2"
        )
    out = []
    for seq, nd, name in ((first, nd1, "x1"), (second, nd2, "x2")):
        out.append(list(_arguments.normalize_axes(seq, nd, f"{name}'s axes", "tensordot")))
    return out[0], out[1]


def tensordot(x1, x2, /, *, axes=2):
    """Sum products over the given axes of two arrays.

    Parameters
    ----------
    x1, x2 : array_like
    axes : int or (sequence of int, sequence of int), optional
        ``N`` contracts the last ``N`` axes of `x1` with the first ``N`` of
        `x2`; a pair names the axes of each, in matching order.  Paired
        axes must have equal sizes.

    Returns
    -------
    ndarray
        The free axes of `x1` followed by those of `x2`.

    Examples
    --------
    >>> import vorkal
    >>> vorkal.tensordot([[1.0, 2.0], [3.0, 4.0]], [[1.0, 0.0], [0.0, 1.0]]).tolist()
    5.0
    >>> vorkal.tensordot([1, 2], [3, 4], axes=0).tolist()
    [[3, 4], [6, 8]]
    """
    a = _array("tensordot", x1, "x1")
    b = _array("tensordot", x2, "x2")
    ax1, ax2 = _axes_pair(axes, a.ndim, b.ndim)
    for i, j in zip(ax1, ax2):
        if a.shape[i] != b.shape[j]:
            raise ValueError(
                f"tensordot: axis {i} of x1 (size {a.shape[i]}) and axis {j} of x2 "
                f"(size {b.shape[j]}) must have equal sizes"
            )
    free1 = [i for i in range(a.ndim) if i not in ax1]
    free2 = [j for j in range(b.ndim) if j not in ax2]
    k = math.prod(a.shape[i] for i in ax1)
    f1 = math.prod(a.shape[i] for i in free1)
    f2 = math.prod(b.shape[j] for j in free2)
    am = a.transpose(tuple(free1 + ax1)).reshape(f1, k)
    bm = b.transpose(tuple(ax2 + free2)).reshape(k, f2)
    out = _run.stacked().matmul(am, bm)
    return out.reshape(tuple(a.shape[i] for i in free1) + tuple(b.shape[j] for j in free2))


def _check_axis(func, axis, nd):
    return _arguments.normalize_axis(axis, nd, func, negative=True)


def vecdot(x1, x2, /, *, axis=-1):
    """Dot product of vectors along `axis`: ``sum(conj(x1) * x2)``.

    Parameters
    ----------
    x1, x2 : array_like
        Broadcast against each other apart from `axis`, along which both
        must have the same size.
    axis : int, optional
        A negative axis, counted from the end of both operands.

    Examples
    --------
    >>> import vorkal
    >>> vorkal.vecdot([1j, 2.0], [1j, 1.0]).tolist()
    (3+0j)
    """
    a = _array("vecdot", x1, "x1")
    b = _array("vecdot", x2, "x2")
    nd = min(a.ndim, b.ndim)
    if nd == 0:
        raise ValueError("vecdot: operands must have at least one dimension")
    axis = _check_axis("vecdot", axis, nd)
    if a.shape[axis] != b.shape[axis]:
        raise ValueError(
            f"vecdot: x1 has {a.shape[axis]} elements along axis {axis} but x2 "
            f"has {b.shape[axis]}; they must be equal"
        )
    return _run.stacked().vecdot(_moved_last(a, axis), _moved_last(b, axis))


def outer(x1, x2, /):
    """Outer product of two vectors: ``out[i, j] = x1[i] * x2[j]``.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.outer([1, 2], [3, 4, 5]).tolist()
    [[3, 4, 5], [6, 8, 10]]
    """
    a = _array("outer", x1, "x1")
    b = _array("outer", x2, "x2")
    if a.ndim != 1 or b.ndim != 1:
        raise ValueError(
            f"outer: operands must be one-dimensional, got {a.ndim} and {b.ndim} dimensions"
        )
    return _run.stacked().outer(a, b)


def cross(x1, x2, /, *, axis=-1):
    """Cross product of 3-element vectors along `axis`.

    Parameters
    ----------
    x1, x2 : array_like
        Broadcast against each other; size 3 along `axis`.
    axis : int, optional
        A negative axis, counted from the end of both operands.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.cross([1.0, 0.0, 0.0], [0.0, 1.0, 0.0]).tolist()
    [0.0, 0.0, 1.0]
    """
    a = _array("cross", x1, "x1")
    b = _array("cross", x2, "x2")
    nd = min(a.ndim, b.ndim)
    if nd == 0:
        raise ValueError("cross: operands must have at least one dimension")
    axis = _check_axis("cross", axis, nd)
    if a.shape[axis] != 3 or b.shape[axis] != 3:
        raise ValueError(
            f"cross: both operands must have size 3 along axis {axis}, got "
            f"{a.shape[axis]} and {b.shape[axis]}"
        )
    out = _run.stacked().cross(_moved_last(a, axis), _moved_last(b, axis))
    if axis == -1:
        return out
    nd_out = out.ndim
    target = nd_out + axis
    perm = list(range(nd_out - 1))
    perm.insert(target, nd_out - 1)
    return out.transpose(tuple(perm))


def _offset(func, offset):
    if isinstance(offset, bool) or not hasattr(offset, "__index__"):
        raise TypeError(f"{func}: offset must be an int, got {type(offset).__name__}")
    # Any offset past the int64 range gives the same empty diagonal as its edge.
    return max(-(2**63), min(operator.index(offset), 2**63 - 1))


def diagonal(x, /, *, offset=0):
    """The diagonal of each matrix in a stack (a new array).

    Parameters
    ----------
    x : array_like, shape (..., M, N)
    offset : int, optional
        Positive: above the main diagonal; negative: below.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.diagonal([[1, 2, 3], [4, 5, 6]], offset=1).tolist()
    [2, 6]
    """
    # Element access: any dtype, bool included.
    x = _vk.asarray(x)
    _run.matrices("diagonal", x)
    offset = _offset("diagonal", offset)
    m, n = x.shape[-2:]
    k = max(0, min(m, n - offset)) if offset >= 0 else max(0, min(m + offset, n))
    if x.dtype == _vk.bool:
        # The stacked loops are numeric; bool is gathered by index arrays.
        rows = _vk.arange(max(0, -offset), max(0, -offset) + k)
        return x[..., rows, rows + offset]
    out = _vk.empty(tuple(x.shape[:-2]) + (k,), dtype=x.dtype)
    off = _vk.asarray(offset, dtype="int64")
    _run.stacked().diagonal(x, off, out=out)
    return out


_SUM_TYPE = {"bool": "int64", "int8": "int64", "int16": "int64", "int32": "int64",
             "uint8": "uint64", "uint16": "uint64", "uint32": "uint64"}


def trace(x, /, *, offset=0, dtype=None):
    """Sum along the diagonal of each matrix in a stack.

    Parameters
    ----------
    x : array_like, shape (..., M, N)
    offset : int, optional
        Positive: above the main diagonal; negative: below.
    dtype : dtype, optional
        The type of the sum; `x` is cast to it first.  Default: that of
        `x`, with integers narrower than 64 bits summed as int64 (uint64
        when unsigned).

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.trace([[1, 2], [3, 4]]).tolist()
    5
    """
    x = _array("trace", x, "x")
    _run.matrices("trace", x)
    offset = _offset("trace", offset)
    target = _vk.dtype(dtype) if dtype is not None else _vk.dtype(
        _SUM_TYPE.get(x.dtype.name, x.dtype.name))
    if x.dtype != target:
        x = x.astype(target)
    off = _vk.asarray(offset, dtype="int64")
    return _run.stacked().trace(x, off)


def matrix_power(x, n, /):
    """Raise each square matrix of a stack to the integer power `n`.

    ``n == 0`` gives identities, a negative `n` powers of the inverse.

    Examples
    --------
    >>> from vorkal import linalg
    >>> linalg.matrix_power([[1.0, 1.0], [0.0, 1.0]], 3).tolist()
    [[1.0, 3.0], [0.0, 1.0]]
    """
    if isinstance(n, bool) or not hasattr(n, "__index__"):
        raise TypeError(f"matrix_power: n must be an int, got {type(n).__name__}")
    n = operator.index(n)
    x = _array("matrix_power", x, "x")
    _run.matrices("matrix_power", x, square=True)
    module = _run.stacked()
    if n == 0:
        return module.identity(x)
    if n < 0:
        from ._solvers import inv

        x = inv(x)
        n = -n
    result = None
    power = x
    while True:
        if n & 1:
            result = power if result is None else module.matmul(result, power)
        n >>= 1
        if not n:
            break
        power = module.matmul(power, power)
    return result.copy() if result is x else result
