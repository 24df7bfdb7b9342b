// sorting/vector_sort.h: Highway's vectorized quicksort (vqsort), built into
// the module from Highway's headers once per CPU target
// (vector_sort_target.cpp) and chosen when the module loads.
//
// Not called through Highway's shared libraries: loading them cost every
// process 2.5 ms at its first sort (libhwy measures a benchmark timer's
// resolution in its initializer), and the sorts use none of what they add.
#ifndef VKL_SORTING_VECTOR_SORT_H
#define VKL_SORTING_VECTOR_SORT_H

#include "partition_vector.h"

#include <cstddef>
#include <cstdint>

namespace vkl_sorting {

// One target's sorts, in place, of n keys.  pairs: n 128-bit keys, each two
// words (low, high), ascending.
struct VectorSorts {
    void (*i16)(std::int16_t *v, std::size_t n, bool descending);
    void (*u16)(std::uint16_t *v, std::size_t n, bool descending);
    void (*i32)(std::int32_t *v, std::size_t n, bool descending);
    void (*u32)(std::uint32_t *v, std::size_t n, bool descending);
    void (*i64)(std::int64_t *v, std::size_t n, bool descending);
    void (*u64)(std::uint64_t *v, std::size_t n, bool descending);
    void (*pairs)(std::uint64_t *words, std::size_t n);
    // The partition passes of long sorts, of the same target.
    const PartitionPasses *partitions;
};

namespace baseline {
extern const VectorSorts sorts;
}
namespace x86_v3 {
extern const VectorSorts sorts;
}
namespace x86_v4 {
extern const VectorSorts sorts;
}

// Chooses the build this process runs (as host/vkl_loop_set.h chooses loop
// sets, up to X86_V4) and records it, once, from the module's exec: 0, or -1
// with an exception set.
int choose_vector_sorts(const char *module);

// The chosen build (the baseline before the choice).
const VectorSorts &vector_sorts() noexcept;

inline void vector_sort(std::int16_t *v, std::size_t n, bool d) { vector_sorts().i16(v, n, d); }
inline void vector_sort(std::uint16_t *v, std::size_t n, bool d) { vector_sorts().u16(v, n, d); }
inline void vector_sort(std::int32_t *v, std::size_t n, bool d) { vector_sorts().i32(v, n, d); }
inline void vector_sort(std::uint32_t *v, std::size_t n, bool d) { vector_sorts().u32(v, n, d); }
inline void vector_sort(std::int64_t *v, std::size_t n, bool d) { vector_sorts().i64(v, n, d); }
inline void vector_sort(std::uint64_t *v, std::size_t n, bool d) { vector_sorts().u64(v, n, d); }

#define VKL_PARTITION_VECTOR(T, FIELD)                                                   \
    inline std::ptrdiff_t partition_vector(T *v, std::ptrdiff_t n, T pivot, Front front, \
                                           StopCheck stop, void *context) {              \
        return vector_sorts().partitions->FIELD(v, n, pivot, front, stop, context);      \
    }
VKL_PARTITION_VECTOR(std::int16_t, i16)
VKL_PARTITION_VECTOR(std::uint16_t, u16)
VKL_PARTITION_VECTOR(std::int32_t, i32)
VKL_PARTITION_VECTOR(std::uint32_t, u32)
VKL_PARTITION_VECTOR(std::int64_t, i64)
VKL_PARTITION_VECTOR(std::uint64_t, u64)
#undef VKL_PARTITION_VECTOR

}  // namespace vkl_sorting

#endif  // VKL_SORTING_VECTOR_SORT_H
