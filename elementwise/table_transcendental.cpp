// elementwise/table_transcendental.cpp: exponentials, logarithms, powers,
// roots, trigonometric and hyperbolic functions.
//
// float32 and float64 go through vecmath.h (SLEEF, 1 ULP); complex numbers
// through the C library's Annex G functions (ops_complex.h).
#include "ops.h"
#include "table_target.h"
#include "tables.h"
#include "vecmath.h"

#include <cmath>
#include <limits>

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

// Defines the transcendental operations and the table that offers them as ufuncs. Complex elements
// go through f one value at a time, while the float and double specializations supply block, which
// feeds whole vectors to map1 or map2. Pow adds scalar_rhs, a shortcut for one exponent shared by
// a whole block. The lines below create the one-argument operations from a template name, the
// function name that SLEEF and std share, and the complex function. The table comes last because
// its rows name these templates.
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
    // The type of z selects the real or the complex std::sqrt, so one template serves both. A
    // negative real gives NaN; a complex z gives the principal root.
    static T f(T z) { return std::sqrt(z); }
};

// Declared without a body, so a table row that asks for an element type other than the two
// specialized below fails to compile.
template <class T>
struct Atan2;
template <>
struct Atan2<double> : OpBase<double> {
    // The result never exceeds pi in size, so map2, which has no recomputation of infinite lanes
    // as map1 has, is enough here.
    static void block(double *o, vkl_intp n, const double *a, const double *b) {
        // The first operand is y and the second x: a = 1, b = 0 gives pi/2, not 0.
        map2<LanesD>(o, n, a, b, [](VecD y, VecD x) { return VKL_SLEEF_D(atan2)(y, x); });
    }
};
template <>
struct Atan2<float> : OpBase<float> {
    static void block(float *o, vkl_intp n, const float *a, const float *b) {
        map2<LanesF>(o, n, a, b, [](VecF y, VecF x) { return VKL_SLEEF_F(atan2)(y, x); });
    }
};

// Integers by repeated squaring (ops_integer.h), complex numbers through the
// C library, floats through SLEEF.
template <class T>
struct Pow : OpBase<T> {
    // Serves integers and complex numbers; double and float have their own specializations below.
    static T f(T a, T b) {
        // Decided at compile time, so int_pow is not instantiated for complex types nor c_pow for
        // integers.
        if constexpr (is_int<T>)
            return int_pow(a, b);
        else
            return c_pow(a, b);
    }
};
// x ** c for the exponents people write most, as the cheaper operation
// that gives pow's result: a product, a quotient or a square root (with
// pow's answers for -0 and -inf, which sqrt gives otherwise).  x ** 3 rounds
// twice, so it may differ from pow in the last bit.
template <class T>
bool pow_by_constant(T *o, vkl_intp n, const T *a, T c) {
    // Used by the square root case alone.
    const T inf = std::numeric_limits<T>::infinity();
    // The exponent is compared exactly, so 2.0000001 in double takes the general path. A NaN
    // exponent equals none of the constants and ends in the false return. Each loop reads a[i]
    // before it writes o[i], so o may be the same block as a.
    if (c == T(2)) {
        for (vkl_intp i = 0; i < n; ++i) o[i] = a[i] * a[i];
    } else if (c == T(3)) {
        for (vkl_intp i = 0; i < n; ++i) o[i] = a[i] * a[i] * a[i];
    } else if (c == T(1)) {
        for (vkl_intp i = 0; i < n; ++i) o[i] = a[i];
    } else if (c == T(0)) {
        // pow gives 1 for an exponent of zero whatever the base, NaN included. An exponent of -0
        // also lands here, since it compares equal to 0.
        for (vkl_intp i = 0; i < n; ++i) o[i] = T(1);
    } else if (c == T(-1)) {
        // Division keeps pow's signs: -0 gives -inf, and -inf gives -0.
        for (vkl_intp i = 0; i < n; ++i) o[i] = T(1) / a[i];
    } else if (c == T(0.5)) {
        for (vkl_intp i = 0; i < n; ++i) {
            const T v = a[i];
            // The comparison with zero also catches -0, for which sqrt would return -0 where pow
            // returns +0. For -inf sqrt would give NaN where pow gives +inf. Other negative values
            // give NaN both ways.
            o[i] = v == T(0) ? T(0) : v == -inf ? inf : std::sqrt(v);
        }
    } else {
        // Nothing has been written to o at this point, so the general path can still fill it.
        return false;
    }
    return true;
}

template <>
struct Pow<double> : OpBase<double> {
    // The last vector is padded with zeros: 10 doubles in 4 lanes make two full vectors and one
    // with 2 real lanes, and the pow(0, 0) results of the other two are dropped.
    static void block(double *o, vkl_intp n, const double *a, const double *b) {
        map2<LanesD>(o, n, a, b, [](VecD x, VecD y) { return VKL_SLEEF_D(pow)(x, y); });
    }
    // Returns true when o has been filled, false when c is not one of the constants handled and o
    // is unchanged.
    static bool scalar_rhs(double *o, vkl_intp n, const double *a, double c) {
        return pow_by_constant(o, n, a, c);
    }
};
template <>
struct Pow<float> : OpBase<float> {
    static void block(float *o, vkl_intp n, const float *a, const float *b) {
        map2<LanesF>(o, n, a, b, [](VecF x, VecF y) { return VKL_SLEEF_F(pow)(x, y); });
    }
    static bool scalar_rhs(float *o, vkl_intp n, const float *a, float c) {
        return pow_by_constant(o, n, a, c);
    }
};

// Rows that list both floats and complexes reach block for the first and f for the second. pow is
// the one row that takes ints too, and atan2 takes floats alone.
const UfuncDef defs[] = {
    define<Unary<Exp, floats, complexes>>("exp", "The exponential e**x."),
    define<Unary<Expm1, floats, complexes>>("expm1", "exp(x) - 1, accurate for x near 0."),
    define<Unary<Log, floats, complexes>>("log", "The natural logarithm of x."),
    define<Unary<Log1p, floats, complexes>>("log1p", "log(1 + x), accurate for x near 0."),
    define<Unary<Log2, floats, complexes>>("log2", "The base-2 logarithm of x."),
    define<Unary<Log10, floats, complexes>>("log10", "The base-10 logarithm of x."),
    define<Unary<Sqrt, floats, complexes>>("sqrt", "The principal square root."),
    define<Unary<Sin, floats, complexes>>("sin", "The sine of x (radians)."),
    define<Unary<Cos, floats, complexes>>("cos", "The cosine of x (radians)."),
    define<Unary<Tan, floats, complexes>>("tan", "The tangent of x (radians)."),
    define<Unary<Asin, floats, complexes>>("asin", "The principal arc sine."),
    define<Unary<Acos, floats, complexes>>("acos", "The principal arc cosine."),
    define<Unary<Atan, floats, complexes>>("atan", "The principal arc tangent."),
    define<Unary<Sinh, floats, complexes>>("sinh", "The hyperbolic sine."),
    define<Unary<Cosh, floats, complexes>>("cosh", "The hyperbolic cosine."),
    define<Unary<Tanh, floats, complexes>>("tanh", "The hyperbolic tangent."),
    define<Unary<Asinh, floats, complexes>>("asinh", "The inverse hyperbolic sine."),
    define<Unary<Acosh, floats, complexes>>("acosh", "The inverse hyperbolic cosine."),
    define<Unary<Atanh, floats, complexes>>("atanh", "The inverse hyperbolic tangent."),
    define<Binary<Atan2, floats>>("atan2",
                                  "The angle of the point (x2, x1), in radians in [-pi, pi]."),
    define<Binary<Pow, ints, floats, complexes>>("pow",
                                                 "x1 raised to the power x2; integers wrap."),
};

}  // namespace

// The table has static lifetime, so the returned pointer does not expire.
UfuncGroup transcendental_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_EW_TARGET
}  // namespace vkl_elementwise
