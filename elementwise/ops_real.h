// elementwise/ops_real.h: real floating-point operations whose special
// cases the standard fixes beyond what one C library call gives.
#ifndef VKL_ELEMENTWISE_OPS_REAL_H
#define VKL_ELEMENTWISE_OPS_REAL_H

#include <cmath>
#include <limits>

namespace vkl_elementwise {
namespace {

// floor(a / b), computed as Python computes a // b for finite operands (the
// exact quotient's floor, not the floor of a rounded quotient); where an
// infinity, a zero divisor or a NaN is involved, floor(a / b) as the
// standard prefers.
template <class T>
inline T real_floor_divide(T a, T b) {
    if (b == 0 || !std::isfinite(a) || !std::isfinite(b)) return std::floor(a / b);
    const T mod = std::fmod(a, b);
    T div = (a - mod) / b;
    if (mod != 0 && ((b < 0) != (mod < 0))) div -= 1;
    if (div == 0) return std::copysign(T(0), a / b);
    T floordiv = std::floor(div);
    if (div - floordiv > T(0.5)) floordiv += 1;
    return floordiv;
}

// The remainder with the divisor's sign (Python's %): a zero result takes
// the divisor's sign, a finite dividend over an infinite divisor of the
// other sign gives that infinity.
template <class T>
inline T real_remainder(T a, T b) {
    T mod = std::fmod(a, b);
    if (mod != 0) {
        if ((b < 0) != (mod < 0)) mod += b;
    } else {
        mod = std::copysign(T(0), b);
    }
    return mod;
}

// NaN when either is NaN; otherwise the larger.
template <class T>
inline T real_maximum(T a, T b) {
    if (a != a) return a;
    if (b != b) return b;
    return a < b ? b : a;
}

template <class T>
inline T real_minimum(T a, T b) {
    if (a != a) return a;
    if (b != b) return b;
    return b < a ? b : a;
}

template <class T>
inline T real_sign(T a) {
    if (a > 0) return T(1);
    if (a < 0) return T(-1);
    if (a == 0) return T(0);  // -0 too: the sign of zero is the unsigned 0
    return a;                 // NaN keeps its payload
}

// log(exp(a) + exp(b)) without overflow: the larger plus log1p of the
// smaller's share.  Equal operands (including equal infinities) give
// a + log(2) directly, where a - b would be NaN.
template <class T>
inline T real_logaddexp(T a, T b) {
    if (a != a || b != b) return a + b;
    if (a == b) return a + T(0.693147180559945309417232121458176568L);
    const T hi = a > b ? a : b;
    const T d = a > b ? b - a : a - b;
    return hi + std::log1p(std::exp(d));
}

// Clamped to [lo, hi]; NaN in any operand gives NaN.
template <class T>
inline T real_clip(T x, T lo, T hi) {
    if constexpr (std::numeric_limits<T>::has_quiet_NaN) {
        if (x != x) return x;
        if (lo != lo) return lo;
        if (hi != hi) return hi;
    }
    const T y = x < lo ? lo : x;
    return hi < y ? hi : y;
}

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_OPS_REAL_H
