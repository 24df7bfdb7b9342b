// elementwise/table_rounding.cpp: rounding and the parts of complex numbers.
#include "ops.h"
#include "table_target.h"
#include "tables.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Used where complex numbers have no agreed result: ceil, floor and trunc.
#define VKL_EW_REAL VKL_EW_INTS, VKL_EW_FLOATS
#define VKL_EW_NUMERIC VKL_EW_INTS, VKL_EW_FLOATS, VKL_EW_COMPLEX

// The four roundings differ on halves and negatives: -2.5 gives -2 by ceil, -3 by floor, -2 by
// trunc and -2 by round, while round takes 3.5 to 4. real and imag have no integer rows, though
// conj does.
const UfuncDef defs[] = {
    define<Unary<Ceil, VKL_EW_REAL>>("ceil", "The least integer value not below x."),
    define<Unary<Floor, VKL_EW_REAL>>("floor", "The greatest integer value not above x."),
    define<Unary<Trunc, VKL_EW_REAL>>("trunc", "x rounded toward zero."),
    define<Unary<Round, VKL_EW_NUMERIC>>(
        "round", "The nearest integer value, halves to even (each part, if complex)."),
    define<Unary<Real, VKL_EW_FLOATS, VKL_EW_COMPLEX>>("real",
                                                       "The real part of x (x itself if real)."),
    define<Unary<Imag, VKL_EW_FLOATS, VKL_EW_COMPLEX>>("imag",
                                                       "The imaginary part of x (zero if real)."),
    define<Unary<Conj, VKL_EW_NUMERIC>>("conj", "The complex conjugate of x (x itself if real)."),
};

}  // namespace

// Points into static storage, so the group stays valid after the call and owns nothing.
UfuncGroup rounding_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
