// elementwise/table_logical.cpp: comparisons, predicates, logical and bitwise
// ufuncs.
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Equality and the finite, infinite and NaN tests are defined for every kind of element, so
// complex is included.
#define VKL_EW_ALL Bool, VKL_EW_INTS, VKL_EW_FLOATS, VKL_EW_COMPLEX
// Complex is left out because < has no meaning for it; Bool stays, with false below true.
#define VKL_EW_ORDERED Bool, VKL_EW_INTS, VKL_EW_FLOATS
#define VKL_EW_NUMERIC VKL_EW_INTS, VKL_EW_FLOATS, VKL_EW_COMPLEX

// The logical rows take Bool alone, while the bitwise ones add the integers. A closing number is
// the operation's identity: x or 0 = x, x ^ 0 = x. bitwise_and passes none; its identity is all
// ones, whose value depends on the type, 255 for 8 unsigned bits but 65535 for 16. Shifts leave
// Bool out: on 8 bits, 3 << 9 gives 0 and -3 >> 9 gives -1, while -5 >> 1 gives -3.
const UfuncDef defs[] = {
    define<Binary<Equal, VKL_EW_ALL>>("equal", "x1 == x2."),
    define<Binary<NotEqual, VKL_EW_ALL>>("not_equal", "x1 != x2."),
    define<Binary<Less, VKL_EW_ORDERED>>("less", "x1 < x2."),
    define<Binary<LessEqual, VKL_EW_ORDERED>>("less_equal", "x1 <= x2."),
    define<Binary<Greater, VKL_EW_ORDERED>>("greater", "x1 > x2."),
    define<Binary<GreaterEqual, VKL_EW_ORDERED>>("greater_equal", "x1 >= x2."),
    define<Unary<IsFinite, VKL_EW_ALL>>("isfinite",
                                        "Whether x is finite (both parts, if complex)."),
    define<Unary<IsInf, VKL_EW_ALL>>("isinf", "Whether x is infinite (either part, if complex)."),
    define<Unary<IsNan, VKL_EW_ALL>>("isnan", "Whether x is NaN (either part, if complex)."),
    define<Unary<Signbit, VKL_EW_FLOATS>>("signbit",
                                          "Whether the sign bit of x is set (also for -0, -NaN)."),
    define<Binary<LogicalAnd, Bool>>("logical_and", "x1 and x2.", 1),
    define<Binary<LogicalOr, Bool>>("logical_or", "x1 or x2.", 0),
    define<Binary<LogicalXor, Bool>>("logical_xor", "x1 xor x2.", 0),
    define<Unary<LogicalNot, Bool>>("logical_not", "not x."),
    define<Binary<BitwiseAnd, Bool, VKL_EW_INTS>>("bitwise_and", "x1 & x2."),
    define<Binary<BitwiseOr, Bool, VKL_EW_INTS>>("bitwise_or", "x1 | x2.", 0),
    define<Binary<BitwiseXor, Bool, VKL_EW_INTS>>("bitwise_xor", "x1 ^ x2.", 0),
    define<Unary<BitwiseInvert, Bool, VKL_EW_INTS>>("bitwise_invert", "~x."),
    define<Binary<ShiftLeft, VKL_EW_INTS>>("bitwise_left_shift",
                                           "x1 << x2; shifting by a negative amount or by "
                                           "the width or more gives 0."),
    define<Binary<ShiftRight, VKL_EW_INTS>>(
        "bitwise_right_shift",
        "x1 >> x2, arithmetic for signed types; shifting "
        "by a negative amount or by the width or more gives 0, or -1 for negative x1."),
};

}  // namespace

// The array has the same name in each table file, but is private to its own; this function is the
// way to reach it from outside. sizeof counts the rows only because defs is still an array here,
// not a pointer.
UfuncGroup logical_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
