// elementwise/ops_complex.h: complex functions.
//
// The C library's complex functions (reached through std::complex) follow
// the special cases of C99 Annex G, which the standard adopts: exp, log,
// sqrt, pow and the trigonometric and hyperbolic functions and their
// inverses.  Multiplication and division are the compiler's Annex G ones.
// The functions C lacks are built here from them with the same special
// cases: expm1, log1p, log2, log10, sign, round.
#ifndef VKL_ELEMENTWISE_OPS_COMPLEX_H
#define VKL_ELEMENTWISE_OPS_COMPLEX_H

#include <algorithm>
#include <cmath>
#include <complex>

namespace vkl_elementwise {
namespace {

// exp(z) - 1 without the cancellation of exp(z) - 1 near zero:
// Re = expm1(x) cos(y) - 2 sin^2(y / 2), Im = exp(x) sin(y).
template <class T>
inline std::complex<T> c_expm1(std::complex<T> z) {
    const T x = z.real(), y = z.imag();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= T(1)) {
        const std::complex<T> e = std::exp(z);
        return {e.real() - T(1), e.imag()};
    }
    const T s = std::sin(y / 2);
    // Adding +0 turns a -0 real part into +0: exp(z) - 1 is +0 + 0j at
    // z = -0 + 0j, where expm1(-0) would leave -0.
    return {std::expm1(x) * std::cos(y) - 2 * s * s + T(0), std::exp(x) * std::sin(y)};
}

// tanh(±inf + iy) for finite y is ±1 + 0j with y's sign on the zero, as
// tanh(conj z) = conj tanh(z) asks; the C library takes the sign of sin(2y).
template <class T>
inline std::complex<T> c_tanh(std::complex<T> z) {
    const T x = z.real(), y = z.imag();
    if (std::isinf(x) && std::isfinite(y)) return {std::copysign(T(1), x), std::copysign(T(0), y)};
    return std::tanh(z);
}

// log(1 + z); near zero the real part is log1p(2x + x^2 + y^2) / 2, which
// keeps the digits log(1 + z) loses in forming 1 + z.  The imaginary part
// keeps y's sign (1 + z is formed part by part, not as complex addition).
template <class T>
inline std::complex<T> c_log1p(std::complex<T> z) {
    const T x = z.real(), y = z.imag();
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) < T(0.5) && std::fabs(y) < T(0.5)) {
        return {std::log1p(x * (2 + x) + y * y) / 2, std::atan2(y, 1 + x)};
    }
    return std::log(std::complex<T>(1 + x, y));
}

template <class T>
inline std::complex<T> c_log_base(std::complex<T> z, T ln_base) {
    const std::complex<T> w = std::log(z);
    return {w.real() / ln_base, w.imag() / ln_base};
}

template <class T>
inline std::complex<T> c_log2(std::complex<T> z) {
    return c_log_base(z, T(0.693147180559945309417232121458176568L));
}

template <class T>
inline std::complex<T> c_log10(std::complex<T> z) {
    return c_log_base(z, T(2.30258509299404568401799145468436421L));
}

// z / |z|; zero for zero, NaN + NaN j when either part is NaN.  Finite z is
// first divided by its larger part, as |z| itself may overflow (|z| of
// 3e38 + 3e38j is past the float32 range) or lose bits among subnormals.
template <class T>
inline std::complex<T> c_sign(std::complex<T> z) {
    const T x = z.real(), y = z.imag();
    if (x != x || y != y) {
        const T nan = std::numeric_limits<T>::quiet_NaN();
        return {nan, nan};
    }
    if (x == 0 && y == 0) return {T(0), T(0)};
    const T m = std::max(std::fabs(x), std::fabs(y));
    if (std::isinf(m)) {
        const T h = std::hypot(x, y);
        return {x / h, y / h};
    }
    const T xs = x / m, ys = y / m;
    const T h = std::hypot(xs, ys);
    return {xs / h, ys / h};
}

template <class T>
inline std::complex<T> c_round(std::complex<T> z) {
    return {std::nearbyint(z.real()), std::nearbyint(z.imag())};
}

// z ** 0 is 1 for every z (NaN included), as for real operands.
template <class T>
inline std::complex<T> c_pow(std::complex<T> a, std::complex<T> b) {
    if (b.real() == 0 && b.imag() == 0) return {T(1), T(0)};
    return std::pow(a, b);
}

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_OPS_COMPLEX_H
