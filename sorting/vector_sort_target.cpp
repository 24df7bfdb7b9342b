// sorting/vector_sort_target.cpp: vqsort for one CPU target, compiled once
// per target (meson.build) into the namespace VKL_SORT_TARGET.
//
// Highway's static target only, which -march decides: SSE4 for the x86-64-v2
// baseline, AVX2 for x86-64-v3, AVX-512 for x86-64-v4.  The file is built
// with -fmerge-all-constants: without it GCC 12 copies the permutation table
// of each compress step (0.5 to 2 KiB) onto the stack for every vector, and
// the sort ran 8 to 15 times slower than Highway's own build.
#include "vector_sort.h"

// Only the target -march selects (no dispatch through Highway's library);
// its SSE4 target assumes AES and CLMUL unless told they are not needed.
#define HWY_COMPILE_ONLY_STATIC 1
#define HWY_DISABLE_PCLMUL_AES 1
#include <hwy/highway.h>
#include <hwy/contrib/sort/traits-inl.h>
#include <hwy/contrib/sort/traits128-inl.h>
#include <hwy/contrib/sort/vqsort-inl.h>

#ifndef VKL_SORT_TARGET
#error "build with -DVKL_SORT_TARGET=<namespace>"
#endif

namespace vkl_sorting {
namespace VKL_SORT_TARGET {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Highway's Sort without the seeding it takes from its library: the pivot
// samples' generator starts from the keys' address and count instead (a bad
// sequence of pivots only reaches the heapsort fallback, still n log n).
template <class St, class T>
void quicksort(St st, T *keys, std::size_t num) {
    if (num < 2) return;
    const hn::SortTag<T> d;
    HWY_ALIGN T buf[hwy::SortConstants::BufNum<T>(HWY_LANES(T))] = {};
    if (hn::detail::HandleSpecialCases(d, st, keys, num)) return;
    hn::detail::Generator rng(std::uint64_t(reinterpret_cast<std::uintptr_t>(keys)) ^ num);
    const std::size_t max_levels = 2 * hwy::CeilLog2(num) + 4;
    hn::detail::Recurse(d, st, keys, keys + num, num, buf, rng, max_levels);
}

template <class T>
void sort_lanes(T *v, std::size_t n, bool descending) {
    using hn::detail::SharedTraits;
    using hn::detail::TraitsLane;
    if (descending)
        quicksort(SharedTraits<TraitsLane<hn::detail::OrderDescending<T>>>(), v, n);
    else
        quicksort(SharedTraits<TraitsLane<hn::detail::OrderAscending<T>>>(), v, n);
}

void sort_pairs(std::uint64_t *words, std::size_t n) {
    using hn::detail::SharedTraits;
    quicksort(SharedTraits<hn::detail::Traits128<hn::detail::OrderAscending128>>(), words, 2 * n);
}

}  // namespace

const VectorSorts sorts = {
    sort_lanes<std::int16_t>,
    sort_lanes<std::uint16_t>,
    sort_lanes<std::int32_t>,
    sort_lanes<std::uint32_t>,
    sort_lanes<std::int64_t>,
    sort_lanes<std::uint64_t>,
    sort_pairs,
    &partition_passes,
};

}  // namespace VKL_SORT_TARGET
}  // namespace vkl_sorting
