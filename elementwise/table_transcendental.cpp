// elementwise/table_transcendental.cpp: exponentials, logarithms, powers,
// roots, trigonometric and hyperbolic functions.
//
// float32 and float64 go through vecmath.h (SLEEF, 1 ULP); complex numbers
// through the C library's Annex G functions (ops_complex.h).
#include "ops.h"
#include "table_target.h"
#include "tables.h"
#include "vecmath.h"

namespace vkl_elementwise {
namespace VKL_EW_TARGET {
namespace {

// Name<T>: complex elements one at a time through `complex_fn`, float32 and
// float64 a block at a time through SLEEF's `sleef` function.
#define VKL_EW_UNARY_MATH(Name, sleef, complex_fn)                     \
    template <class T>                                                 \
    struct Name : OpBase<T> {                                          \
        static T f(T z) { return complex_fn(z); }                      \
    };                                                                 \
    template <>                                                        \
    struct Name<double> : OpBase<double> {                             \
        static void block(double *o, vkl_intp n, const double *a) {    \
            map1<LanesD>(                                              \
                o, n, a, [](VecD v) { return VKL_SLEEF_D(sleef)(v); }, \
                [](double x) { return std::sleef(x); });               \
        }                                                              \
    };                                                                 \
    template <>                                                        \
    struct Name<float> : OpBase<float> {                               \
        static void block(float *o, vkl_intp n, const float *a) {      \
            map1<LanesF>(                                              \
                o, n, a, [](VecF v) { return VKL_SLEEF_F(sleef)(v); }, \
                [](float x) { return std::sleef(x); });                \
        }                                                              \
    };

// The second argument is used twice: pasted into the SLEEF name (exp becomes Sleef_expd4_u10avx2
// in the AVX2 build) and called as std::exp for lanes that overflowed, so it must exist in both
// libraries. The third serves only the complex types, as float and double have their own
// specializations. A c_ function stands where C has no complex version or, for tanh, where its
// sign of zero differs.
VKL_EW_UNARY_MATH(Exp, exp, std::exp)
VKL_EW_UNARY_MATH(Expm1, expm1, c_expm1)
VKL_EW_UNARY_MATH(Log, log, std::log)
VKL_EW_UNARY_MATH(Log1p, log1p, c_log1p)
VKL_EW_UNARY_MATH(Log2, log2, c_log2)
VKL_EW_UNARY_MATH(Log10, log10, c_log10)
VKL_EW_UNARY_MATH(Sin, sin, std::sin)
VKL_EW_UNARY_MATH(Cos, cos, std::cos)
VKL_EW_UNARY_MATH(Tan, tan, std::tan)
VKL_EW_UNARY_MATH(Asin, asin, std::asin)
VKL_EW_UNARY_MATH(Acos, acos, std::acos)
VKL_EW_UNARY_MATH(Atan, atan, std::atan)
VKL_EW_UNARY_MATH(Sinh, sinh, std::sinh)
VKL_EW_UNARY_MATH(Cosh, cosh, std::cosh)
VKL_EW_UNARY_MATH(Tanh, tanh, c_tanh)
VKL_EW_UNARY_MATH(Asinh, asinh, std::asinh)
VKL_EW_UNARY_MATH(Acosh, acosh, std::acosh)
VKL_EW_UNARY_MATH(Atanh, atanh, std::atanh)
#undef VKL_EW_UNARY_MATH

// Correctly rounded in hardware for real elements.
template <class T>
struct Sqrt : OpBase<T> {
    // One template serves both kinds through overloading, yet they differ below zero: a real -4
    // gives NaN, a complex -4 + 0j gives 0 + 2j.
    static T f(T z) { return std::sqrt(z); }
};

// Declared without a body, so a row naming any type but the two specialized below fails to
// compile.
template <class T>
struct Atan2;
template <>
struct Atan2<double> : OpBase<double> {
    // The first operand is y and the second x, the C order. With a = 1 and b = -1 the angle is 3
    // pi / 4; swapped, it would be -pi / 4.
    static void block(double *o, vkl_intp n, const double *a, const double *b) {
        map2<LanesD>(o, n, a, b, [](VecD y, VecD x) { return VKL_SLEEF_D(atan2)(y, x); });
    }
};
template <>
struct Atan2<float> : OpBase<float> {
    // Same operand order as for double, with twice as many elements to a vector.
    static void block(float *o, vkl_intp n, const float *a, const float *b) {
        map2<LanesF>(o, n, a, b, [](VecF y, VecF x) { return VKL_SLEEF_F(atan2)(y, x); });
    }
};

// Integers by repeated squaring (ops_integer.h), complex numbers through the
// C library, floats through SLEEF.
template <class T>
struct Pow : OpBase<T> {
    // One element at a time, for integers and complex numbers. For 3 to the 5th, int_pow reads the
    // exponent's bits 101 and multiplies 3 by 81 to get 243, which an 8-bit signed type wraps to
    // -13.
    static T f(T a, T b) {
        // The choice must be made at compile time: c_pow takes std::complex arguments and would
        // not compile for integers, nor int_pow for complex numbers.
        if constexpr (is_int<T>)
            return int_pow(a, b);
        else
            return c_pow(a, b);
    }
};
template <>
struct Pow<double> : OpBase<double> {
    // Here a is the base and b the exponent. Unlike map1, map2 has no scalar recomputation, so an
    // infinite lane stays as SLEEF returned it. With 5 elements on 4 lanes, the last pair is
    // computed beside three 0, 0 pairs whose results are dropped.
    static void block(double *o, vkl_intp n, const double *a, const double *b) {
        map2<LanesD>(o, n, a, b, [](VecD x, VecD y) { return VKL_SLEEF_D(pow)(x, y); });
    }
};
template <>
struct Pow<float> : OpBase<float> {
    static void block(float *o, vkl_intp n, const float *a, const float *b) {
        map2<LanesF>(o, n, a, b, [](VecF x, VecF y) { return VKL_SLEEF_F(pow)(x, y); });
    }
};

// Integers are left out, so a row that wants them, as pow does, has to list them itself.
#define VKL_EW_INEXACT VKL_EW_FLOATS, VKL_EW_COMPLEX

// atan2 must keep to the float types, the only ones its template defines. In the pow row the
// integer types stay integers, so 2 to the power -1 gives 0 there but 0.5 for floats.
const UfuncDef defs[] = {
    define<Unary<Exp, VKL_EW_INEXACT>>("exp", "The exponential e**x."),
    define<Unary<Expm1, VKL_EW_INEXACT>>("expm1", "exp(x) - 1, accurate for x near 0."),
    define<Unary<Log, VKL_EW_INEXACT>>("log", "The natural logarithm of x."),
    define<Unary<Log1p, VKL_EW_INEXACT>>("log1p", "log(1 + x), accurate for x near 0."),
    define<Unary<Log2, VKL_EW_INEXACT>>("log2", "The base-2 logarithm of x."),
    define<Unary<Log10, VKL_EW_INEXACT>>("log10", "The base-10 logarithm of x."),
    define<Unary<Sqrt, VKL_EW_INEXACT>>("sqrt", "The principal square root."),
    define<Unary<Sin, VKL_EW_INEXACT>>("sin", "The sine of x (radians)."),
    define<Unary<Cos, VKL_EW_INEXACT>>("cos", "The cosine of x (radians)."),
    define<Unary<Tan, VKL_EW_INEXACT>>("tan", "The tangent of x (radians)."),
    define<Unary<Asin, VKL_EW_INEXACT>>("asin", "The principal arc sine."),
    define<Unary<Acos, VKL_EW_INEXACT>>("acos", "The principal arc cosine."),
    define<Unary<Atan, VKL_EW_INEXACT>>("atan", "The principal arc tangent."),
    define<Unary<Sinh, VKL_EW_INEXACT>>("sinh", "The hyperbolic sine."),
    define<Unary<Cosh, VKL_EW_INEXACT>>("cosh", "The hyperbolic cosine."),
    define<Unary<Tanh, VKL_EW_INEXACT>>("tanh", "The hyperbolic tangent."),
    define<Unary<Asinh, VKL_EW_INEXACT>>("asinh", "The inverse hyperbolic sine."),
    define<Unary<Acosh, VKL_EW_INEXACT>>("acosh", "The inverse hyperbolic cosine."),
    define<Unary<Atanh, VKL_EW_INEXACT>>("atanh", "The inverse hyperbolic tangent."),
    define<Binary<Atan2, VKL_EW_FLOATS>>(
        "atan2", "The angle of the point (x2, x1), in radians in [-pi, pi]."),
    define<Binary<Pow, VKL_EW_INTS, VKL_EW_INEXACT>>("pow",
                                                     "x1 raised to the power x2; integers wrap."),
};

}  // namespace

// Each build exports its own copy under its own namespace. The operation structs behind the rows
// are in the unnamed namespace, which keeps the two builds' instantiations apart: were the linker
// to merge them, AVX2 code could end up in the baseline tables and fail on a processor without it.
UfuncGroup transcendental_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
