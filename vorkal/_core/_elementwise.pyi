"""The elementwise functions of the array API standard as ufuncs.

Loops come in the standard's dtype order (bool, int8, uint8, ..., uint64,
float32, float64, complex64, complex128), so a call picks the row the
standard's promotion gives.  Use them through :mod:`vorkal`.
"""
from vorkal._core._engine import ufunc

abs: ufunc
"""The absolute value |x|; of a complex number its modulus."""
acos: ufunc
"""The principal arc cosine."""
acosh: ufunc
"""The inverse hyperbolic cosine."""
add: ufunc
"""The sum x1 + x2."""
asin: ufunc
"""The principal arc sine."""
asinh: ufunc
"""The inverse hyperbolic sine."""
atan: ufunc
"""The principal arc tangent."""
atan2: ufunc
"""The angle of the point (x2, x1), in radians in [-pi, pi]."""
atanh: ufunc
"""The inverse hyperbolic tangent."""
bitwise_and: ufunc
"""x1 & x2."""
bitwise_invert: ufunc
"""~x."""
bitwise_left_shift: ufunc
"""x1 << x2; shifting by a negative amount or by the width or more gives 0."""
bitwise_or: ufunc
"""x1 | x2."""
bitwise_right_shift: ufunc
"""x1 >> x2, arithmetic for signed types; shifting by a negative amount or by the width or more gives 0, or -1 for negative x1."""
bitwise_xor: ufunc
"""x1 ^ x2."""
ceil: ufunc
"""The least integer value not below x."""
clip: ufunc
"""x clamped to [min, max]; NaN if any is NaN."""
conj: ufunc
"""The complex conjugate of x (x itself if real)."""
copysign: ufunc
"""The magnitude of x1 with the sign of x2."""
cos: ufunc
"""The cosine of x (radians)."""
cosh: ufunc
"""The hyperbolic cosine."""
divide: ufunc
"""The true quotient x1 / x2; integer operands give float64."""
equal: ufunc
"""x1 == x2."""
exp: ufunc
"""The exponential e**x."""
expm1: ufunc
"""exp(x) - 1, accurate for x near 0."""
floor: ufunc
"""The greatest integer value not above x."""
floor_divide: ufunc
"""The quotient x1 / x2 rounded toward -infinity; an integer division by zero gives 0."""
greater: ufunc
"""x1 > x2."""
greater_equal: ufunc
"""x1 >= x2."""
hypot: ufunc
"""The length sqrt(x1**2 + x2**2), without overflow."""
imag: ufunc
"""The imaginary part of x (zero if real)."""
isfinite: ufunc
"""Whether x is finite (both parts, if complex)."""
isinf: ufunc
"""Whether x is infinite (either part, if complex)."""
isnan: ufunc
"""Whether x is NaN (either part, if complex)."""
less: ufunc
"""x1 < x2."""
less_equal: ufunc
"""x1 <= x2."""
log: ufunc
"""The natural logarithm of x."""
log10: ufunc
"""The base-10 logarithm of x."""
log1p: ufunc
"""log(1 + x), accurate for x near 0."""
log2: ufunc
"""The base-2 logarithm of x."""
logaddexp: ufunc
"""log(exp(x1) + exp(x2)), without overflow."""
logical_and: ufunc
"""x1 and x2."""
logical_not: ufunc
"""not x."""
logical_or: ufunc
"""x1 or x2."""
logical_xor: ufunc
"""x1 xor x2."""
maximum: ufunc
"""The larger of x1 and x2; NaN if either is NaN."""
minimum: ufunc
"""The smaller of x1 and x2; NaN if either is NaN."""
multiply: ufunc
"""The product x1 * x2."""
negative: ufunc
"""The negation -x."""
nextafter: ufunc
"""The next representable value after x1 toward x2."""
not_equal: ufunc
"""x1 != x2."""
positive: ufunc
"""The value +x."""
pow: ufunc
"""x1 raised to the power x2; integers wrap."""
real: ufunc
"""The real part of x (x itself if real)."""
reciprocal: ufunc
"""The reciprocal 1 / x."""
remainder: ufunc
"""The remainder of floor division, with the sign of x2; an integer division by zero gives 0."""
round: ufunc
"""The nearest integer value, halves to even (each part, if complex)."""
sign: ufunc
"""The sign of x: -1, 0 or 1; of a complex number x / |x|."""
signbit: ufunc
"""Whether the sign bit of x is set (also for -0, -NaN)."""
sin: ufunc
"""The sine of x (radians)."""
sinh: ufunc
"""The hyperbolic sine."""
sqrt: ufunc
"""The principal square root."""
square: ufunc
"""The square x * x."""
subtract: ufunc
"""The difference x1 - x2."""
tan: ufunc
"""The tangent of x (radians)."""
tanh: ufunc
"""The hyperbolic tangent."""
trunc: ufunc
"""x rounded toward zero."""
