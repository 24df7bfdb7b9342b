"""The elementwise functions of the array API standard (see _elementwise.py)."""
from typing import Any, SupportsIndex

from vorkal._core._engine import ndarray, ufunc

_Operand = ndarray | bool | int | float | complex
# What ufunc.at takes as indices: as a[indices] does.
_AtIndex = ndarray | int | slice | list[int] | tuple[Any, ...]

class _UnaryUfunc(ufunc):
    """A one-input elementwise ufunc (see ufunc.__call__ for out= and threads=)."""
    def __call__(  # type: ignore[override]
        self,
        x: _Operand,
        /,
        *,
        out: ndarray | tuple[ndarray] | None = None,
        threads: SupportsIndex | None = None,
    ) -> ndarray: ...
    def at(self, a: ndarray, indices: _AtIndex, /) -> None:  # type: ignore[override]
        """Apply in place at a[indices], unbuffered: a repeated index applies once
        per occurrence."""

class _BinaryUfunc(ufunc):
    """A two-input elementwise ufunc (see ufunc.__call__ for out= and threads=)."""
    def __call__(  # type: ignore[override]
        self,
        x1: _Operand,
        x2: _Operand,
        /,
        *,
        out: ndarray | tuple[ndarray] | None = None,
        threads: SupportsIndex | None = None,
    ) -> ndarray: ...
    def at(self, a: ndarray, indices: _AtIndex, b: _Operand, /) -> None:  # type: ignore[override]
        """Apply in place at a[indices] with b, unbuffered: a repeated index
        applies once per occurrence."""

__all__ = ['abs', 'acos', 'acosh', 'add', 'asin', 'asinh', 'atan', 'atan2', 'atanh', 'bitwise_and', 'bitwise_invert', 'bitwise_left_shift', 'bitwise_or', 'bitwise_right_shift', 'bitwise_xor', 'ceil', 'clip', 'conj', 'copysign', 'cos', 'cosh', 'divide', 'equal', 'exp', 'expm1', 'floor', 'floor_divide', 'greater', 'greater_equal', 'hypot', 'imag', 'isfinite', 'isinf', 'isnan', 'less', 'less_equal', 'log', 'log10', 'log1p', 'log2', 'logaddexp', 'logical_and', 'logical_not', 'logical_or', 'logical_xor', 'maximum', 'minimum', 'multiply', 'negative', 'nextafter', 'not_equal', 'positive', 'pow', 'real', 'reciprocal', 'remainder', 'round', 'sign', 'signbit', 'sin', 'sinh', 'sqrt', 'square', 'subtract', 'tan', 'tanh', 'trunc']

abs: _UnaryUfunc
"""The absolute value |x|; of a complex number its modulus."""
acos: _UnaryUfunc
"""The principal arc cosine."""
acosh: _UnaryUfunc
"""The inverse hyperbolic cosine."""
add: _BinaryUfunc
"""The sum x1 + x2."""
asin: _UnaryUfunc
"""The principal arc sine."""
asinh: _UnaryUfunc
"""The inverse hyperbolic sine."""
atan: _UnaryUfunc
"""The principal arc tangent."""
atan2: _BinaryUfunc
"""The angle of the point (x2, x1), in radians in [-pi, pi]."""
atanh: _UnaryUfunc
"""The inverse hyperbolic tangent."""
bitwise_and: _BinaryUfunc
"""x1 & x2."""
bitwise_invert: _UnaryUfunc
"""~x."""
bitwise_left_shift: _BinaryUfunc
"""x1 << x2; shifting by a negative amount or by the width or more gives 0."""
bitwise_or: _BinaryUfunc
"""x1 | x2."""
bitwise_right_shift: _BinaryUfunc
"""x1 >> x2, arithmetic for signed types; shifting by a negative amount or by the width or more gives 0, or -1 for negative x1."""
bitwise_xor: _BinaryUfunc
"""x1 ^ x2."""
ceil: _UnaryUfunc
"""The least integer value not below x."""
def clip(x: ndarray, /, min: ndarray | int | float | None = None, max: ndarray | int | float | None = None) -> ndarray:
    """Each element of x clamped to [min, max]; None applies no bound."""
conj: _UnaryUfunc
"""The complex conjugate of x (x itself if real)."""
copysign: _BinaryUfunc
"""The magnitude of x1 with the sign of x2."""
cos: _UnaryUfunc
"""The cosine of x (radians)."""
cosh: _UnaryUfunc
"""The hyperbolic cosine."""
divide: _BinaryUfunc
"""The true quotient x1 / x2; integer operands give float64."""
equal: _BinaryUfunc
"""x1 == x2."""
exp: _UnaryUfunc
"""The exponential e**x."""
expm1: _UnaryUfunc
"""exp(x) - 1, accurate for x near 0."""
floor: _UnaryUfunc
"""The greatest integer value not above x."""
floor_divide: _BinaryUfunc
"""The quotient x1 / x2 rounded toward -infinity; an integer division by zero gives 0."""
greater: _BinaryUfunc
"""x1 > x2."""
greater_equal: _BinaryUfunc
"""x1 >= x2."""
hypot: _BinaryUfunc
"""The length sqrt(x1**2 + x2**2), without overflow."""
imag: _UnaryUfunc
"""The imaginary part of x (zero if real)."""
isfinite: _UnaryUfunc
"""Whether x is finite (both parts, if complex)."""
isinf: _UnaryUfunc
"""Whether x is infinite (either part, if complex)."""
isnan: _UnaryUfunc
"""Whether x is NaN (either part, if complex)."""
less: _BinaryUfunc
"""x1 < x2."""
less_equal: _BinaryUfunc
"""x1 <= x2."""
log: _UnaryUfunc
"""The natural logarithm of x."""
log10: _UnaryUfunc
"""The base-10 logarithm of x."""
log1p: _UnaryUfunc
"""log(1 + x), accurate for x near 0."""
log2: _UnaryUfunc
"""The base-2 logarithm of x."""
logaddexp: _BinaryUfunc
"""log(exp(x1) + exp(x2)), without overflow."""
logical_and: _BinaryUfunc
"""x1 and x2."""
logical_not: _UnaryUfunc
"""not x."""
logical_or: _BinaryUfunc
"""x1 or x2."""
logical_xor: _BinaryUfunc
"""x1 xor x2."""
maximum: _BinaryUfunc
"""The larger of x1 and x2; NaN if either is NaN."""
minimum: _BinaryUfunc
"""The smaller of x1 and x2; NaN if either is NaN."""
multiply: _BinaryUfunc
"""The product x1 * x2."""
negative: _UnaryUfunc
"""The negation -x."""
nextafter: _BinaryUfunc
"""The next representable value after x1 toward x2."""
not_equal: _BinaryUfunc
"""x1 != x2."""
positive: _UnaryUfunc
"""The value +x."""
pow: _BinaryUfunc
"""x1 raised to the power x2; integers wrap."""
real: _UnaryUfunc
"""The real part of x (x itself if real)."""
reciprocal: _UnaryUfunc
"""The reciprocal 1 / x."""
remainder: _BinaryUfunc
"""The remainder of floor division, with the sign of x2; an integer division by zero gives 0."""
round: _UnaryUfunc
"""The nearest integer value, halves to even (each part, if complex)."""
sign: _UnaryUfunc
"""The sign of x: -1, 0 or 1; of a complex number x / |x|."""
signbit: _UnaryUfunc
"""Whether the sign bit of x is set (also for -0, -NaN)."""
sin: _UnaryUfunc
"""The sine of x (radians)."""
sinh: _UnaryUfunc
"""The hyperbolic sine."""
sqrt: _UnaryUfunc
"""The principal square root."""
square: _UnaryUfunc
"""The square x * x."""
subtract: _BinaryUfunc
"""The difference x1 - x2."""
tan: _UnaryUfunc
"""The tangent of x (radians)."""
tanh: _UnaryUfunc
"""The hyperbolic tangent."""
trunc: _UnaryUfunc
"""x rounded toward zero."""
