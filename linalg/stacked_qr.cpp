// linalg/stacked_qr.cpp: loops built on Householder QR and the SVD-based
// least-squares solver: qr and lstsq.
//
// Both refuse matrices holding an infinity or NaN (STATUS_NONFINITE, NaN
// outputs): LAPACK's scaling steps reject such input or spread NaNs silently.
#include "stacked_loops.h"

#include <algorithm>

#include "stacked_common.h"

namespace vkl_stacked {

// mode QR_REDUCED: (m,n)->(m,k),(k,n),(); QR_COMPLETE: (m,n)->(m,m),(m,n),();
// QR_R: (m,n)->(k,n),(), with k = min(m, n) and a = q r.
template <typename T, int mode>
void qr_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    constexpr bool with_q = mode != QR_R;
    constexpr int nop = with_q ? 4 : 3;
    const int m = int(d[1]), n = int(d[2]), k = std::min(m, n), ld = std::max(1, m);
    const int qcols = mode == QR_COMPLETE ? m : k;
    const int rrows = mode == QR_COMPLETE ? m : k;
    const vkl_intp *cs = s + nop;  // a (2), [q (2)], r (2)
    const vkl_intp *rs = with_q ? cs + 4 : cs + 2;
    if (k == 0) {
        for_each_row<nop>(args, d, s, [&](char **p) {
            if (with_q) {
                fill(p[1], cs[2], cs[3], m, qcols, T(0));
                for (int i = 0; i < std::min(m, qcols); ++i)
                    store<T>(p[1] + i * (cs[2] + cs[3]), T(1));
            }
            fill(p[nop - 2], rs[0], rs[1], rrows, n, T(0));
            store<int>(p[nop - 1], 0);
        });
        return;
    }
    Buffer<T> a(static_cast<std::size_t>(ld) * std::size_t(n)), tau(static_cast<std::size_t>(k)),
        q(with_q ? std::size_t(ld) * std::size_t(qcols) : 1);
    T query = T(0);
    vkl_lapack::geqrf(m, n, a.data(), ld, tau.data(), &query, -1);
    int lwork = work_length(query);
    if (with_q) {
        query = T(0);
        vkl_lapack::orgqr(m, qcols, k, q.data(), ld, tau.data(), &query, -1);
        lwork = std::max(lwork, work_length(query));
    }
    Buffer<T> work(static_cast<std::size_t>(lwork));
    for_each_row<nop>(args, d, s, [&](char **p) {
        int info = STATUS_NONFINITE;
        if (gather(a.data(), ld, p[0], cs[0], cs[1], m, n))
            info = vkl_lapack::geqrf(m, n, a.data(), ld, tau.data(), work.data(), lwork);
        if (info == 0 && with_q) {
            // The reflectors sit below the diagonal of a's first k columns;
            // complete mode's columns past n start empty.
            const int copied = std::min(n, qcols);
            std::copy(a.begin(), a.begin() + std::ptrdiff_t(ld) * copied, q.begin());
            std::fill(q.begin() + std::ptrdiff_t(ld) * copied, q.end(), T(0));
            info = vkl_lapack::orgqr(m, qcols, k, q.data(), ld, tau.data(), work.data(), lwork);
        }
        if (info != 0) {
            if (with_q) fill(p[1], cs[2], cs[3], m, qcols, nan_of<T>());
            fill(p[nop - 2], rs[0], rs[1], rrows, n, nan_of<T>());
        } else {
            if (with_q) scatter(p[1], cs[2], cs[3], q.data(), ld, m, qcols);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < rrows; ++i)
                    store<T>(p[nop - 2] + i * rs[0] + j * rs[1],
                             i <= j && i < k ? a[std::size_t(j) * std::size_t(ld) + std::size_t(i)]
                                             : T(0));
        }
        store<int>(p[nop - 1], info);
    });
}

// (m,n),(m,p),()->(n,p),(p),(),(k),(): a, b, rcond -> x, residuals, rank,
// s, status.  Singular values at or below rcond times the largest count as
// zero; rcond >= 1 counts all (rank 0, x = 0).  Residuals (the squared norm
// of each column of b - a x) are computed when rank == n < m, else 0.
template <typename T>
void lstsq_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    using R = real_t<T>;
    const int m = int(d[1]), n = int(d[2]), nrhs = int(d[3]), k = int(d[4]);
    const int lda = std::max(1, m), ldb = std::max({1, m, n}), cols = std::max(1, nrhs);
    const vkl_intp *cs = s + 8;  // a (2), b (2), x (2), residuals, s
    Buffer<T> a(static_cast<std::size_t>(lda) * std::size_t(std::max(1, n))),
        b(static_cast<std::size_t>(ldb) * std::size_t(cols));
    Buffer<R> sv(static_cast<std::size_t>(std::max(1, k)));
    Buffer<T> work(1);
    Buffer<R> rwork(1);
    Buffer<int> iwork(1);
    if (k > 0) {
        T qwork = T(0);
        R qrwork = R(0);
        int qiwork = 0, rank = 0;
        vkl_lapack::gelsd(m, n, cols, a.data(), lda, b.data(), ldb, sv.data(), R(-1), &rank, &qwork,
                          -1, &qrwork, &qiwork);
        work.resize(static_cast<std::size_t>(work_length(qwork)));
        rwork.resize(static_cast<std::size_t>(work_length(qrwork)));
        iwork.resize(static_cast<std::size_t>(std::max(1, qiwork)));
    }
    for_each_row<8>(args, d, s, [&](char **p) {
        const R rcond = load<R>(p[2]);
        std::fill(b.begin(), b.end(), T(0));
        bool ok = gather(a.data(), lda, p[0], cs[0], cs[1], m, n);
        ok = gather(b.data(), ldb, p[1], cs[2], cs[3], m, nrhs) && ok;
        int info = ok ? 0 : STATUS_NONFINITE, rank = 0;
        if (ok && k > 0) {
            info = vkl_lapack::gelsd(m, n, cols, a.data(), lda, b.data(), ldb, sv.data(),
                                     rcond >= R(1) ? R(-1) : rcond, &rank, work.data(),
                                     int(work.size()), rwork.data(), iwork.data());
            if (rcond >= R(1)) {
                // LAPACK reads such a cut-off as machine precision; it zeroes
                // every singular value, so x = 0.
                rank = 0;
                std::fill(b.begin(), b.end(), T(0));
            }
        }
        if (info != 0) {
            fill(p[3], cs[4], cs[5], n, nrhs, nan_of<T>());
            fill_vector(p[4], cs[6], nrhs, nan_of<R>());
            fill_vector(p[6], cs[7], k, nan_of<R>());
        } else {
            // gelsd leaves the residual components in rows n..m-1.
            const bool residuals = rank == n && m > n;
            for (int j = 0; j < nrhs; ++j) {
                const T *col = b.data() + std::size_t(j) * std::size_t(ldb);
                R sum = 0;
                if (residuals)
                    for (int i = n; i < m; ++i) sum += std::norm(col[i]);
                store<R>(p[4] + j * cs[6], sum);
            }
            scatter(p[3], cs[4], cs[5], b.data(), ldb, n, nrhs);
            for (int i = 0; i < k; ++i) store<R>(p[6] + i * cs[7], sv[std::size_t(i)]);
        }
        store<std::int64_t>(p[5], rank);
        store<int>(p[7], info);
    });
}

#define VKL_INSTANTIATE(T)                                                                      \
    template void qr_loop<T, QR_REDUCED>(char **, const vkl_intp *, const vkl_intp *, void *);  \
    template void qr_loop<T, QR_COMPLETE>(char **, const vkl_intp *, const vkl_intp *, void *); \
    template void qr_loop<T, QR_R>(char **, const vkl_intp *, const vkl_intp *, void *);        \
    template void lstsq_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);
VKL_INSTANTIATE(float)
VKL_INSTANTIATE(double)
VKL_INSTANTIATE(cfloat)
VKL_INSTANTIATE(cdouble)
#undef VKL_INSTANTIATE

}  // namespace vkl_stacked
