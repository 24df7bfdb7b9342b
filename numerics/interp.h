// numerics/interp.h: the kernel of vorkal.interp, piecewise-linear
// interpolation of (xp, fp) at a run of query points.
//
// Each query starts its search at the previous query's interval and gallops
// (1, 2, 4, ... intervals) before bisecting, so sorted queries cost a merge
// and unsorted ones a binary search.  Every index stays in [0, n) whatever
// the values (NaN, unsorted xp, or data another thread changes under us).
#ifndef VKL_NUMERICS_INTERP_H
#define VKL_NUMERICS_INTERP_H

#include <cmath>
#include <complex>
#include <cstddef>

namespace vkl_numerics {

// The first i in [lo, hi) with x < xp[i], or hi.
inline std::ptrdiff_t upper_in(const double *xp, std::ptrdiff_t lo, std::ptrdiff_t hi, double x) {
    while (lo < hi) {
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        if (x < xp[mid])
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The first i with x < xp[i] (n when none), searched from `hint`.
inline std::ptrdiff_t upper_from(const double *xp, std::ptrdiff_t n, std::ptrdiff_t hint,
                                 double x) {
    if (hint < 0 || hint > n) hint = 0;
    if (hint < n && !(x < xp[hint])) {
        // Forward: xp[hint] <= x; gallop right.
        std::ptrdiff_t lo = hint + 1, step = 1;
        while (lo < n && !(x < xp[lo])) {
            hint = lo;
            lo = hint + step;
            step *= 2;
        }
        return upper_in(xp, hint + 1, lo < n ? lo : n, x);
    }
    // Backward: x < xp[hint] (or hint == n); gallop left.
    std::ptrdiff_t hi = hint, step = 1;
    std::ptrdiff_t lo = hi - 1;
    while (lo >= 0 && x < xp[lo]) {
        hi = lo;
        lo = hi - step;
        step *= 2;
    }
    return upper_in(xp, lo < 0 ? 0 : lo, hi, x);
}

// out[i] = the interpolant at x[i]; T is double or std::complex<double>.
// Below xp[0] `left`, above xp[n-1] `right`, NaN for NaN; n >= 1.
template <class T>
void interp(const double *x, std::ptrdiff_t count, const double *xp, const T *fp, std::ptrdiff_t n,
            T left, T right, T *out) {
    const double first = xp[0], last = xp[n - 1];
    std::ptrdiff_t hint = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const double v = x[i];
        if (std::isnan(v)) {
            out[i] = T(v);
            continue;
        }
        if (v < first) {
            out[i] = left;
            continue;
        }
        if (v > last) {
            out[i] = right;
            continue;
        }
        if (n == 1) {
            out[i] = fp[0];
            continue;
        }
        std::ptrdiff_t j = upper_from(xp, n, hint, v);
        hint = j;
        if (j < 1) j = 1;
        if (j > n - 1) j = n - 1;
        const double x0 = xp[j - 1], x1 = xp[j];
        const T f0 = fp[j - 1], f1 = fp[j];
        if (v == x0) {
            out[i] = f0;
        } else if (v == x1) {
            out[i] = f1;
        } else {
            const T slope = (f1 - f0) / T(x1 - x0);
            out[i] = slope * T(v - x0) + f0;
        }
    }
}

}  // namespace vkl_numerics

#endif  // VKL_NUMERICS_INTERP_H
