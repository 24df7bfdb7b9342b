// fft/spectra_loops.h: the inner loops of the FFT ufuncs (no Python inside).
//
// Every loop has the host's loop shape: args [input row, factor, output row],
// dimensions [rows, input length, output length], steps [three row strides,
// input element stride, output element stride], all in bytes.  Each exists
// for T = float, double and long double (spectra_loops.cpp).  Failures leave
// by exception; vkl_loop_bridge.h turns them into Python errors.
//
// spectra_loops.cpp is compiled three times, into the namespaces below: for
// the x86-64-v2 baseline, for x86-64-v3 (AVX2, FMA) and for x86-64-v4
// (AVX-512).  The sets give
// the same results up to the last bits of rounding; the module picks one per
// process when it loads.
#ifndef VKL_SPECTRA_LOOPS_H
#define VKL_SPECTRA_LOOPS_H

#include "vkl_host.h"

// fft and ifft: the transform of length nout of each input row, truncated or
// zero-padded to nout, times the row's factor.  data points at a bool: true
// forward (exponent sign -1), false backward.
//
// rfft_n_even and rfft_n_odd: the m = nout terms k = 0 .. m - 1 of the
// forward transform of 2m - 2 (even) or 2m - 1 (odd) real points, the input
// truncated or zero-padded to that many.  data is unused.
//
// irfft: the backward transform of nout real points of a Hermitian spectrum
// given by its first nout / 2 + 1 terms; missing terms count as zero.  data
// is unused.
#define VKL_SPECTRA_DECLARE_LOOPS                                                              \
    template <typename T>                                                                      \
    void fft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data); \
    template <typename T>                                                                      \
    void rfft_n_even_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps,      \
                          void *data);                                                         \
    template <typename T>                                                                      \
    void rfft_n_odd_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps,       \
                         void *data);                                                          \
    template <typename T>                                                                      \
    void irfft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data);

namespace vkl_spectra {
namespace baseline {
VKL_SPECTRA_DECLARE_LOOPS
}  // namespace baseline
namespace x86_v3 {
VKL_SPECTRA_DECLARE_LOOPS
}  // namespace x86_v3
namespace x86_v4 {
VKL_SPECTRA_DECLARE_LOOPS
}  // namespace x86_v4
}  // namespace vkl_spectra

#undef VKL_SPECTRA_DECLARE_LOOPS

#endif  // VKL_SPECTRA_LOOPS_H
