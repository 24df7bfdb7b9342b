// tests/fft/spectra_test_util.h: calling FFT loops on plain buffers, and oracles.
#ifndef VKL_SPECTRA_TEST_UTIL_H
#define VKL_SPECTRA_TEST_UTIL_H

#include "vkl_host.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace spectra_test {

using std::ptrdiff_t;
using std::size_t;
using LD = long double;
template <typename T>
using cx = std::complex<T>;

// Sizes and byte strides of one loop call.
struct Layout {
    vkl_intp n_outer, nin, nout;
    vkl_intp si, sf, so, step_in, step_out;
};

template <typename Loop>
void call(Loop loop, const void *ip, const void *fp, void *op, const Layout &l,
          const void *data = nullptr) {
    char *args[] = {const_cast<char *>(static_cast<const char *>(ip)),
                    const_cast<char *>(static_cast<const char *>(fp)), static_cast<char *>(op)};
    const vkl_intp dims[] = {l.n_outer, l.nin, l.nout};
    const vkl_intp steps[] = {l.si, l.sf, l.so, l.step_in, l.step_out};
    loop(args, dims, steps, const_cast<void *>(data));
}

// Reference transforms, summed in long double with exactly reduced angles.
inline cx<LD> twiddle(size_t j, size_t k, size_t n, int sign) {
    const LD angle =
        sign * 2 * static_cast<LD>(M_PIl) * static_cast<LD>((j * k) % n) / static_cast<LD>(n);
    return {std::cos(angle), std::sin(angle)};
}

// y[k] = sum_j x[j] exp(sign 2 pi i jk/n), x zero-padded or cut to n.
inline std::vector<cx<LD>> naive_dft(const std::vector<cx<LD>> &x, size_t n, int sign) {
    std::vector<cx<LD>> y(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t j = 0; j < std::min(n, x.size()); ++j) {
            y[k] += x[j] * twiddle(j, k, n, sign);
        }
    }
    return y;
}

// The real backward transform of n points from the first n/2 + 1 terms of a
// Hermitian spectrum (missing terms zero, imaginary parts of the
// self-conjugate terms ignored).
inline std::vector<LD> naive_hermitian_inverse(const std::vector<cx<LD>> &half, size_t n) {
    std::vector<cx<LD>> full(n);
    for (size_t k = 0; k <= n / 2 && k < half.size(); ++k) {
        full[k] = half[k];
        if (k == 0 || 2 * k == n) {
            full[k] = {half[k].real(), 0};
        } else {
            full[n - k] = std::conj(half[k]);
        }
    }
    std::vector<LD> y(n);
    const std::vector<cx<LD>> z = naive_dft(full, n, +1);
    for (size_t j = 0; j < n; ++j) y[j] = z[j].real();
    return y;
}

template <typename T>
T tolerance() {
    // Relative to the largest magnitude of the result.
    return std::numeric_limits<T>::epsilon() * 64;
}

template <typename T>
std::vector<cx<T>> random_complex(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<cx<T>> v(n);
    for (auto &z : v) z = {T(d(gen)), T(d(gen))};
    return v;
}

template <typename T>
std::vector<T> random_real(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<T> v(n);
    for (auto &x : v) x = T(d(gen));
    return v;
}

template <typename T>
std::vector<cx<LD>> widen(const cx<T> *x, size_t n, size_t stride = 1) {
    std::vector<cx<LD>> w(n);
    for (size_t j = 0; j < n; ++j) w[j] = cx<LD>(x[j * stride].real(), x[j * stride].imag());
    return w;
}

template <typename T>
std::vector<cx<LD>> widen_real(const T *x, size_t n, size_t stride = 1) {
    std::vector<cx<LD>> w(n);
    for (size_t j = 0; j < n; ++j) w[j] = cx<LD>(x[j * stride], 0);
    return w;
}

// Largest |a - b| over the largest |b| (or 1 when b is all zero).
template <typename A, typename B>
LD relative_error(const A &got, const B &want, size_t n) {
    LD scale = 0, err = 0;
    for (size_t k = 0; k < n; ++k) {
        scale = std::max<LD>(scale, std::abs(cx<LD>(want[k])));
        err = std::max<LD>(err, std::abs(cx<LD>(got[k]) - cx<LD>(want[k])));
    }
    return err / (scale > 0 ? scale : 1);
}

}  // namespace spectra_test

#endif  // VKL_SPECTRA_TEST_UTIL_H
