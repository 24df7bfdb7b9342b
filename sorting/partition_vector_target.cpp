// sorting/partition_vector_target.cpp: the partition pass for one CPU
// target, compiled once per target (meson.build) into the namespace
// VKL_SORT_TARGET beside the vector sort; vector code for AVX-512.
//
// Reads a group of vectors at a time from whichever end of the unread middle
// has less room before it, and writes their front lanes after the front
// written so far and their other lanes before the back written so far.  One
// group from each end is held aside first, so that both sides always have
// room for whole vector stores; the held elements and the last partial
// group are placed one by one at the end.
#include "partition_vector.h"

// As vector_sort_target.cpp: only the target -march selects.
#define HWY_COMPILE_ONLY_STATIC 1
#define HWY_DISABLE_PCLMUL_AES 1
#include <hwy/highway.h>

#include <cstring>

#ifndef VKL_SORT_TARGET
#error "build with -DVKL_SORT_TARGET=<namespace>"
#endif

namespace vkl_sorting {
namespace VKL_SORT_TARGET {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

template <Front F, class V>
HWY_INLINE auto goes_front(V x, V p) {
    if constexpr (F == Front::less) return hn::Lt(x, p);
    if constexpr (F == Front::less_equal) return hn::Not(hn::Lt(p, x));
    if constexpr (F == Front::greater) return hn::Lt(p, x);
    if constexpr (F == Front::greater_equal) return hn::Not(hn::Lt(x, p));
}

template <Front F, class T>
bool goes_front_scalar(T x, T p) {
    if constexpr (F == Front::less) return x < p;
    if constexpr (F == Front::less_equal) return !(p < x);
    if constexpr (F == Front::greater) return p < x;
    if constexpr (F == Front::greater_equal) return !(x < p);
}

// Elements between signal checks: about a millisecond.
constexpr std::ptrdiff_t CHECK_EVERY = std::ptrdiff_t(1) << 20;

// Vectors read from one side at a time.
constexpr std::ptrdiff_t GROUP = 4;

// The pass without vectors, for the targets where it is the faster one.
template <Front F, class T>
std::ptrdiff_t partition_scalar(T *v, std::ptrdiff_t n, T pivot, StopCheck stop, void *context) {
    std::ptrdiff_t front = 0;
    for (std::ptrdiff_t at = 0; at < n; at += CHECK_EVERY) {
        const std::ptrdiff_t end = n - at > CHECK_EVERY ? at + CHECK_EVERY : n;
        for (std::ptrdiff_t j = at; j < end; ++j) {
            // Branch-free: the test's outcome is unpredictable on most data.
            const T x = v[j];
            const bool moves = goes_front_scalar<F>(x, pivot);
            v[j] = v[front];
            v[front] = x;
            front += moves;
        }
        if (stop(context, end - at)) return -1;
    }
    if (n == 0 && stop(context, 0)) return -1;
    return front;
}

#if HWY_TARGET <= HWY_AVX3

// x's front lanes after v[0, *front), the others before v[*back, ...), by
// AVX-512's compress to memory and masked store.  (Without them, on AVX2
// and SSE4, a vector pass measured slower than the scalar one here.)
template <Front F, class D, class V>
HWY_INLINE void place(D d, V x, V p, hn::TFromD<D> *v, std::ptrdiff_t *front,
                      std::ptrdiff_t *back) {
    const std::ptrdiff_t N = std::ptrdiff_t(hn::Lanes(d));
    const auto m = goes_front<F>(x, p);
    const std::ptrdiff_t c = std::ptrdiff_t(hn::CountTrue(d, m));
    hn::CompressStore(x, m, d, v + *front);
    hn::CompressBlendedStore(x, hn::Not(m), d, v + *back - (N - c));
    *front += c;
    *back -= N - c;
}

template <Front F, class T>
std::ptrdiff_t partition_one(T *v, std::ptrdiff_t n, T pivot, StopCheck stop, void *context) {
    const hn::ScalableTag<T> d;
    const std::ptrdiff_t N = std::ptrdiff_t(hn::Lanes(d));
    const std::ptrdiff_t G = GROUP * N;
    const auto p = hn::Set(d, pivot);
    if (n < 3 * G) return partition_scalar<F>(v, n, pivot, stop, context);
    // A group held from each end, and the last partial group.
    HWY_ALIGN T held[3 * GROUP * hn::MaxLanes(d)];
    std::memcpy(held, v, std::size_t(G) * sizeof(T));
    std::memcpy(held + G, v + n - G, std::size_t(G) * sizeof(T));
    // Room before the unread middle: [write_left, read_left) and
    // [read_right, write_right), 2G slots together at the top of the loop.
    std::ptrdiff_t read_left = G, read_right = n - G, write_left = 0, write_right = n;
    std::ptrdiff_t since_check = 0;
    while (read_right - read_left >= G) {
        // The side with room of at most G is read: it then has room for a
        // whole store of each vector, and the other side at least G for the
        // lanes.  Chosen without a branch, whose outcome is a coin toss.
        const bool left = read_left - write_left <= write_right - read_right;
        const T *from = v + (left ? read_left : read_right - G);
        read_left += left ? G : 0;
        read_right -= left ? 0 : G;
        const auto x0 = hn::LoadU(d, from);
        const auto x1 = hn::LoadU(d, from + N);
        const auto x2 = hn::LoadU(d, from + 2 * N);
        const auto x3 = hn::LoadU(d, from + 3 * N);
        place<F>(d, x0, p, v, &write_left, &write_right);
        place<F>(d, x1, p, v, &write_left, &write_right);
        place<F>(d, x2, p, v, &write_left, &write_right);
        place<F>(d, x3, p, v, &write_left, &write_right);
        since_check += G;
        if (since_check >= CHECK_EVERY) {
            if (stop(context, since_check)) {
                // The held elements fill the room: a permutation again.
                const std::ptrdiff_t left_room = read_left - write_left;
                std::memcpy(v + write_left, held, std::size_t(left_room) * sizeof(T));
                std::memcpy(v + read_right, held + left_room,
                            std::size_t(2 * G - left_room) * sizeof(T));
                return -1;
            }
            since_check = 0;
        }
    }
    const std::ptrdiff_t rest = read_right - read_left;
    std::memcpy(held + 2 * G, v + read_left, std::size_t(rest) * sizeof(T));
    for (std::ptrdiff_t k = 0; k < 2 * G + rest; ++k) {
        const T x = held[k];
        if (goes_front_scalar<F>(x, pivot))
            v[write_left++] = x;
        else
            v[--write_right] = x;
    }
    if (stop(context, since_check + 2 * G + rest)) return -1;
    return write_left;
}

#else

template <Front F, class T>
std::ptrdiff_t partition_one(T *v, std::ptrdiff_t n, T pivot, StopCheck stop, void *context) {
    return partition_scalar<F>(v, n, pivot, stop, context);
}

#endif

template <class T>
std::ptrdiff_t partition_any(T *v, std::ptrdiff_t n, T pivot, Front front, StopCheck stop,
                             void *context) {
    switch (front) {
    case Front::less:
        return partition_one<Front::less>(v, n, pivot, stop, context);
    case Front::less_equal:
        return partition_one<Front::less_equal>(v, n, pivot, stop, context);
    case Front::greater:
        return partition_one<Front::greater>(v, n, pivot, stop, context);
    case Front::greater_equal:
        return partition_one<Front::greater_equal>(v, n, pivot, stop, context);
    }
    return 0;
}

}  // namespace

const PartitionPasses partition_passes = {
    partition_any<std::int16_t>,  partition_any<std::uint16_t>, partition_any<std::int32_t>,
    partition_any<std::uint32_t>, partition_any<std::int64_t>,  partition_any<std::uint64_t>,
};

}  // namespace VKL_SORT_TARGET
}  // namespace vkl_sorting
