// linalg/stacked_small.cpp: the stacked loops of solve, inv, det, slogdet,
// cholesky and matmul for matrices of order at most SMALL_ORDER, on the
// kernels of small_kernels.h.  Each returns false, computing nothing, when
// the call's matrices are not small; _stacked.cpp then runs the LAPACK loop.
// Outputs and statuses are those of the LAPACK loops (stacked_solve.cpp,
// stacked_products.cpp).
#include "stacked_loops.h"

#include "small_kernels.h"
#include "stacked_common.h"

namespace vkl_stacked {

namespace {

using small::Lu;
using small::SMALL_ORDER;

inline bool small_order(vkl_intp m) noexcept { return m >= 1 && m <= SMALL_ORDER; }

// The N x N matrix at p, row-major, from byte strides rs (rows), cs
// (columns).
// (Rows of contiguous elements are copied whole, which the compiler does
// in vector moves.)
template <typename T, int N>
void load_matrix(T (&a)[N][N], const char *p, vkl_intp rs, vkl_intp cs) noexcept {
    if (cs == vkl_intp(sizeof(T))) {
        for (int i = 0; i < N; ++i) std::memcpy(a[i], p + i * rs, sizeof a[i]);
        return;
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) a[i][j] = load<T>(p + i * rs + j * cs);
}

// The inverse of load_matrix.
template <typename T, int N>
void store_matrix(char *p, vkl_intp rs, vkl_intp cs, const T (&a)[N][N]) noexcept {
    if (cs == vkl_intp(sizeof(T))) {
        for (int i = 0; i < N; ++i) std::memcpy(p + i * rs, a[i], sizeof a[i]);
        return;
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) store<T>(p + i * rs + j * cs, a[i][j]);
}

template <typename T, int N>
void factor_at(Lu<T, N> &f, const char *p, vkl_intp rs, vkl_intp cs) noexcept {
    load_matrix(f.a, p, rs, cs);
    small::lu_factor(f);
}

// Column c of a^-1 b into x, for the factors f of a; b's column c read
// whole before x's is written, so that x may be b.
template <typename T, int N>
void solve_column(const Lu<T, N> &f, const char *b, vkl_intp brs, char *x, vkl_intp xrs) noexcept {
    T v[N][1];
    for (int i = 0; i < N; ++i) v[i][0] = load<T>(b + i * brs);
    small::lu_solve(f, v);
    for (int i = 0; i < N; ++i) store<T>(x + i * xrs, v[i][0]);
}

}  // namespace

template <typename T>
bool small_solve_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) noexcept {
    if (!small_order(d[1])) return false;
    const vkl_intp k = d[2];
    small::with_order(int(d[1]), [&](auto order) {
        constexpr int N = decltype(order)::value;
        for_each_row<4>(args, d, s, [&](char **p) {
            Lu<T, N> f;
            factor_at(f, p[0], s[4], s[5]);
            if (f.info == 0) {
                for (vkl_intp c = 0; c < k; ++c)
                    solve_column(f, p[1] + c * s[7], s[6], p[2] + c * s[9], s[8]);
            } else {
                for (vkl_intp c = 0; c < k; ++c) fill_vector(p[2] + c * s[9], s[8], N, nan_of<T>());
            }
            store<int>(p[3], f.info);
        });
    });
    return true;
}

template <typename T>
bool small_inv_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) noexcept {
    if (!small_order(d[1])) return false;
    small::with_order(int(d[1]), [&](auto order) {
        constexpr int N = decltype(order)::value;
        for_each_row<3>(args, d, s, [&](char **p) {
            Lu<T, N> f;
            factor_at(f, p[0], s[3], s[4]);
            if (f.info == 0) {
                // a^-1 = a^-1 I, all columns at once.
                T x[N][N] = {};
                for (int i = 0; i < N; ++i) x[i][i] = T(1);
                small::lu_solve(f, x);
                store_matrix(p[1], s[5], s[6], x);
            } else {
                fill(p[1], s[5], s[6], N, N, nan_of<T>());
            }
            store<int>(p[2], f.info);
        });
    });
    return true;
}

template <typename T>
bool small_det_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) noexcept {
    if (!small_order(d[1])) return false;
    small::with_order(int(d[1]), [&](auto order) {
        constexpr int N = decltype(order)::value;
        for_each_row<2>(args, d, s, [&](char **p) {
            Lu<T, N> f;
            factor_at(f, p[0], s[2], s[3]);
            // As the LAPACK loop: the sign first, then the pivots in order,
            // with the library's complex product (an infinity stays one).
            T det = small::odd_interchanges(f) ? T(-1) : T(1);
            for (int i = 0; i < N; ++i) det *= f.a[i][i];
            store<T>(p[1], det);
        });
    });
    return true;
}

template <typename T>
bool small_slogdet_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) noexcept {
    using R = real_t<T>;
    if (!small_order(d[1])) return false;
    small::with_order(int(d[1]), [&](auto order) {
        constexpr int N = decltype(order)::value;
        for_each_row<3>(args, d, s, [&](char **p) {
            Lu<T, N> f;
            factor_at(f, p[0], s[3], s[4]);
            T sign = small::odd_interchanges(f) ? T(-1) : T(1);
            R logabs;
            fold_slogdet(&sign, &logabs, N, [&](int i) { return f.a[i][i]; });
            store<T>(p[1], sign);
            store<R>(p[2], logabs);
        });
    });
    return true;
}

template <typename T>
bool small_cholesky_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *data) noexcept {
    if (!small_order(d[1])) return false;
    const bool upper = data != nullptr;
    small::with_order(int(d[1]), [&](auto order) {
        constexpr int N = decltype(order)::value;
        for_each_row<3>(args, d, s, [&](char **p) {
            T a[N][N];
            bool ok = true;
            for (int i = 0; i < N; ++i)
                for (int j = 0; j <= i; ++j) {
                    a[i][j] = load<T>(p[0] + i * s[3] + j * s[4]);
                    ok = ok && finite(a[i][j]);
                }
            // An infinity or NaN gives a NaN factor with status 0, as the
            // LAPACK loop's.
            const int info = ok ? small::cholesky_lower(a) : 0;
            if (ok && info == 0) {
                // L, or U = L^H.
                T out[N][N];
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j)
                        out[i][j] = upper ? (i <= j ? small::conj_of(a[j][i]) : T(0))
                                          : (j <= i ? a[i][j] : T(0));
                store_matrix(p[1], s[5], s[6], out);
            } else {
                fill(p[1], s[5], s[6], N, N, nan_of<T>());
            }
            store<int>(p[2], info);
        });
    });
    return true;
}

// The product for m, n, p at most product_order_limit (n may be 0): each entry sums
// its n products in order, whether the sizes are fixed at compile time (square
// matrices) or not, so the two paths agree to the bit.
template <typename T>
bool small_matmul_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) noexcept {
    const vkl_intp m = d[1], n = d[2], q = d[3];
    constexpr vkl_intp most = small::product_order_limit<T>();
    if (m > most || n > most || q > most) return false;
    const vkl_intp *cs = s + 3;  // a (2), b (2), c (2)
    if (m == n && n == q && m >= 1) {
        small::with_order(int(m), [&](auto order) {
            constexpr int N = decltype(order)::value;
            for_each_row<3>(args, d, s, [&](char **ptr) {
                T a[N][N], b[N][N], c[N][N];
                load_matrix(a, ptr[0], cs[0], cs[1]);
                load_matrix(b, ptr[1], cs[2], cs[3]);
                small::product(a, b, c);
                store_matrix(ptr[2], cs[4], cs[5], c);
            });
        });
        return true;
    }
    for_each_row<3>(args, d, s, [&](char **ptr) {
        T b[SMALL_ORDER][SMALL_ORDER];
        for (vkl_intp l = 0; l < n; ++l)
            for (vkl_intp j = 0; j < q; ++j) b[l][j] = load<T>(ptr[1] + l * cs[2] + j * cs[3]);
        for (vkl_intp i = 0; i < m; ++i) {
            T c[SMALL_ORDER] = {};
            for (vkl_intp l = 0; l < n; ++l) {
                const T a = load<T>(ptr[0] + i * cs[0] + l * cs[1]);
                for (vkl_intp j = 0; j < q; ++j) c[j] += small::mul(a, b[l][j]);
            }
            for (vkl_intp j = 0; j < q; ++j) store<T>(ptr[2] + i * cs[4] + j * cs[5], c[j]);
        }
    });
    return true;
}

#define VKL_INSTANTIATE(T)                                                                         \
    template bool small_solve_loop<T>(char **, const vkl_intp *, const vkl_intp *,                 \
                                      void *) noexcept;                                            \
    template bool small_inv_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *) noexcept; \
    template bool small_det_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *) noexcept; \
    template bool small_slogdet_loop<T>(char **, const vkl_intp *, const vkl_intp *,               \
                                        void *) noexcept;                                          \
    template bool small_cholesky_loop<T>(char **, const vkl_intp *, const vkl_intp *,              \
                                         void *) noexcept;                                         \
    template bool small_matmul_loop<T>(char **, const vkl_intp *, const vkl_intp *,                \
                                       void *) noexcept;
VKL_INSTANTIATE(float)
VKL_INSTANTIATE(double)
VKL_INSTANTIATE(cfloat)
VKL_INSTANTIATE(cdouble)
#undef VKL_INSTANTIATE

}  // namespace vkl_stacked
