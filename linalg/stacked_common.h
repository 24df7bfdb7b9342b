// linalg/stacked_common.h: what every stacked loop shares: element access at
// any byte stride and alignment, LAPACK's column-major scratch copies, the
// per-matrix status codes and workspace sizes.
//
// Loops have the host's generalized-ufunc shape: args [operands...],
// dimensions [rows, core sizes in the order the signature names them], steps
// [row stride per operand..., core strides per operand and core axis].  They
// run without the interpreter lock, possibly on several threads at once, and
// report each matrix's outcome in a status output instead of raising.
#ifndef VKL_STACKED_COMMON_H
#define VKL_STACKED_COMMON_H

#include "vkl_host.h"
#include "vkl_unaligned.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "lapack_api.h"

namespace vkl_stacked {

using vkl_lapack::is_complex_v;
using vkl_lapack::real_t;

// Status of one matrix beside LAPACK's own info (0 success, > 0 a failure
// the caller names per function): the input held an infinity or NaN and
// the routine was not run, as iterative routines can loop or fail on them.
constexpr int STATUS_NONFINITE = -1;

using vkl_host::load;
using vkl_host::store;

template <typename T>
inline bool finite(T v) noexcept {
    return std::isfinite(v);
}
template <typename T>
inline bool finite(std::complex<T> v) noexcept {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}

template <typename T>
inline T nan_of() noexcept {
    const real_t<T> q = std::numeric_limits<real_t<T>>::quiet_NaN();
    if constexpr (is_complex_v<T>)
        return T(q, q);
    else
        return q;
}

template <typename T>
inline real_t<T> abs_of(T v) noexcept {
    return std::abs(v);
}

template <typename T>
inline T conj_of(T v) noexcept {
    if constexpr (is_complex_v<T>)
        return std::conj(v);
    else
        return v;
}

// slogdet from an LU factorisation: `sign` (the interchanges' parity) and
// log|det| folded over the m pivots u(i), as both the LAPACK and the small
// loops fold them: a zero pivot gives (0, -inf), a non-finite log a NaN sign.
template <typename T, typename Pivot>
void fold_slogdet(T *sign, real_t<T> *logabs, int m, Pivot u) noexcept {
    using R = real_t<T>;
    *logabs = 0;
    for (int i = 0; i < m; ++i) {
        const T v = u(i);
        const R mag = abs_of(v);
        if (mag == R(0)) {
            *sign = T(0);
            *logabs = -std::numeric_limits<R>::infinity();
            return;
        }
        *sign *= v / mag;
        *logabs += std::log(mag);
    }
    if (!finite(*logabs) && *logabs != -std::numeric_limits<R>::infinity()) *sign = nan_of<T>();
}

// dst(i, j) = src(i, j) for a rows x cols matrix; dst column-major with
// leading dimension ld, src at byte strides rs (rows) and cs (columns).
// Returns whether every element is finite.
template <typename T>
bool gather(T *dst, int ld, const char *src, vkl_intp rs, vkl_intp cs, int rows,
            int cols) noexcept {
    bool ok = true;
    for (int j = 0; j < cols; ++j) {
        const char *col = src + j * cs;
        T *out = dst + std::size_t(j) * std::size_t(ld);
        for (int i = 0; i < rows; ++i) {
            const T v = load<T>(col + i * rs);
            ok = ok && finite(v);
            out[i] = v;
        }
    }
    return ok;
}

// The inverse of gather.
template <typename T>
void scatter(char *dst, vkl_intp rs, vkl_intp cs, const T *src, int ld, int rows,
             int cols) noexcept {
    for (int j = 0; j < cols; ++j) {
        char *col = dst + j * cs;
        const T *in = src + std::size_t(j) * std::size_t(ld);
        for (int i = 0; i < rows; ++i) store<T>(col + i * rs, in[i]);
    }
}

// Fills a rows x cols strided matrix with v.
template <typename T>
void fill(char *dst, vkl_intp rs, vkl_intp cs, int rows, int cols, T v) noexcept {
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) store<T>(dst + i * rs + j * cs, v);
}

template <typename T>
void fill_vector(char *dst, vkl_intp s, int n, T v) noexcept {
    for (int i = 0; i < n; ++i) store<T>(dst + i * s, v);
}

// A workspace length reported by a query (a float, possibly complex), never
// less than `least`; rounded up so that it is never short.
template <typename T>
int work_length(T reported, int least = 1) {
    const double v = double(std::real(reported));
    if (!(v < double(std::numeric_limits<int>::max()))) throw std::bad_alloc();
    int n = int(v);
    if (n < v) ++n;
    return n < least ? least : n;
}

// Scratch that lives for one loop call: workspace is sized once and reused
// by every matrix of the call.
template <typename T>
using Buffer = std::vector<T>;

// The rows of one loop call: calls f(p) with p the operand pointers of each
// row, in order.
template <int NOP, typename F>
void for_each_row(char **args, const vkl_intp *dimensions, const vkl_intp *steps, F f) {
    char *p[NOP];
    for (int k = 0; k < NOP; ++k) p[k] = args[k];
    for (vkl_intp r = 0; r < dimensions[0]; ++r) {
        f(p);
        for (int k = 0; k < NOP; ++k) p[k] += steps[k];
    }
}

}  // namespace vkl_stacked

#endif  // VKL_STACKED_COMMON_H
