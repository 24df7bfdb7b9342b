// linalg/lapack_api.h: the LAPACK and BLAS routines the stacked loops call,
// as one overload set over float, double, complex<float> and complex<double>.
//
// OpenBLAS, 32-bit integer interface (callers check every size first).  Each
// wrapper returns LAPACK's info.  The routines are subroutines, declared here
// once for every module as returning int: linsolve reports that int as the
// library leaves it; the stacked loops ignore it.  The complex routines take std::complex
// pointers: the Fortran complex layout is the same two reals.
#ifndef VKL_LAPACK_API_H
#define VKL_LAPACK_API_H

#include <cblas.h>

#include <complex>
#include <cstddef>
#include <type_traits>

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

extern "C" {
// The prefix is pasted onto the stem, so (s, float) declares sgetrf_. Arguments go by pointer, the
// Fortran convention. In order they are m, n, a, lda, ipiv and info, and a mismatch with the
// library would not show at link time, since C linkage carries no types.
#define VKL_DECLARE_GETRF(p, T) \
    int p##getrf_(const int *, const int *, T *, const int *, int *, int *);
// These declarations must come before blas_load.h is included below: its BlasLibrary members take
// their pointer types from decltype(&::sgetrf_) and the like. C linkage keeps the plain symbol
// names that the linker, or dlsym, looks up.
VKL_DECLARE_GETRF(s, float)
VKL_DECLARE_GETRF(d, double)
VKL_DECLARE_GETRF(c, cfloat)
VKL_DECLARE_GETRF(z, cdouble)
#undef VKL_DECLARE_GETRF

#define VKL_DECLARE_GETRS(p, T)                                                                \
    int p##getrs_(const char *, const int *, const int *, const T *, const int *, const int *, \
                  T *, const int *, int *, std::size_t);
VKL_DECLARE_GETRS(s, float)
VKL_DECLARE_GETRS(d, double)
VKL_DECLARE_GETRS(c, cfloat)
VKL_DECLARE_GETRS(z, cdouble)
#undef VKL_DECLARE_GETRS

#define VKL_DECLARE_POTRF(p, T) \
    int p##potrf_(const char *, const int *, T *, const int *, int *, std::size_t);
VKL_DECLARE_POTRF(s, float)
VKL_DECLARE_POTRF(d, double)
VKL_DECLARE_POTRF(c, cfloat)
VKL_DECLARE_POTRF(z, cdouble)
#undef VKL_DECLARE_POTRF

int ssyevd_(const char *, const char *, const int *, float *, const int *, float *, float *,
            const int *, int *, const int *, int *, std::size_t, std::size_t);
// The two trailing size_t are the hidden lengths Fortran compilers append for character arguments,
// here jobz and uplo, passed by value after info.
int dsyevd_(const char *, const char *, const int *, double *, const int *, double *, double *,
            const int *, int *, const int *, int *, std::size_t, std::size_t);
// The complex form keeps eigenvalues real (float *) and inserts rwork and lrwork between lwork and
// iwork, so its argument list cannot share a macro with the real one.
int cheevd_(const char *, const char *, const int *, cfloat *, const int *, float *, cfloat *,
            const int *, float *, const int *, int *, const int *, int *, std::size_t, std::size_t);
int zheevd_(const char *, const char *, const int *, cdouble *, const int *, double *, cdouble *,
            const int *, double *, const int *, int *, const int *, int *, std::size_t,
            std::size_t);

// Real matrices can have complex eigenvalues, so two real arrays receive them: real parts, then
// imaginary parts. The left eigenvectors and their leading dimension come next, before the right
// ones.
int sgeev_(const char *, const char *, const int *, float *, const int *, float *, float *, float *,
           const int *, float *, const int *, float *, const int *, int *, std::size_t,
           std::size_t);
int dgeev_(const char *, const char *, const int *, double *, const int *, double *, double *,
           double *, const int *, double *, const int *, double *, const int *, int *, std::size_t,
           std::size_t);
// A single complex array takes the place of the two real ones, and a real rwork follows lwork. No
// length is passed for rwork, so the routine cannot check it: the caller must size it correctly.
int cgeev_(const char *, const char *, const int *, cfloat *, const int *, cfloat *, cfloat *,
           const int *, cfloat *, const int *, cfloat *, const int *, float *, int *, std::size_t,
           std::size_t);
int zgeev_(const char *, const char *, const int *, cdouble *, const int *, cdouble *, cdouble *,
           const int *, cdouble *, const int *, cdouble *, const int *, double *, int *,
           std::size_t, std::size_t);

// One character argument, jobz, hence one hidden length at the end. iwork has no length argument,
// so an undersized one goes undetected.
int sgesdd_(const char *, const int *, const int *, float *, const int *, float *, float *,
            const int *, float *, const int *, float *, const int *, int *, int *, std::size_t);
int dgesdd_(const char *, const int *, const int *, double *, const int *, double *, double *,
            const int *, double *, const int *, double *, const int *, int *, int *, std::size_t);
// Singular values stay real for complex input. rwork sits between lwork and iwork, also without a
// length.
int cgesdd_(const char *, const int *, const int *, cfloat *, const int *, float *, cfloat *,
            const int *, cfloat *, const int *, cfloat *, const int *, float *, int *, int *,
            std::size_t);
int zgesdd_(const char *, const int *, const int *, cdouble *, const int *, double *, cdouble *,
            const int *, cdouble *, const int *, cdouble *, const int *, double *, int *, int *,
            std::size_t);

// No character arguments here, so the list ends at info with no hidden length. The two T pointers
// after lda are tau and work.
#define VKL_DECLARE_GEQRF(p, T) \
    int p##geqrf_(const int *, const int *, T *, const int *, T *, T *, const int *, int *);
VKL_DECLARE_GEQRF(s, float)
VKL_DECLARE_GEQRF(d, double)
VKL_DECLARE_GEQRF(c, cfloat)
VKL_DECLARE_GEQRF(z, cdouble)
#undef VKL_DECLARE_GEQRF

int sorgqr_(const int *, const int *, const int *, float *, const int *, const float *, float *,
            const int *, int *);
// tau is const because this routine reads the reflectors geqrf left behind, while a is overwritten
// with the columns of Q. linsolve relies on the same distinction when it asks for a writeable tau
// in geqrf but not in orgqr.
int dorgqr_(const int *, const int *, const int *, double *, const int *, const double *, double *,
            const int *, int *);
// LAPACK names the complex counterpart ungqr (unitary) rather than orgqr (orthogonal), so a prefix
// alone cannot produce all four names.
int cungqr_(const int *, const int *, const int *, cfloat *, const int *, const cfloat *, cfloat *,
            const int *, int *);
int zungqr_(const int *, const int *, const int *, cdouble *, const int *, const cdouble *,
            cdouble *, const int *, int *);

// The third const pointer from the end of the list is not the only scalar input: rcond is also
// passed by address, between s and rank. b carries the right-hand sides in and the solutions out.
int sgelsd_(const int *, const int *, const int *, float *, const int *, float *, const int *,
            float *, const float *, int *, float *, const int *, int *, int *);
int dgelsd_(const int *, const int *, const int *, double *, const int *, double *, const int *,
            double *, const double *, int *, double *, const int *, int *, int *);
// Here s and rcond remain real, and rwork goes between lwork and iwork. Swapping those last two
// would give a compile error, since one is float * and the other int *.
int cgelsd_(const int *, const int *, const int *, cfloat *, const int *, cfloat *, const int *,
            float *, const float *, int *, cfloat *, const int *, float *, int *, int *);
int zgelsd_(const int *, const int *, const int *, cdouble *, const int *, cdouble *, const int *,
            double *, const double *, int *, cdouble *, const int *, double *, int *, int *);
}

// VKL_LAPACK(f): how a wrapper reaches routine f.  The stacked module loads
// OpenBLAS on first use (blas_load.h); the others link it and call f.
#ifdef VKL_LAPACK_ON_FIRST_USE
#include "blas_load.h"
#else
// Both definitions are used as VKL_LAPACK(f)(arguments). Here that is a direct call to the linked
// symbol; in blas_load.h it is a call through a pointer in BlasLibrary, after blas() has checked
// that the library loaded.
#define VKL_LAPACK(f) f
#endif

namespace vkl_lapack {

// Scalars map to themselves, so real_t<double> is double.
template <typename T>
struct RealOf {
    using type = T;
};
// This partial specialisation strips the complex wrapper: RealOf<cfloat>::type is float, the type
// LAPACK uses for the singular values and rwork of a cfloat matrix.
template <typename T>
struct RealOf<std::complex<T>> {
    using type = T;
};
template <typename T>
using real_t = typename RealOf<T>::type;
// A type is complex exactly when real_t changes it: for cdouble real_t gives double, so the value
// is true; for double it gives double again, so it is false.
template <typename T>
constexpr bool is_complex_v = !std::is_same<T, real_t<T>>::value;

// The argument is itself a macro name, expanded once per element type, so one wrapper body yields
// four overloads that the compiler picks by the type of a.
#define VKL_OVERLOAD4(macro) macro(s, float) macro(d, double) macro(c, cfloat) macro(z, cdouble)

// Sizes arrive by value and the routine gets the addresses of these local copies, so the caller's
// variables cannot change. a is overwritten with the L and U factors and ipiv with 1-based row
// numbers, the form getrs expects. A positive info means an exactly zero pivot: 3 says U(3,3) is
// zero.
#define VKL_GETRF(p, T)                                        \
    inline int getrf(int m, int n, T *a, int lda, int *ipiv) { \
        int info = 0;                                          \
        VKL_LAPACK(p##getrf_)(&m, &n, a, &lda, ipiv, &info);   \
        return info;                                           \
    }
// The pasted name, such as sgetrf_, is formed before VKL_LAPACK expands, so the lookup sees a
// complete routine name. The expansion has to precede the #undef below.
VKL_OVERLOAD4(VKL_GETRF)
#undef VKL_GETRF

#define VKL_GETRS(p, T)                                                                       \
    inline int getrs(char trans, int n, int nrhs, const T *a, int lda, const int *ipiv, T *b, \
                     int ldb) {                                                               \
        int info = 0;                                                                         \
        VKL_LAPACK(p##getrs_)(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);           \
        return info;                                                                          \
    }
VKL_OVERLOAD4(VKL_GETRS)
#undef VKL_GETRS

#define VKL_POTRF(p, T)                                      \
    inline int potrf(char uplo, int n, T *a, int lda) {      \
        int info = 0;                                        \
        VKL_LAPACK(p##potrf_)(&uplo, &n, a, &lda, &info, 1); \
        return info;                                         \
    }
VKL_OVERLOAD4(VKL_POTRF)
#undef VKL_POTRF

// Hermitian eigen decomposition; rwork is ignored for real T.
inline int heevd(char jobz, int n, float *a, int lda, float *w, float *work, int lwork, float *,
                 int, int *iwork, int liwork) {
    // LAPACK sets info on return: zero for success, negative for a bad argument (-3 is the third),
    // positive when the algorithm did not converge.
    int info = 0;
    // Just the lower triangle, in column-major terms, is read. For a row-major buffer that is the
    // upper triangle, which for a complex matrix also means the conjugate.
    const char uplo = 'L';
    // The final 1, 1 are the hidden lengths of jobz and uplo. a is overwritten, with the
    // eigenvectors when jobz is 'V', so a caller that still needs the matrix must keep a copy.
    VKL_LAPACK(ssyevd_)(&jobz, &uplo, &n, a, &lda, w, work, &lwork, iwork, &liwork, &info, 1, 1);
    return info;
}
// The unnamed parameters stand where the complex overloads take rwork and lrwork, so templated
// code can write one argument list for real and complex types.
inline int heevd(char jobz, int n, double *a, int lda, double *w, double *work, int lwork, double *,
                 int, int *iwork, int liwork) {
    int info = 0;
    const char uplo = 'L';
    VKL_LAPACK(dsyevd_)(&jobz, &uplo, &n, a, &lda, w, work, &lwork, iwork, &liwork, &info, 1, 1);
    return info;
}
inline int heevd(char jobz, int n, cfloat *a, int lda, float *w, cfloat *work, int lwork,
                 float *rwork, int lrwork, int *iwork, int liwork) {
    int info = 0;
    const char uplo = 'L';
    // rwork and lrwork are passed on here, unlike in the real overloads. With lwork, lrwork or
    // liwork at -1 the call is a workspace query: it stores the sizes in the first entries of
    // work, rwork and iwork and computes nothing.
    VKL_LAPACK(cheevd_)
    (&jobz, &uplo, &n, a, &lda, w, work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1);
    return info;
}
inline int heevd(char jobz, int n, cdouble *a, int lda, double *w, cdouble *work, int lwork,
                 double *rwork, int lrwork, int *iwork, int liwork) {
    int info = 0;
    const char uplo = 'L';
    VKL_LAPACK(zheevd_)
    (&jobz, &uplo, &n, a, &lda, w, work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1);
    return info;
}

// General eigen decomposition with right eigenvectors (jobvr 'V' or 'N').
// Real T: eigenvalues in wr, wi; complex T: in w (wi unused); rwork only
// for complex T.
inline int geev(char jobvr, int n, float *a, int lda, float *wr, float *wi, float *vr, int ldvr,
                float *work, int lwork, float *) {
    // one serves as the leading dimension of the left eigenvectors. LAPACK requires at least 1
    // there even when they are not wanted; 0 would be rejected as a bad argument.
    int info = 0, one = 1;
    const char jobvl = 'N';
    // Stands in for the left eigenvector array, which is not referenced when jobvl is 'N'.
    float dummy = 0;
    // For real input a complex pair takes two neighbouring columns of vr, real part then imaginary
    // part. With wi = {2, -2}, the vectors are vr0 + i*vr1 and its conjugate, so the caller has to
    // assemble them.
    VKL_LAPACK(sgeev_)
    (&jobvl, &jobvr, &n, a, &lda, wr, wi, &dummy, &one, vr, &ldvr, work, &lwork, &info, 1, 1);
    return info;
}
inline int geev(char jobvr, int n, double *a, int lda, double *wr, double *wi, double *vr, int ldvr,
                double *work, int lwork, double *) {
    int info = 0, one = 1;
    const char jobvl = 'N';
    double dummy = 0;
    VKL_LAPACK(dgeev_)
    (&jobvl, &jobvr, &n, a, &lda, wr, wi, &dummy, &one, vr, &ldvr, work, &lwork, &info, 1, 1);
    return info;
}
inline int geev(char jobvr, int n, cfloat *a, int lda, cfloat *w, cfloat *, cfloat *vr, int ldvr,
                cfloat *work, int lwork, float *rwork) {
    int info = 0, one = 1;
    const char jobvl = 'N';
    cfloat dummy = 0;
    // wi is dropped and w carries the complex eigenvalues, so the columns of vr are complete
    // vectors that need no pairing. rwork comes after lwork.
    VKL_LAPACK(cgeev_)
    (&jobvl, &jobvr, &n, a, &lda, w, &dummy, &one, vr, &ldvr, work, &lwork, rwork, &info, 1, 1);
    return info;
}
inline int geev(char jobvr, int n, cdouble *a, int lda, cdouble *w, cdouble *, cdouble *vr,
                int ldvr, cdouble *work, int lwork, double *rwork) {
    int info = 0, one = 1;
    const char jobvl = 'N';
    cdouble dummy = 0;
    VKL_LAPACK(zgeev_)
    (&jobvl, &jobvr, &n, a, &lda, w, &dummy, &one, vr, &ldvr, work, &lwork, rwork, &info, 1, 1);
    return info;
}

// Divide-and-conquer SVD; rwork only for complex T.
inline int gesdd(char jobz, int m, int n, float *a, int lda, float *s, float *u, int ldu, float *vt,
                 int ldvt, float *work, int lwork, float *, int *iwork) {
    int info = 0;
    // The third matrix returned is V transposed, not V. jobz decides how much of u and vt is
    // stored, so their sizes must agree with it; a is destroyed or overwritten in either case.
    VKL_LAPACK(sgesdd_)
    (&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, iwork, &info, 1);
    return info;
}
inline int gesdd(char jobz, int m, int n, double *a, int lda, double *s, double *u, int ldu,
                 double *vt, int ldvt, double *work, int lwork, double *, int *iwork) {
    int info = 0;
    VKL_LAPACK(dgesdd_)
    (&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, iwork, &info, 1);
    return info;
}
inline int gesdd(char jobz, int m, int n, cfloat *a, int lda, float *s, cfloat *u, int ldu,
                 cfloat *vt, int ldvt, cfloat *work, int lwork, float *rwork, int *iwork) {
    int info = 0;
    // For complex input vt receives the conjugate transpose of V. rwork must precede iwork, as in
    // the declaration.
    VKL_LAPACK(cgesdd_)
    (&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, iwork, &info, 1);
    return info;
}
inline int gesdd(char jobz, int m, int n, cdouble *a, int lda, double *s, cdouble *u, int ldu,
                 cdouble *vt, int ldvt, cdouble *work, int lwork, double *rwork, int *iwork) {
    int info = 0;
    VKL_LAPACK(zgesdd_)
    (&jobz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, iwork, &info, 1);
    return info;
}

// Leaves R in the upper triangle of a and the reflectors below it, with their factors in tau;
// orgqr needs both unchanged to build Q. An lwork of -1 only stores the best size in work[0].
#define VKL_GEQRF(p, T)                                                         \
    inline int geqrf(int m, int n, T *a, int lda, T *tau, T *work, int lwork) { \
        int info = 0;                                                           \
        VKL_LAPACK(p##geqrf_)(&m, &n, a, &lda, tau, work, &lwork, &info);       \
        return info;                                                            \
    }
VKL_OVERLOAD4(VKL_GEQRF)
#undef VKL_GEQRF

#define VKL_ORGQR(p, T, name)                                                                \
    inline int orgqr(int m, int n, int k, T *a, int lda, const T *tau, T *work, int lwork) { \
        int info = 0;                                                                        \
        VKL_LAPACK(name)(&m, &n, &k, a, &lda, tau, work, &lwork, &info);                     \
        return info;                                                                         \
    }
VKL_ORGQR(s, float, sorgqr_)
VKL_ORGQR(d, double, dorgqr_)
VKL_ORGQR(c, cfloat, cungqr_)
VKL_ORGQR(z, cdouble, zungqr_)
#undef VKL_ORGQR

// Minimum-norm least squares; rwork only for complex T.
inline int gelsd(int m, int n, int nrhs, float *a, int lda, float *b, int ldb, float *s,
                 float rcond, int *rank, float *work, int lwork, float *, int *iwork) {
    int info = 0;
    // b must have room for max(m, n) rows, because it holds m rows of input and then n rows of
    // solution: with m = 2 and n = 5, ldb must be at least 5. rank is already a pointer and is
    // handed on, while rcond is a local copy.
    VKL_LAPACK(sgelsd_)
    (&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, iwork, &info);
    return info;
}
inline int gelsd(int m, int n, int nrhs, double *a, int lda, double *b, int ldb, double *s,
                 double rcond, int *rank, double *work, int lwork, double *, int *iwork) {
    int info = 0;
    VKL_LAPACK(dgelsd_)
    (&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, iwork, &info);
    return info;
}
inline int gelsd(int m, int n, int nrhs, cfloat *a, int lda, cfloat *b, int ldb, float *s,
                 float rcond, int *rank, cfloat *work, int lwork, float *rwork, int *iwork) {
    int info = 0;
    // rcond is real here as well: singular values at or below rcond times the largest count as
    // zero when the rank is found. A negative rcond selects machine precision.
    VKL_LAPACK(cgelsd_)
    (&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, rwork, iwork, &info);
    return info;
}
inline int gelsd(int m, int n, int nrhs, cdouble *a, int lda, cdouble *b, int ldb, double *s,
                 double rcond, int *rank, cdouble *work, int lwork, double *rwork, int *iwork) {
    int info = 0;
    VKL_LAPACK(zgelsd_)
    (&m, &n, &nrhs, a, &lda, b, &ldb, s, &rcond, rank, work, &lwork, rwork, iwork, &info);
    return info;
}

// C = op(A) op(B) in row-major storage (alpha 1, beta 0).
inline void gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, const float *a,
                 int lda, const float *b, int ldb, float *c, int ldc) {
    // CBLAS is a C interface: sizes go by value, and there is no info and no hidden length. In
    // row-major order a leading dimension is a row stride, so ldc must be at least n. With beta 0
    // the old contents of c do not matter, but c must not overlap a or b.
    VKL_LAPACK(cblas_sgemm)(CblasRowMajor, ta, tb, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
}
inline void gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, const double *a,
                 int lda, const double *b, int ldb, double *c, int ldc) {
    VKL_LAPACK(cblas_dgemm)(CblasRowMajor, ta, tb, m, n, k, 1.0, a, lda, b, ldb, 0.0, c, ldc);
}
inline void gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, const cfloat *a,
                 int lda, const cfloat *b, int ldb, cfloat *c, int ldc) {
    const cfloat one = 1, zero = 0;
    // CBLAS takes complex alpha and beta by address, unlike the real routines, so the constants
    // need named locals that live through the call.
    VKL_LAPACK(cblas_cgemm)(CblasRowMajor, ta, tb, m, n, k, &one, a, lda, b, ldb, &zero, c, ldc);
}
inline void gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int m, int n, int k, const cdouble *a,
                 int lda, const cdouble *b, int ldb, cdouble *c, int ldc) {
    const cdouble one = 1, zero = 0;
    VKL_LAPACK(cblas_zgemm)(CblasRowMajor, ta, tb, m, n, k, &one, a, lda, b, ldb, &zero, c, ldc);
}

#undef VKL_OVERLOAD4

}  // namespace vkl_lapack

#endif  // VKL_LAPACK_API_H
