// random/philox_kernels.cpp: Philox kernels vectorised across counter
// blocks, compiled once per CPU target (VKL_RANDOM_TARGET names the
// namespace: baseline SSE4.1, x86_v3 AVX2, x86_v4 AVX-512).  Each vector
// holds one word of L blocks; 32x32-bit products come from two even-lane
// multiplies, so 4x32 needs no 64-bit lane arithmetic.  4x64 stays scalar:
// no x86 vector unit multiplies 64x64 to 128 bits.
#include "kernels.h"
#include "philox.h"

#include <immintrin.h>

#include <cstring>

#ifndef VKL_RANDOM_TARGET
// Fills arrays with random words and turns them into floats or ziggurat candidates, for one CPU
// target per compilation. The preprocessor picks a Vec of 16, 8 or 4 lanes, and the 4x32 code
// above it is written once against that interface. Whole groups of L blocks go through rounds4x32
// and store_blocks; leftover blocks go through philox4x32_block, which gives the same words, so
// output does not depend on the lane count. The functions hold no shared state and leave this unit
// through the kernels table at the end.
#define VKL_RANDOM_TARGET baseline
#endif

namespace vkl_random {
namespace VKL_RANDOM_TARGET {
namespace {

#if defined(__AVX512F__)
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector that
// -Wmaybe-uninitialized reports at every inlined use: a false positive in the
// compiler's own header, silenced for this build only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct Vec {
    using T = __m512i;
    static constexpr int L = 16;
    static T load(const std::uint32_t *p) noexcept { return _mm512_loadu_si512(p); }
    static void store(std::uint32_t *p, T v) noexcept { _mm512_storeu_si512(p, v); }
    static T set1(std::uint32_t x) noexcept { return _mm512_set1_epi32(static_cast<int>(x)); }
    static T xor3(T a, T b, T c) noexcept { return _mm512_xor_si512(_mm512_xor_si512(a, b), c); }
    static T add(T a, T b) noexcept { return _mm512_add_epi32(a, b); }
    // The multiply reads the low 32 bits of each 64-bit lane, so odd lanes of a are shifted down
    // for a second pass. m is not shifted, so it must hold the same value in every lane, as set1
    // gives. The even product's high half moves down into the even lane, while the odd product's
    // high half already sits in its odd lane; mask 0xAAAA takes the odd lanes from the second
    // operand.
    static void mulhilo(T a, T m, T &hi, T &lo) noexcept {
        const T even = _mm512_mul_epu32(a, m);
        const T odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), m);
        hi = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
        lo = _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
    }
};
#elif defined(__AVX2__)
struct Vec {
    using T = __m256i;
    static constexpr int L = 8;
    static T load(const std::uint32_t *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static void store(std::uint32_t *p, T v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static T set1(std::uint32_t x) noexcept { return _mm256_set1_epi32(static_cast<int>(x)); }
    static T xor3(T a, T b, T c) noexcept { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
    static T add(T a, T b) noexcept { return _mm256_add_epi32(a, b); }
    static void mulhilo(T a, T m, T &hi, T &lo) noexcept {
        const T even = _mm256_mul_epu32(a, m);
        const T odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), m);
        // Mask 0xAA has bits 1, 3, 5 and 7 set, so the odd 32-bit lanes come from odd and the even
        // lanes from the shifted even products.
        hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        lo = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    }
};
#else
struct Vec {
    using T = __m128i;
    static constexpr int L = 4;
    static T load(const std::uint32_t *p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(std::uint32_t *p, T v) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static T set1(std::uint32_t x) noexcept { return _mm_set1_epi32(static_cast<int>(x)); }
    static T xor3(T a, T b, T c) noexcept { return _mm_xor_si128(_mm_xor_si128(a, b), c); }
    static T add(T a, T b) noexcept { return _mm_add_epi32(a, b); }
    static void mulhilo(T a, T m, T &hi, T &lo) noexcept {
        const T even = _mm_mul_epu32(a, m);
        const T odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), m);
        // This blend works on 16-bit units, so each 32-bit lane needs two mask bits: 0xCC selects
        // units 2, 3, 6 and 7, which are lanes 1 and 3.
        hi = _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
        lo = _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
    }
};
#endif

constexpr int L = Vec::L;
using V = Vec::T;

// L blocks, word-major (c[w][lane]), rounds applied in place.
inline void rounds4x32(V c[4], V k0, V k1, int rounds) noexcept {
    const V m0 = Vec::set1(PHILOX_M4x32_0), m1 = Vec::set1(PHILOX_M4x32_1);
    const V w0 = Vec::set1(PHILOX_W32_0), w1 = Vec::set1(PHILOX_W32_1);
    for (int r = 0; r < rounds; ++r) {
        V hi0, lo0, hi1, lo1;
        // Both products must be taken before any word of c changes, since c[0] and c[2] are
        // overwritten below.
        Vec::mulhilo(c[0], m0, hi0, lo0);
        Vec::mulhilo(c[2], m1, hi1, lo1);
        // The order matters: c[1] is read here before lo1 replaces it, and c[3] is read for c[2]
        // before lo0 replaces it.
        c[0] = Vec::xor3(hi1, c[1], k0);
        c[1] = lo1;
        c[2] = Vec::xor3(hi0, c[3], k1);
        c[3] = lo0;
        k0 = Vec::add(k0, w0);
        k1 = Vec::add(k1, w1);
    }
}

// Word-major lanes back to block-major words.
inline void store_blocks(const V c[4], std::uint32_t *out) noexcept {
    alignas(64) std::uint32_t lanes[4][L];
    for (int w = 0; w < 4; ++w) Vec::store(lanes[w], c[w]);
    // Transposes the lanes: block b lands in out[4 * b] to out[4 * b + 3], so lane 1 of the four
    // vectors becomes out[4] to out[7].
    for (int b = 0; b < L; ++b)
        for (int w = 0; w < 4; ++w) out[4 * b + w] = lanes[w][b];
}

void philox4x32_many(const std::uint32_t *ctr, const std::uint32_t *key, std::uint32_t *out,
                     std::size_t n, int rounds) {
    std::size_t i = 0;
    // Takes only full groups of L. With n = 10 and L = 4, two passes cover blocks 0 to 7 and the
    // scalar loop does 8 and 9; with n below L the scalar loop does everything.
    for (; i + L <= n; i += L) {
        alignas(64) std::uint32_t lanes[6][L];
        // Each block has its own key here, so the two key words are gathered per lane along with
        // the four counter words.
        for (int b = 0; b < L; ++b) {
            for (int w = 0; w < 4; ++w) lanes[w][b] = ctr[4 * (i + b) + w];
            lanes[4][b] = key[2 * (i + b)];
            lanes[5][b] = key[2 * (i + b) + 1];
        }
        V c[4] = {Vec::load(lanes[0]), Vec::load(lanes[1]), Vec::load(lanes[2]),
                  Vec::load(lanes[3])};
        rounds4x32(c, Vec::load(lanes[4]), Vec::load(lanes[5]), rounds);
        store_blocks(c, out + 4 * i);
    }
    for (; i < n; ++i) philox4x32_block(ctr + 4 * i, key + 2 * i, out + 4 * i, rounds);
}

void philox4x64_many(const std::uint64_t *ctr, const std::uint64_t *key, std::uint64_t *out,
                     std::size_t n, int rounds) {
    for (std::size_t i = 0; i < n; ++i)
        philox4x64_block(ctr + 4 * i, key + 2 * i, out + 4 * i, rounds);
}

// Writes 4 * n words for blocks first to first + n - 1 of one slot. The counter is the block index
// in words 0 and 1 and the slot in words 2 and 3, low halves first. A run can therefore be split:
// a call with first = 0 and n = 64 followed by one with first = 64 gives the words of a single
// longer call.
void stream4x32(std::uint32_t k0, std::uint32_t k1, std::uint64_t slot, std::uint64_t first,
                std::size_t n, std::uint32_t *out) {
    const V s0 = Vec::set1(static_cast<std::uint32_t>(slot));
    const V s1 = Vec::set1(static_cast<std::uint32_t>(slot >> 32));
    const V vk0 = Vec::set1(k0), vk1 = Vec::set1(k1);
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        alignas(64) std::uint32_t lo[L], hi[L];
        for (int b = 0; b < L; ++b) {
            // The sum is made in 64 bits before it is split, so a carry reaches the high word:
            // first + i = 0xFFFFFFFE with b = 2 gives lo 0 and hi 1.
            const std::uint64_t index = first + i + static_cast<std::uint64_t>(b);
            lo[b] = static_cast<std::uint32_t>(index);
            hi[b] = static_cast<std::uint32_t>(index >> 32);
        }
        // c is rebuilt for every group because rounds4x32 overwrites it; the keys are passed by
        // value, so vk0 and vk1 stay as they were.
        V c[4] = {Vec::load(lo), Vec::load(hi), s0, s1};
        rounds4x32(c, vk0, vk1, 10);
        store_blocks(c, out + 4 * i);
    }
    const std::uint32_t key[2] = {k0, k1};
    for (; i < n; ++i) {
        const std::uint64_t index = first + i;
        const std::uint32_t ctr[4] = {
            static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32),
            static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(slot >> 32)};
        philox4x32_block(ctr, key, out + 4 * i, 10);
    }
}

void stream4x64(std::uint64_t k0, std::uint64_t k1, std::uint64_t slot, std::uint64_t first,
                std::size_t n, std::uint64_t *out) {
    const std::uint64_t key[2] = {k0, k1};
    for (std::size_t i = 0; i < n; ++i) {
        // Index and slot each fit one 64-bit word here, so the other two counter words are zero.
        const std::uint64_t ctr[4] = {first + i, slot, 0, 0};
        philox4x64_block(ctr, key, out + 4 * i, 10);
    }
}

// memcpy keeps the word views of one buffer free of aliasing questions; the
// compiler turns each into a plain load or store.
void unit_f64(void *words, std::size_t n) {
    char *p = static_cast<char *>(words);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        // The top 53 bits fit a double exactly, so the result is a multiple of 2^-53 from 0 to 1 -
        // 2^-53 and never rounds up to 1. For w = 2^63 the shift gives 2^52 and the result is 0.5.
        const double d = static_cast<double>(static_cast<std::int64_t>(w >> 11)) * 0x1p-53;
        std::memcpy(p + 8 * i, &d, 8);
    }
}

void unit_f32(void *words, std::size_t n) {
    char *p = static_cast<char *>(words);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        // A float holds 24 bits exactly, hence the shift by 8: w = 0x80000000 gives 2^23 * 2^-24 =
        // 0.5, and the largest result is 1 - 2^-24.
        const float f = static_cast<float>(static_cast<std::int32_t>(w >> 8)) * 0x1p-24f;
        std::memcpy(p + 4 * i, &f, 4);
    }
}

inline bool ziggurat_one(std::uint64_t u, const double *w, const double *k, int shift, bool sign,
                         double &x) noexcept {
    // Bits 0 to 7 choose the layer and bit 8 the sign. shift must be at least 1 so that the
    // magnitude stays below 2^63 and survives the signed conversion.
    const std::size_t i = u & 0xff;
    const double mag = static_cast<double>(static_cast<std::int64_t>(u >> shift));
    x = mag * w[i];
    // Maps bit 0 to a factor of 1 and bit 1 to -1, without a branch.
    if (sign) x = x * (1.0 - 2.0 * static_cast<double>((u >> 8) & 1));
    return mag < k[i];
}

// Every operation is exact or one IEEE multiply, so the vector body and the
// scalar tail (and every build) give the same values.
void ziggurat_fast(const std::uint32_t *words, std::size_t n, const double *w, const double *k,
                   int shift, bool sign, double *out, std::uint64_t *misses) {
    // One bit per draw, rounded up to whole 64-bit words, so n = 65 clears two. Clearing comes
    // first because the loops below only OR bits in.
    for (std::size_t b = 0; b < (n + 63) / 64; ++b) misses[b] = 0;
    std::size_t j = 0;
#if defined(__AVX512F__) && defined(__AVX512DQ__)
    const __m512i low8 = _mm512_set1_epi64(0xff), one = _mm512_set1_epi64(1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m512d ones = _mm512_set1_pd(1.0), twos = _mm512_set1_pd(2.0);
    for (; j + 8 <= n; j += 8) {
        // Loads eight draws of two words each. x86 is little-endian, so words[2 * j] becomes the
        // low half, as in the scalar tail.
        const __m512i u = _mm512_loadu_si512(words + 2 * j);
        const __m512i i = _mm512_and_si512(u, low8);
        const __m512d mag = _mm512_cvtepi64_pd(_mm512_srl_epi64(u, count));
        __m512d x = _mm512_mul_pd(mag, _mm512_i64gather_pd(i, w, 8));
        if (sign) {
            const __m512d bit = _mm512_cvtepi64_pd(_mm512_and_si512(_mm512_srli_epi64(u, 8), one));
            x = _mm512_mul_pd(x, _mm512_sub_pd(ones, _mm512_mul_pd(twos, bit)));
        }
        _mm512_storeu_pd(out + j, x);
        const __mmask8 hit = _mm512_cmp_pd_mask(mag, _mm512_i64gather_pd(i, k, 8), _CMP_LT_OQ);
        // The cast cuts the promoted complement back to eight bits. j is a multiple of 8, so the
        // shift is at most 56 and a group never straddles two words: j = 72 sets bits 8 to 15 of
        // misses[1].
        misses[j / 64] |= std::uint64_t{static_cast<unsigned char>(~hit)} << (j % 64);
    }
#endif
    for (; j < n; ++j) {
        const std::uint64_t u = words[2 * j] | (std::uint64_t{words[2 * j + 1]} << 32);
        // out[j] is written on a miss too, but then holds a candidate that failed the rectangle
        // test; the bit in misses marks it as not yet accepted.
        if (!ziggurat_one(u, w, k, shift, sign, out[j]))
            misses[j / 64] |= std::uint64_t{1} << (j % 64);
    }
}

}  // namespace

// Two steps are needed because # does not expand its argument: the outer macro expands
// VKL_RANDOM_TARGET first, giving "baseline" and not the macro's own name.
#define VKL_RANDOM_STR2(x) #x
#define VKL_RANDOM_STR(x) VKL_RANDOM_STR2(x)
// The entries are positional and must follow the field order of Kernels. unit_f64 and unit_f32
// have the same signature, so swapping them would still compile.
const Kernels kernels = {
    VKL_RANDOM_STR(VKL_RANDOM_TARGET),
    philox4x32_many,
    philox4x64_many,
    stream4x32,
    stream4x64,
    unit_f64,
    unit_f32,
    ziggurat_fast,
};
#undef VKL_RANDOM_STR
#undef VKL_RANDOM_STR2

}  // namespace VKL_RANDOM_TARGET
}  // namespace vkl_random
