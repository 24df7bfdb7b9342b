// elementwise/ops.h: the operation of every elementwise ufunc, per element
// type (see loops.h for the shape of an operation).
#ifndef VKL_ELEMENTWISE_OPS_H
#define VKL_ELEMENTWISE_OPS_H

#include "element_types.h"
#include "ops_complex.h"
#include "ops_integer.h"
#include "ops_real.h"

#include <cmath>
#include <type_traits>

namespace vkl_elementwise {
namespace {

// Supplies the scalar kernels behind the elementwise loops. Each operation is a stateless struct
// whose static f computes one element, with OpBase naming its operand and result types. Where the
// arithmetic depends on the element type, f chooses a branch with if constexpr, so code that would
// not compile for that type is discarded. Integer branches mostly go to the wrapping helpers in
// ops_integer.h, complex ones to std::complex or ops_complex.h, and real ones to the C library or
// ops_real.h.
template <class T>
constexpr bool is_int = std::is_integral_v<T>;
template <class T>
constexpr bool is_cplx = is_complex<T>::value;

// The real type of T (T itself unless complex).
template <class T>
struct real_of {
    using type = T;
};
// Unwraps complex types, so real_t<std::complex<float>> is float; Abs, Real and Imag take their
// result type from it.
template <class T>
struct real_of<std::complex<T>> {
    using type = T;
};
template <class T>
using real_t = typename real_of<T>::type;

// O needs naming only when the result type differs from the operands', as in the comparisons,
// which give Bool.
template <class T, class O = T>
struct OpBase {
    using in = T;
    using out = O;
};

// ---- arithmetic -------------------------------------------------------------

template <class T>
struct Add : OpBase<T> {
    static T f(T a, T b) {
        // Signed overflow is undefined in C++, so integers are added as unsigned and cast back:
        // int8 100 + 100 is 200, which wraps to -56.
        if constexpr (is_int<T>)
            return wrap_add(a, b);
        else
            return a + b;
    }
};

template <class T>
struct Subtract : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (is_int<T>)
            return wrap_sub(a, b);
        else
            return a - b;
    }
};

template <class T>
struct Multiply : OpBase<T> {
    static T f(T a, T b) {
        // A plain uint16 product would be promoted to int and could overflow it; wrap_mul
        // multiplies as unsigned, so 65535 * 65535 gives 1.
        if constexpr (is_int<T>)
            return wrap_mul(a, b);
        else
            return a * b;
    }
};

// True division; integer operands give float64.
template <class T>
struct Divide : OpBase<T, std::conditional_t<is_int<T>, double, T>> {
    static auto f(T a, T b) {
        // Both operands are converted before dividing, so 7 / 2 is 3.5 and a zero divisor gives an
        // infinity or NaN instead of an integer trap. 64-bit values beyond 2^53 may be rounded by
        // the conversion.
        if constexpr (is_int<T>)
            return double(a) / double(b);
        else
            return a / b;
    }
};

template <class T>
struct FloorDivide : OpBase<T> {
    static T f(T a, T b) {
        // C++ division truncates, so both helpers step down when a remainder is left and the signs
        // differ: -7 / 2 truncates to -3 and becomes -4.
        if constexpr (is_int<T>)
            return int_floor_divide(a, b);
        else
            return real_floor_divide(a, b);
    }
};

template <class T>
struct Remainder : OpBase<T> {
    static T f(T a, T b) {
        // Pairs with FloorDivide: for integers and a nonzero b, quotient * b + remainder gives
        // back a. For -7 and 2 the C++ remainder -1 has the wrong sign, so b is added, giving 1,
        // and -4 * 2 + 1 is -7.
        if constexpr (is_int<T>)
            return int_remainder(a, b);
        else
            return real_remainder(a, b);
    }
};

template <class T>
struct Negative : OpBase<T> {
    static T f(T a) {
        if constexpr (is_int<T>)
            return wrap_neg(a);
        else
            return -a;
    }
};

template <class T>
struct Positive : OpBase<T> {
    static T f(T a) { return a; }
};

// Absolute value; of a complex number its modulus (a real), and of the most
// negative integer itself (wrapping).
template <class T>
struct Abs : OpBase<T, real_t<T>> {
    static real_t<T> f(T a) {
        // Signed integers are tested before the general integer branch, which then sees only
        // unsigned types and returns them unchanged. std::fabs also clears the sign of -0.0, which
        // an a < 0 test would miss.
        if constexpr (is_cplx<T>)
            return std::abs(a);
        else if constexpr (is_int<T> && std::is_signed_v<T>)
            return a < 0 ? wrap_neg(a) : a;
        else if constexpr (is_int<T>)
            return a;
        else
            return std::fabs(a);
    }
};

template <class T>
struct Square : OpBase<T> {
    static T f(T a) {
        if constexpr (is_int<T>)
            return wrap_mul(a, a);
        else
            return a * a;
    }
};

template <class T>
struct Reciprocal : OpBase<T> {
    // Meant for floating and complex T, as the table registers it; integer division would truncate
    // 1 / 2 to 0.
    static T f(T a) { return T(1) / a; }
};

template <class T>
struct Sign : OpBase<T> {
    static T f(T a) {
        // The integer form subtracts two truth values: -5 gives 0 - 1 = -1, and an unsigned a can
        // only give 0 or 1.
        if constexpr (is_cplx<T>)
            return c_sign(a);
        else if constexpr (is_int<T>)
            return T((a > 0) - (a < T(0)));
        else
            return real_sign(a);
    }
};

template <class T>
struct Maximum : OpBase<T> {
    static T f(T a, T b) {
        // Integers need no NaN test. real_maximum checks for NaN first, since a < b is false when
        // either is NaN and would return a, losing a NaN in b.
        if constexpr (is_int<T>)
            return a < b ? b : a;
        else
            return real_maximum(a, b);
    }
};

template <class T>
struct Minimum : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (is_int<T>)
            return b < a ? b : a;
        else
            return real_minimum(a, b);
    }
};

template <class T>
struct Clip : OpBase<T> {
    // Serves integers too, as real_clip compiles its NaN tests only for types that have a NaN. The
    // upper bound is applied last, so with lo > hi the result is hi: x = 5, lo = 10, hi = 3 gives
    // 3.
    static T f(T x, T lo, T hi) { return real_clip(x, lo, hi); }
};

template <class T>
struct Copysign : OpBase<T> {
    static T f(T a, T b) { return std::copysign(a, b); }
};

template <class T>
struct Nextafter : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (vkl_types::is_storage_float_v<T>)
            return vkl_types::next_toward(a, b);
        else
            return std::nextafter(a, b);
    }
};
}  // namespace
// The unnamed namespace is closed around this line because a specialization must be declared in a
// namespace enclosing its primary template.
template <>
struct computes_storage<Nextafter> : std::true_type {};
namespace {

template <class T>
struct Hypot : OpBase<T> {
    // std::hypot avoids overflow in the squares: 3e30 and 4e30 give 5e30 in float32, though their
    // squares exceed its range.
    static T f(T a, T b) { return std::hypot(a, b); }
};

template <class T>
struct Logaddexp : OpBase<T> {
    static T f(T a, T b) { return real_logaddexp(a, b); }
};

// Integer power (wrapping); float and complex powers are in the
// transcendental rows.
template <class T>
struct IntPow : OpBase<T> {
    // Works by repeated squaring modulo 2^bits: 3 ** 5 multiplies in 3 and 81 for 243, which is
    // -13 in int8.
    static T f(T a, T b) { return int_pow(a, b); }
};

// ---- rounding and parts -----------------------------------------------------

template <class T>
struct Ceil : OpBase<T> {
    static T f(T a) {
        // Integers are already whole; passing them through std::ceil would convert to double and
        // lose digits of 64-bit values beyond 2^53.
        if constexpr (is_int<T>)
            return a;
        else
            return std::ceil(a);
    }
};

template <class T>
struct Floor : OpBase<T> {
    static T f(T a) {
        if constexpr (is_int<T>)
            return a;
        else
            return std::floor(a);
    }
};

template <class T>
struct Trunc : OpBase<T> {
    static T f(T a) {
        if constexpr (is_int<T>)
            return a;
        else
            return std::trunc(a);
    }
};

// Halves round to even.
template <class T>
struct Round : OpBase<T> {
    static T f(T a) {
        // std::nearbyint follows the current rounding mode, so half-to-even relies on the default
        // one: 2.5 gives 2 and 3.5 gives 4, where std::round would give 3 for 2.5.
        if constexpr (is_cplx<T>)
            return c_round(a);
        else if constexpr (is_int<T>)
            return a;
        else
            return std::nearbyint(a);
    }
};

template <class T>
struct Real : OpBase<T, real_t<T>> {
    static real_t<T> f(T a) {
        if constexpr (is_cplx<T>)
            return a.real();
        else
            return a;
    }
};

template <class T>
struct Imag : OpBase<T, real_t<T>> {
    static real_t<T> f(T a) {
        if constexpr (is_cplx<T>)
            return a.imag();
        else
            return real_t<T>(0);
    }
};

template <class T>
struct Conj : OpBase<T> {
    static T f(T a) {
        if constexpr (is_cplx<T>)
            return {a.real(), -a.imag()};
        else
            return a;
    }
};

// ---- comparisons and predicates ---------------------------------------------

template <class T>
struct Equal : OpBase<T, Bool> {
    static Bool f(T a, T b) {
        // Compares truth values, so two Bools holding different nonzero values are equal.
        if constexpr (std::is_same_v<T, Bool>)
            return bool(a) == bool(b);
        else
            return a == b;
    }
};

template <class T>
struct NotEqual : OpBase<T, Bool> {
    static Bool f(T a, T b) {
        if constexpr (std::is_same_v<T, Bool>)
            return bool(a) != bool(b);
        else
            return a != b;
    }
};

// Orderings read bools as 0 and 1.
template <class T>
inline auto ordered(T a) {
    if constexpr (std::is_same_v<T, Bool>)
        return int(bool(a));
    else
        return a;
}

template <class T>
struct Less : OpBase<T, Bool> {
    static Bool f(T a, T b) { return ordered(a) < ordered(b); }
};
// Written as its own comparison, not as the negation of Greater: with a NaN operand all four
// orderings must be false.
template <class T>
struct LessEqual : OpBase<T, Bool> {
    static Bool f(T a, T b) { return ordered(a) <= ordered(b); }
};
template <class T>
struct Greater : OpBase<T, Bool> {
    static Bool f(T a, T b) { return ordered(a) > ordered(b); }
};
template <class T>
struct GreaterEqual : OpBase<T, Bool> {
    static Bool f(T a, T b) { return ordered(a) >= ordered(b); }
};

template <class T>
struct IsFinite : OpBase<T, Bool> {
    static Bool f(T a) {
        if constexpr (is_cplx<T>)
            return std::isfinite(a.real()) && std::isfinite(a.imag());
        else if constexpr (std::is_floating_point_v<T>)
            return std::isfinite(a);
        else
            return true;
    }
};

template <class T>
struct IsInf : OpBase<T, Bool> {
    static Bool f(T a) {
        // One infinite part is enough, even beside a NaN, so such a number is both IsInf and
        // IsNan, while IsFinite needs both parts finite.
        if constexpr (is_cplx<T>)
            return std::isinf(a.real()) || std::isinf(a.imag());
        else if constexpr (std::is_floating_point_v<T>)
            return std::isinf(a);
        else
            return false;
    }
};

template <class T>
struct IsNan : OpBase<T, Bool> {
    static Bool f(T a) {
        if constexpr (is_cplx<T>)
            return std::isnan(a.real()) || std::isnan(a.imag());
        else if constexpr (std::is_floating_point_v<T>)
            return std::isnan(a);
        else
            return false;
    }
};

template <class T>
struct Signbit : OpBase<T, Bool> {
    // Reads the sign bit, so -0.0 gives true where a < 0 would not.
    static Bool f(T a) { return std::signbit(a); }
};

// ---- logical and bitwise ------------------------------------------------------

template <class T>
struct LogicalAnd : OpBase<T> {
    // Tests truth, not bits, and returns 0 or 1 in T itself: 4 and 2 give 1, while BitwiseAnd
    // gives 0.
    static T f(T a, T b) { return bool(a) && bool(b); }
};
template <class T>
struct LogicalOr : OpBase<T> {
    static T f(T a, T b) { return bool(a) || bool(b); }
};
template <class T>
struct LogicalXor : OpBase<T> {
    static T f(T a, T b) { return bool(a) != bool(b); }
};
template <class T>
struct LogicalNot : OpBase<T> {
    static T f(T a) { return !bool(a); }
};

// Bitwise operations on bools are the logical ones.
template <class T>
struct BitwiseAnd : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (std::is_same_v<T, Bool>)
            return bool(a) && bool(b);
        else
            return T(a & b);
    }
};
template <class T>
struct BitwiseOr : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (std::is_same_v<T, Bool>)
            return bool(a) || bool(b);
        else
            return T(a | b);
    }
};
template <class T>
struct BitwiseXor : OpBase<T> {
    static T f(T a, T b) {
        if constexpr (std::is_same_v<T, Bool>)
            return bool(a) != bool(b);
        else
            return T(a ^ b);
    }
};
template <class T>
struct BitwiseInvert : OpBase<T> {
    static T f(T a) {
        // ~ on a Bool holding 1 would leave other bits set and still read as true, hence the
        // logical form.
        if constexpr (std::is_same_v<T, Bool>)
            return !bool(a);
        else
            return T(~a);
    }
};
template <class T>
struct ShiftLeft : OpBase<T> {
    // The count is checked first, since C++ leaves shifts by the width or more undefined: int8 1
    // << 7 is -128 and 1 << 8 is 0.
    static T f(T a, T b) { return shift_left(a, b); }
};
template <class T>
struct ShiftRight : OpBase<T> {
    // Negative values fill with ones: -8 >> 1 is -4, and an out-of-range count gives -1.
    static T f(T a, T b) { return shift_right(a, b); }
};

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_OPS_H
