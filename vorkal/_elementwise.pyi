"""The elementwise functions of the array API standard (see _elementwise.py)."""
from vorkal._core._engine import ndarray

_Operand = ndarray | bool | int | float | complex

__all__ = ['abs', 'acos', 'acosh', 'add', 'asin', 'asinh', 'atan', 'atan2', 'atanh', 'bitwise_and', 'bitwise_invert', 'bitwise_left_shift', 'bitwise_or', 'bitwise_right_shift', 'bitwise_xor', 'ceil', 'clip', 'conj', 'copysign', 'cos', 'cosh', 'divide', 'equal', 'exp', 'expm1', 'floor', 'floor_divide', 'greater', 'greater_equal', 'hypot', 'imag', 'isfinite', 'isinf', 'isnan', 'less', 'less_equal', 'log', 'log10', 'log1p', 'log2', 'logaddexp', 'logical_and', 'logical_not', 'logical_or', 'logical_xor', 'maximum', 'minimum', 'multiply', 'negative', 'nextafter', 'not_equal', 'positive', 'pow', 'real', 'reciprocal', 'remainder', 'round', 'sign', 'signbit', 'sin', 'sinh', 'sqrt', 'square', 'subtract', 'tan', 'tanh', 'trunc']

def abs(x: ndarray, /) -> ndarray:
    """The absolute value |x|; of a complex number its modulus."""
def acos(x: ndarray, /) -> ndarray:
    """The principal arc cosine."""
def acosh(x: ndarray, /) -> ndarray:
    """The inverse hyperbolic cosine."""
def add(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The sum x1 + x2."""
def asin(x: ndarray, /) -> ndarray:
    """The principal arc sine."""
def asinh(x: ndarray, /) -> ndarray:
    """The inverse hyperbolic sine."""
def atan(x: ndarray, /) -> ndarray:
    """The principal arc tangent."""
def atan2(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The angle of the point (x2, x1), in radians in [-pi, pi]."""
def atanh(x: ndarray, /) -> ndarray:
    """The inverse hyperbolic tangent."""
def bitwise_and(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 & x2."""
def bitwise_invert(x: ndarray, /) -> ndarray:
    """~x."""
def bitwise_left_shift(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 << x2; shifting by a negative amount or by the width or more gives 0."""
def bitwise_or(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 | x2."""
def bitwise_right_shift(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 >> x2, arithmetic for signed types; shifting by a negative amount or by the width or more gives 0, or -1 for negative x1."""
def bitwise_xor(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 ^ x2."""
def ceil(x: ndarray, /) -> ndarray:
    """The least integer value not below x."""
def clip(x: ndarray, /, min: ndarray | int | float | None = None, max: ndarray | int | float | None = None) -> ndarray:
    """Each element of x clamped to [min, max]; None applies no bound."""
def conj(x: ndarray, /) -> ndarray:
    """The complex conjugate of x (x itself if real)."""
def copysign(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The magnitude of x1 with the sign of x2."""
def cos(x: ndarray, /) -> ndarray:
    """The cosine of x (radians)."""
def cosh(x: ndarray, /) -> ndarray:
    """The hyperbolic cosine."""
def divide(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The true quotient x1 / x2; integer operands give float64."""
def equal(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 == x2."""
def exp(x: ndarray, /) -> ndarray:
    """The exponential e**x."""
def expm1(x: ndarray, /) -> ndarray:
    """exp(x) - 1, accurate for x near 0."""
def floor(x: ndarray, /) -> ndarray:
    """The greatest integer value not above x."""
def floor_divide(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The quotient x1 / x2 rounded toward -infinity; an integer division by zero gives 0."""
def greater(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 > x2."""
def greater_equal(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 >= x2."""
def hypot(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The length sqrt(x1**2 + x2**2), without overflow."""
def imag(x: ndarray, /) -> ndarray:
    """The imaginary part of x (zero if real)."""
def isfinite(x: ndarray, /) -> ndarray:
    """Whether x is finite (both parts, if complex)."""
def isinf(x: ndarray, /) -> ndarray:
    """Whether x is infinite (either part, if complex)."""
def isnan(x: ndarray, /) -> ndarray:
    """Whether x is NaN (either part, if complex)."""
def less(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 < x2."""
def less_equal(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 <= x2."""
def log(x: ndarray, /) -> ndarray:
    """The natural logarithm of x."""
def log10(x: ndarray, /) -> ndarray:
    """The base-10 logarithm of x."""
def log1p(x: ndarray, /) -> ndarray:
    """log(1 + x), accurate for x near 0."""
def log2(x: ndarray, /) -> ndarray:
    """The base-2 logarithm of x."""
def logaddexp(x1: _Operand, x2: _Operand, /) -> ndarray:
    """log(exp(x1) + exp(x2)), without overflow."""
def logical_and(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 and x2."""
def logical_not(x: ndarray, /) -> ndarray:
    """not x."""
def logical_or(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 or x2."""
def logical_xor(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 xor x2."""
def maximum(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The larger of x1 and x2; NaN if either is NaN."""
def minimum(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The smaller of x1 and x2; NaN if either is NaN."""
def multiply(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The product x1 * x2."""
def negative(x: ndarray, /) -> ndarray:
    """The negation -x."""
def nextafter(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The next representable value after x1 toward x2."""
def not_equal(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 != x2."""
def positive(x: ndarray, /) -> ndarray:
    """The value +x."""
def pow(x1: _Operand, x2: _Operand, /) -> ndarray:
    """x1 raised to the power x2; integers wrap."""
def real(x: ndarray, /) -> ndarray:
    """The real part of x (x itself if real)."""
def reciprocal(x: ndarray, /) -> ndarray:
    """The reciprocal 1 / x."""
def remainder(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The remainder of floor division, with the sign of x2; an integer division by zero gives 0."""
def round(x: ndarray, /) -> ndarray:
    """The nearest integer value, halves to even (each part, if complex)."""
def sign(x: ndarray, /) -> ndarray:
    """The sign of x: -1, 0 or 1; of a complex number x / |x|."""
def signbit(x: ndarray, /) -> ndarray:
    """Whether the sign bit of x is set (also for -0, -NaN)."""
def sin(x: ndarray, /) -> ndarray:
    """The sine of x (radians)."""
def sinh(x: ndarray, /) -> ndarray:
    """The hyperbolic sine."""
def sqrt(x: ndarray, /) -> ndarray:
    """The principal square root."""
def square(x: ndarray, /) -> ndarray:
    """The square x * x."""
def subtract(x1: _Operand, x2: _Operand, /) -> ndarray:
    """The difference x1 - x2."""
def tan(x: ndarray, /) -> ndarray:
    """The tangent of x (radians)."""
def tanh(x: ndarray, /) -> ndarray:
    """The hyperbolic tangent."""
def trunc(x: ndarray, /) -> ndarray:
    """x rounded toward zero."""
