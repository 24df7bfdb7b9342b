// elementwise/table_logical.cpp: comparisons, predicates, logical and bitwise
// ufuncs.
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Builds the table of element-wise ufuncs that compare, test or combine bits and truth values.
// Each row joins a name and docstring to an operation template wrapped in Binary or Unary, and the
// wrapper also lists the element kinds the row accepts: equality takes all_kinds, ordering
// comparable, shifts ints. The table lies in an unnamed namespace inside the build's target
// namespace, so compiling the same source for another target gives a separate table. It is reached
// from outside through logical_group().
const UfuncDef defs[] = {
    define<Binary<Equal, all_kinds>>("equal", "x1 == x2."),
    define<Binary<NotEqual, all_kinds>>("not_equal", "x1 != x2."),
    define<Binary<Less, comparable>>("less", "x1 < x2."),
    define<Binary<LessEqual, comparable>>("less_equal", "x1 <= x2."),
    define<Binary<Greater, comparable>>("greater", "x1 > x2."),
    define<Binary<GreaterEqual, comparable>>("greater_equal", "x1 >= x2."),
    define<Unary<IsFinite, all_kinds>>("isfinite", "Whether x is finite (both parts, if complex)."),
    define<Unary<IsInf, all_kinds>>("isinf", "Whether x is infinite (either part, if complex)."),
    define<Unary<IsNan, all_kinds>>("isnan", "Whether x is NaN (either part, if complex)."),
    define<Unary<Signbit, floats>>("signbit",
                                   "Whether the sign bit of x is set (also for -0, -NaN)."),
    define<Binary<LogicalAnd, bools>, At::indexed>("logical_and", "x1 and x2.", 1),
    define<Binary<LogicalOr, bools>, At::indexed>("logical_or", "x1 or x2.", 0),
    define<Binary<LogicalXor, bools>, At::indexed>("logical_xor", "x1 xor x2.", 0),
    define<Unary<LogicalNot, bools>>("logical_not", "not x."),
    define<Binary<BitwiseAnd, bool_and_ints>, At::indexed>("bitwise_and", "x1 & x2."),
    define<Binary<BitwiseOr, bool_and_ints>, At::indexed>("bitwise_or", "x1 | x2.", 0),
    define<Binary<BitwiseXor, bool_and_ints>, At::indexed>("bitwise_xor", "x1 ^ x2.", 0),
    define<Unary<BitwiseInvert, bool_and_ints>, At::indexed>("bitwise_invert", "~x."),
    define<Binary<ShiftLeft, ints>, At::indexed>("bitwise_left_shift",
                                                 "x1 << x2; shifting by a negative amount or by "
                                                 "the width or more gives 0."),
    define<Binary<ShiftRight, ints>, At::indexed>(
        "bitwise_right_shift",
        "x1 >> x2, arithmetic for signed types; shifting "
        "by a negative amount or by the width or more gives 0, or -1 for negative x1."),
};

}  // namespace

// Returns a pointer into the static table, not a copy, so the group stays valid as long as the
// program runs. The count is derived from the array and follows when rows are added.
UfuncGroup logical_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
