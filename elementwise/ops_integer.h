// elementwise/ops_integer.h: integer arithmetic with every result defined.
//
// Integers wrap modulo 2^bits (add, subtract, multiply, negative, abs,
// square, pow), as fixed-width integers do.  Where C++ would be undefined or
// trap, the result is chosen instead:
// - floor_divide and remainder round toward -infinity; by zero both give 0;
//   MIN // -1 wraps to MIN and MIN % -1 is 0 (no SIGFPE).
// - A shift by a negative amount or by at least the width shifts every bit
//   out: 0, or -1 for a negative value shifted right.
// - pow with a negative exponent gives the integer part of the true result:
//   1 for base 1, +-1 for base -1, and 0 otherwise (also for base 0, as
//   integer division by zero gives 0).
#ifndef VKL_ELEMENTWISE_OPS_INTEGER_H
#define VKL_ELEMENTWISE_OPS_INTEGER_H

#include <type_traits>

namespace vkl_elementwise {
namespace {

// The unsigned type integer arithmetic on T is done in: at least as wide as
// unsigned int, so that promotion never turns it into a signed int.
template <class T>
using Wide = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;

template <class T>
inline T wrap_add(T a, T b) {
    return T(Wide<T>(a) + Wide<T>(b));
}
template <class T>
inline T wrap_sub(T a, T b) {
    return T(Wide<T>(a) - Wide<T>(b));
}
template <class T>
inline T wrap_mul(T a, T b) {
    return T(Wide<T>(a) * Wide<T>(b));
}
template <class T>
inline T wrap_neg(T a) {
    return T(Wide<T>(0) - Wide<T>(a));
}

template <class T>
inline T int_floor_divide(T a, T b) {
    if (b == 0) return T(0);
    if constexpr (std::is_signed_v<T>) {
        if (b == T(-1)) return wrap_neg(a);
        T q = T(a / b);
        if (T(a % b) != 0 && ((a < 0) != (b < 0))) --q;
        return q;
    } else {
        return T(a / b);
    }
}

template <class T>
inline T int_remainder(T a, T b) {
    if (b == 0) return T(0);
    if constexpr (std::is_signed_v<T>) {
        if (b == T(-1)) return T(0);
        T r = T(a % b);
        if (r != 0 && ((r < 0) != (b < 0))) r = T(r + b);
        return r;
    } else {
        return T(a % b);
    }
}

template <class T>
inline bool shift_out_of_range(T b) {
    constexpr T bits = T(8 * sizeof(T));
    if constexpr (std::is_signed_v<T>) {
        if (b < 0) return true;
    }
    return b >= bits;
}

template <class T>
inline T shift_left(T a, T b) {
    if (shift_out_of_range(b)) return T(0);
    return T(Wide<T>(a) << b);
}

template <class T>
inline T shift_right(T a, T b) {
    if (shift_out_of_range(b)) {
        if constexpr (std::is_signed_v<T>) return a < 0 ? T(-1) : T(0);
        return T(0);
    }
    return T(a >> b);
}

template <class T>
inline T int_pow(T base, T exponent) {
    if constexpr (std::is_signed_v<T>) {
        if (exponent < 0) {
            if (base == 1) return T(1);
            if (base == T(-1)) return (exponent & 1) ? T(-1) : T(1);
            return T(0);
        }
    }
    Wide<T> result = 1, b = Wide<T>(base);
    auto e = std::make_unsigned_t<T>(exponent);
    while (e != 0) {
        if (e & 1u) result *= b;
        b *= b;
        e = decltype(e)(e >> 1);
    }
    return T(result);
}

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_OPS_INTEGER_H
