// fft/spectra_loops.cpp: the inner loops of the FFT ufuncs over pocketfft.
//
// Compiled into two static libraries, shared by the module and its unit
// tests: one for the baseline, one with -march=x86-64-v3 and
// -DVKL_SPECTRA_TARGET=x86_v3.  pocketfft's templates are the bulk of the build.
#include "spectra_loops.h"

#ifndef VKL_SPECTRA_TARGET
#define VKL_SPECTRA_TARGET baseline
#endif
#define VKL_SPECTRA_CAT_(a, b) a##b
#define VKL_SPECTRA_CAT(a, b) VKL_SPECTRA_CAT_(a, b)
// Each build instantiates pocketfft under a namespace of its own: the linker
// merges equal template instances of one name across the two libraries, and
// would otherwise let the baseline loops run code compiled for x86-64-v3.
#define pocketfft VKL_SPECTRA_CAT(pocketfft_, VKL_SPECTRA_TARGET)

#include "pocketfft_config.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <stdexcept>

namespace vkl_spectra {
namespace VKL_SPECTRA_TARGET {
namespace {

namespace pfft = pocketfft::detail;
using std::ptrdiff_t;
using std::size_t;

// Rows from which one multi-row call of pocketfft serves (no padding, no
// per-row factor); with fewer a per-row plan is cheaper.  0: no batched path.
// These are pocketfft's vector lengths at the x86-64-v2 baseline, and stay so
// in every build: which path a call takes, with its edge cases, must not
// depend on the processor.  The x86-64-v3 build's longer vectors leave a few
// rows of a batch to pocketfft's one-row code, which is its own business.
template <typename T>
constexpr size_t batch_rows = 0;
template <>
constexpr size_t batch_rows<double> = 2;
template <>
constexpr size_t batch_rows<float> = 4;
static_assert(pfft::VLEN<double>::val % batch_rows<double> == 0 &&
                  pfft::VLEN<float>::val % batch_rows<float> == 0,
              "pocketfft's vectors are shorter than the batched-path thresholds");

// One loop call's operands, sizes and byte strides.
struct RowLoop {
    char *ip, *fp, *op;
    size_t n_outer, nin, nout;
    ptrdiff_t si, sf, so, step_in, step_out;

    RowLoop(char **args, const vkl_intp *dimensions, const vkl_intp *steps)
        : ip(args[0]),
          fp(args[1]),
          op(args[2]),
          n_outer(static_cast<size_t>(dimensions[0])),
          nin(static_cast<size_t>(dimensions[1])),
          nout(static_cast<size_t>(dimensions[2])),
          si(steps[0]),
          sf(steps[1]),
          so(steps[2]),
          step_in(steps[3]),
          step_out(steps[4]) {}

    // One factor serves every row and enough rows fill pocketfft's vectors.
    template <typename T>
    bool batchable() const {
        return batch_rows<T> != 0 && n_outer >= batch_rows<T> && sf == 0;
    }
    template <typename T>
    T factor() const {
        return *reinterpret_cast<const T *>(fp);
    }
    void next_row() {
        ip += si;
        fp += sf;
        op += so;
    }
};

template <typename E>
E &element(char *row, size_t j, ptrdiff_t step) {
    return *reinterpret_cast<E *>(row + static_cast<ptrdiff_t>(j) * step);
}

}  // namespace

template <typename T>
void fft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    using C = pfft::cmplx<T>;
    RowLoop c(args, dimensions, steps);
    const bool direction = *static_cast<const bool *>(data);

    if (c.batchable<T>() && c.nin >= c.nout) {
        pfft::c2c<T>({c.n_outer, c.nout}, {c.si, c.step_in}, {c.so, c.step_out}, {1}, direction,
                     reinterpret_cast<const std::complex<T> *>(c.ip),
                     reinterpret_cast<std::complex<T> *>(c.op), c.factor<T>(), 1);
        return;
    }

    const pfft::pocketfft_c<T> plan(c.nout);
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(C));
    pfft::arr<C> scratch(buffered ? c.nout : 0);
    if (c.n_outer == 0) {
        return;
    }
    const size_t ncopy = std::min(c.nin, c.nout);
    const bool input_contiguous = c.step_in == static_cast<ptrdiff_t>(sizeof(C));
    for (size_t row = 0; row < c.n_outer; ++row, c.next_row()) {
        C *w = buffered ? scratch.data() : reinterpret_cast<C *>(c.op);
        // A contiguous input row that is the work row is transformed where it
        // stands; a strided one at the same address still has to be gathered.
        if (!(input_contiguous && reinterpret_cast<char *>(w) == c.ip)) {
            for (size_t j = 0; j < ncopy; ++j) {
                w[j] = element<const C>(c.ip, j, c.step_in);
            }
        }
        std::fill(w + ncopy, w + c.nout, C(T(0), T(0)));
        plan.exec(w, c.factor<T>(), direction);
        if (buffered) {
            for (size_t k = 0; k < c.nout; ++k) {
                element<C>(c.op, k, c.step_out) = w[k];
            }
        }
    }
}

namespace {

// The npts / 2 + 1 non-negative frequency terms of the real transform of
// length npts, with the input truncated or zero-padded.
template <typename T>
void rfft_impl(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void * /*data*/,
               size_t npts) {
    using C = pfft::cmplx<T>;
    RowLoop c(args, dimensions, steps);

    if (c.batchable<T>() && c.nin >= npts) {
        pfft::r2c<T>({c.n_outer, npts}, {c.si, c.step_in}, {c.so, c.step_out}, size_t(1),
                     pfft::FORWARD, reinterpret_cast<const T *>(c.ip),
                     reinterpret_cast<std::complex<T> *>(c.op), c.factor<T>(), 1);
        return;
    }

    const pfft::pocketfft_r<T> plan(npts);
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(C));
    pfft::arr<T> scratch(buffered ? 2 * c.nout : 0);
    if (c.n_outer == 0) {
        return;
    }
    const size_t ncopy = std::min(c.nin, npts);
    for (size_t row = 0; row < c.n_outer; ++row, c.next_row()) {
        // The work row as 2 * nout reals.  The transform runs one value in, so
        // its packed result (r0, r1, i1, r2, i2, ...) lands in complex layout
        // for every k >= 1 and only r0 has to move.
        T *w = buffered ? scratch.data() : reinterpret_cast<T *>(c.op);
        for (size_t j = 0; j < ncopy; ++j) {
            w[j + 1] = element<const T>(c.ip, j, c.step_in);
        }
        std::fill(w + ncopy + 1, w + 2 * c.nout, T(0));
        plan.exec(w + 1, c.factor<T>(), pfft::FORWARD);
        w[0] = w[1];
        w[1] = T(0);
        if (buffered) {
            for (size_t k = 0; k < c.nout; ++k) {
                element<C>(c.op, k, c.step_out) = C(w[2 * k], w[2 * k + 1]);
            }
        }
    }
}

// The output length m fixes the number of points; without an output element
// that number would be negative.
inline size_t rfft_output_length(const vkl_intp *dimensions) {
    const size_t nout = static_cast<size_t>(dimensions[2]);
    if (nout == 0) {
        throw std::runtime_error("rfft output row is empty: at least one element is needed");
    }
    return nout;
}

}  // namespace

template <typename T>
void rfft_n_even_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    const size_t nout = rfft_output_length(dimensions);
    rfft_impl<T>(args, dimensions, steps, data, 2 * nout - 2);
}

template <typename T>
void rfft_n_odd_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    const size_t nout = rfft_output_length(dimensions);
    rfft_impl<T>(args, dimensions, steps, data, 2 * nout - 1);
}

template <typename T>
void irfft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void * /*data*/) {
    using C = pfft::cmplx<T>;
    RowLoop c(args, dimensions, steps);

    if (c.batchable<T>() && c.nin >= c.nout / 2 + 1) {
        pfft::c2r<T>({c.n_outer, c.nout}, {c.si, c.step_in}, {c.so, c.step_out}, size_t(1),
                     pfft::BACKWARD, reinterpret_cast<const std::complex<T> *>(c.ip),
                     reinterpret_cast<T *>(c.op), c.factor<T>(), 1);
        return;
    }

    const pfft::pocketfft_r<T> plan(c.nout);
    // Every row starts from the real part of element 0.
    if (c.nin == 0) {
        throw std::runtime_error("irfft input row is empty: at least one element is needed");
    }
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(T));
    pfft::arr<T> scratch(buffered ? c.nout : 0);
    if (c.n_outer == 0) {
        return;
    }
    const size_t half = (c.nout - 1) / 2;  // terms with both parts used
    const size_t ncopy = std::min(c.nin - 1, half);
    for (size_t row = 0; row < c.n_outer; ++row, c.next_row()) {
        // Packed order: Re X0, (Re Xk, Im Xk) for k = 1 .. half, and for even
        // nout Re X(nout/2) last.
        T *w = buffered ? scratch.data() : reinterpret_cast<T *>(c.op);
        w[0] = element<const C>(c.ip, 0, c.step_in).r;
        if (c.nout > 1) {
            for (size_t k = 1; k <= ncopy; ++k) {
                const C x = element<const C>(c.ip, k, c.step_in);
                w[2 * k - 1] = x.r;
                w[2 * k] = x.i;
            }
            std::fill(w + 2 * ncopy + 1, w + 2 * half + 1, T(0));
            if (c.nout % 2 == 0) {
                const size_t last = c.nout / 2;
                w[c.nout - 1] = last < c.nin ? element<const C>(c.ip, last, c.step_in).r : T(0);
            }
        }
        plan.exec(w, c.factor<T>(), pfft::BACKWARD);
        if (buffered) {
            for (size_t j = 0; j < c.nout; ++j) {
                element<T>(c.op, j, c.step_out) = w[j];
            }
        }
    }
}

#define VKL_SPECTRA_INSTANTIATE(T)                                                          \
    template void fft_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);         \
    template void rfft_n_even_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *); \
    template void rfft_n_odd_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);  \
    template void irfft_loop<T>(char **, const vkl_intp *, const vkl_intp *, void *);
VKL_SPECTRA_INSTANTIATE(float)
VKL_SPECTRA_INSTANTIATE(double)
VKL_SPECTRA_INSTANTIATE(long double)
#undef VKL_SPECTRA_INSTANTIATE

}  // namespace VKL_SPECTRA_TARGET
}  // namespace vkl_spectra
