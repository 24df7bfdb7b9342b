// special/ops_error.h: the inverse error functions and the normal
// distribution's CDF and quantile, in double precision.
//
// The inverses start from a closed-form guess good to a few parts in 10^3
// and take Halley steps on erf or erfc (SLEEF's scalar functions: glibc's
// erfc is 2.3 ULP off near 1.16, SLEEF's within 1), so
// their accuracy is erf's times the problem's condition number, which stays
// near 1: erf's inverse is solved through erfc once |y| > 1/2, where 1 - |y|
// is exact.  Below erfc(10) (where erfc loses bits to underflow) the steps
// work on log erfc through its asymptotic series instead.
#ifndef VKL_SPECIAL_OPS_ERROR_H
#define VKL_SPECIAL_OPS_ERROR_H

#include "dd.h"

#include <sleef.h>

#include <cmath>
#include <limits>

namespace vkl_special {

constexpr double two_over_sqrt_pi = 1.1283791670955126;
constexpr double sqrt_pi_over_2_hi = 0.886226925452758;
constexpr double sqrt_pi_over_2_lo = -3.8332932499128993e-17;
constexpr double sqrt2_hi = 1.4142135623730951;
constexpr double sqrt2_lo = -9.6672933134529135e-17;
constexpr double inv_sqrt2_hi = 0.70710678118654757;
constexpr double inv_sqrt2_lo = -4.8336466567264567e-17;
constexpr double log_sqrt_pi = 0.57236494292470008;

// erfinv(y) to a few parts in 10^3 from log(1 - y^2) (Winitzki's form).
inline double erfinv_guess(double log_one_minus_y2) {
    constexpr double a = 0.147, two_over_pi_a = 4.330746750799873;
    const double l = log_one_minus_y2;
    const double b = two_over_pi_a + 0.5 * l;
    const double r = std::sqrt(b * b - l / a) - b;
    return std::sqrt(r > 0 ? r : 0.0);
}

// The x > 0 with erf(x) = y, for 0 < y <= 1/2.
inline double erfinv_small(double y) {
    if (y < 0x1p-27)  // erfinv(y) = y*sqrt(pi)/2 * (1 + pi y^2/12 + ...)
        return std::fma(y, sqrt_pi_over_2_hi, y * sqrt_pi_over_2_lo);
    double x = erfinv_guess(std::log1p(-y * y));
    for (int i = 0; i < 3; ++i) {
        const double t = (Sleef_erf_u10(x) - y) / (two_over_sqrt_pi * std::exp(-x * x));
        x -= t / (1.0 + x * t);
    }
    return x;
}

// The x > 0 with erfc(x) = q, for 0 < q <= 1/2.
inline double erfcinv_small(double q) {
    double x = erfinv_guess(std::log(q) + std::log1p(1.0 - q));
    if (q > 2e-45) {
        for (int i = 0; i < 3; ++i) {
            const double f = Sleef_erfc_u15(x) - q;
            const double t = f / (-two_over_sqrt_pi * std::exp(-x * x));
            x -= t / (1.0 + x * t);
        }
        return x;
    }
    // Newton on g(x) = log erfc(x) - log q, where (x > 10)
    // erfc(x) = e^(-x^2) / (x sqrt(pi)) * S, S = sum (-1)^k (2k-1)!! / (2x^2)^k.
    const double log_q = std::log(q);
    for (int i = 0; i < 4; ++i) {
        const double w = 1.0 / (2.0 * x * x);
        double s = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= -(2 * k - 1) * w;
            s += term;
            if (std::fabs(term) < 1e-18) break;
        }
        const DD x2 = two_prod(x, x);
        const double g = ((-x2.hi - log_q) - x2.lo) - std::log(x) - log_sqrt_pi + std::log(s);
        // g'(x) = erfc'(x)/erfc(x) = -2x / S to the series' order.
        x -= g / (-2.0 * x / s);
    }
    return x;
}

inline double erfinv(double y) {
    if (std::isnan(y) || y == 0) return y;
    const double ay = std::fabs(y);
    if (ay > 1) return std::numeric_limits<double>::quiet_NaN();
    if (ay == 1) return std::copysign(std::numeric_limits<double>::infinity(), y);
    const double x = ay <= 0.5 ? erfinv_small(ay) : erfcinv_small(1.0 - ay);
    return std::copysign(x, y);
}

inline double erfcinv(double q) {
    if (std::isnan(q)) return q;
    if (q < 0 || q > 2) return std::numeric_limits<double>::quiet_NaN();
    if (q == 0) return std::numeric_limits<double>::infinity();
    if (q == 2) return -std::numeric_limits<double>::infinity();
    if (q < 0.5) return erfcinv_small(q);
    if (q > 1.5) return -erfcinv_small(2.0 - q);
    return erfinv(1.0 - q);
}

// Phi(x) = erfc(-x/sqrt 2)/2, with -x/sqrt 2 carried as hi + lo: in the lower
// tail erfc's relative slope is 2z, so the rounding of z alone would cost
// hundreds of ULP at x = -30.
inline double ndtr(double x) {
    if (std::isnan(x)) return x;
    if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
    const double z = -x * inv_sqrt2_hi;
    const double z_lo = std::fma(-x, inv_sqrt2_hi, -z) - x * inv_sqrt2_lo;
    const double r = Sleef_erfc_u15(z) - z_lo * two_over_sqrt_pi * std::exp(-z * z);
    return 0.5 * r;
}

// sqrt(2) * v, rounded once.
inline double times_sqrt2(double v) { return std::fma(v, sqrt2_hi, v * sqrt2_lo); }

inline double ndtri(double p) {
    if (std::isnan(p)) return p;
    if (p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    if (p < 0.25) return -times_sqrt2(erfcinv_small(2.0 * p));
    if (p > 0.75) return times_sqrt2(erfcinv_small(2.0 * (1.0 - p)));
    return times_sqrt2(erfinv(2.0 * p - 1.0));
}

}  // namespace vkl_special

#endif  // VKL_SPECIAL_OPS_ERROR_H
