"""The elementwise functions of the array API standard.

Each function is a ufunc of the native module :mod:`vorkal._core._elementwise`
(so each one broadcasts, takes ``out=``, casts its inputs safely, splits big
calls over threads and has ``.at``), re-exported here with an
:class:`inspect.Signature` as the standard writes it.  ``clip``, whose bounds
may be ``None``, is a thin wrapper over the three-input ufunc.

Choices where the standard leaves the result open:

- ``divide`` of integers gives float64 (of any integer dtypes; mixed with a
  float array, the float's precision).
- Integer ``floor_divide`` and ``remainder`` by zero give 0; ``MIN // -1``
  wraps to ``MIN``.  Integer arithmetic wraps modulo 2**bits, ``abs(MIN)``
  included.
- Shifts by a negative amount or by at least the width shift every bit out
  (0, or -1 for a negative value shifted right).
- ``pow`` of integers with a negative exponent gives the integer part of the
  true result: 1 for base 1, +-1 for base -1, else 0.
- ``real``, ``imag`` and ``conj`` accept real input: ``real`` and ``conj``
  give its values, ``imag`` zeros.
- Mixed signed and unsigned integers promote as the standard's table says
  (``int8`` with ``uint8`` to ``int16``, ...); ``int64`` with ``uint64``
  promotes to float64.
"""

from __future__ import annotations

import inspect

from vorkal._core import _elementwise as _ew

__all__ = [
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
]

_POS = inspect.Parameter.POSITIONAL_ONLY
_KW = inspect.Parameter.POSITIONAL_OR_KEYWORD


_KW_ONLY = inspect.Parameter.KEYWORD_ONLY


def _signature(*names: str) -> inspect.Signature:
    # out= and threads= as every ufunc call takes them (ufunc.__call__).
    return inspect.Signature(
        [inspect.Parameter(n, _POS) for n in names]
        + [inspect.Parameter("out", _KW_ONLY, default=None),
           inspect.Parameter("threads", _KW_ONLY, default=None)]
    )


_UNARY = _signature("x")
_BINARY = _signature("x1", "x2")


def _export(name: str) -> object:
    ufunc = getattr(_ew, name)
    ufunc.__signature__ = _BINARY if ufunc.nin == 2 else _UNARY
    return ufunc


def _int_bounds(dtype) -> tuple[int, int]:
    bits = 8 * dtype.itemsize
    if dtype.kind == "u":
        return 0, (1 << bits) - 1
    return -(1 << (bits - 1)), (1 << (bits - 1)) - 1


def clip(x, /, min=None, max=None):
    """Clamps each element of ``x`` to the range ``[min, max]``.

    ``min`` and ``max`` are arrays or Python scalars; ``None`` applies no
    bound on that side.  A NaN in ``x``, ``min`` or ``max`` gives NaN.  The
    result has the dtype the standard's promotion gives ``x`` with the
    bounds (``x``'s dtype for Python scalars and bounds of ``x``'s dtype).

    >>> import vorkal as vk
    >>> vk.clip(vk.asarray([-2.0, 0.5, 3.0]), 0.0, 1.0).tolist()
    [0.0, 0.5, 1.0]
    >>> vk.clip(vk.asarray([-2, 5, 9]), max=6).tolist()
    [-2, 5, 6]
    """
    from vorkal._core import _engine

    if not isinstance(x, _engine.ndarray):
        raise TypeError(f"clip: x must be an array, not {type(x).__name__!r}")
    if min is None and max is None:
        return _engine.array(x)
    kind = x.dtype.kind
    if kind in "iu":
        lo, hi = _int_bounds(x.dtype)
    elif kind == "f":
        lo, hi = -float("inf"), float("inf")
    else:
        raise TypeError(f"clip: x must have a real-valued dtype, not {x.dtype}")
    return _ew.clip(x, lo if min is None else min, hi if max is None else max)


clip.__signature__ = inspect.Signature(  # type: ignore[attr-defined]
    [
        inspect.Parameter("x", _POS),
        inspect.Parameter("min", _KW, default=None),
        inspect.Parameter("max", _KW, default=None),
    ]
)

_g = globals()
for _name in __all__:
    if _name != "clip":
        _g[_name] = _export(_name)
del _g, _name
