// random/stream.h: the words of one slot, in order, for the samplers (see
// kernels.h for the layout).  Refills 256 words at a time through the
// chosen build's vector kernel.
#ifndef VKL_RANDOM_STREAM_H
#define VKL_RANDOM_STREAM_H

#include "kernels.h"

#include <cstdint>
#include <cstring>

namespace vkl_random {

// What a sampler's row receives from Python: [width (32 or 64), k0, k1].
struct StreamKey {
    int width;
    std::uint64_t k0, k1;
};

class Stream {
public:
    static constexpr int WORDS = 256;

    Stream(const Kernels &k, const StreamKey &key, std::uint64_t slot, std::uint64_t first = 0)
        : k_(k), key_(key), slot_(slot), block_(first) {}

    std::uint32_t next32() noexcept {
        if (pos_ == WORDS) refill();
        return buf_[pos_++];
    }
    std::uint64_t next64() noexcept {
        const std::uint64_t lo = next32();
        return lo | (std::uint64_t{next32()} << 32);
    }
    // [0, 1) and (0, 1], 53 bits.
    double uniform() noexcept {
        return static_cast<double>(static_cast<std::int64_t>(next64() >> 11)) * 0x1p-53;
    }
    double uniform_open0() noexcept { return 1.0 - uniform(); }

    // Words per block, in units of 32 bits.
    static int words_per_block(int width) noexcept { return width == 64 ? 8 : 4; }

private:
    void refill() noexcept {
        if (key_.width == 64) {
            std::uint64_t w[WORDS / 2];
            k_.stream4x64(key_.k0, key_.k1, slot_, block_, WORDS / 8, w);
            std::memcpy(buf_, w, sizeof w);  // little-endian: low half first
            block_ += WORDS / 8;
        } else {
            k_.stream4x32(static_cast<std::uint32_t>(key_.k0), static_cast<std::uint32_t>(key_.k1),
                          slot_, block_, WORDS / 4, buf_);
            block_ += WORDS / 4;
        }
        pos_ = 0;
    }

    const Kernels &k_;
    StreamKey key_;
    std::uint64_t slot_;
    std::uint64_t block_;
    int pos_ = WORDS;
    std::uint32_t buf_[WORDS];
};

}  // namespace vkl_random

#endif  // VKL_RANDOM_STREAM_H
