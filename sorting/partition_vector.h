// sorting/partition_vector.h: one in-place partition pass for the top levels
// of a long sort (sort_pieces.h), in vector code where that pays (AVX-512:
// twice as fast as the scalar loop, which is what other CPUs run), chosen at
// load for the CPU.
#ifndef VKL_SORTING_PARTITION_VECTOR_H
#define VKL_SORTING_PARTITION_VECTOR_H

#include <cstddef>
#include <cstdint>

namespace vkl_sorting {

// Which elements go to the front: x < pivot, x <= pivot, x > pivot, x >= pivot.
enum class Front { less, less_equal, greater, greater_equal };

// Called after every `work` elements handled; true to stop.
using StopCheck = bool (*)(void *context, std::ptrdiff_t work);

// Moves the elements of v[0, n) that go to the front there; their count, or
// -1 when `stop` said stop (v is then still a permutation of its input).
// The order within each side is unspecified.
#define VKL_DECLARE_PARTITION(T)                                                                  \
    std::ptrdiff_t partition_vector(T *v, std::ptrdiff_t n, T pivot, Front front, StopCheck stop, \
                                    void *context);
VKL_DECLARE_PARTITION(std::int16_t)
VKL_DECLARE_PARTITION(std::uint16_t)
VKL_DECLARE_PARTITION(std::int32_t)
VKL_DECLARE_PARTITION(std::uint32_t)
VKL_DECLARE_PARTITION(std::int64_t)
VKL_DECLARE_PARTITION(std::uint64_t)
#undef VKL_DECLARE_PARTITION

}  // namespace vkl_sorting

#endif  // VKL_SORTING_PARTITION_VECTOR_H
