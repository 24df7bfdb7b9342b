// fft/spectra_loops.cpp: the inner loops of the FFT ufuncs over pocketfft.
//
// Compiled into one static library per loop set (fft/meson.build), shared by
// the module and its unit tests, each with its -march and VKL_SPECTRA_TARGET.
// pocketfft's templates are the bulk of the build.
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
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <memory>
#include <stdexcept>

namespace vkl_spectra {
namespace VKL_SPECTRA_TARGET {
namespace {

namespace pfft = pocketfft::detail;
using std::ptrdiff_t;
using std::size_t;

// Rows from which a call with one factor for every row goes through the
// batched path (rows side by side in the lanes of pocketfft's vectors);
// 0: no batched path.  These are the vector lengths of the x86-64-v2
// baseline, and stay so in every build: which path a call takes, with its
// edge cases, must not depend on the processor.  Longer vectors group more
// rows; the rows left over after the last full group take the one-row code.
template <typename T>
constexpr size_t batch_rows = 0;
template <>
constexpr size_t batch_rows<double> = 2;
template <>
constexpr size_t batch_rows<float> = 4;
static_assert(pfft::VLEN<double>::val % batch_rows<double> == 0 &&
                  pfft::VLEN<float>::val % batch_rows<float> == 0,
              "pocketfft's vectors are shorter than the batched-path thresholds");

// Rows per group of the batched path: the lanes of one vector of this build,
// at most 8.  The core starts the chunks of a split run on multiples of 8
// rows (engine/ufunc_split.cpp), so that every row lands in the same group,
// or among the same rows left over, at any thread count: the two paths may
// differ in the last bit (contracted multiply-adds), a row's result must not.
template <typename T>
constexpr size_t lanes = std::min<size_t>(pfft::VLEN<T>::val, 8);
template <typename T, size_t L>
struct LaneVector {
    using type = pfft::vtype_t<T>;
};
template <>
struct LaneVector<float, 8> {
    using type = float __attribute__((vector_size(8 * sizeof(float))));
};
template <typename T>
using Lanes = typename LaneVector<T, lanes<T>>::type;
static_assert(sizeof(Lanes<double>) == lanes<double> * sizeof(double) &&
                  sizeof(Lanes<float>) == lanes<float> * sizeof(float),
              "a lane vector holds one value per row of a group");

// Loops over the rows of a group are unrolled: the row addresses then stay
// in registers instead of being read back for every element.
#define VKL_SPECTRA_EACH_LANE _Pragma("GCC unroll 8")

// Each call owns its plans: nothing survives a call, so calls on several
// threads share nothing and a failed call leaves nothing behind.
template <typename Plan>
std::unique_ptr<const Plan> call_plan(size_t n) {
    return std::make_unique<const Plan>(n);
}

// Memory for the lanes of the batched path, owned by one loop call.
class LaneMemory {
public:
    template <typename E>
    E *get(size_t n) {
        size_t bytes;
        if (__builtin_mul_overflow(n, sizeof(E), &bytes) || bytes > SIZE_MAX - 64) {
            throw std::bad_alloc();
        }
        if (size_ < bytes) {
            data_.reset();
            size_ = 0;
            // aligned_alloc wants a multiple of the alignment.
            data_.reset(
                static_cast<unsigned char *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
            if (!data_) throw std::bad_alloc();
            size_ = bytes;
        }
        return reinterpret_cast<E *>(data_.get());
    }

private:
    struct Free {
        void operator()(unsigned char *p) const noexcept { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> data_;
    size_t size_ = 0;
};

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

    // One factor serves every row and enough rows fill the baseline's vectors.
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
    const char *in_row(size_t row) const { return ip + static_cast<ptrdiff_t>(row) * si; }
    char *out_row(size_t row) const { return op + static_cast<ptrdiff_t>(row) * so; }
};

template <typename E>
E &element(char *row, size_t j, ptrdiff_t step) {
    return *reinterpret_cast<E *>(row + static_cast<ptrdiff_t>(j) * step);
}
template <typename E>
const E &element(const char *row, size_t j, ptrdiff_t step) {
    return *reinterpret_cast<const E *>(row + static_cast<ptrdiff_t>(j) * step);
}

// Elements of `step` bytes per cache line of 64 bytes, at least 1.
inline size_t per_line(ptrdiff_t step) {
    const size_t s = static_cast<size_t>(step < 0 ? -step : step);
    return s == 0 || s >= 64 ? 1 : 64 / s;
}

// The rows of one group of the batched path, and of the group after it (if
// any): while a group is gathered, the next one's input is requested from
// memory, so that it arrives during this group's transform instead of
// stalling the next gather.  Row-by-row batches of long rows are bound by
// memory, not arithmetic.
template <size_t L>
struct RowGroup {
    std::array<const char *, L> in{};
    std::array<const char *, L> next{};
    std::array<char *, L> out{};
    bool has_next = false;

    RowGroup(const RowLoop &c, size_t first) {
        has_next = first + 2 * L <= c.n_outer;
        for (size_t j = 0; j < L; ++j) {
            in[j] = c.in_row(first + j);
            out[j] = c.out_row(first + j);
            if (has_next) next[j] = c.in_row(first + L + j);
        }
    }
    // copy(k) for k in [first, count), asking for element k of the next
    // group's rows once per cache line of `step`-byte elements.  Inlined
    // early: GCC takes a function whose only effect is a prefetch for one
    // without effects and drops its calls.
    template <typename Copy>
    __attribute__((always_inline)) void gather(size_t first, size_t count, ptrdiff_t step,
                                               Copy copy) const {
        const size_t line = per_line(step);
        for (size_t k0 = first; k0 < count; k0 += line) {
            if (has_next) {
                VKL_SPECTRA_EACH_LANE
                for (size_t j = 0; j < L; ++j)
                    __builtin_prefetch(next[j] + static_cast<ptrdiff_t>(k0) * step, 0, 2);
            }
            const size_t end = std::min(count, k0 + line);
            for (size_t k = k0; k < end; ++k) copy(k);
        }
    }
};

// Whether the batched path writes its results with streaming stores, past
// the caches: when a call touches at least stream_min_bytes (rows times the
// bytes of an input and an output row) and its output rows are contiguous.
// The core hands a split run to the loop in chunks of at most 4 MiB touched
// (engine/ufunc_split.cpp), and chunks reach 3.5 MiB only in runs of about
// 28 MiB and more: results larger than a last-level cache, which would
// otherwise be read from memory before each line is written (a third of the
// traffic of a memory-bound transform).  Smaller results stay in the cache
// for whatever reads them next.
constexpr size_t stream_min_bytes = size_t{7} << 19;

template <typename In, typename Out>
bool streams(const RowLoop &c) {
    if (c.step_out != static_cast<ptrdiff_t>(sizeof(Out))) return false;
    size_t in_bytes, out_bytes, row_bytes, bytes;
    if (__builtin_mul_overflow(c.nin, sizeof(In), &in_bytes) ||
        __builtin_mul_overflow(c.nout, sizeof(Out), &out_bytes) ||
        __builtin_add_overflow(in_bytes, out_bytes, &row_bytes) ||
        __builtin_mul_overflow(row_bytes, c.n_outer, &bytes)) {
        return true;
    }
    return bytes >= stream_min_bytes;
}

// Stores one complex result, with a streaming store where Stream is set
// (the address then 16-byte aligned for double).
template <bool Stream, typename T>
void put_complex(char *dst, T re, T im) {
#if defined(__SSE2__)
    if constexpr (Stream && std::is_same<T, double>::value) {
        _mm_stream_pd(reinterpret_cast<double *>(dst), _mm_set_pd(im, re));
        return;
    } else if constexpr (Stream && std::is_same<T, float>::value) {
        std::uint32_t parts[2];
        std::memcpy(&parts[0], &re, sizeof(float));
        std::memcpy(&parts[1], &im, sizeof(float));
        _mm_stream_si64(reinterpret_cast<long long *>(dst),
                        static_cast<long long>(std::uint64_t(parts[1]) << 32 | parts[0]));
        return;
    }
#endif
    *reinterpret_cast<pfft::cmplx<T> *>(dst) = pfft::cmplx<T>(re, im);
}

// Whether every output row of a call starts on a 16-byte boundary.
inline bool rows_aligned(const RowLoop &c) {
    return reinterpret_cast<std::uintptr_t>(c.op) % 16 == 0 && c.so % 16 == 0;
}

// Whether a batched call with complex output rows of T streams them: large
// enough (above) and contiguous; for double also on 16-byte boundaries
// (float results stream as 8-byte stores where they are not).
template <typename In, typename T>
bool streams_complex(const RowLoop &c) {
#if defined(__SSE2__)
    if (std::is_same<T, float>::value) return streams<In, pfft::cmplx<T>>(c);
    return std::is_same<T, double>::value && streams<In, pfft::cmplx<T>>(c) && rows_aligned(c);
#else
    (void)c;
    return false;
#endif
}

// Streaming stores are weakly ordered: the fence orders them before whatever
// the thread does next (the core's hand-over of a finished chunk included),
// on every way out of the call.
class StreamFence {
public:
    explicit StreamFence(bool streaming) : streaming_(streaming) {}
    ~StreamFence() {
#if defined(__SSE2__)
        if (streaming_) _mm_sfence();
#endif
    }
    StreamFence(const StreamFence &) = delete;
    StreamFence &operator=(const StreamFence &) = delete;

private:
    bool streaming_;
};

// One row: the transform of length nout of the row truncated or zero-padded
// to nout, in a work row that is the output row itself when that is
// contiguous.
template <typename T>
void fft_row(const RowLoop &c, const pfft::pocketfft_c<T> &plan, pfft::cmplx<T> *scratch, T fct,
             bool direction) {
    using C = pfft::cmplx<T>;
    const bool buffered = scratch != nullptr;
    const size_t ncopy = std::min(c.nin, c.nout);
    const bool input_contiguous = c.step_in == static_cast<ptrdiff_t>(sizeof(C));
    C *w = buffered ? scratch : reinterpret_cast<C *>(c.op);
    // A contiguous input row that is the work row is transformed where it
    // stands; a strided one at the same address still has to be gathered.
    if (!(input_contiguous && reinterpret_cast<char *>(w) == c.ip)) {
        for (size_t j = 0; j < ncopy; ++j) w[j] = element<C>(c.ip, j, c.step_in);
    }
    std::fill(w + ncopy, w + c.nout, C(T(0), T(0)));
    plan.exec(w, fct, direction);
    if (buffered) {
        for (size_t k = 0; k < c.nout; ++k) element<C>(c.op, k, c.step_out) = w[k];
    }
}

// The rows [first, n_outer) of a loop call one by one.
template <typename T>
void fft_rows(RowLoop c, size_t first, const pfft::pocketfft_c<T> &plan, bool direction) {
    using C = pfft::cmplx<T>;
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(C));
    pfft::arr<C> scratch(buffered ? c.nout : 0);
    c.ip = const_cast<char *>(c.in_row(first));
    c.fp += static_cast<ptrdiff_t>(first) * c.sf;
    c.op = c.out_row(first);
    for (size_t row = first; row < c.n_outer; ++row, c.next_row()) {
        fft_row<T>(c, plan, buffered ? scratch.data() : nullptr, c.factor<T>(), direction);
    }
}

// The batched path: groups of `lanes` rows transformed side by side, then
// the rows left over one by one.
template <typename T>
void fft_batched(const RowLoop &c, bool direction) {
    using V = Lanes<T>;
    constexpr size_t L = lanes<T>;
    if (c.nout == 0) return;
    const auto plan = call_plan<pfft::pocketfft_c<T>>(c.nout);
    const T fct = c.factor<T>();
    const size_t ncopy = std::min(c.nin, c.nout);
    // In place, the one-row code serves a padded call (it gathers a row
    // before writing it) and refuses differing strides otherwise.
    if (c.ip == c.op && (c.si != c.so || c.step_in != c.step_out)) {
        if (ncopy < c.nout) {
            fft_rows<T>(c, 0, *plan, direction);
            return;
        }
        throw std::runtime_error("stride mismatch");
    }
    const size_t groups = c.n_outer / L;
    if (groups > 0) {
        LaneMemory memory;
        pfft::cmplx<V> *b = memory.get<pfft::cmplx<V>>(c.nout);
        const bool stream = streams_complex<pfft::cmplx<T>, T>(c);
        const StreamFence fence(stream);
        const bool aligned = rows_aligned(c);
        for (size_t g = 0; g < groups; ++g) {
            const RowGroup<L> rows(c, g * L);
            rows.gather(0, ncopy, c.step_in, [&](size_t k) {
                VKL_SPECTRA_EACH_LANE
                for (size_t j = 0; j < L; ++j) {
                    const pfft::cmplx<T> &x = element<pfft::cmplx<T>>(rows.in[j], k, c.step_in);
                    b[k].r[j] = x.r;
                    b[k].i[j] = x.i;
                }
            });
            for (size_t k = ncopy; k < c.nout; ++k) b[k] = pfft::cmplx<V>(V{}, V{});
            plan->exec(b, fct, direction);
            auto put = [&](auto streaming) {
                constexpr bool S = decltype(streaming)::value;
                size_t k = 0;
#if defined(__SSE2__)
                // Two float results per 16-byte store.
                if constexpr (S && std::is_same<T, float>::value) {
                    for (; aligned && k + 2 <= c.nout; k += 2) {
                        VKL_SPECTRA_EACH_LANE
                        for (size_t j = 0; j < L; ++j) {
                            _mm_stream_ps(
                                reinterpret_cast<float *>(rows.out[j] + k * 8),
                                _mm_setr_ps(b[k].r[j], b[k].i[j], b[k + 1].r[j], b[k + 1].i[j]));
                        }
                    }
                }
#endif
                for (; k < c.nout; ++k) {
                    VKL_SPECTRA_EACH_LANE
                    for (size_t j = 0; j < L; ++j) {
                        put_complex<S>(rows.out[j] + static_cast<ptrdiff_t>(k) * c.step_out,
                                       b[k].r[j], b[k].i[j]);
                    }
                }
            };
            if (stream) {
                put(std::true_type{});
            } else {
                put(std::false_type{});
            }
        }
    }
    if (groups * L < c.n_outer) fft_rows<T>(c, groups * L, *plan, direction);
}

}  // namespace

template <typename T>
void fft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    const RowLoop c(args, dimensions, steps);
    const bool direction = *static_cast<const bool *>(data);
    if (c.batchable<T>()) {
        fft_batched<T>(c, direction);
        return;
    }
    const auto plan = call_plan<pfft::pocketfft_c<T>>(c.nout);
    if (c.n_outer == 0) return;
    fft_rows<T>(c, 0, *plan, direction);
}

namespace {

// The npts / 2 + 1 non-negative frequency terms of the real transform of
// length npts, with the input truncated or zero-padded.
//
// pocketfft's packed result: r0, r1, i1, r2, i2, ..., and r(npts/2) last for
// even npts; the imaginary parts of terms 0 and npts/2 are zero.
template <typename T>
void rfft_row(const RowLoop &c, const pfft::pocketfft_r<T> &plan, T *scratch, size_t npts, T fct) {
    using C = pfft::cmplx<T>;
    const bool buffered = scratch != nullptr;
    const size_t ncopy = std::min(c.nin, npts);
    // The work row as 2 * nout reals.  The transform runs one value in, so
    // its packed result lands in complex layout for every k >= 1 and only r0
    // has to move.
    T *w = buffered ? scratch : reinterpret_cast<T *>(c.op);
    for (size_t j = 0; j < ncopy; ++j) w[j + 1] = element<T>(c.ip, j, c.step_in);
    std::fill(w + ncopy + 1, w + 2 * c.nout, T(0));
    plan.exec(w + 1, fct, pfft::FORWARD);
    w[0] = w[1];
    w[1] = T(0);
    if (buffered) {
        for (size_t k = 0; k < c.nout; ++k) {
            element<C>(c.op, k, c.step_out) = C(w[2 * k], w[2 * k + 1]);
        }
    }
}

template <typename T>
void rfft_rows(RowLoop c, size_t first, const pfft::pocketfft_r<T> &plan, size_t npts) {
    using C = pfft::cmplx<T>;
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(C));
    pfft::arr<T> scratch(buffered ? 2 * c.nout : 0);
    c.ip = const_cast<char *>(c.in_row(first));
    c.fp += static_cast<ptrdiff_t>(first) * c.sf;
    c.op = c.out_row(first);
    for (size_t row = first; row < c.n_outer; ++row, c.next_row()) {
        rfft_row<T>(c, plan, buffered ? scratch.data() : nullptr, npts, c.factor<T>());
    }
}

template <typename T>
void rfft_batched(const RowLoop &c, size_t npts) {
    using V = Lanes<T>;
    constexpr size_t L = lanes<T>;
    if (npts == 0) return;
    const auto plan = call_plan<pfft::pocketfft_r<T>>(npts);
    const T fct = c.factor<T>();
    const size_t ncopy = std::min(c.nin, npts);
    const size_t groups = c.n_outer / L;
    if (groups > 0) {
        LaneMemory memory;
        V *b = memory.get<V>(npts);
        const bool stream = streams_complex<T, T>(c);
        const StreamFence fence(stream);
        for (size_t g = 0; g < groups; ++g) {
            const RowGroup<L> rows(c, g * L);
            rows.gather(0, ncopy, c.step_in, [&](size_t k) {
                VKL_SPECTRA_EACH_LANE
                for (size_t j = 0; j < L; ++j) b[k][j] = element<T>(rows.in[j], k, c.step_in);
            });
            for (size_t k = ncopy; k < npts; ++k) b[k] = V{};
            plan->exec(b, fct, pfft::FORWARD);
            auto put = [&](auto streaming) {
                constexpr bool S = decltype(streaming)::value;
                auto at = [&](size_t j, size_t k) {
                    return rows.out[j] + static_cast<ptrdiff_t>(k) * c.step_out;
                };
                for (size_t j = 0; j < L; ++j) put_complex<S>(at(j, 0), b[0][j], T(0));
                for (size_t k = 1; 2 * k < npts; ++k) {
                    VKL_SPECTRA_EACH_LANE
                    for (size_t j = 0; j < L; ++j) {
                        put_complex<S>(at(j, k), b[2 * k - 1][j], b[2 * k][j]);
                    }
                }
                if (npts % 2 == 0) {
                    VKL_SPECTRA_EACH_LANE
                    for (size_t j = 0; j < L; ++j) {
                        put_complex<S>(at(j, npts / 2), b[npts - 1][j], T(0));
                    }
                }
            };
            if (stream) {
                put(std::true_type{});
            } else {
                put(std::false_type{});
            }
        }
    }
    if (groups * L < c.n_outer) rfft_rows<T>(c, groups * L, *plan, npts);
}

template <typename T>
void rfft_impl(char **args, const vkl_intp *dimensions, const vkl_intp *steps, size_t npts) {
    const RowLoop c(args, dimensions, steps);
    if (c.batchable<T>()) {
        rfft_batched<T>(c, npts);
        return;
    }
    const auto plan = call_plan<pfft::pocketfft_r<T>>(npts);
    if (c.n_outer == 0) return;
    rfft_rows<T>(c, 0, *plan, npts);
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
void rfft_n_even_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                      void * /*data*/) {
    const size_t nout = rfft_output_length(dimensions);
    rfft_impl<T>(args, dimensions, steps, 2 * nout - 2);
}

template <typename T>
void rfft_n_odd_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                     void * /*data*/) {
    const size_t nout = rfft_output_length(dimensions);
    rfft_impl<T>(args, dimensions, steps, 2 * nout - 1);
}

namespace {

// The backward transform of nout real points from the first nin terms of a
// Hermitian spectrum, in pocketfft's packed order: Re X0, (Re Xk, Im Xk) for
// k = 1 .. half, and for even nout Re X(nout/2) last.  Missing terms are
// zero.  For L rows side by side: `at(j, k)` reads term k < nin of row j,
// `put(i, j, v)` stores its packed value i, and `terms(first, end, f)` calls
// f(k) for the terms in [first, end).
template <typename T, size_t L, typename Terms, typename At, typename Put>
void pack_half_spectrum(const RowLoop &c, Terms terms, At at, Put put) {
    const size_t half = (c.nout - 1) / 2;  // terms with both parts used
    const size_t ncopy = std::min(c.nin - 1, half);
    for (size_t j = 0; j < L; ++j) put(0, j, at(j, 0).r);
    if (c.nout == 1) return;
    terms(1, ncopy + 1, [&](size_t k) {
        VKL_SPECTRA_EACH_LANE
        for (size_t j = 0; j < L; ++j) {
            const auto x = at(j, k);
            put(2 * k - 1, j, x.r);
            put(2 * k, j, x.i);
        }
    });
    for (size_t i = 2 * ncopy + 1; i < 2 * half + 1; ++i)
        for (size_t j = 0; j < L; ++j) put(i, j, T(0));
    if (c.nout % 2 == 0) {
        const size_t last = c.nout / 2;
        for (size_t j = 0; j < L; ++j) put(c.nout - 1, j, last < c.nin ? at(j, last).r : T(0));
    }
}

template <typename T>
void irfft_rows(RowLoop c, size_t first, const pfft::pocketfft_r<T> &plan) {
    using C = pfft::cmplx<T>;
    const bool buffered = c.step_out != static_cast<ptrdiff_t>(sizeof(T));
    pfft::arr<T> scratch(buffered ? c.nout : 0);
    c.ip = const_cast<char *>(c.in_row(first));
    c.fp += static_cast<ptrdiff_t>(first) * c.sf;
    c.op = c.out_row(first);
    for (size_t row = first; row < c.n_outer; ++row, c.next_row()) {
        T *w = buffered ? scratch.data() : reinterpret_cast<T *>(c.op);
        pack_half_spectrum<T, 1>(
            c,
            [](size_t first, size_t end, auto f) {
                for (size_t k = first; k < end; ++k) f(k);
            },
            [&](size_t, size_t k) { return element<C>(c.ip, k, c.step_in); },
            [&](size_t i, size_t, T v) { w[i] = v; });
        plan.exec(w, c.factor<T>(), pfft::BACKWARD);
        if (buffered) {
            for (size_t j = 0; j < c.nout; ++j) element<T>(c.op, j, c.step_out) = w[j];
        }
    }
}

template <typename T>
void irfft_batched(const RowLoop &c) {
    using V = Lanes<T>;
    using C = pfft::cmplx<T>;
    constexpr size_t L = lanes<T>;
    if (c.nin == 0) {
        // As on the one-row path: a zero-length plan is refused first.
        call_plan<pfft::pocketfft_r<T>>(c.nout);
        throw std::runtime_error("irfft input row is empty: at least one element is needed");
    }
    if (c.nout == 0) return;
    const auto plan = call_plan<pfft::pocketfft_r<T>>(c.nout);
    const size_t groups = c.n_outer / L;
    if (groups > 0) {
        const T fct = c.factor<T>();
        LaneMemory memory;
        V *b = memory.get<V>(c.nout);
        for (size_t g = 0; g < groups; ++g) {
            const RowGroup<L> rows(c, g * L);
            pack_half_spectrum<T, L>(
                c, [&](size_t first, size_t end, auto f) { rows.gather(first, end, c.step_in, f); },
                [&](size_t j, size_t k) { return element<C>(rows.in[j], k, c.step_in); },
                [&](size_t i, size_t j, T v) { b[i][j] = v; });
            plan->exec(b, fct, pfft::BACKWARD);
            for (size_t k = 0; k < c.nout; ++k) {
                VKL_SPECTRA_EACH_LANE
                for (size_t j = 0; j < L; ++j) element<T>(rows.out[j], k, c.step_out) = b[k][j];
            }
        }
    }
    if (groups * L < c.n_outer) irfft_rows<T>(c, groups * L, *plan);
}

}  // namespace

template <typename T>
void irfft_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void * /*data*/) {
    const RowLoop c(args, dimensions, steps);
    if (c.batchable<T>()) {
        irfft_batched<T>(c);
        return;
    }
    const auto plan = call_plan<pfft::pocketfft_r<T>>(c.nout);
    // Every row starts from the real part of element 0.
    if (c.nin == 0) {
        throw std::runtime_error("irfft input row is empty: at least one element is needed");
    }
    if (c.n_outer == 0) return;
    irfft_rows<T>(c, 0, *plan);
}

#undef VKL_SPECTRA_EACH_LANE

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
