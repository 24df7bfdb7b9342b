// special/ops_gamma.h: digamma, the beta function and its logarithm, in
// double precision (gamma and lgamma themselves are SLEEF's, table.cpp).
//
// digamma is a Taylor series about its positive root x0 on [1, 2] (so the
// result keeps its relative accuracy through the root), reached by the
// recurrence psi(x + 1) = psi(x) + 1/x summed as hi + lo, and the
// asymptotic series from x = 10; negative x by reflection.
#ifndef VKL_SPECIAL_OPS_GAMMA_H
#define VKL_SPECIAL_OPS_GAMMA_H

#include "coefficients.h"
#include "dd.h"

#include <sleef.h>

#include <cmath>
#include <limits>

namespace vkl_special {

constexpr double pi = 3.141592653589793;
constexpr double pi_lo = 1.2246467991473532e-16;
constexpr double half_log_2pi = 0.9189385332046728;

// psi(x0 + t) for t = t_hi + t_lo, |t| <= 0.54, as hi + lo.
inline DD digamma_taylor_sum(double t, double t_lo) {
    constexpr int n = int(sizeof digamma_taylor / sizeof digamma_taylor[0]);
    double q = digamma_taylor[n - 1];
    for (int k = n - 2; k >= 1; --k) q = std::fma(q, t, digamma_taylor[k]);
    // psi = t * (c1 + t*q), the last two steps as hi + lo.
    const DD tq = two_prod(t, q);
    DD inner = two_sum(digamma_c1_hi, tq.hi);
    inner.lo += tq.lo + digamma_c1_lo;
    DD r = two_prod(t, inner.hi);
    r.lo += t * inner.lo + t_lo * digamma_c1_hi;
    return two_sum(r.hi, r.lo);
}

// t = x - x0 as hi + lo, for x within a unit of x0.
inline DD digamma_offset(double x) {
    const DD s = two_sum(x, -digamma_root_hi);
    return dd_add(s, -digamma_root_lo);
}

inline DD digamma_positive(double x) {
    if (x >= 10) {
        if (x >= 1e17) return dd_add(dd_log(x), -0.5 / x);
        // -sum B_2k / (2k x^2k), k = 1..9.
        constexpr double b[] = {1.0 / 12,   -1.0 / 120,     1.0 / 252,
                                -1.0 / 240, 1.0 / 132,      -691.0 / 32760,
                                1.0 / 12,   -3617.0 / 8160, 43867.0 / 14364};
        const double w = 1.0 / (x * x);
        double s = b[8];
        for (int k = 7; k >= 0; --k) s = std::fma(s, w, b[k]);
        return dd_add(dd_log(x), -(0.5 / x + s * w));
    }
    DD acc{0.0, 0.0};
    double xf = x;
    if (x < 1) {
        // psi(x) = psi(x + 1) - 1/x; x + 1 - x0 carried exactly.
        const DD r = dd_recip(x);
        acc = {-r.hi, -r.lo};
        const DD s = two_sum(x, 1.0 - digamma_root_hi);
        const DD t = dd_add(s, -digamma_root_lo);
        return dd_add(acc, digamma_taylor_sum(t.hi, t.lo));
    }
    if (x > 2) {
        // psi(x) = psi(xf) + sum 1/(xf + k): every xf + k is exact.
        const double n = std::floor(x) - 1;
        xf = x - n;
        for (double k = 0; k < n; ++k) acc = dd_add(acc, dd_recip(xf + k));
    }
    const DD t = digamma_offset(xf);
    return dd_add(acc, digamma_taylor_sum(t.hi, t.lo));
}

// pi cot(pi r) for 0 < |r| <= 1/2 as hi + lo, by series in r (|r| <= 1/4)
// or in s = 1/2 - |r| (then pi cot(pi r) = pi tan(pi s)): the C library's
// tangent, off by up to an ULP, costs 3 ULP of digamma where the reflection
// cancels.
template <int N>
inline double series_sum(const double (&c)[N], double q) {
    double s = c[N - 1];
    for (int k = N - 2; k >= 0; --k) s = std::fma(s, q, c[k]);
    return s;
}

inline DD pi_cot_pi(double r) {
    const double a = std::fabs(r);
    DD c;
    if (a <= 0.25) {
        const double tail = a * series_sum(cot_series, a * a);
        c = dd_add(dd_recip(a), -tail);
    } else {
        const double s = 0.5 - a;  // exact
        const double q = s * s;
        c = two_prod(s, pi_squared_hi);
        c = dd_add(c, s * pi_squared_lo + s * q * series_sum(tan_series, q));
    }
    return r < 0 ? DD{-c.hi, -c.lo} : c;
}

inline double digamma(double x) {
    if (std::isnan(x)) return x;
    if (x == 0) return std::copysign(std::numeric_limits<double>::infinity(), -x);
    if (std::isinf(x)) return x > 0 ? x : std::numeric_limits<double>::quiet_NaN();
    if (x > 0) return digamma_positive(x).hi;
    const double r = x - std::nearbyint(x);
    if (r == 0) return std::numeric_limits<double>::quiet_NaN();
    // psi(x) = psi(1 - x) - pi cot(pi x); cot has period 1, so r stands for x.
    const DD c = pi_cot_pi(r);
    return dd_add(digamma_positive(1.0 - x), DD{-c.hi, -c.lo}).hi;
}

// The Stirling remainder lgamma(x) - ((x - 1/2) log x - x + log(2 pi)/2), x >= 10.
inline double stirling_remainder(double x) {
    constexpr double c[] = {1.0 / 12,   -1.0 / 360,      1.0 / 1260, -1.0 / 1680,
                            1.0 / 1188, -691.0 / 360360, 1.0 / 156};
    const double w = 1.0 / (x * x);
    double s = c[6];
    for (int k = 5; k >= 0; --k) s = std::fma(s, w, c[k]);
    return s / x;
}

// SLEEF's scalar functions (1 ULP; glibc's tgamma is 4 ULP off near 2.87,
// and its lgamma writes a global).
// e - log1p(e) for e >= 0, by its series where the difference cancels.
inline double e_minus_log1p(double e, double l1p) {
    if (e > 0.125) return e - l1p;
    double term = e, s = 0.0;
    for (int k = 2; k < 40; ++k) {
        term *= -e;
        const double t = term / k;  // -(-1)^k e^k / k
        s -= t;
        if (std::fabs(t) < 1e-18 * std::fabs(s)) break;
    }
    return s;
}

inline double lgamma_plain(double x) { return Sleef_lgamma_u10(x); }
inline double tgamma_plain(double x) { return Sleef_tgamma_u10(x); }

// lgamma(big) - lgamma(big + small) for big >= 10, small > 0, as hi + lo:
//   f - small log(big) + R(big) - R(big + small),
// f = small - (big + small - 1/2) log1p(e) with e = small/big, whose two
// large terms cancel: f = big (e - log1p(e)) - (small - 1/2) log1p(e).
inline DD lgamma_drop(double big, double small) {
    const double e = small / big;
    const double l1p = std::log1p(e);
    const double f = big * e_minus_log1p(e, l1p) - (small - 0.5) * l1p;
    const double rem = stirling_remainder(big) - stirling_remainder(big + small);
    const DD log_big = dd_log(big);
    DD acc = two_prod(-small, log_big.hi);
    acc = dd_add(acc, f - small * log_big.lo);
    return dd_add(acc, rem);
}

// lgamma(1 + x) for |x| <= 1/2, by its Taylor series.
inline double lgamma1p_small(double x) {
    constexpr int n = int(sizeof lgamma1p_series / sizeof lgamma1p_series[0]);
    double s = lgamma1p_series[n - 1];
    for (int k = n - 2; k >= 0; --k) s = std::fma(s, x, lgamma1p_series[k]);
    return x * s;
}

// log|B(a, b)|.  Positive a, b: through gamma while a + b < 171 (no
// overflow), else through Stirling's series with the large terms combined
// before they can cancel.
inline double betaln(double a, double b);

inline double beta(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return a + b;
    if (a > 0 && b > 0 && a + b < 171) {
        // a + b rounds; gamma's relative slope there is digamma(a + b), so
        // gamma(a + b) takes the rounding back to first order.
        const double hi = a > b ? a : b, lo = a > b ? b : a;
        if (hi <= 0.25) {
            // B = (a + b)/(a b) * exp(lgamma(1+a) + lgamma(1+b) - lgamma(1+a+b)):
            // the exponent is small and its terms come from the series, with
            // a + b carried as hi + lo.
            const DD sum = two_sum(a, b);
            const double d = lgamma1p_small(a) + lgamma1p_small(b) -
                             (lgamma1p_small(sum.hi) + digamma(1.0 + sum.hi) * sum.lo);
            const DD ab = two_prod(a, b);
            const double q = sum.hi / ab.hi;
            const double q_lo = (std::fma(-q, ab.hi, sum.hi) + sum.lo - q * ab.lo) / ab.hi;
            return std::fma(q, std::exp(d), q_lo * std::exp(d));
        }
        if (hi >= 10 && lo < 1) {
            // gamma(hi) / gamma(hi + lo) = exp(d), d known to ~2^-56 absolute:
            // one exp instead of two gamma values and a quotient.
            const DD d = lgamma_drop(hi, lo);
            const double gl = tgamma_plain(lo), e = std::exp(d.hi);
            return std::fma(gl, e, gl * e * d.lo);
        }
        const DD sum = two_sum(a, b);
        const double g = tgamma_plain(sum.hi);
        const double g_lo = g * digamma(sum.hi) * sum.lo;
        // gamma(lo) * (gamma(hi) / gamma(a + b)), the quotient as hi + lo so
        // that only the three gamma values and the last product round.
        const double num = tgamma_plain(hi);
        const double q = num / g;
        const double q_lo = (std::fma(-q, g, num) - q * g_lo) / g;
        const double gl = tgamma_plain(lo);
        return std::fma(gl, q, gl * q_lo);
    }
    if (a > 0 && b > 0) return std::exp(betaln(a, b));
    // Other signs: Gamma's own poles and signs, as the quotient says.
    const double g = tgamma_plain(a + b);
    return tgamma_plain(a) * tgamma_plain(b) / g;
}

inline double betaln(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return a + b;
    if (a > 0 && b > 0) {
        const double big = a > b ? a : b, small = a > b ? b : a;
        if (big + small < 171) {
            const double v = beta(a, b);
            if (v > 0x1p-1000) return std::log(v);
        }
        if (big >= 10) {
            if (small >= 10) {
                // lgamma(small) by Stirling too: (small - 1/2) log small - small log big
                // combine into small log(small/big) - log(small)/2.
                const double e = small / big;
                const double l1p = std::log1p(e);
                const double f = big * e_minus_log1p(e, l1p) - (small - 0.5) * l1p;
                const double rem = stirling_remainder(big) - stirling_remainder(big + small);
                DD acc = two_prod(small, std::log(e));
                acc = dd_add(acc, -small);
                acc = dd_add(acc, half_log_2pi - 0.5 * std::log(small));
                acc = dd_add(acc, f);
                return dd_add(acc, stirling_remainder(small) + rem).hi;
            }
            // Summed as hi + lo: only the terms' own errors remain.
            return dd_add(lgamma_drop(big, small), lgamma_plain(small)).hi;
        }
    }
    return std::log(std::fabs(beta(a, b)));
}

}  // namespace vkl_special

#endif  // VKL_SPECIAL_OPS_GAMMA_H
