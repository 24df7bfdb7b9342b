// linalg/stacked_norms.cpp: vector and matrix norms, free of overflow in
// intermediate sums (each sum is scaled by its largest or smallest term).
#include "stacked_loops.h"

#include <algorithm>

#include "stacked_common.h"
#include "stacked_svd.h"

namespace vkl_stacked {

namespace {

// The p-norm (p finite, non-zero) of the magnitudes mag[0..n), scaled by
// the largest (p > 0) or smallest (p < 0) so that no power overflows.
template <typename R>
R p_norm(const R *mag, vkl_intp n, R p) {
    R big = 0, small = std::numeric_limits<R>::infinity();
    for (vkl_intp i = 0; i < n; ++i) {
        if (std::isnan(mag[i])) return mag[i];
        big = std::max(big, mag[i]);
        small = std::min(small, mag[i]);
    }
    if (n == 0) return p > 0 ? R(0) : std::numeric_limits<R>::infinity();
    const R scale = p > 0 ? big : small;
    if (scale == R(0) || std::isinf(scale)) return scale;
    R sum = 0;
    if (p == R(1)) {
        for (vkl_intp i = 0; i < n; ++i) sum += mag[i] / scale;
        return scale * sum;
    }
    if (p == R(2)) {
        for (vkl_intp i = 0; i < n; ++i) sum += (mag[i] / scale) * (mag[i] / scale);
        return scale * std::sqrt(sum);
    }
    for (vkl_intp i = 0; i < n; ++i) sum += std::pow(mag[i] / scale, p);
    return scale * std::pow(sum, R(1) / p);
}

}  // namespace

// (n),()->(): the vector norm of order ord (real, of the result type):
// +-inf the largest / smallest magnitude, 0 the count of non-zero
// elements, else the p-norm.
template <typename T>
void vector_norm_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    const vkl_intp n = d[1];
    Buffer<R> mag(static_cast<std::size_t>(std::max<vkl_intp>(n, 1)));
    for_each_row<3>(args, d, s, [&](char **p) {
        const R ord = load<R>(p[1]);
        for (vkl_intp i = 0; i < n; ++i) mag[std::size_t(i)] = abs_of(load<T>(p[0] + i * s[3]));
        R result;
        if (std::isinf(ord)) {
            result = ord > 0 ? R(0) : std::numeric_limits<R>::infinity();
            for (vkl_intp i = 0; i < n; ++i) {
                const R v = mag[std::size_t(i)];
                if (std::isnan(v)) {
                    result = v;
                    break;
                }
                result = ord > 0 ? std::max(result, v) : std::min(result, v);
            }
        } else if (ord == R(0)) {
            result = 0;
            for (vkl_intp i = 0; i < n; ++i) result += mag[std::size_t(i)] != R(0);
        } else {
            result = p_norm(mag.data(), n, ord);
        }
        store<R>(p[2], result);
    });
}

// (m,n)->(),(): the matrix norm whose MatrixNormOrder data points at;
// status: the SVD's info for the orders that need one.
template <typename T>
void matrix_norm_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *data) {
    using R = real_t<T>;
    const int order = *static_cast<const int *>(data);
    const int m = int(d[1]), n = int(d[2]), k = std::min(m, n);
    const vkl_intp *cs = s + 3;
    const bool spectral = order == NORM_NUC || order == NORM_TWO || order == NORM_MINUS_TWO;
    if (spectral && k > 0) {
        Svd<T> svd('N', m, n);
        for_each_row<3>(args, d, s, [&](char **p) {
            int info = svd.run(p[0], cs[0], cs[1]);
            R result = 0;
            if (info == STATUS_NONFINITE) {
                // The norms of matrices holding infinities are infinite (the
                // smallest singular value is then unknown); NaN stays NaN.
                info = 0;
                bool nan = false;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < m; ++i) {
                        const T v = load<T>(p[0] + i * cs[0] + j * cs[1]);
                        nan = nan || !(abs_of(v) == abs_of(v));
                    }
                result = nan || order == NORM_MINUS_TWO ? nan_of<R>()
                                                        : std::numeric_limits<R>::infinity();
            } else if (info != 0) {
                result = nan_of<R>();
            } else if (order == NORM_TWO) {
                result = svd.sv[0];
            } else if (order == NORM_MINUS_TWO) {
                result = svd.sv[std::size_t(k - 1)];
            } else {
                for (int i = 0; i < k; ++i) result += svd.sv[std::size_t(i)];
            }
            store<R>(p[1], result);
            store<int>(p[2], info);
        });
        return;
    }
    Buffer<R> mag(static_cast<std::size_t>(std::max(1, m * n)));
    Buffer<R> sums(static_cast<std::size_t>(std::max(1, std::max(m, n))));
    for_each_row<3>(args, d, s, [&](char **p) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                mag[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                    abs_of(load<T>(p[0] + i * cs[0] + j * cs[1]));
        R result = 0;
        if (order == NORM_FRO || spectral) {
            result = p_norm(mag.data(), vkl_intp(m) * n, R(2));
        } else {
            // Column sums (orders +-1) or row sums (+-inf), then their
            // largest or smallest.
            const bool by_column = order == NORM_ONE || order == NORM_MINUS_ONE;
            const int count = by_column ? n : m, len = by_column ? m : n;
            for (int c = 0; c < count; ++c) {
                R sum = 0;
                for (int l = 0; l < len; ++l)
                    sum += by_column ? mag[std::size_t(l) * std::size_t(n) + std::size_t(c)]
                                     : mag[std::size_t(c) * std::size_t(n) + std::size_t(l)];
                sums[std::size_t(c)] = sum;
            }
            const bool largest = order == NORM_ONE || order == NORM_INF;
            for (int c = 0; c < count; ++c) {
                const R v = sums[std::size_t(c)];
                if (std::isnan(v)) {
                    result = v;
                    break;
                }
                result = c == 0 ? v : largest ? std::max(result, v) : std::min(result, v);
            }
        }
        store<R>(p[1], result);
        store<int>(p[2], 0);
    });
}

#define VKL_INSTANTIATE(T)                                                                  \
    template void vector_norm_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *); \
    template void matrix_norm_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);
VKL_INSTANTIATE(float)
VKL_INSTANTIATE(double)
VKL_INSTANTIATE(cfloat)
VKL_INSTANTIATE(cdouble)
#undef VKL_INSTANTIATE

}  // namespace vkl_stacked
