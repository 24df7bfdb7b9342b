// special/ops_bessel.h: the modified Bessel functions I0 and I1 and the
// exponentially scaled I0, in double precision.
//
// Up to |x| = 22 the power series in u = (x/2)^2 (all terms positive, so
// Horner's rule loses nothing to cancellation); beyond, the asymptotic series
// e^x / sqrt(2 pi x) * sum (-1)^k a_k(nu) / x^k, whose smallest term there is
// below 10^-18.
#ifndef VKL_SPECIAL_OPS_BESSEL_H
#define VKL_SPECIAL_OPS_BESSEL_H

#include "coefficients.h"
#include "dd.h"

#include <cmath>
#include <limits>

namespace vkl_special {

constexpr double bessel_series_limit = 22.0;
constexpr double sqrt_2pi = 2.5066282746310007;
constexpr double sqrt_2pi_lo = -1.8328579980459167e-16;

// sum c_k u^k at u = (x/2)^2, carried as hi + lo: the series' relative slope
// in u is about x/2, so a rounded u alone would cost several ULP at x = 20.
// Horner's rule runs in double-double: in plain double its roundings add up
// over the ~x/2 terms that matter, to 3 ULP at x = 20.
template <int N>
inline DD series_in_u(const double (&c)[N], const double (&c_lo)[N], double ax) {
    const DD u = two_prod(0.5 * ax, 0.5 * ax);
    DD s{c[N - 1], c_lo[N - 1]};
    for (int k = N - 2; k >= 0; --k) s = dd_add(dd_mul(s, u), DD{c[k], c_lo[k]});
    return s;
}

inline double dd_times(double a, DD b) { return std::fma(a, b.hi, a * b.lo); }

// sum (-1)^k a_k(nu) / x^k with a_k = prod_{j<=k} (4nu^2 - (2j-1)^2) / (j 8),
// until the terms stop shrinking; the terms after the first are summed
// smallest first and added to 1 last, so the sum rounds about once.
inline DD bessel_asymptotic(double x, int nu) {
    const double mu = 4.0 * nu * nu;
    double terms[60];
    int n = 0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k) {
        const double next = -term * (mu - (2.0 * k - 1) * (2.0 * k - 1)) / (8.0 * k * x);
        if (std::fabs(next) >= std::fabs(term)) break;
        term = next;
        terms[n++] = term;
        if (std::fabs(term) < 1e-18) break;
    }
    double tail = 0.0;
    while (n > 0) tail += terms[--n];
    return two_sum(1.0, tail);
}

// e^-|x| I_nu(|x|) = sum / sqrt(2 pi |x|) for |x| > 22, as hi + lo.
inline DD bessel_scaled_large(double ax, int nu) {
    const DD s = bessel_asymptotic(ax, nu);
    const double r = std::sqrt(ax);
    const double r_lo = std::fma(-r, r, ax) / (2.0 * r);
    DD d = two_prod(sqrt_2pi, r);
    d.lo += sqrt_2pi * r_lo + sqrt_2pi_lo * r;
    const double q = s.hi / d.hi;
    return two_sum(q, (std::fma(-q, d.hi, s.hi) + s.lo - q * d.lo) / d.hi);
}

// I_nu(|x|) for |x| > 22.
inline double bessel_large(double ax, int nu, bool scaled) {
    const DD a = bessel_scaled_large(ax, nu);
    if (scaled) return a.hi;
    if (ax < 709) return dd_times(std::exp(ax), a);
    // e^x = 2^64 e^r, r = x - 64 log 2 carried as hi + lo, so exp rounds once.
    constexpr double ln2_hi = 0.6931471805599453, ln2_lo = 2.3190468138462996e-17;
    DD r = two_sum(ax, -64 * ln2_hi);
    r.lo -= 64 * ln2_lo;
    const double v = dd_times(std::exp(r.hi), DD{a.hi, a.lo + a.hi * r.lo});
    return std::ldexp(v, 64);
}

inline double i0(double x) {
    if (std::isnan(x)) return x;
    const double ax = std::fabs(x);
    if (ax <= bessel_series_limit) return series_in_u(i0_series, i0_series_lo, ax).hi;
    if (std::isinf(ax)) return ax;
    return bessel_large(ax, 0, false);
}

inline double i0e(double x) {
    if (std::isnan(x)) return x;
    const double ax = std::fabs(x);
    if (ax <= bessel_series_limit)
        return dd_times(std::exp(-ax), series_in_u(i0_series, i0_series_lo, ax));
    if (std::isinf(ax)) return 0.0;
    return bessel_large(ax, 0, true);
}

inline double i1(double x) {
    if (std::isnan(x)) return x;
    const double ax = std::fabs(x);
    if (ax <= bessel_series_limit)
        return dd_times(0.5 * x, series_in_u(i1_series, i1_series_lo, ax));
    if (std::isinf(ax)) return x;
    return std::copysign(bessel_large(ax, 1, false), x);
}

}  // namespace vkl_special

#endif  // VKL_SPECIAL_OPS_BESSEL_H
