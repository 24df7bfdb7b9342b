// sorting/partition_vector.h: one in-place partition pass for the top levels
// of a long sort (sort_pieces.h), in vector code where that pays (AVX-512:
// twice as fast as the scalar loop, which is what other CPUs run), built per
// CPU target like the vector sort.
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
template <class T>
using PartitionPass = std::ptrdiff_t (*)(T *v, std::ptrdiff_t n, T pivot, Front front,
                                         StopCheck stop, void *context);

// One target's passes (partition_vector_target.cpp), chosen with its vector
// sorts (vector_sort.h).
struct PartitionPasses {
    PartitionPass<std::int16_t> i16;
    PartitionPass<std::uint16_t> u16;
    PartitionPass<std::int32_t> i32;
    PartitionPass<std::uint32_t> u32;
    PartitionPass<std::int64_t> i64;
    PartitionPass<std::uint64_t> u64;
};

namespace baseline {
extern const PartitionPasses partition_passes;
}
namespace x86_v3 {
extern const PartitionPasses partition_passes;
}
namespace x86_v4 {
extern const PartitionPasses partition_passes;
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_PARTITION_VECTOR_H
