// signal/windowed_rfft.h: the real FFT of windowed segments, the kernel of
// vorkal.signal's short-time transforms.
//
// One row of the generalized ufunc "(n),(n)->(m)" is
//     out = rfft(x * w) at npts points (x * w zero-filled to npts),
// npts = 2m - 2 (the _even ufunc) or 2m - 1 (_odd), n <= npts.  Multiplying
// while copying the segments into the transform's buffer saves the pass over
// every frame that a separate product would make.
#ifndef VKL_SIGNAL_WINDOWED_RFFT_H
#define VKL_SIGNAL_WINDOWED_RFFT_H

#include "vkl_host.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pocketfft_config.h"

namespace vkl_signal {

// Rows transformed together: pocketfft vectorizes a multi-row transform
// across rows, which a row at a time cannot use.
constexpr vkl_intp WINDOWED_BATCH = 16;

template <typename T, bool odd>
void windowed_rfft(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    namespace pfft = pocketfft::detail;
    using C = std::complex<T>;
    const vkl_intp rows = dimensions[0], n = dimensions[1], m = dimensions[2];
    if (m <= 0) throw std::invalid_argument("windowed_rfft: the output row is empty");
    const vkl_intp npts = odd ? 2 * m - 1 : 2 * m - 2;
    if (npts < 1 || n > npts)
        throw std::invalid_argument("windowed_rfft: the segment is longer than the transform");
    const vkl_intp s_x = steps[0], s_w = steps[1], s_out = steps[2];
    const vkl_intp e_x = steps[3], e_w = steps[4], e_out = steps[5];
    if (rows == 0) return;
    const std::size_t un = std::size_t(n), upts = std::size_t(npts), um = std::size_t(m);
    // pocketfft writes the results straight into the output rows when they
    // are runs of aligned complex values; elsewhere into a scratch block.
    const bool direct = e_out == vkl_intp(sizeof(C)) &&
                        reinterpret_cast<std::uintptr_t>(args[2]) % alignof(C) == 0 &&
                        s_out % vkl_intp(alignof(C)) == 0;
    std::vector<T> win(un), in(std::size_t(WINDOWED_BATCH) * upts, T(0));
    std::vector<C> scratch(direct ? 0 : std::size_t(WINDOWED_BATCH) * um);
    auto gather_window = [&](const char *p) {
        for (std::size_t j = 0; j < un; ++j) std::memcpy(&win[j], p + vkl_intp(j) * e_w, sizeof(T));
    };
    const char *x = args[0], *w = args[1];
    char *out = args[2];
    if (s_w == 0) gather_window(w);
    for (vkl_intp first = 0; first < rows; first += WINDOWED_BATCH) {
        const vkl_intp count = std::min(WINDOWED_BATCH, rows - first);
        for (vkl_intp r = 0; r < count; ++r) {
            const vkl_intp row = first + r;
            if (s_w != 0) gather_window(w + row * s_w);
            const char *xr = x + row * s_x;
            T *dst = in.data() + std::size_t(r) * upts;
            // Multiplied on the way in; the zeros past n stay from the start.
            if (e_x == vkl_intp(sizeof(T)) &&
                reinterpret_cast<std::uintptr_t>(xr) % alignof(T) == 0) {
                const T *xs = reinterpret_cast<const T *>(xr);
                const T *ws = win.data();
                for (std::size_t j = 0; j < un; ++j) dst[j] = xs[j] * ws[j];
            } else {
                for (std::size_t j = 0; j < un; ++j) {
                    T v;
                    std::memcpy(&v, xr + vkl_intp(j) * e_x, sizeof v);
                    dst[j] = v * win[j];
                }
            }
        }
        const pfft::shape_t shape{std::size_t(count), upts};
        const pfft::stride_t in_strides{std::ptrdiff_t(upts * sizeof(T)), sizeof(T)};
        if (direct) {
            const pfft::stride_t out_strides{std::ptrdiff_t(s_out), sizeof(C)};
            pfft::r2c<T>(shape, in_strides, out_strides, std::size_t(1), pfft::FORWARD, in.data(),
                         reinterpret_cast<C *>(out + first * s_out), T(1), 1);
            continue;
        }
        const pfft::stride_t out_strides{std::ptrdiff_t(um * sizeof(C)), sizeof(C)};
        pfft::r2c<T>(shape, in_strides, out_strides, std::size_t(1), pfft::FORWARD, in.data(),
                     scratch.data(), T(1), 1);
        for (vkl_intp r = 0; r < count; ++r)
            for (std::size_t k = 0; k < um; ++k)
                std::memcpy(out + (first + r) * s_out + vkl_intp(k) * e_out,
                            &scratch[std::size_t(r) * um + k], sizeof(C));
    }
}

}  // namespace vkl_signal

#endif  // VKL_SIGNAL_WINDOWED_RFFT_H
