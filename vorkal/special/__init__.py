"""Special functions (beyond the array API standard).

Ufuncs of vorkal's own machinery: each broadcasts, takes ``out=``, casts
integer input to float64, splits big calls over threads and computes
float32 and float64 in their own precision.  The native module loads on the
first use of one of them, not at ``import vorkal.special``.

Functions
---------
erf, erfc, erfinv, erfcinv
    The error function, its complement and their inverses.
ndtr, ndtri
    The standard normal CDF and its inverse (the quantile function).
gamma, lgamma, digamma
    The gamma function, log|gamma| and the logarithmic derivative of gamma.
beta, betaln
    The beta function and log|beta|.
i0, i0e, i1
    Modified Bessel functions of the first kind (i0e = exp(-|x|) i0).
expit, logit
    The logistic function and its inverse.
xlogy, xlog1py
    x*log(y) and x*log1p(y), with 0 where x is 0.
softmax, log_softmax, logsumexp
    Reductions over an axis, stable for large inputs.

Accuracy: float64 results are within 2 ULP of the exact value over the
domains measured in ``make bench`` (NU6 lists each function's worst case),
except ``beta`` (up to 2.2 ULP where it takes three gamma values).  Near
the zeros of lgamma and digamma on the negative axis and of betaln the relative
error grows, as for any method working in double precision (the grids keep
|digamma| > 1 and |betaln| > 1 there); ``beta`` of ``a + b >= 171`` goes
through ``exp(betaln)``, with a relative error of about
``|betaln| * 2**-53``.  float32 is computed in double and rounded once
(within 0.5 ULP and a sliver).

Special values
--------------
- NaN in gives NaN out, everywhere.
- ``erf(+-0) = +-0``, ``erf(+-inf) = +-1``; ``erfc(-inf) = 2``, ``erfc(inf) = 0``.
- ``erfinv(+-1) = +-inf``, ``erfinv(+-0) = +-0``, NaN outside [-1, 1];
  ``erfcinv(0) = inf``, ``erfcinv(2) = -inf``, NaN outside [0, 2].
- ``ndtr(-inf) = 0``, ``ndtr(inf) = 1``; ``ndtri(0) = -inf``,
  ``ndtri(1) = inf``, NaN outside [0, 1].
- ``gamma(+-0) = +-inf``; NaN at the negative integers and at ``-inf``;
  ``gamma(inf) = inf``; overflow gives inf.
- ``lgamma`` is ``inf`` at 0, the negative integers and ``+-inf``.
- ``digamma(+0) = -inf``, ``digamma(-0) = inf``; NaN at the negative
  integers and ``-inf``; ``digamma(inf) = inf``.
- ``beta`` and ``betaln`` follow gamma's poles; ``betaln`` is ``log|beta|``.
- ``i0(+-inf) = inf``, ``i0e(+-inf) = 0``, ``i1(+-inf) = +-inf``; ``i1``
  is odd (``i1(-0) = -0``).
- ``expit(-inf) = 0``, ``expit(inf) = 1``; ``logit(0) = -inf``,
  ``logit(1) = inf``, NaN outside [0, 1].
- ``xlogy(0, y) = 0`` and ``xlog1py(0, y) = 0`` for every y but NaN.
- ``logsumexp`` of all ``-inf`` is ``-inf``; with a ``+inf`` it is ``+inf``.

Examples
--------
>>> from vorkal import special
>>> special.erf([0.0, 0.5]).tolist()
[0.0, 0.5204998778130465]
>>> special.gamma([5.0, 0.5]).tolist()
[24.0, 1.772453850905516]
>>> special.ndtri(special.ndtr(1.25)).tolist()
1.25
>>> special.logsumexp([1000.0, 1000.0]).tolist()
1000.6931471805599
>>> [round(v, 6) for v in special.softmax([1.0, 2.0, 3.0]).tolist()]
[0.090031, 0.244728, 0.665241]
"""

from ._logsumexp import log_softmax, logsumexp, softmax

_UFUNCS = (
    "beta",
    "betaln",
    "digamma",
    "erf",
    "erfc",
    "erfcinv",
    "erfinv",
    "expit",
    "gamma",
    "i0",
    "i0e",
    "i1",
    "lgamma",
    "logit",
    "ndtr",
    "ndtri",
    "xlog1py",
    "xlogy",
)

__all__ = sorted([*_UFUNCS, "log_softmax", "logsumexp", "softmax"])


def __getattr__(name: str):
    if name in _UFUNCS:
        import inspect

        from . import _ufuncs

        ufunc = getattr(_ufuncs, name)
        names = ("x1", "x2") if ufunc.nin == 2 else ("x",)
        ufunc.__signature__ = inspect.Signature(
            [inspect.Parameter(n, inspect.Parameter.POSITIONAL_ONLY) for n in names])
        globals()[name] = ufunc
        return ufunc
    raise AttributeError(f"module 'vorkal.special' has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(__all__))
