// special/dd.h: error-free transformations (a value as hi + lo) for the
// kernels that cancel or invert, where one rounding too many costs an ULP.
//
// Needs IEEE double arithmetic as written: no -ffast-math, no contraction of
// a*b+c into fma (the build is ISO C++, where GCC does not contract).
#ifndef VKL_SPECIAL_DD_H
#define VKL_SPECIAL_DD_H

#include <cmath>

namespace vkl_special {

struct DD {
    double hi, lo;
};

// a + b exactly.
inline DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly.
inline DD two_prod(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

// a + b for a double-double a, to about 2^-104 relative.
inline DD dd_add(DD a, double b) {
    const DD s = two_sum(a.hi, b);
    return two_sum(s.hi, s.lo + a.lo);
}

inline DD dd_add(DD a, DD b) {
    const DD s = two_sum(a.hi, b.hi);
    return two_sum(s.hi, s.lo + a.lo + b.lo);
}

// a * b for double-doubles, to about 2^-102 relative.
inline DD dd_mul(DD a, DD b) {
    DD p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return two_sum(p.hi, p.lo);
}

// log(x) for finite x > 0 as hi + lo, with an absolute error near 2^-55: the
// exponent's multiple of log 2 is exact, and log1p sees the mantissa in
// [sqrt(1/2), sqrt(2)) minus 1, which is exact.
inline DD dd_log(double x) {
    constexpr double ln2_hi = 0.6931471805599453, ln2_lo = 2.3190468138462996e-17;
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, m in [1/2, 1)
    if (m < 0.7071067811865476) {
        m *= 2;
        --e;
    }
    const DD k = two_prod(double(e), ln2_hi);
    return dd_add(dd_add(k, double(e) * ln2_lo), std::log1p(m - 1.0));
}

// 1/x as hi + lo.
inline DD dd_recip(double x) {
    const double q = 1.0 / x;
    return {q, -std::fma(x, q, -1.0) / x};
}

}  // namespace vkl_special

#endif  // VKL_SPECIAL_DD_H
