"""The distribution methods of vorkal.random.Generator.

Each method checks its arguments (ValueError for a bad value, TypeError for
a bad type, naming the method and the parameter), works out the result's
shape from ``size`` and the parameters' broadcast shape, and draws through
the native kernels (Generator._native_draw); transformations of standard
variates (scale, shift, exp, ratios) run as vorkal array operations.
"""
import functools
import math
import operator

import vorkal

__all__ = ["Distributions"]

_FLOATS = ("float32", "float64")
_INTS = ("bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64")
# Means beyond this would leave the int64 range in PTRS's arithmetic.
_LAM_MAX = 2.0**62


def _serialised(method):
    @functools.wraps(method)
    def call(self, *args, **kwargs):
        with self._lock:
            return method(self, *args, **kwargs)

    return call


def _dtype(method, dtype, allowed):
    try:
        dt = vorkal.dtype(dtype)
    except (TypeError, ValueError):
        raise TypeError(f"{method}: dtype must be one of {', '.join(allowed)}, got {dtype!r}") from None
    if dt.name not in allowed:
        raise TypeError(f"{method}: dtype must be one of {', '.join(allowed)}, got {dt.name}")
    return dt


def _size(method, size, out):
    if size is None:
        return None if out is None else tuple(out.shape)
    if type(size) is int and 0 <= size < 2**62:
        return (size,)
    if isinstance(size, bool):
        raise TypeError(f"{method}: size must be None, an int or a tuple of ints")
    if hasattr(size, "__index__"):
        size = (size,)
    try:
        shape = tuple(operator.index(d) for d in size)
    except TypeError:
        raise TypeError(f"{method}: size must be None, an int or a tuple of ints") from None
    if any(isinstance(d, bool) for d in size):
        raise TypeError(f"{method}: size must be None, an int or a tuple of ints")
    if any(d < 0 for d in shape):
        raise ValueError(f"{method}: size must not have negative entries, got {shape}")
    if math.prod(shape) >= 2**62:
        raise ValueError(f"{method}: size {shape} is too large")
    return shape


def _real(method, name, x):
    """A float64 array (0-d for a scalar) of a real parameter."""
    if isinstance(x, vorkal.ndarray):
        if x.dtype.kind not in "biuf":
            raise TypeError(f"{method}: {name} must be real, got dtype {x.dtype}")
        return vorkal.astype(x, vorkal.float64)
    if isinstance(x, (str, bytes)) or isinstance(x, complex):
        raise TypeError(f"{method}: {name} must be a real number or array, not {type(x).__name__}")
    try:
        a = vorkal.asarray(x, dtype=vorkal.float64)
    except (TypeError, ValueError, OverflowError):
        raise TypeError(f"{method}: {name} must be a real number or array, not {type(x).__name__}") from None
    return a


def _require(method, message, cond):
    if not bool(vorkal.all(cond)):
        raise ValueError(f"{method}: {message}")


def _shape(method, size, *params):
    if not params:
        return () if size is None else size
    try:
        pshape = vorkal.broadcast_shapes(*(p.shape for p in params)) if params else ()
    except ValueError:
        shapes = ", ".join(str(p.shape) for p in params)
        raise ValueError(f"{method}: parameter shapes {shapes} do not broadcast") from None
    if size is None:
        return pshape
    try:
        ok = vorkal.broadcast_shapes(size, pshape) == size
    except ValueError:
        ok = False
    if not ok:
        raise ValueError(f"{method}: parameters of shape {pshape} do not broadcast to size {size}")
    return size


def _target(method, size, out, dtype, *params):
    """The result's shape; checks out= against it before anything is drawn."""
    shape = _shape(method, _size(method, size, out), *params)
    if out is not None:
        if not isinstance(out, vorkal.ndarray):
            raise TypeError(f"{method}: out must be a vorkal.ndarray, not {type(out).__name__}")
        if tuple(out.shape) != tuple(shape):
            raise ValueError(
                f"{method}: out has shape {tuple(out.shape)}, but the draw has shape {tuple(shape)}"
            )
        if out.dtype != dtype:
            raise TypeError(f"{method}: out has dtype {out.dtype}, but the draw has dtype {dtype}")
    return shape


def _flat(p, shape):
    """A parameter as a flat array over the result, or 0-d when it is one value."""
    if p.ndim == 0:
        return p
    return vorkal.reshape(vorkal.broadcast_to(p, shape), (-1,))


def _finish(method, value, shape, out):
    """The draw in its shape, or written into out= (checked by _target)."""
    value = value.reshape(shape)
    if out is None:
        return value
    out[...] = value
    return out


def _int_param(method, name, x):
    """A Python int, or an integer array."""
    if isinstance(x, vorkal.ndarray):
        if x.dtype.kind not in "biu":
            raise TypeError(f"{method}: {name} must be integers, got dtype {x.dtype}")
        return x if x.ndim else int(x)
    if isinstance(x, bool) or isinstance(x, float) or not hasattr(x, "__index__"):
        if isinstance(x, (list, tuple)):
            try:
                return _int_param(method, name, vorkal.asarray(x))
            except (TypeError, ValueError, OverflowError):
                pass
        raise TypeError(f"{method}: {name} must be an int or an integer array, not {type(x).__name__}")
    return operator.index(x)


class Distributions:
    """Mixin: needs _lock, _native_draw and the state of Generator."""

    # -- uniform -----------------------------------------------------------
    @_serialised
    def random(self, size=None, dtype="float64", *, out=None):
        """Uniform floats in [0, 1): 53 random bits for float64, 24 for
        float32 (never 1.0).  Uses one slot per 1024 values.

        >>> import vorkal
        >>> g = vorkal.random.Generator(0)
        >>> g.random((2, 3)).shape
        (2, 3)
        """
        dt = _dtype("random", dtype, _FLOATS)
        shape = _target("random", size, out, dt)
        v = self._native_draw("fill_random", math.prod(shape), dt, tag=True)
        return _finish("random", v, shape, out)

    @_serialised
    def uniform(self, low=0.0, high=1.0, size=None, dtype="float64", *, out=None):
        """Uniform floats in [low, high) (high itself may come out by rounding).

        >>> import vorkal
        >>> x = vorkal.random.Generator(0).uniform(-1, 1, 5)
        >>> bool(vorkal.all((x >= -1) & (x <= 1)))
        True
        """
        m = "uniform"
        dt = _dtype(m, dtype, _FLOATS)
        lo, hi = _real(m, "low", low), _real(m, "high", high)
        _require(m, "low and high must be finite", vorkal.isfinite(lo) & vorkal.isfinite(hi))
        _require(m, "high must not be below low", hi >= lo)
        shape = _target(m, size, out, dt, lo, hi)
        u = self._native_draw("fill_random", math.prod(shape), vorkal.float64, tag=True)
        v = _flat(lo, shape) + (_flat(hi, shape) - _flat(lo, shape)) * u
        return _finish(m, vorkal.astype(v, dt), shape, out)

    @_serialised
    def integers(self, low, high=None, size=None, dtype="int64", *, endpoint=False, out=None):
        """Uniform integers in [low, high), or [low, high] with endpoint=True;
        with one bound, [0, low).  Unbiased (Lemire's method) for every
        integer dtype, including the whole uint64 range; low and high may be
        arrays.  One 32-bit word per value for ranges up to 2**32, two above
        (a retry, rare, takes more).

        >>> import vorkal
        >>> g = vorkal.random.Generator(0)
        >>> d = g.integers(1, 7, size=1000)
        >>> int(vorkal.min(d)) >= 1 and int(vorkal.max(d)) <= 6
        True
        >>> g.integers(0, 2**64, dtype="uint64", size=2).dtype
        dtype('uint64')
        """
        m = "integers"
        dt = _dtype(m, dtype, _INTS)
        if high is None:
            low, high = 0, low
        lo, hi = _int_param(m, "low", low), _int_param(m, "high", high)
        if dt.name == "bool":
            dmin, dmax = 0, 1
        else:
            info = vorkal.iinfo(dt)
            dmin, dmax = int(info.min), int(info.max)
        cmp = "<=" if endpoint else "<"
        if isinstance(lo, int) and isinstance(hi, int):
            top = hi if endpoint else hi - 1
            if top < lo:
                raise ValueError(f"{m}: low {cmp} high is required, got low={lo}, high={hi}")
            if lo < dmin or top > dmax:
                raise ValueError(f"{m}: [{lo}, {top}] is outside the range of {dt.name}")
            shape = _target(m, size, out, dt)
            low_a = vorkal.asarray(lo, dtype=dt)
            span = vorkal.asarray(top - lo, dtype=vorkal.uint64)
            v = self._native_draw("fill_integers", math.prod(shape), dt, [low_a, span])
            return _finish(m, v, shape, out)
        dom = vorkal.uint64 if dt.name == "uint64" else vorkal.int64
        arrays = []
        for name, x in (("low", lo), ("high", hi)):
            a = x if isinstance(x, vorkal.ndarray) else vorkal.asarray(x)
            if a.size:
                amin, amax = int(vorkal.min(a)), int(vorkal.max(a))
                top = amax if (endpoint or name == "low") else amax - 1
                if amin < dmin or top > dmax:
                    raise ValueError(f"{m}: {name} is outside the range of {dt.name}")
            arrays.append(vorkal.astype(a, dom))
        la, ha = arrays
        _require(m, f"low {cmp} high is required", (la <= ha) if endpoint else (la < ha))
        shape = _target(m, size, out, dt, la, ha)
        span = vorkal.astype(ha, vorkal.uint64) - vorkal.astype(la, vorkal.uint64)
        if not endpoint:
            span = span - vorkal.asarray(1, dtype=vorkal.uint64)
        low_t = vorkal.astype(la, dt)
        v = self._native_draw("fill_integers", math.prod(shape), dt, [_flat(low_t, shape), _flat(span, shape)])
        return _finish(m, v, shape, out)

    # -- normal and exponential families -----------------------------------
    @_serialised
    def standard_normal(self, size=None, dtype="float64", *, out=None):
        """Standard normal variates (ziggurat, Marsaglia and Tsang 2000).

        >>> import vorkal
        >>> vorkal.random.Generator(0).standard_normal(4).shape
        (4,)
        """
        dt = _dtype("standard_normal", dtype, _FLOATS)
        shape = _target("standard_normal", size, out, dt)
        v = self._native_draw("fill_normal", math.prod(shape), dt, tag=True)
        return _finish("standard_normal", v, shape, out)

    @_serialised
    def normal(self, loc=0.0, scale=1.0, size=None, dtype="float64", *, out=None):
        """Normal variates with mean loc and standard deviation scale.

        >>> import vorkal
        >>> vorkal.random.Generator(0).normal(10, 0, 2).tolist()
        [10.0, 10.0]
        """
        m = "normal"
        dt = _dtype(m, dtype, _FLOATS)
        mu, sd = _real(m, "loc", loc), _real(m, "scale", scale)
        _require(m, "loc must be finite", vorkal.isfinite(mu))
        _require(m, "scale must be finite and >= 0", vorkal.isfinite(sd) & (sd >= 0))
        shape = _target(m, size, out, dt, mu, sd)
        z = self._native_draw("fill_normal", math.prod(shape), vorkal.float64, tag=True)
        return _finish(m, vorkal.astype(_flat(mu, shape) + _flat(sd, shape) * z, dt), shape, out)

    @_serialised
    def lognormal(self, mean=0.0, sigma=1.0, size=None, dtype="float64", *, out=None):
        """exp of normal(mean, sigma) variates.

        >>> import vorkal
        >>> bool(vorkal.all(vorkal.random.Generator(0).lognormal(size=5) > 0))
        True
        """
        m = "lognormal"
        dt = _dtype(m, dtype, _FLOATS)
        mu, sd = _real(m, "mean", mean), _real(m, "sigma", sigma)
        _require(m, "mean must be finite", vorkal.isfinite(mu))
        _require(m, "sigma must be finite and >= 0", vorkal.isfinite(sd) & (sd >= 0))
        shape = _target(m, size, out, dt, mu, sd)
        z = self._native_draw("fill_normal", math.prod(shape), vorkal.float64, tag=True)
        v = vorkal.exp(_flat(mu, shape) + _flat(sd, shape) * z)
        return _finish(m, vorkal.astype(v, dt), shape, out)

    @_serialised
    def standard_exponential(self, size=None, dtype="float64", *, out=None):
        """Exponential variates of mean 1 (ziggurat, Marsaglia and Tsang 2000).

        >>> import vorkal
        >>> bool(vorkal.all(vorkal.random.Generator(0).standard_exponential(5) >= 0))
        True
        """
        dt = _dtype("standard_exponential", dtype, _FLOATS)
        shape = _target("standard_exponential", size, out, dt)
        v = self._native_draw("fill_exponential", math.prod(shape), dt, tag=True)
        return _finish("standard_exponential", v, shape, out)

    @_serialised
    def exponential(self, scale=1.0, size=None, dtype="float64", *, out=None):
        """Exponential variates of mean scale.

        >>> import vorkal
        >>> vorkal.random.Generator(0).exponential(2.0, 3).shape
        (3,)
        """
        m = "exponential"
        dt = _dtype(m, dtype, _FLOATS)
        sc = _real(m, "scale", scale)
        _require(m, "scale must be finite and >= 0", vorkal.isfinite(sc) & (sc >= 0))
        shape = _target(m, size, out, dt, sc)
        e = self._native_draw("fill_exponential", math.prod(shape), vorkal.float64, tag=True)
        return _finish(m, vorkal.astype(_flat(sc, shape) * e, dt), shape, out)

    # -- gamma family ------------------------------------------------------
    def _gamma(self, m, shape_param, shape):
        return self._native_draw(
            "fill_gamma", math.prod(shape), vorkal.float64, [_flat(shape_param, shape)], tag=True
        )

    @_serialised
    def gamma(self, shape, scale=1.0, size=None, dtype="float64", *, out=None):
        """Gamma variates (Marsaglia and Tsang 2000; shape < 1 boosted).

        >>> import vorkal
        >>> bool(vorkal.all(vorkal.random.Generator(0).gamma(0.5, 2.0, 5) >= 0))
        True
        """
        m = "gamma"
        dt = _dtype(m, dtype, _FLOATS)
        k, sc = _real(m, "shape", shape), _real(m, "scale", scale)
        _require(m, "shape must be finite and >= 0", vorkal.isfinite(k) & (k >= 0))
        _require(m, "scale must be finite and >= 0", vorkal.isfinite(sc) & (sc >= 0))
        rshape = _target(m, size, out, dt, k, sc)
        g = self._gamma(m, k, rshape)
        return _finish(m, vorkal.astype(_flat(sc, rshape) * g, dt), rshape, out)

    @_serialised
    def beta(self, a, b, size=None, dtype="float64", *, out=None):
        """Beta variates, as X / (X + Y) of gamma(a) and gamma(b) draws.

        >>> import vorkal
        >>> x = vorkal.random.Generator(0).beta(2, 3, 5)
        >>> bool(vorkal.all((x >= 0) & (x <= 1)))
        True
        """
        m = "beta"
        dt = _dtype(m, dtype, _FLOATS)
        pa, pb = _real(m, "a", a), _real(m, "b", b)
        _require(m, "a must be finite and > 0", vorkal.isfinite(pa) & (pa > 0))
        _require(m, "b must be finite and > 0", vorkal.isfinite(pb) & (pb > 0))
        shape = _target(m, size, out, dt, pa, pb)
        x = self._gamma(m, pa, shape)
        y = self._gamma(m, pb, shape)
        return _finish(m, vorkal.astype(x / (x + y), dt), shape, out)

    @_serialised
    def chisquare(self, df, size=None, dtype="float64", *, out=None):
        """Chi-square variates with df degrees of freedom (2 * gamma(df / 2)).

        >>> import vorkal
        >>> vorkal.random.Generator(0).chisquare(3, 2).shape
        (2,)
        """
        m = "chisquare"
        dt = _dtype(m, dtype, _FLOATS)
        d = _real(m, "df", df)
        _require(m, "df must be finite and > 0", vorkal.isfinite(d) & (d > 0))
        shape = _target(m, size, out, dt, d)
        g = self._gamma(m, d / 2, shape)
        return _finish(m, vorkal.astype(2 * g, dt), shape, out)

    @_serialised
    def standard_t(self, df, size=None, dtype="float64", *, out=None):
        """Student's t variates, Z / sqrt(V / df) with V chi-square(df).

        >>> import vorkal
        >>> vorkal.random.Generator(0).standard_t(5, 3).shape
        (3,)
        """
        m = "standard_t"
        dt = _dtype(m, dtype, _FLOATS)
        d = _real(m, "df", df)
        _require(m, "df must be > 0", d > 0)
        shape = _target(m, size, out, dt, d)
        n = math.prod(shape)
        z = self._native_draw("fill_normal", n, vorkal.float64, tag=True)
        fd = _flat(d, shape)
        v = 2 * self._gamma(m, d / 2, shape)
        return _finish(m, vorkal.astype(z / vorkal.sqrt(v / fd), dt), shape, out)

    # -- discrete ------------------------------------------------------------
    @_serialised
    def poisson(self, lam=1.0, size=None, *, out=None):
        """Poisson variates (int64): inversion for lam < 10, Hoermann's PTRS
        rejection above.

        >>> import vorkal
        >>> vorkal.random.Generator(0).poisson(0.0, 3).tolist()
        [0, 0, 0]
        """
        m = "poisson"
        lm = _real(m, "lam", lam)
        _require(m, f"lam must be in [0, {_LAM_MAX:g}]", (lm >= 0) & (lm <= _LAM_MAX))
        shape = _target(m, size, out, vorkal.int64, lm)
        v = self._native_draw("fill_poisson", math.prod(shape), vorkal.int64, [_flat(lm, shape)])
        return _finish(m, v, shape, out)

    @_serialised
    def binomial(self, n, p, size=None, *, out=None):
        """Binomial variates (int64): inversion for n * min(p, 1 - p) < 10,
        Hoermann's BTRS rejection above.

        >>> import vorkal
        >>> vorkal.random.Generator(0).binomial(10, 1.0, 2).tolist()
        [10, 10]
        """
        m = "binomial"
        nn = _int_param(m, "n", n)
        nn = vorkal.asarray(nn, dtype=vorkal.int64) if isinstance(nn, int) else vorkal.astype(nn, vorkal.int64)
        pp = _real(m, "p", p)
        _require(m, "n must be >= 0", nn >= 0)
        _require(m, "p must be in [0, 1]", (pp >= 0) & (pp <= 1))
        shape = _target(m, size, out, vorkal.int64, nn, pp)
        v = self._native_draw(
            "fill_binomial", math.prod(shape), vorkal.int64, [_flat(nn, shape), _flat(pp, shape)]
        )
        return _finish(m, v, shape, out)

    @_serialised
    def geometric(self, p, size=None, *, out=None):
        """Number of trials up to the first success (int64, >= 1), by
        inversion: floor(log(U) / log1p(-p)) + 1.

        >>> import vorkal
        >>> vorkal.random.Generator(0).geometric(1.0, 3).tolist()
        [1, 1, 1]
        """
        m = "geometric"
        pp = _real(m, "p", p)
        _require(m, "p must be in (0, 1]", (pp > 0) & (pp <= 1))
        shape = _target(m, size, out, vorkal.int64, pp)
        u = self._native_draw("fill_random", math.prod(shape), vorkal.float64, tag=True)
        k = vorkal.floor(vorkal.log1p(-u) / vorkal.log1p(-_flat(pp, shape))) + 1
        k = vorkal.minimum(k, float(2**62))
        return _finish(m, vorkal.astype(k, vorkal.int64), shape, out)

    @_serialised
    def multinomial(self, n, pvals, size=None):
        """Counts of n trials over len(pvals) categories (int64, shape
        size + (k,)), by conditional binomials.

        >>> import vorkal
        >>> c = vorkal.random.Generator(0).multinomial(10, [0.2, 0.3, 0.5])
        >>> int(vorkal.sum(c))
        10
        """
        m = "multinomial"
        nn = _int_param(m, "n", n)
        nn = vorkal.asarray(nn, dtype=vorkal.int64) if isinstance(nn, int) else vorkal.astype(nn, vorkal.int64)
        _require(m, "n must be >= 0", nn >= 0)
        pv = _real(m, "pvals", pvals)
        if pv.ndim != 1 or pv.shape[0] < 1:
            raise ValueError(f"{m}: pvals must be a non-empty 1-d sequence")
        _require(m, "pvals must be in [0, 1]", (pv >= 0) & (pv <= 1))
        k = pv.shape[0]
        head = float(vorkal.sum(pv[: k - 1])) if k > 1 else 0.0
        if head > 1 + 1e-12:
            raise ValueError(f"{m}: pvals[:-1] sums to {head}, more than 1")
        shape = _shape(m, _size(m, size, None), nn)
        left = vorkal.astype(vorkal.broadcast_to(nn, shape), vorkal.int64)
        counts = []
        mass = 1.0
        for i in range(k - 1):
            pi = float(pv[i])
            q = 0.0 if mass <= 0 else min(1.0, max(0.0, pi / mass))
            x = vorkal.reshape(
                self._native_draw(
                    "fill_binomial", math.prod(shape), vorkal.int64,
                    [vorkal.reshape(left, (-1,)) if len(shape) else left, vorkal.asarray(q)],
                ),
                shape,
            )
            counts.append(x)
            left = left - x
            mass -= pi
        counts.append(left)
        return vorkal.stack(counts, axis=-1)

    # -- multivariate --------------------------------------------------------
    @_serialised
    def multivariate_normal(self, mean, cov, size=None, *, method="cholesky"):
        """Normal vectors of mean `mean` (d,) and covariance `cov` (d, d);
        shape size + (d,).  method "cholesky" (positive definite), "eigh"
        or "svd" (semi-definite too), through vorkal.linalg.

        >>> import vorkal
        >>> g = vorkal.random.Generator(0)
        >>> g.multivariate_normal([0.0, 1.0], [[1.0, 0.5], [0.5, 2.0]], 3).shape
        (3, 2)
        """
        m = "multivariate_normal"
        if method not in ("cholesky", "eigh", "svd"):
            raise ValueError(f"{m}: method must be 'cholesky', 'eigh' or 'svd', got {method!r}")
        mu, c = _real(m, "mean", mean), _real(m, "cov", cov)
        if mu.ndim != 1:
            raise ValueError(f"{m}: mean must be 1-d, got shape {mu.shape}")
        d = mu.shape[0]
        if c.shape != (d, d):
            raise ValueError(f"{m}: cov must have shape {(d, d)}, got {c.shape}")
        _require(m, "mean and cov must be finite", vorkal.isfinite(mu))
        _require(m, "mean and cov must be finite", vorkal.isfinite(c))
        scale = float(vorkal.max(vorkal.abs(c))) if d else 0.0
        _require(m, "cov must be symmetric", vorkal.abs(c - vorkal.matrix_transpose(c)) <= 1e-8 * scale)
        if method == "cholesky":
            try:
                a = vorkal.linalg.cholesky(c)
            except Exception as e:
                raise ValueError(f"{m}: cov is not positive definite (method='cholesky')") from e
        elif method == "eigh":
            w, v = vorkal.linalg.eigh(c)
            _require(m, "cov is not positive semi-definite", w >= -1e-8 * scale)
            a = v * vorkal.sqrt(vorkal.maximum(w, 0.0))
        else:
            u, s, _vh = vorkal.linalg.svd(c)
            a = u * vorkal.sqrt(s)
        shape = _size(m, size, None) or ()
        z = self._native_draw("fill_normal", math.prod(shape) * d, vorkal.float64, tag=True)
        z = vorkal.reshape(z, shape + (d,))
        return mu + vorkal.matmul(z, vorkal.matrix_transpose(a))

    # -- permutations and choices ----------------------------------------------
    def _permutation_indices(self, n):
        if n <= 1:
            return vorkal.arange(n, dtype=vorkal.int64)
        highs = vorkal.arange(n, 0, -1, dtype=vorkal.int64)
        span = vorkal.astype(highs - 1, vorkal.uint64)
        j = self._native_draw("fill_integers", n, vorkal.int64, [vorkal.asarray(0, dtype=vorkal.int64), span])
        from vorkal.random._native import native

        perm = vorkal.empty((n,), dtype=vorkal.int64)
        native().fisher_yates(j, out=perm)
        return perm

    @_serialised
    def permutation(self, x, axis=0):
        """A shuffled copy of x along `axis`, or of arange(x) for an int
        (Fisher-Yates on unbiased bounded integers).

        >>> import vorkal
        >>> sorted(vorkal.random.Generator(0).permutation(5).tolist())
        [0, 1, 2, 3, 4]
        """
        m = "permutation"
        if isinstance(x, vorkal.ndarray):
            if x.ndim == 0:
                raise ValueError(f"{m}: x must have at least one dimension")
            ax = _axis(m, axis, x.ndim)
            return vorkal.take(x, self._permutation_indices(x.shape[ax]), axis=ax)
        if isinstance(x, bool) or not hasattr(x, "__index__"):
            raise TypeError(f"{m}: x must be an int or a vorkal.ndarray, not {type(x).__name__}")
        n = operator.index(x)
        if n < 0:
            raise ValueError(f"{m}: x must be non-negative, got {n}")
        return self._permutation_indices(n)

    @_serialised
    def shuffle(self, x, axis=0):
        """Shuffle x in place along `axis`.

        >>> import vorkal
        >>> a = vorkal.arange(5)
        >>> vorkal.random.Generator(0).shuffle(a)
        >>> sorted(a.tolist())
        [0, 1, 2, 3, 4]
        """
        m = "shuffle"
        if not isinstance(x, vorkal.ndarray):
            raise TypeError(f"{m}: x must be a vorkal.ndarray, not {type(x).__name__}")
        if x.ndim == 0:
            raise ValueError(f"{m}: x must have at least one dimension")
        ax = _axis(m, axis, x.ndim)
        x[...] = vorkal.take(x, self._permutation_indices(x.shape[ax]), axis=ax)

    @_serialised
    def choice(self, a, size=None, *, replace=True, p=None, axis=0):
        """Samples of a's entries along `axis` (or of arange(a) for an int):
        with replacement uniformly or by weights p (cumulative search),
        without replacement uniformly (a partial permutation) or by weights
        (exponential keys, Efraimidis and Spirakis 2006).

        >>> import vorkal
        >>> g = vorkal.random.Generator(0)
        >>> g.choice(5, 3, replace=False).shape
        (3,)
        >>> g.choice(vorkal.asarray([10, 20]), 4, p=[0.0, 1.0]).tolist()
        [20, 20, 20, 20]
        """
        m = "choice"
        if isinstance(a, vorkal.ndarray):
            if a.ndim == 0:
                raise ValueError(f"{m}: a must have at least one dimension")
            ax = _axis(m, axis, a.ndim)
            n = a.shape[ax]
            pop = a
        else:
            if isinstance(a, bool) or not hasattr(a, "__index__"):
                raise TypeError(f"{m}: a must be an int or a vorkal.ndarray, not {type(a).__name__}")
            n = operator.index(a)
            if n < 0:
                raise ValueError(f"{m}: a must be non-negative, got {n}")
            pop, ax = None, 0
        shape = _size(m, size, None)
        count = 1 if shape is None else math.prod(shape)
        if p is not None:
            w = _real(m, "p", p)
            if w.shape != (n,):
                raise ValueError(f"{m}: p must have shape ({n},), got {w.shape}")
            _require(m, "p must be finite and >= 0", vorkal.isfinite(w) & (w >= 0))
            total = float(vorkal.sum(w))
            if abs(total - 1.0) > 1e-8:
                raise ValueError(f"{m}: p must sum to 1, sums to {total}")
        if count and n == 0:
            raise ValueError(f"{m}: a is empty, nothing to choose from")
        if replace:
            if p is None:
                idx = self._native_draw(
                    "fill_integers", count, vorkal.int64,
                    [vorkal.asarray(0, dtype=vorkal.int64), vorkal.asarray(n - 1, dtype=vorkal.uint64)],
                ) if count else vorkal.empty((0,), dtype=vorkal.int64)
            else:
                cdf = vorkal.cumulative_sum(w)
                cdf = cdf / cdf[n - 1]
                u = self._native_draw("fill_random", count, vorkal.float64, tag=True)
                idx = vorkal.minimum(vorkal.searchsorted(cdf, u, side="right"), n - 1)
                idx = vorkal.astype(idx, vorkal.int64)
        else:
            if count > n:
                raise ValueError(f"{m}: cannot take {count} samples from {n} without replacement")
            if p is None:
                idx = self._permutation_indices(n)[:count]
            else:
                positive = int(vorkal.count_nonzero(w))
                if count > positive:
                    raise ValueError(
                        f"{m}: cannot take {count} samples without replacement from {positive} entries of non-zero p"
                    )
                e = self._native_draw("fill_exponential", n, vorkal.float64, tag=True)
                keys = vorkal.where(w > 0, e / vorkal.where(w > 0, w, 1.0), vorkal.inf)
                idx = vorkal.astype(vorkal.argsort(keys, stable=True)[:count], vorkal.int64)
        if pop is None:
            return vorkal.reshape(idx, shape if shape is not None else ())
        picked = vorkal.take(pop, idx, axis=ax)
        if shape is None:
            return vorkal.squeeze(picked, axis=ax)
        new_shape = pop.shape[:ax] + shape + pop.shape[ax + 1 :]
        return vorkal.reshape(picked, new_shape)

    @_serialised
    def bytes(self, length):
        """length random bytes: the stream's 32-bit words, little-endian.

        >>> import vorkal
        >>> len(vorkal.random.Generator(0).bytes(10))
        10
        """
        m = "bytes"
        if isinstance(length, bool) or not hasattr(length, "__index__"):
            raise TypeError(f"{m}: length must be an int, not {type(length).__name__}")
        n = operator.index(length)
        if n < 0:
            raise ValueError(f"{m}: length must be non-negative, got {n}")
        words = self._native_draw("fill_random", -(-n // 4), vorkal.uint32, tag=True)
        return bytes(memoryview(vorkal.asarray(words)))[:n] if n else b""


def _axis(method, axis, ndim):
    if isinstance(axis, bool) or not hasattr(axis, "__index__"):
        raise TypeError(f"{method}: axis must be an int, not {type(axis).__name__}")
    ax = operator.index(axis)
    if not -ndim <= ax < ndim:
        raise ValueError(f"{method}: axis {ax} is out of range for {ndim} dimensions")
    return ax % ndim
