"""NaN-aware reductions beyond the array API standard.

Floating inputs run the NaN-skipping kernels of ``reductions/nan_kernels.cpp``
in the core's reduction walk (any axis or tuple of axes, ``keepdims``,
pairwise sums, the same bits at any thread count); integer and bool inputs,
which hold no NaN, run the standard's reductions.  A slice of NaNs only
gives 0 for sums, 1 for products, NaN for means, variances, minima and
maxima (silently), and a ValueError naming the slice for the
arg-functions.  The NaN-aware median and quantiles live in
:mod:`vorkal._order_statistics`.
"""

from vorkal import _reduce_support, _scan
from vorkal._core import _engine

__all__ = [
    "nan_to_num",
    "nanargmax",
    "nanargmin",
    "nancumulative_sum",
    "nanmax",
    "nanmean",
    "nanmin",
    "nanprod",
    "nanstd",
    "nansum",
    "nanvar",
]


# Storage floats are computed in float32, as the standard's reductions do,
# the values rounded back.
_STORAGE = ("float16", "bfloat16")


def _floating(x):
    x = _scan.as_array(x)
    return x, x.dtype.kind in "fc"


def _widened(name, x, axis, keepdims, param=0.0, back=True):
    out = _reduce_support.run(name, x.astype("float32"), axis, keepdims, None, param)
    return out.astype(x.dtype) if back else out


def _run(name, plain, x, axis, keepdims, dtype=None, param=None):
    x, floating = _floating(x)
    import vorkal

    if not floating or (dtype is not None and _engine.dtype(dtype).kind not in "fc"):
        kwargs = {} if param is None else {"correction": param}
        if dtype is not None:
            kwargs["dtype"] = dtype
        return getattr(vorkal, plain)(x, axis=axis, keepdims=keepdims, **kwargs)
    if dtype is not None and _engine.dtype(dtype) != x.dtype:
        x = vorkal.astype(x, dtype)
    if x.dtype.name in _STORAGE:
        return _widened(name, x, axis, keepdims, 0.0 if param is None else param)
    return _reduce_support.run(name, x, axis, keepdims, None, 0.0 if param is None else param)


def nansum(x, /, *, axis=None, dtype=None, keepdims=False):
    """The sum over ``axis`` with NaNs counted as zero (a slice of NaNs sums
    to 0); types as for :func:`vorkal.sum`.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nansum(vorkal.asarray([[1.0, float("nan")], [2.0, 3.0]]), axis=1).tolist()
    [1.0, 5.0]
    """
    return _run("nansum", "sum", x, axis, keepdims, dtype)


def nanprod(x, /, *, axis=None, dtype=None, keepdims=False):
    """The product over ``axis`` with NaNs counted as one.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanprod(vorkal.asarray([2.0, float("nan"), 4.0])).tolist()
    8.0
    """
    return _run("nanprod", "prod", x, axis, keepdims, dtype)


def nanmean(x, /, *, axis=None, keepdims=False):
    """The mean of the elements that are not NaN (NaN for a slice of NaNs
    only or an empty one); integers give float64.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanmean(vorkal.asarray([1.0, float("nan"), 3.0])).tolist()
    2.0
    """
    x, floating = _floating(x)
    if not floating:
        x = x.astype("float64")
    if x.dtype.name in _STORAGE:
        return _widened("nanmean", x, axis, keepdims)
    return _reduce_support.run("nanmean", x, axis, keepdims)


def _moment(name, x, axis, correction, keepdims):
    x, floating = _floating(x)
    if x.dtype.kind == "c":
        raise TypeError(f"{name} is defined for real arrays, not {x.dtype}")
    if not floating:
        x = x.astype("float64")
    if x.dtype.name in _STORAGE:
        return _widened(name, x, axis, keepdims, correction)
    return _reduce_support.run(name, x, axis, keepdims, None, correction)


def nanvar(x, /, *, axis=None, correction=0.0, keepdims=False):
    """The variance of the elements that are not NaN, their count less
    ``correction`` the divisor (NaN when it is not positive).  Beyond the
    array API standard.

    >>> import vorkal
    >>> vorkal.nanvar(vorkal.asarray([1.0, float("nan"), 3.0]), correction=1).tolist()
    2.0
    """
    return _moment("nanvar", x, axis, correction, keepdims)


def nanstd(x, /, *, axis=None, correction=0.0, keepdims=False):
    """The square root of :func:`nanvar`.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanstd(vorkal.asarray([float("nan"), 2.0, 4.0])).tolist()
    1.0
    """
    return _moment("nanstd", x, axis, correction, keepdims)


def _real(name, x):
    x, floating = _floating(x)
    if x.dtype.kind == "c":
        raise TypeError(f"{name} is defined for real arrays, not {x.dtype}")
    return x, floating


def nanmax(x, /, *, axis=None, keepdims=False):
    """The largest element that is not NaN (NaN for a slice of NaNs only);
    an empty reduction raises ValueError.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanmax(vorkal.asarray([1.0, float("nan"), 3.0])).tolist()
    3.0
    """
    x, floating = _real("nanmax", x)
    if not floating:
        import vorkal

        return vorkal.max(x, axis=axis, keepdims=keepdims)
    if x.dtype.name in _STORAGE:
        return _widened("nanmax", x, axis, keepdims)
    return _reduce_support.run("nanmax", x, axis, keepdims)


def nanmin(x, /, *, axis=None, keepdims=False):
    """The smallest element that is not NaN; see :func:`nanmax`.  Beyond the
    array API standard.

    >>> import vorkal
    >>> vorkal.nanmin(vorkal.asarray([float("nan"), -1.0, 3.0])).tolist()
    -1.0
    """
    x, floating = _real("nanmin", x)
    if not floating:
        import vorkal

        return vorkal.min(x, axis=axis, keepdims=keepdims)
    if x.dtype.name in _STORAGE:
        return _widened("nanmin", x, axis, keepdims)
    return _reduce_support.run("nanmin", x, axis, keepdims)


def _arg(name, plain, x, axis, keepdims):
    x, floating = _real(name, x)
    import vorkal

    if not floating:
        return getattr(vorkal, plain)(x, axis=axis, keepdims=keepdims)
    if x.dtype.name in _STORAGE:
        out = _widened(name, x, axis, keepdims, back=False)
    else:
        out = _reduce_support.run(name, x, axis, keepdims)
    bad = vorkal.nonzero(vorkal.reshape(out, (-1,)) < 0)[0]
    if bad.shape[0]:
        first = bad[0].item()
        where = "" if out.ndim == 0 else f" at result position {first}"
        raise ValueError(f"{name}: a slice{where} holds only NaNs")
    return out


def nanargmax(x, /, *, axis=None, keepdims=False):
    """Position of the first largest element that is not NaN along ``axis``
    (None: of the flattened array), as int64; a slice of NaNs only raises
    ValueError naming it.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanargmax(vorkal.asarray([float("nan"), 4.0, 7.0, 7.0])).tolist()
    2
    """
    return _arg("nanargmax", "argmax", x, axis, keepdims)


def nanargmin(x, /, *, axis=None, keepdims=False):
    """Position of the first smallest element that is not NaN; see
    :func:`nanargmax`.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nanargmin(vorkal.asarray([[float("nan"), 4.0, -1.0]]), axis=1).tolist()
    [2]
    """
    return _arg("nanargmin", "argmin", x, axis, keepdims)


def nancumulative_sum(x, /, *, axis=None, dtype=None, include_initial=False):
    """Running sums along ``axis`` with NaNs counted as zero; see
    :func:`vorkal.cumulative_sum`.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nancumulative_sum(vorkal.asarray([1.0, float("nan"), 2.0])).tolist()
    [1.0, 1.0, 3.0]
    """
    import vorkal

    x, floating = _floating(x)
    if floating:
        x = vorkal.where(vorkal.isnan(x), _engine.asarray(0, x.dtype), x)
    return vorkal.cumulative_sum(x, axis=axis, dtype=dtype, include_initial=include_initial)


def nan_to_num(x, /, *, nan=0.0, posinf=None, neginf=None):
    """A copy of ``x`` with NaN replaced by ``nan``, +inf by ``posinf`` and
    -inf by ``neginf`` (default: the largest and the most negative finite
    values of the dtype); complex numbers are replaced part by part; other
    dtypes are copied as they are.  Beyond the array API standard.

    >>> import vorkal
    >>> vorkal.nan_to_num(vorkal.asarray([float("nan"), float("inf"), -1.0]), posinf=9.0).tolist()
    [0.0, 9.0, -1.0]
    """
    import vorkal

    x = _scan.as_array(x)
    if x.dtype.kind == "c":
        real_dtype = "float32" if x.dtype.name == "complex64" else "float64"
        re = nan_to_num(vorkal.real(x), nan=nan, posinf=posinf, neginf=neginf)
        im = nan_to_num(vorkal.imag(x), nan=nan, posinf=posinf, neginf=neginf)
        one_j = _engine.asarray(1j, x.dtype)
        return vorkal.astype(re, x.dtype) + vorkal.astype(im, real_dtype) * one_j
    if x.dtype.kind != "f":
        return x.copy()
    info = vorkal.finfo(x.dtype)
    posinf = info.max if posinf is None else posinf
    neginf = -info.max if neginf is None else neginf

    def value(v):
        return _engine.asarray(v, x.dtype)

    y = vorkal.where(vorkal.isnan(x), value(nan), x)
    y = vorkal.where(y == float("inf"), value(posinf), y)
    return vorkal.where(y == float("-inf"), value(neginf), y)
