// linalg/stacked_solve.cpp: loops built on the LU and Cholesky
// factorisations: solve, inv, det, slogdet, cholesky.
#include "stacked_loops.h"

#include <algorithm>

#include "stacked_common.h"

namespace vkl_stacked {

namespace {

// An identity matrix in column-major scratch.
template <typename T>
void set_identity(T *a, int ld, int n) {
    std::fill(a, a + std::size_t(ld) * std::size_t(n), T(0));
    for (int i = 0; i < n; ++i) a[std::size_t(i) * std::size_t(ld) + std::size_t(i)] = T(1);
}

}  // namespace

// (m,m),(m,k)->(m,k),(): x with a x = b; status: LAPACK's getrf info (> 0:
// exactly singular, x is NaN).
template <typename T>
void solve_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), k = int(d[2]), ld = std::max(1, m);
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(ld)),
        b(static_cast<std::size_t>(ld) * std::size_t(std::max(1, k)));
    Buffer<int> ipiv(static_cast<std::size_t>(ld));
    for_each_row<4>(args, d, s, [&](char **p) {
        int info = 0;
        if (m > 0) {
            gather(a.data(), ld, p[0], s[4], s[5], m, m);
            info = vkl_lapack::getrf(m, m, a.data(), ld, ipiv.data());
            if (info == 0 && k > 0) {
                gather(b.data(), ld, p[1], s[6], s[7], m, k);
                info = vkl_lapack::getrs('N', m, k, a.data(), ld, ipiv.data(), b.data(), ld);
            }
            if (info == 0)
                scatter(p[2], s[8], s[9], b.data(), ld, m, k);
            else
                fill(p[2], s[8], s[9], m, k, nan_of<T>());
        }
        store<int>(p[3], info);
    });
}

// (m,m)->(m,m),(): the inverse; status as solve.
template <typename T>
void inv_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), ld = std::max(1, m);
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(ld)), b(a.size());
    Buffer<int> ipiv(static_cast<std::size_t>(ld));
    for_each_row<3>(args, d, s, [&](char **p) {
        int info = 0;
        if (m > 0) {
            gather(a.data(), ld, p[0], s[3], s[4], m, m);
            info = vkl_lapack::getrf(m, m, a.data(), ld, ipiv.data());
            if (info == 0) {
                set_identity(b.data(), ld, m);
                info = vkl_lapack::getrs('N', m, m, a.data(), ld, ipiv.data(), b.data(), ld);
            }
            if (info == 0)
                scatter(p[1], s[5], s[6], b.data(), ld, m, m);
            else
                fill(p[1], s[5], s[6], m, m, nan_of<T>());
        }
        store<int>(p[2], info);
    });
}

namespace {

// LU-factors the m x m matrix at p into a; returns the parity of the row
// interchanges (true: odd).
template <typename T>
bool lu_parity(T *a, int *ipiv, int m, int ld, const char *p, vkl_intp rs, vkl_intp cs) {
    gather(a, ld, p, rs, cs, m, m);
    // A positive info only says that some pivot is exactly zero; the
    // factorisation is complete and its diagonal holds that zero.
    vkl_lapack::getrf(m, m, a, ld, ipiv);
    bool odd = false;
    for (int i = 0; i < m; ++i) odd ^= ipiv[i] != i + 1;
    return odd;
}

}  // namespace

// (m,m)->(): the determinant (0 for an exactly singular matrix).
template <typename T>
void det_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), ld = std::max(1, m);
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(ld));
    Buffer<int> ipiv(static_cast<std::size_t>(ld));
    for_each_row<2>(args, d, s, [&](char **p) {
        T det = T(1);
        if (m > 0) {
            if (lu_parity(a.data(), ipiv.data(), m, ld, p[0], s[2], s[3])) det = T(-1);
            for (int i = 0; i < m; ++i) det *= a[std::size_t(i) * std::size_t(ld + 1)];
        }
        store<T>(p[1], det);
    });
}

// (m,m)->(),(): sign (unit modulus, or 0) and the natural log of |det|
// (-inf when singular), free of the product's overflow.
template <typename T>
void slogdet_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    const int m = int(d[1]), ld = std::max(1, m);
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(ld));
    Buffer<int> ipiv(static_cast<std::size_t>(ld));
    for_each_row<3>(args, d, s, [&](char **p) {
        T sign = T(1);
        R logabs = 0;
        if (m > 0) {
            if (lu_parity(a.data(), ipiv.data(), m, ld, p[0], s[3], s[4])) sign = T(-1);
            fold_slogdet(&sign, &logabs, m,
                         [&](int i) { return a[std::size_t(i) * std::size_t(ld + 1)]; });
        }
        store<T>(p[1], sign);
        store<R>(p[2], logabs);
    });
}

// (m,m)->(m,m),(): the Cholesky factor, lower (data null) or upper (data
// non-null: the conjugate transpose); status: potrf's info (> 0: not
// positive definite, the factor is NaN).  Only the lower triangle is read;
// an infinity or NaN there gives a NaN factor (status 0), as LAPACK
// builds differ in whether they notice one.
template <typename T>
void cholesky_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *data) {
    const bool upper = data != nullptr;
    const int m = int(d[1]), ld = std::max(1, m);
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(ld));
    for_each_row<3>(args, d, s, [&](char **p) {
        int info = 0;
        if (m > 0) {
            gather(a.data(), ld, p[0], s[3], s[4], m, m);
            bool ok = true;
            for (int j = 0; j < m; ++j)
                for (int i = j; i < m; ++i)
                    ok = ok && finite(a[std::size_t(j) * std::size_t(ld) + std::size_t(i)]);
            if (ok) info = vkl_lapack::potrf('L', m, a.data(), ld);
            if (ok && info == 0) {
                for (int j = 0; j < m; ++j)
                    for (int i = 0; i < m; ++i) {
                        T v = i >= j ? a[std::size_t(j) * std::size_t(ld) + std::size_t(i)] : T(0);
                        if (upper)
                            store<T>(p[1] + j * s[5] + i * s[6], conj_of(v));
                        else
                            store<T>(p[1] + i * s[5] + j * s[6], v);
                    }
            } else {
                fill(p[1], s[5], s[6], m, m, nan_of<T>());
            }
        }
        store<int>(p[2], info);
    });
}

#define VKL_INSTANTIATE(T)                                                              \
    template void solve_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);   \
    template void inv_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);     \
    template void det_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);     \
    template void slogdet_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *); \
    template void cholesky_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);
VKL_INSTANTIATE(float)
VKL_INSTANTIATE(double)
VKL_INSTANTIATE(cfloat)
VKL_INSTANTIATE(cdouble)
#undef VKL_INSTANTIATE

}  // namespace vkl_stacked
