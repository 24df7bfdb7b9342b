// tests/fft/fftw_oracle.h: FFTW in the three precisions as an independent oracle.
#ifndef VKL_FFTW_ORACLE_H
#define VKL_FFTW_ORACLE_H

#include <fftw3.h>

#include <complex>
#include <cstring>
#include <vector>

namespace spectra_test {

// Unnormalised one-dimensional transforms with an estimated plan; `sign` is
// the sign of the exponent (-1 forward, +1 backward).
template <typename T>
struct Fftw;

// Each expansion defines one precision's transforms by pasting P onto FFTW's names, so fftwf gives
// fftwf_plan. Inputs are taken by value because FFTW's c2r overwrites its input by default; the
// caller's data survives. The casts rely on std::complex being laid out as two adjacent reals.
// FFTW_ESTIMATE leaves the arrays untouched while planning; a measuring flag would overwrite x
// before execution. A plan is tied to its buffers, so neither vector may be resized until it has
// run. c2r needs n because the half spectrum is ambiguous: 8 and 9 points both have 5 terms. Its
// resize zero-fills missing terms and drops extra ones.
#define VKL_FFTW_ORACLE(T, P)                                                                   \
    template <>                                                                                 \
    struct Fftw<T> {                                                                            \
        static std::vector<std::complex<T>> c2c(std::vector<std::complex<T>> x, int sign) {     \
            std::vector<std::complex<T>> y(x.size());                                           \
            auto *in = reinterpret_cast<P##_complex *>(x.data());                               \
            auto *out = reinterpret_cast<P##_complex *>(y.data());                              \
            P##_plan p =                                                                        \
                P##_plan_dft_1d(static_cast<int>(x.size()), in, out, sign, FFTW_ESTIMATE);      \
            P##_execute(p);                                                                     \
            P##_destroy_plan(p);                                                                \
            return y;                                                                           \
        }                                                                                       \
        static std::vector<std::complex<T>> r2c(std::vector<T> x) {                             \
            std::vector<std::complex<T>> y(x.size() / 2 + 1);                                   \
            auto *out = reinterpret_cast<P##_complex *>(y.data());                              \
            P##_plan p =                                                                        \
                P##_plan_dft_r2c_1d(static_cast<int>(x.size()), x.data(), out, FFTW_ESTIMATE);  \
            P##_execute(p);                                                                     \
            P##_destroy_plan(p);                                                                \
            return y;                                                                           \
        }                                                                                       \
        static std::vector<T> c2r(std::vector<std::complex<T>> x, size_t n) {                   \
            x.resize(n / 2 + 1);                                                                \
            std::vector<T> y(n);                                                                \
            auto *in = reinterpret_cast<P##_complex *>(x.data());                               \
            P##_plan p = P##_plan_dft_c2r_1d(static_cast<int>(n), in, y.data(), FFTW_ESTIMATE); \
            P##_execute(p);                                                                     \
            P##_destroy_plan(p);                                                                \
            return y;                                                                           \
        }                                                                                       \
    };

// The prefix must match the element type. A wrong pair is rejected in r2c and c2r, which pass the
// real buffer without a cast, whereas the casts in c2c would hide it. Each precision lives in its
// own FFTW library, so a test including this header links all three. The primary template is only
// declared, so using any other type fails to compile.
VKL_FFTW_ORACLE(float, fftwf)
VKL_FFTW_ORACLE(double, fftw)
VKL_FFTW_ORACLE(long double, fftwl)
#undef VKL_FFTW_ORACLE

}  // namespace spectra_test

#endif  // VKL_FFTW_ORACLE_H
