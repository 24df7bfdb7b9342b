// elementwise/table_rounding.cpp: rounding and the parts of complex numbers.
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Builds the table of rounding ufuncs and of those that take complex numbers apart, and hands it
// out through rounding_group(). The kinds in each row differ on purpose: ceil, floor and trunc
// accept reals, while round and conj accept numeric.
const UfuncDef defs[] = {
    define<Unary<Ceil, reals>>("ceil", "The least integer value not below x."),
    define<Unary<Floor, reals>>("floor", "The greatest integer value not above x."),
    define<Unary<Trunc, reals>>("trunc", "x rounded toward zero."),
    define<Unary<Round, numeric>>(
        "round", "The nearest integer value, halves to even (each part, if complex)."),
    define<Unary<Real, floats, complexes>>("real", "The real part of x (x itself if real)."),
    define<Unary<Imag, floats, complexes>>("imag", "The imaginary part of x (zero if real)."),
    define<Unary<Conj, numeric>>("conj", "The complex conjugate of x (x itself if real)."),
};

}  // namespace

// Points at the static table; the row count is computed from its size.
UfuncGroup rounding_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
