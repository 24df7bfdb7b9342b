// random/kernels.h: the per-CPU-target kernels of the random room, gathered
// in one table so that the module picks a build once, when it loads.
//
// Stream layout (what the README documents): block i of slot s is Philox
// evaluated at counter (lo32(i), hi32(i), lo32(s), hi32(s)) for 4x32, and at
// (i, s, 0, 0) for 4x64, under the generator's key, ten rounds.  A slot's
// words are its blocks' output words in order; a 64-bit word of 4x64 counts
// as two 32-bit words, low half first.
#ifndef VKL_RANDOM_KERNELS_H
#define VKL_RANDOM_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vkl_random {

struct Kernels {
    const char *name;
    // n blocks with their own counters and keys (4 and 2 words each).
    void (*philox4x32)(const std::uint32_t *ctr, const std::uint32_t *key, std::uint32_t *out,
                       std::size_t n, int rounds);
    void (*philox4x64)(const std::uint64_t *ctr, const std::uint64_t *key, std::uint64_t *out,
                       std::size_t n, int rounds);
    // Blocks first .. first + n - 1 of one slot, 4 words each, into `out`.
    void (*stream4x32)(std::uint32_t k0, std::uint32_t k1, std::uint64_t slot, std::uint64_t first,
                       std::size_t n, std::uint32_t *out);
    void (*stream4x64)(std::uint64_t k0, std::uint64_t k1, std::uint64_t slot, std::uint64_t first,
                       std::size_t n, std::uint64_t *out);
    // In place: 64-bit words to doubles in [0, 1) (top 53 bits), 32-bit
    // words to floats in [0, 1) (top 24 bits).
    void (*unit_f64)(void *words, std::size_t n);
    void (*unit_f32)(void *words, std::size_t n);
    // The ziggurats' fast test on n 64-bit words (32-bit pairs, low half
    // first): layer i = bits 0-7, magnitude m = word >> shift, x = m * w[i]
    // (times -1 when `sign` and bit 8 is set) into out; bit j of
    // misses[j / 64] set where m >= k[i] (out[j] is then to be replaced).
    void (*ziggurat_fast)(const std::uint32_t *words, std::size_t n, const double *w,
                          const double *k, int shift, bool sign, double *out,
                          std::uint64_t *misses);
};

namespace baseline {
extern const Kernels kernels;
}
namespace x86_v3 {
extern const Kernels kernels;
}
namespace x86_v4 {
extern const Kernels kernels;
}

}  // namespace vkl_random

#endif  // VKL_RANDOM_KERNELS_H
