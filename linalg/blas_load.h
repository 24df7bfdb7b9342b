// linalg/blas_load.h: OpenBLAS loaded at the first call that needs it, for
// the stacked module (lapack_api.h includes this when the module defines
// VKL_LAPACK_ON_FIRST_USE; the other modules link the library).
//
// Loading OpenBLAS costs 2 ms (its relocations, its own libraries), paid by
// the process's first linalg call even when the small kernels compute it
// (stacked_small.cpp); and OpenBLAS starts a thread per core as it loads
// unless the environment limits their count.  So the module links no BLAS:
// the first call that needs one loads it, at one thread when the user set no
// count, and the first call big enough for threads starts as many as OpenBLAS
// would have (_stacked.cpp).
#ifndef VKL_BLAS_LOAD_H
#define VKL_BLAS_LOAD_H

#include <cblas.h>

// Every routine the module calls.
// clang-format off
#define VKL_BLAS_ROUTINES(X)                                                               \
    X(sgetrf_) X(dgetrf_) X(cgetrf_) X(zgetrf_) X(sgetrs_) X(dgetrs_) X(cgetrs_) X(zgetrs_) \
    X(spotrf_) X(dpotrf_) X(cpotrf_) X(zpotrf_) X(ssyevd_) X(dsyevd_) X(cheevd_) X(zheevd_) \
    X(sgeev_) X(dgeev_) X(cgeev_) X(zgeev_) X(sgesdd_) X(dgesdd_) X(cgesdd_) X(zgesdd_)     \
    X(sgeqrf_) X(dgeqrf_) X(cgeqrf_) X(zgeqrf_) X(sorgqr_) X(dorgqr_) X(cungqr_) X(zungqr_) \
    X(sgelsd_) X(dgelsd_) X(cgelsd_) X(zgelsd_)                                             \
    X(cblas_sgemm) X(cblas_dgemm) X(cblas_cgemm) X(cblas_zgemm)                             \
    X(openblas_get_num_threads) X(openblas_set_num_threads) X(openblas_get_num_procs)
// clang-format on

namespace vkl_linalg {

struct BlasLibrary {
#define VKL_BLAS_MEMBER(f) decltype(&::f) f = nullptr;
    VKL_BLAS_ROUTINES(VKL_BLAS_MEMBER)
#undef VKL_BLAS_MEMBER
    bool loaded = false;
    // When loaded at one thread: the count OpenBLAS would have chosen, else 0.
    int held_threads = 0;
    char error[256] = {};  // why it did not load
};

// Loads OpenBLAS the first time (on any thread; later calls wait for it and
// return the same), then its fork guard (blas_fork_guard.h).
const BlasLibrary &blas_library() noexcept;

// The routines of a library already loaded: every call reaches the loops
// through a hook that loaded it first (_stacked.cpp).
const BlasLibrary &blas() noexcept;

}  // namespace vkl_linalg

#define VKL_LAPACK(f) (::vkl_linalg::blas().f)

#endif  // VKL_BLAS_LOAD_H
