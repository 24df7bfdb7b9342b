// special/ops_logistic.h: the logistic function and its inverse, x*log(y)
// and x*log1p(y), in double precision.
#ifndef VKL_SPECIAL_OPS_LOGISTIC_H
#define VKL_SPECIAL_OPS_LOGISTIC_H

#include "dd.h"

#include <cmath>
#include <limits>

namespace vkl_special {

// 1/(1 + e^-x) from the side where e = e^-|x| <= 1, with 1 + e carried as
// hi + lo so that only exp and the quotient round.
inline double expit(double x) {
    if (std::isnan(x)) return x;
    const double e = std::exp(-std::fabs(x));
    const DD d = two_sum(1.0, e);
    const double num = x >= 0 ? 1.0 : e;
    const double q = num / d.hi;
    return q + (std::fma(-q, d.hi, num) - q * d.lo) / d.hi;
}

// log(p / (1 - p)).  Near p = 1/2 the quotient is 1 + u with u small and
// computed from 2p - 1 (exact) over 1 - p (as hi + lo), so log1p sees u to
// full precision; below 1/4 log(p) dominates log1p(-p) and nothing cancels.
inline double logit(double p) {
    if (std::isnan(p)) return p;
    if (p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    if (p < 0.25) return std::log(p) - std::log1p(-p);
    const DD q = two_sum(1.0, -p);
    const double num = 2.0 * p - 1.0;
    const double u = num / q.hi;
    const double u_lo = (std::fma(-u, q.hi, num) - u * q.lo) / q.hi;
    return std::log1p(u) + u_lo / (1.0 + u);
}

// x * log(y), 0 where x is 0 (unless y is NaN).
inline double xlogy(double x, double y) {
    if (x == 0 && !std::isnan(y)) return 0.0;
    return x * std::log(y);
}

inline double xlog1py(double x, double y) {
    if (x == 0 && !std::isnan(y)) return 0.0;
    return x * std::log1p(y);
}

}  // namespace vkl_special

#endif  // VKL_SPECIAL_OPS_LOGISTIC_H
