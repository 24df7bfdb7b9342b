// elementwise/stream_store.h: storing a contiguous result past the cache
// when the whole run writes more than a last-level cache holds.
//
// A normal store first reads the output line it writes into; a streaming
// store does not, so a memory-bound loop moves a third less memory.  The
// loop only sees its chunk of a run: whether to stream comes from the core
// (VklRunInfo::stream_results), and a result that fits the cache is stored
// normally, so the operation that reads it next finds it there.
#ifndef VKL_ELEMENTWISE_STREAM_STORE_H
#define VKL_ELEMENTWISE_STREAM_STORE_H

#include "element_types.h"
#include "vkl_run_info.h"

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vkl_elementwise {

// The core's run information, set once when a module of these loops loads
// (one copy per extension module; one that never sets it never streams).
inline const VklRunInfo *run_info = nullptr;

// Internal linkage: each build of a table file keeps its own instances.
namespace {

// Results are computed into a buffer of this size in the first-level cache,
// then streamed out whole; a call streams only when it has two such blocks
// at least, so short rows of a large run are stored normally.
constexpr vkl_intp stream_block_bytes = 4096;
constexpr std::uintptr_t stream_line = 64;

#if defined(__SSE2__)
inline bool stream_wanted(vkl_intp bytes) noexcept {
    return bytes >= 2 * stream_block_bytes && run_info != nullptr &&
           run_info->stream_results() != 0;
}

// Streaming stores are weakly ordered: they must be fenced before whoever
// reads the result (another thread, or the caller) may see it, however the
// loop is left.
struct StreamFence {
    StreamFence() = default;
    StreamFence(const StreamFence &) = delete;
    StreamFence &operator=(const StreamFence &) = delete;
    ~StreamFence() { _mm_sfence(); }
};

// Copies one block from an aligned buffer to a line-aligned destination.
inline void stream_block(char *dst, const char *src) noexcept {
#if defined(__AVX__)
    for (vkl_intp k = 0; k < stream_block_bytes; k += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + k),
                            _mm256_load_si256(reinterpret_cast<const __m256i *>(src + k)));
#else
    for (vkl_intp k = 0; k < stream_block_bytes; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + k),
                         _mm_load_si128(reinterpret_cast<const __m128i *>(src + k)));
#endif
}

// o[i] = f(i) for i < n: the elements up to the first line boundary and
// after the last whole block stored normally, the blocks between streamed.
// Only plain number results stream: a block loop of the package's boolean
// results trips GCC 12, and the others (complex, storage floats) were not
// measured.
template <class Out, class F>
void stream_results(Out *o, vkl_intp n, F f) {
    static_assert(stream_block_bytes % sizeof(Out) == 0 && stream_line % sizeof(Out) == 0,
                  "whole elements per line and per block");
    const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(o);
    vkl_intp i = 0;
    if constexpr (std::is_arithmetic_v<Out> && !std::is_same_v<Out, bool>) {
        if (addr % sizeof(Out) == 0) {
            const StreamFence fence;
            const vkl_intp head =
                vkl_intp((stream_line - addr % stream_line) % stream_line / sizeof(Out));
            for (; i < head && i < n; ++i) o[i] = f(i);
            constexpr vkl_intp block = stream_block_bytes / vkl_intp(sizeof(Out));
            alignas(64) Out buf[block];
            for (; n - i >= block; i += block) {
                for (vkl_intp j = 0; j < block; ++j) buf[j] = f(i + j);
                stream_block(reinterpret_cast<char *>(o + i), reinterpret_cast<const char *>(buf));
            }
        }
    }
    for (; i < n; ++i) o[i] = f(i);
}
#else
inline bool stream_wanted(vkl_intp) noexcept { return false; }

template <class Out, class F>
void stream_results(Out *o, vkl_intp n, F f) {
    for (vkl_intp i = 0; i < n; ++i) o[i] = f(i);
}
#endif

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_STREAM_STORE_H
