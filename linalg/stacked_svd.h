// linalg/stacked_svd.h: one matrix's singular value decomposition in
// column-major scratch, its workspace queried once per loop call (shared by
// the spectral and the norm loops).
#ifndef VKL_STACKED_SVD_H
#define VKL_STACKED_SVD_H

#include <algorithm>

#include "stacked_common.h"

namespace vkl_stacked {

// Workspace of the divide-and-conquer SVD of an m x n matrix, queried once.
template <typename T>
struct GesddWork {
    using R = real_t<T>;
    Buffer<T> work;
    Buffer<R> rwork;
    Buffer<int> iwork;

    GesddWork(char jobz, int m, int n, T *a, int ld, R *sv, T *u, int ldu, T *vt, int ldvt) {
        const std::size_t k = std::size_t(std::min(m, n)), big = std::size_t(std::max(m, n));
        // The complex routines take rwork unqueried; these are LAPACK's
        // documented sizes.
        if (is_complex_v<T>)
            rwork.resize(jobz == 'N'
                             ? 7 * k + 1
                             : std::max(5 * k * k + 5 * k, 2 * big * k + 2 * k * k + k) + 1);
        else
            rwork.resize(1);
        iwork.resize(8 * k + 1);
        T q = T(0);
        vkl_lapack::gesdd(jobz, m, n, a, ld, sv, u, ldu, vt, ldvt, &q, -1, rwork.data(),
                          iwork.data());
        work.resize(static_cast<std::size_t>(work_length(q)));
    }
    int run(char jobz, int m, int n, T *a, int ld, R *sv, T *u, int ldu, T *vt, int ldvt) {
        return vkl_lapack::gesdd(jobz, m, n, a, ld, sv, u, ldu, vt, ldvt, work.data(),
                                 int(work.size()), rwork.data(), iwork.data());
    }
};

// One matrix's SVD in column-major scratch: u (m x ucols), s, vt (vrows x
// n) for jobz 'S' or 'A', only s for 'N'.
template <typename T>
struct Svd {
    using R = real_t<T>;
    int m, n, k, ld, ucols, vrows;
    char jobz;
    Buffer<T> a, u, vt;
    Buffer<R> sv;
    GesddWork<T> ws;

    Svd(char jobz_, int m_, int n_)
        : m(m_),
          n(n_),
          k(std::min(m_, n_)),
          ld(std::max(1, m_)),
          ucols(jobz_ == 'A'   ? m_
                : jobz_ == 'S' ? std::min(m_, n_)
                               : 0),
          vrows(jobz_ == 'A'   ? n_
                : jobz_ == 'S' ? std::min(m_, n_)
                               : 0),
          jobz(jobz_),
          a(static_cast<std::size_t>(ld) * std::size_t(std::max(1, n_))),
          u(static_cast<std::size_t>(ld) * std::size_t(std::max(1, ucols))),
          vt(static_cast<std::size_t>(std::max(1, vrows)) * std::size_t(std::max(1, n_))),
          sv(static_cast<std::size_t>(std::max(1, k))),
          ws(jobz_, m_, n_, a.data(), ld, sv.data(), u.data(), ld, vt.data(), std::max(1, vrows)) {}

    // Factors the matrix at p; STATUS_NONFINITE or gesdd's info.
    int run(const char *p, vkl_intp rs, vkl_intp cs) {
        if (!gather(a.data(), ld, p, rs, cs, m, n)) return STATUS_NONFINITE;
        return ws.run(jobz, m, n, a.data(), ld, sv.data(), u.data(), ld, vt.data(),
                      std::max(1, vrows));
    }
};

}  // namespace vkl_stacked

#endif  // VKL_STACKED_SVD_H
