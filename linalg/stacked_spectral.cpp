// linalg/stacked_spectral.cpp: loops built on the eigen and singular value
// decompositions: eigh, eigvalsh, eig, eigvals, svd, svdvals, pinv,
// matrix_rank.
//
// These routines iterate: an infinity or NaN can make them fail or run long,
// so a matrix holding one is not handed to LAPACK; its outputs are NaN and
// its status STATUS_NONFINITE.
#include "stacked_loops.h"

#include <algorithm>

#include "stacked_common.h"
#include "stacked_svd.h"

namespace vkl_stacked {

namespace {

// Workspace of the Hermitian eigen solver for order m, queried once.
template <typename T>
struct HeevdWork {
    using R = real_t<T>;
    Buffer<T> work;
    Buffer<R> rwork;
    Buffer<int> iwork;

    HeevdWork(char jobz, int m, T *a, int ld, R *w) {
        T qwork = T(0);
        R qrwork = R(0);
        int qiwork = 0;
        vkl_lapack::heevd(jobz, m, a, ld, w, &qwork, -1, &qrwork, -1, &qiwork, -1);
        work.resize(static_cast<std::size_t>(work_length(qwork)));
        rwork.resize(static_cast<std::size_t>(work_length(qrwork)));
        iwork.resize(static_cast<std::size_t>(std::max(1, qiwork)));
    }
    int run(char jobz, int m, T *a, int ld, R *w) {
        return vkl_lapack::heevd(jobz, m, a, ld, w, work.data(), int(work.size()), rwork.data(),
                                 int(rwork.size()), iwork.data(), int(iwork.size()));
    }
};

}  // namespace

// (m,m)->(m),(m,m),() with vectors, (m,m)->(m),() without: eigenvalues in
// ascending order, eigenvectors in the columns.  Only the lower triangle is
// read.
template <typename T, bool vectors>
void eigh_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    constexpr int nop = vectors ? 4 : 3;
    const char jobz = vectors ? 'V' : 'N';
    const int m = int(d[1]), ld = std::max(1, m);
    const vkl_intp *cs = s + nop;  // core strides: a (2), w (1), then v (2)
    if (m == 0) {
        for_each_row<nop>(args, d, s, [&](char **p) { store<int>(p[nop - 1], 0); });
        return;
    }
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(m));
    Buffer<R> w(static_cast<std::size_t>(m));
    HeevdWork<T> ws(jobz, m, a.data(), ld, w.data());
    for_each_row<nop>(args, d, s, [&](char **p) {
        int info = STATUS_NONFINITE;
        if (gather(a.data(), ld, p[0], cs[0], cs[1], m, m))
            info = ws.run(jobz, m, a.data(), ld, w.data());
        if (info == 0) {
            for (int i = 0; i < m; ++i) store<R>(p[1] + i * cs[2], w[std::size_t(i)]);
            if (vectors) scatter(p[2], cs[3], cs[4], a.data(), ld, m, m);
        } else {
            fill_vector(p[1], cs[2], m, nan_of<R>());
            if (vectors) fill(p[2], cs[3], cs[4], m, m, nan_of<T>());
        }
        store<int>(p[nop - 1], info);
    });
}

// (m,m)->(m),(m,m),() with vectors, (m,m)->(m),() without: eigenvalues and
// right eigenvectors (unit 2-norm columns), complex C whatever T is.
template <typename T, bool vectors>
void eig_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    using C = std::complex<R>;
    constexpr int nop = vectors ? 4 : 3;
    const char jobvr = vectors ? 'V' : 'N';
    const int m = int(d[1]), ld = std::max(1, m);
    const vkl_intp *cs = s + nop;
    if (m == 0) {
        for_each_row<nop>(args, d, s, [&](char **p) { store<int>(p[nop - 1], 0); });
        return;
    }
    const std::size_t mm = std::size_t(ld) * std::size_t(m);
    Buffer<T> a(mm), vr(vectors ? mm : 1), wr(static_cast<std::size_t>(m)),
        wi(static_cast<std::size_t>(m));
    Buffer<R> rwork(static_cast<std::size_t>(2 * m));
    T qwork = T(0);
    vkl_lapack::geev(jobvr, m, a.data(), ld, wr.data(), wi.data(), vr.data(), ld, &qwork, -1,
                     rwork.data());
    Buffer<T> work(static_cast<std::size_t>(work_length(qwork)));
    for_each_row<nop>(args, d, s, [&](char **p) {
        int info = STATUS_NONFINITE;
        if (gather(a.data(), ld, p[0], cs[0], cs[1], m, m))
            info = vkl_lapack::geev(jobvr, m, a.data(), ld, wr.data(), wi.data(), vr.data(), ld,
                                    work.data(), int(work.size()), rwork.data());
        if (info != 0) {
            fill_vector(p[1], cs[2], m, C(nan_of<C>()));
            if (vectors) fill(p[2], cs[3], cs[4], m, m, nan_of<C>());
        } else if constexpr (is_complex_v<T>) {
            for (int i = 0; i < m; ++i) store<C>(p[1] + i * cs[2], wr[std::size_t(i)]);
            if (vectors) scatter(p[2], cs[3], cs[4], vr.data(), ld, m, m);
        } else {
            // A complex pair (wi > 0 first) keeps its eigenvector's real and
            // imaginary parts in two consecutive columns.
            for (int j = 0; j < m; ++j) {
                const std::size_t jj = std::size_t(j);
                store<C>(p[1] + j * cs[2], C(wr[jj], wi[jj]));
                if (!vectors) continue;
                const T *col = vr.data() + jj * std::size_t(ld);
                if (wi[jj] != R(0) && j + 1 < m) {
                    const T *next = col + ld;
                    for (int i = 0; i < m; ++i) {
                        store<C>(p[2] + i * cs[3] + j * cs[4], C(col[i], next[i]));
                        store<C>(p[2] + i * cs[3] + (j + 1) * cs[4], C(col[i], -next[i]));
                    }
                    store<C>(p[1] + (j + 1) * cs[2], C(wr[jj + 1], wi[jj + 1]));
                    ++j;
                } else {
                    for (int i = 0; i < m; ++i) store<C>(p[2] + i * cs[3] + j * cs[4], C(col[i]));
                }
            }
        }
        store<int>(p[nop - 1], info);
    });
}

// (m,n)->(m,k),(k),(k,n),() (reduced) or (m,n)->(m,m),(k),(n,n),() (full,
// data non-null), k = min(m, n): a = u diag(s) vh, s descending.
template <typename T>
void svd_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *data) {
    using R = real_t<T>;
    const int m = int(d[1]), n = int(d[2]);
    const vkl_intp *cs = s + 5;  // a (2), u (2), s (1), vh (2)
    const bool full = data != nullptr;
    const int k = std::min(m, n);
    if (k == 0) {
        // Nothing to factor: full mode's u and vh are identities.
        for_each_row<5>(args, d, s, [&](char **p) {
            if (full) {
                fill(p[1], cs[2], cs[3], m, m, T(0));
                for (int i = 0; i < m; ++i) store<T>(p[1] + i * (cs[2] + cs[3]), T(1));
                fill(p[3], cs[5], cs[6], n, n, T(0));
                for (int i = 0; i < n; ++i) store<T>(p[3] + i * (cs[5] + cs[6]), T(1));
            }
            store<int>(p[4], 0);
        });
        return;
    }
    Svd<T> svd(full ? 'A' : 'S', m, n);
    for_each_row<5>(args, d, s, [&](char **p) {
        const int info = svd.run(p[0], cs[0], cs[1]);
        if (info == 0) {
            scatter(p[1], cs[2], cs[3], svd.u.data(), svd.ld, m, svd.ucols);
            for (int i = 0; i < k; ++i) store<R>(p[2] + i * cs[4], svd.sv[std::size_t(i)]);
            scatter(p[3], cs[5], cs[6], svd.vt.data(), std::max(1, svd.vrows), svd.vrows, n);
        } else {
            fill(p[1], cs[2], cs[3], m, svd.ucols, nan_of<T>());
            fill_vector(p[2], cs[4], k, nan_of<R>());
            fill(p[3], cs[5], cs[6], svd.vrows, n, nan_of<T>());
        }
        store<int>(p[4], info);
    });
}

// (m,n)->(k),(): the singular values, descending.
template <typename T>
void svdvals_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    const int m = int(d[1]), n = int(d[2]), k = std::min(m, n);
    const vkl_intp *cs = s + 3;  // a (2), s (1)
    if (k == 0) {
        for_each_row<3>(args, d, s, [&](char **p) { store<int>(p[2], 0); });
        return;
    }
    Svd<T> svd('N', m, n);
    for_each_row<3>(args, d, s, [&](char **p) {
        const int info = svd.run(p[0], cs[0], cs[1]);
        for (int i = 0; i < k; ++i)
            store<R>(p[1] + i * cs[2], info == 0 ? svd.sv[std::size_t(i)] : nan_of<R>());
        store<int>(p[2], info);
    });
}

// (m,n),()->(n,m),(): the pseudo-inverse, singular values at or below
// rtol times the largest counting as zero.
template <typename T>
void pinv_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    const int m = int(d[1]), n = int(d[2]), k = std::min(m, n);
    const vkl_intp *cs = s + 4;  // a (2), rtol (none), out (2)
    if (k == 0) {
        for_each_row<4>(args, d, s, [&](char **p) {
            fill(p[2], cs[2], cs[3], n, m, T(0));
            store<int>(p[3], 0);
        });
        return;
    }
    Svd<T> svd('S', m, n);
    // w = diag(1 / s) u^H as a row-major k x m matrix, then out = v w with v
    // = vt^H, row-major n x m.
    Buffer<T> w(static_cast<std::size_t>(k) * std::size_t(m)),
        v(static_cast<std::size_t>(n) * std::size_t(k)),
        out(static_cast<std::size_t>(n) * std::size_t(m));
    for_each_row<4>(args, d, s, [&](char **p) {
        const int info = svd.run(p[0], cs[0], cs[1]);
        if (info != 0) {
            fill(p[2], cs[2], cs[3], n, m, nan_of<T>());
            store<int>(p[3], info);
            return;
        }
        const R cutoff = load<R>(p[1]) * svd.sv[0];
        for (int i = 0; i < k; ++i) {
            const R si = svd.sv[std::size_t(i)];
            const R inv = si > cutoff ? R(1) / si : R(0);
            for (int c = 0; c < m; ++c)
                w[std::size_t(i) * std::size_t(m) + std::size_t(c)] =
                    conj_of(svd.u[std::size_t(i) * std::size_t(svd.ld) + std::size_t(c)]) * inv;
        }
        for (int r = 0; r < n; ++r)
            for (int i = 0; i < k; ++i)
                v[std::size_t(r) * std::size_t(k) + std::size_t(i)] =
                    conj_of(svd.vt[std::size_t(r) * std::size_t(k) + std::size_t(i)]);
        vkl_lapack::gemm(CblasNoTrans, CblasNoTrans, n, m, k, v.data(), k, w.data(), m, out.data(),
                         m);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < m; ++c)
                store<T>(p[2] + r * cs[2] + c * cs[3],
                         out[std::size_t(r) * std::size_t(m) + std::size_t(c)]);
        store<int>(p[3], 0);
    });
}

// (m,n),()->(),(): the number of singular values above rtol times the
// largest (an int64).
template <typename T>
void matrix_rank_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), n = int(d[2]), k = std::min(m, n);
    const vkl_intp *cs = s + 4;
    if (k == 0) {
        for_each_row<4>(args, d, s, [&](char **p) {
            store<std::int64_t>(p[2], 0);
            store<int>(p[3], 0);
        });
        return;
    }
    Svd<T> svd('N', m, n);
    for_each_row<4>(args, d, s, [&](char **p) {
        const int info = svd.run(p[0], cs[0], cs[1]);
        std::int64_t rank = 0;
        if (info == 0) {
            const real_t<T> cutoff = load<real_t<T>>(p[1]) * svd.sv[0];
            for (int i = 0; i < k; ++i) rank += svd.sv[std::size_t(i)] > cutoff;
        }
        store<std::int64_t>(p[2], rank);
        store<int>(p[3], info);
    });
}

#define VKL_INSTANTIATE(T)                                                                  \
    template void eigh_loop<T, true>(char **, const vkl_intp *, const vkl_intp *, void *);  \
    template void eigh_loop<T, false>(char **, const vkl_intp *, const vkl_intp *, void *); \
    template void eig_loop<T, true>(char **, const vkl_intp *, const vkl_intp *, void *);   \
    template void eig_loop<T, false>(char **, const vkl_intp *, const vkl_intp *, void *);  \
    template void svd_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);         \
    template void svdvals_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);     \
    template void pinv_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);        \
    template void matrix_rank_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);
VKL_INSTANTIATE(float)
VKL_INSTANTIATE(double)
VKL_INSTANTIATE(cfloat)
VKL_INSTANTIATE(cdouble)
#undef VKL_INSTANTIATE

}  // namespace vkl_stacked
