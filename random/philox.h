// random/philox.h: Philox4x32 and Philox4x64 (Salmon et al., SC'11), one
// block at a time: the scalar reference the vector kernels must match.
#ifndef VKL_RANDOM_PHILOX_H
#define VKL_RANDOM_PHILOX_H

#include <cstdint>

namespace vkl_random {

// Computes one block of a counter-based generator: four counter words and two key words go through
// repeated rounds of widening multiplies, xors and word swaps to give four output words. The
// 32-bit and 64-bit functions share one structure and differ in word width and constants. Neither
// keeps state between calls, so a block depends on its arguments alone and blocks can be computed
// in any order.
constexpr std::uint32_t PHILOX_M4x32_0 = 0xD2511F53u;
constexpr std::uint32_t PHILOX_M4x32_1 = 0xCD9E8D57u;
constexpr std::uint32_t PHILOX_W32_0 = 0x9E3779B9u;
constexpr std::uint32_t PHILOX_W32_1 = 0xBB67AE85u;
constexpr std::uint64_t PHILOX_M4x64_0 = 0xD2E7470EE14C6C93ull;
constexpr std::uint64_t PHILOX_M4x64_1 = 0xCA5A826395121157ull;
constexpr std::uint64_t PHILOX_W64_0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t PHILOX_W64_1 = 0xBB67AE8584CAA73Bull;

// More rounds than this buy nothing and an unchecked count could hang a loop.
constexpr int PHILOX_MAX_ROUNDS = 64;

inline void philox4x32_block(const std::uint32_t ctr[4], const std::uint32_t key[2],
                             std::uint32_t out[4], int rounds) noexcept {
    // Both inputs are copied to locals before out is written, so out may be the same array as ctr.
    // With rounds at zero or below, the counter comes out unchanged.
    std::uint32_t c0 = ctr[0], c1 = ctr[1], c2 = ctr[2], c3 = ctr[3];
    std::uint32_t k0 = key[0], k1 = key[1];
    for (int r = 0; r < rounds; ++r) {
        const std::uint64_t p0 = std::uint64_t{PHILOX_M4x32_0} * c0;
        const std::uint64_t p1 = std::uint64_t{PHILOX_M4x32_1} * c2;
        const std::uint32_t n0 = static_cast<std::uint32_t>(p1 >> 32) ^ c1 ^ k0;
        const std::uint32_t n2 = static_cast<std::uint32_t>(p0 >> 32) ^ c3 ^ k1;
        // n0 and n2 were formed from the old c1 and c3, so the words can now be overwritten in any
        // order.
        c0 = n0;
        c1 = static_cast<std::uint32_t>(p1);
        c2 = n2;
        c3 = static_cast<std::uint32_t>(p0);
        // The key advances after its use, so round 0 sees the caller's key; the sum wraps modulo
        // 2^32.
        k0 += PHILOX_W32_0;
        k1 += PHILOX_W32_1;
    }
    out[0] = c0;
    out[1] = c1;
    out[2] = c2;
    out[3] = c3;
}

inline void philox4x64_block(const std::uint64_t ctr[4], const std::uint64_t key[2],
                             std::uint64_t out[4], int rounds) noexcept {
    std::uint64_t c0 = ctr[0], c1 = ctr[1], c2 = ctr[2], c3 = ctr[3];
    std::uint64_t k0 = key[0], k1 = key[1];
    __extension__ typedef unsigned __int128 u128;
    for (int r = 0; r < rounds; ++r) {
        const u128 p0 = u128{PHILOX_M4x64_0} * c0;
        const u128 p1 = u128{PHILOX_M4x64_1} * c2;
        const std::uint64_t n0 = static_cast<std::uint64_t>(p1 >> 64) ^ c1 ^ k0;
        const std::uint64_t n2 = static_cast<std::uint64_t>(p0 >> 64) ^ c3 ^ k1;
        c0 = n0;
        c1 = static_cast<std::uint64_t>(p1);
        c2 = n2;
        c3 = static_cast<std::uint64_t>(p0);
        k0 += PHILOX_W64_0;
        k1 += PHILOX_W64_1;
    }
    out[0] = c0;
    out[1] = c1;
    out[2] = c2;
    out[3] = c3;
}

}  // namespace vkl_random

#endif  // VKL_RANDOM_PHILOX_H
