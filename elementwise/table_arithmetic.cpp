// elementwise/table_arithmetic.cpp: arithmetic ufuncs (add ... logaddexp).
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Each list expands to bare comma-separated types, so it has to stand among the template arguments
// after the operation's name. Bool is not named here, unlike in the comparison tables.
#define VKL_EW_NUMERIC VKL_EW_INTS, VKL_EW_FLOATS, VKL_EW_COMPLEX
// Without the complex types, for operations that need an order or a floor: complex numbers have
// neither.
#define VKL_EW_REAL VKL_EW_INTS, VKL_EW_FLOATS

// Each row pairs an operation with the element types it accepts. The number closing the add and
// multiply rows equals the operation's identity (x + 0 = x, x * 1 = x); the other rows pass none.
// floor_divide and remainder must round the same way, so that q * x2 + r gives x1 back: -7 and 2
// give -4 and 1, and -4 * 2 + 1 = -7.
const UfuncDef defs[] = {
    define<Binary<Add, VKL_EW_NUMERIC>>("add", "The sum x1 + x2.", 0),
    define<Binary<Subtract, VKL_EW_NUMERIC>>("subtract", "The difference x1 - x2."),
    define<Binary<Multiply, VKL_EW_NUMERIC>>("multiply", "The product x1 * x2.", 1),
    define<Binary<Divide, VKL_EW_NUMERIC>>(
        "divide", "The true quotient x1 / x2; integer operands give float64."),
    define<Binary<FloorDivide, VKL_EW_REAL>>("floor_divide",
                                             "The quotient x1 / x2 rounded toward -infinity; an "
                                             "integer division by zero gives 0."),
    define<Binary<Remainder, VKL_EW_REAL>>(
        "remainder",
        "The remainder of floor division, with the sign of x2; an "
        "integer division by zero gives 0."),
    define<Unary<Negative, VKL_EW_NUMERIC>>("negative", "The negation -x."),
    define<Unary<Positive, VKL_EW_NUMERIC>>("positive", "The value +x."),
    define<Unary<Abs, VKL_EW_NUMERIC>>("abs",
                                       "The absolute value |x|; of a complex number its modulus."),
    define<Unary<Square, VKL_EW_NUMERIC>>("square", "The square x * x."),
    define<Unary<Reciprocal, VKL_EW_FLOATS, VKL_EW_COMPLEX>>("reciprocal", "The reciprocal 1 / x."),
    define<Unary<Sign, VKL_EW_NUMERIC>>("sign",
                                        "The sign of x: -1, 0 or 1; of a complex number x / |x|."),
    define<Binary<Maximum, VKL_EW_REAL>>("maximum",
                                         "The larger of x1 and x2; NaN if either is NaN."),
    define<Binary<Minimum, VKL_EW_REAL>>("minimum",
                                         "The smaller of x1 and x2; NaN if either is NaN."),
    define<Ternary<Clip, VKL_EW_REAL>>("clip", "x clamped to [min, max]; NaN if any is NaN."),
    define<Binary<Copysign, VKL_EW_FLOATS>>("copysign", "The magnitude of x1 with the sign of x2."),
    define<Binary<Nextafter, VKL_EW_FLOATS>>("nextafter",
                                             "The next representable value after x1 toward x2."),
    define<Binary<Hypot, VKL_EW_FLOATS>>("hypot",
                                         "The length sqrt(x1**2 + x2**2), without overflow."),
    define<Binary<Logaddexp, VKL_EW_FLOATS>>("logaddexp",
                                             "log(exp(x1) + exp(x2)), without overflow."),
};

}  // namespace

// Stands outside the unnamed namespace because it must link with its declaration in tables.h, so
// VKL_EW_TARGET has to be one of the namespaces declared there. The count follows the array as
// rows come and go; the caller gets a pointer to static storage and must not free it.
UfuncGroup arithmetic_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
