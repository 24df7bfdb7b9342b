// signal/correlate_blocks.h: the direct correlation kernel of
// vorkal.signal._kernels, written once for real and complex element types.
//
// One row of the generalized ufunc "(p,w),(p,m)->(b)" computes b outputs
//     out[k] = sum over r < p, j < m of a[r, k + j] * v[r, j],   w = b + m - 1,
// the sum over r and j in that order (so any split of the rows over threads
// gives the same bits).  Rows are copied into contiguous buffers first:
// operands may have any byte stride and alignment, and the inner loop over k
// then runs over plain arrays the compiler vectorizes.
#ifndef VKL_SIGNAL_CORRELATE_BLOCKS_H
#define VKL_SIGNAL_CORRELATE_BLOCKS_H

#include "vkl_host.h"

#include <complex>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vkl_signal {

template <typename T>
struct parts {
    using real = T;
    static constexpr int count = 1;
};
template <typename T>
struct parts<std::complex<T>> {
    using real = T;
    static constexpr int count = 2;
};

// Gathers n elements of type T at byte stride s into split real (and
// imaginary) parts.
template <typename T, typename R>
inline void gather(const char *p, vkl_intp s, vkl_intp n, R *re, R *im) noexcept {
    for (vkl_intp i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + i * s, sizeof v);
        if constexpr (parts<T>::count == 2) {
            re[i] = v.real();
            im[i] = v.imag();
        } else {
            re[i] = v;
            (void)im;
        }
    }
}

template <typename T>
void correlate_blocks(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using R = typename parts<T>::real;
    constexpr bool cplx = parts<T>::count == 2;
    const vkl_intp rows = dimensions[0], p = dimensions[1], w = dimensions[2], m = dimensions[3],
                   b = dimensions[4];
    // Core sizes are checked against each other by the Python layer, and
    // again here: a mismatch computes nothing rather than reading past a row.
    if (b <= 0 || m <= 0 || w != b + m - 1) return;
    const vkl_intp s_a = steps[0], s_v = steps[1], s_out = steps[2];
    const vkl_intp a_p = steps[3], a_w = steps[4], v_p = steps[5], v_m = steps[6], o_b = steps[7];
    const std::size_t nw = std::size_t(w), nm = std::size_t(m), nb = std::size_t(b);
    std::vector<R> are(nw), vre(nm), accre(nb);
    std::vector<R> aim(cplx ? nw : 0), vim(cplx ? nm : 0), accim(cplx ? nb : 0);
    const char *a = args[0], *v = args[1];
    char *out = args[2];
    for (vkl_intp row = 0; row < rows; ++row, a += s_a, v += s_v, out += s_out) {
        std::fill(accre.begin(), accre.end(), R(0));
        if constexpr (cplx) std::fill(accim.begin(), accim.end(), R(0));
        for (vkl_intp r = 0; r < p; ++r) {
            gather<T>(a + r * a_p, a_w, w, are.data(), aim.data());
            gather<T>(v + r * v_p, v_m, m, vre.data(), vim.data());
            R *const acc_r = accre.data();
            for (vkl_intp j = 0; j < m; ++j) {
                const R *const x_r = are.data() + j;
                const R c_r = vre[std::size_t(j)];
                if constexpr (cplx) {
                    R *const acc_i = accim.data();
                    const R *const x_i = aim.data() + j;
                    const R c_i = vim[std::size_t(j)];
                    for (vkl_intp k = 0; k < b; ++k) {
                        acc_r[k] += x_r[k] * c_r - x_i[k] * c_i;
                        acc_i[k] += x_r[k] * c_i + x_i[k] * c_r;
                    }
                } else {
                    for (vkl_intp k = 0; k < b; ++k) acc_r[k] += x_r[k] * c_r;
                }
            }
        }
        for (vkl_intp k = 0; k < b; ++k) {
            T o;
            if constexpr (cplx)
                o = T(accre[std::size_t(k)], accim[std::size_t(k)]);
            else
                o = accre[std::size_t(k)];
            std::memcpy(out + k * o_b, &o, sizeof o);
        }
    }
}

}  // namespace vkl_signal

#endif  // VKL_SIGNAL_CORRELATE_BLOCKS_H
