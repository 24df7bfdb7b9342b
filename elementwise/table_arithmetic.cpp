// elementwise/table_arithmetic.cpp: arithmetic ufuncs (add ... logaddexp).
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Registers the arithmetic operations as a constant array, which arithmetic_group hands out with
// its length. Each row binds an operation template from ops.h to the element type lists it is
// built for, and gives the ufunc's name and docstring. The lists must suit the operation's f:
// floor_divide, remainder, maximum, minimum and clip take reals because their helpers order values
// with <, which std::complex lacks, and reciprocal leaves integers out because its division would
// truncate. The array sits in an unnamed namespace inside VKL_EW_TARGET, so each build of the
// table has its own.
const UfuncDef defs[] = {
    define<Binary<Add, numeric>, At::indexed>("add", "The sum x1 + x2.", 0),
    define<Binary<Subtract, numeric>, At::indexed>("subtract", "The difference x1 - x2."),
    define<Binary<Multiply, numeric>, At::indexed>("multiply", "The product x1 * x2.", 1),
    define<Binary<Divide, numeric>, At::indexed>(
        "divide", "The true quotient x1 / x2; integer operands give float64."),
    define<Binary<FloorDivide, reals>>("floor_divide",
                                       "The quotient x1 / x2 rounded toward -infinity; an "
                                       "integer division by zero gives 0."),
    define<Binary<Remainder, reals>>("remainder",
                                     "The remainder of floor division, with the sign of x2; an "
                                     "integer division by zero gives 0."),
    define<Unary<Negative, numeric>, At::indexed>("negative", "The negation -x."),
    define<Unary<Positive, numeric>>("positive", "The value +x."),
    define<Unary<Abs, numeric>>("abs", "The absolute value |x|; of a complex number its modulus."),
    define<Unary<Square, numeric>>("square", "The square x * x."),
    define<Unary<Reciprocal, floats, complexes>>("reciprocal", "The reciprocal 1 / x."),
    define<Unary<Sign, numeric>>("sign", "The sign of x: -1, 0 or 1; of a complex number x / |x|."),
    define<Binary<Maximum, reals>, At::indexed>("maximum",
                                                "The larger of x1 and x2; NaN if either is NaN."),
    define<Binary<Minimum, reals>, At::indexed>("minimum",
                                                "The smaller of x1 and x2; NaN if either is NaN."),
    define<Ternary<Clip, reals>>("clip", "x clamped to [min, max]; NaN if any is NaN."),
    define<Binary<Copysign, floats>>("copysign", "The magnitude of x1 with the sign of x2."),
    define<Binary<Nextafter, floats>>("nextafter",
                                      "The next representable value after x1 toward x2."),
    define<Binary<Hypot, floats>>("hypot", "The length sqrt(x1**2 + x2**2), without overflow."),
    define<Binary<Logaddexp, floats>>("logaddexp", "log(exp(x1) + exp(x2)), without overflow."),
};

}  // namespace

// The count is computed from the array, so adding a row to defs needs no change here. defs has
// static storage duration, so a pointer to it stays valid after the return.
UfuncGroup arithmetic_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
