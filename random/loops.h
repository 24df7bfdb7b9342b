// random/loops.h: the ufunc loops of vorkal.random._philox.  Every sampler
// row is one fixed output chunk drawn from its own slot, so rows may run on
// any thread in any order and give the same numbers.  A loop's data is the
// Kernels table of the build chosen at load.
#ifndef VKL_RANDOM_LOOPS_H
#define VKL_RANDOM_LOOPS_H

#include "kernels.h"
#include "philox.h"
#include "samplers.h"
#include "stream.h"
#include "vkl_host.h"
#include "vkl_types.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vkl_random {

template <class T>
inline T load(const char *p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store(char *p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

inline StreamKey read_key(const char *p, vkl_intp step) {
    StreamKey k{static_cast<int>(load<std::uint64_t>(p)), load<std::uint64_t>(p + step),
                load<std::uint64_t>(p + 2 * step)};
    if (k.width != 32 && k.width != 64)
        throw std::invalid_argument("stream width must be 32 or 64");
    return k;
}

// philox: (4),(2),()->(4), rows gathered in groups that share a round count.
template <class W>
void philox_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Kernels &k = *static_cast<const Kernels *>(data);
    const vkl_intp n = dims[0];
    const vkl_intp sc = steps[0], sk = steps[1], sr = steps[2], so = steps[3];
    const vkl_intp cc = steps[4], kc = steps[5], oc = steps[6];
    constexpr int GROUP = 64;
    W ctr[4 * GROUP], key[2 * GROUP], out[4 * GROUP];
    for (vkl_intp i = 0; i < n;) {
        const std::int64_t rounds = load<std::int64_t>(args[2] + i * sr);
        if (rounds < 0 || rounds > PHILOX_MAX_ROUNDS)
            throw std::invalid_argument("philox: rounds must be in 0 .. 64");
        int g = 0;
        for (; g < GROUP && i + g < n && load<std::int64_t>(args[2] + (i + g) * sr) == rounds;
             ++g) {
            for (int w = 0; w < 4; ++w) ctr[4 * g + w] = load<W>(args[0] + (i + g) * sc + w * cc);
            for (int w = 0; w < 2; ++w) key[2 * g + w] = load<W>(args[1] + (i + g) * sk + w * kc);
        }
        if constexpr (sizeof(W) == 4)
            k.philox4x32(ctr, key, out, static_cast<std::size_t>(g), static_cast<int>(rounds));
        else
            k.philox4x64(ctr, key, out, static_cast<std::size_t>(g), static_cast<int>(rounds));
        for (int b = 0; b < g; ++b)
            for (int w = 0; w < 4; ++w) store<W>(args[3] + (i + b) * so + w * oc, out[4 * b + w]);
        i += g;
    }
}

// Rows of uniform floats (T double or float) or raw 32-bit words (T
// uint32_t): (3),(),()->(n), the third input a value of type T that only
// selects the loop (the core chooses loops by their inputs).  A contiguous
// row gets the words written straight into it and converted in place.
template <class T>
void unit_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Kernels &k = *static_cast<const Kernels *>(data);
    const vkl_intp rows = dims[0], len = dims[2];
    const vkl_intp s_key = steps[0], s_slot = steps[1], s_out = steps[3];
    const vkl_intp key_c = steps[4], out_c = steps[5];
    constexpr int per_value = sizeof(T) == 8 ? 2 : 1;  // 32-bit words per value
    for (vkl_intp r = 0; r < rows; ++r) {
        const StreamKey key = read_key(args[0] + r * s_key, key_c);
        const std::uint64_t slot = load<std::uint64_t>(args[1] + r * s_slot);
        char *out = args[3] + r * s_out;
        vkl_intp done = 0;
        const int wpb = Stream::words_per_block(key.width);
        const std::uintptr_t align = key.width == 64 ? 8 : 4;
        if (out_c == static_cast<vkl_intp>(sizeof(T)) &&
            reinterpret_cast<std::uintptr_t>(out) % align == 0) {
            const vkl_intp blocks = len * per_value / wpb;
            if (key.width == 64)
                k.stream4x64(key.k0, key.k1, slot, 0, static_cast<std::size_t>(blocks),
                             reinterpret_cast<std::uint64_t *>(out));
            else
                k.stream4x32(static_cast<std::uint32_t>(key.k0), static_cast<std::uint32_t>(key.k1),
                             slot, 0, static_cast<std::size_t>(blocks),
                             reinterpret_cast<std::uint32_t *>(out));
            done = blocks * wpb / per_value;
            if constexpr (sizeof(T) == 8)
                k.unit_f64(out, static_cast<std::size_t>(done));
            else if constexpr (!std::is_integral_v<T>)
                k.unit_f32(out, static_cast<std::size_t>(done));
        }
        const vkl_intp first_block = done * per_value / wpb;
        Stream s(k, key, slot, static_cast<std::uint64_t>(first_block));
        for (vkl_intp j = done; j < len; ++j) {
            T v;
            if constexpr (sizeof(T) == 8) {
                v = static_cast<T>(s.uniform());
            } else if constexpr (std::is_integral_v<T>) {
                v = s.next32();
            } else {
                v = static_cast<T>(s.next32() >> 8) * 0x1p-24f;
            }
            store<T>(out + j * out_c, v);
        }
    }
}

// The row skeleton of the samplers: (3),(),(n)...[,()]->(n), with NPARAM
// parameter rows and, with TAG, a last input of the output's type that only
// selects the loop.  `draw` stores one value.
template <int NPARAM, bool TAG, class Draw>
void sampler_rows(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data, Draw draw) {
    const Kernels &k = *static_cast<const Kernels *>(data);
    constexpr int OUT = 2 + NPARAM + (TAG ? 1 : 0);  // operand index of the output
    constexpr int NOP = OUT + 1;
    const vkl_intp rows = dims[0], len = dims[2];
    // Core strides: key, then one per parameter, then the output.
    const vkl_intp key_c = steps[NOP];
    for (vkl_intp r = 0; r < rows; ++r) {
        const StreamKey key = read_key(args[0] + r * steps[0], key_c);
        const std::uint64_t slot = load<std::uint64_t>(args[1] + r * steps[1]);
        const char *param[NPARAM > 0 ? NPARAM : 1] = {};
        vkl_intp param_c[NPARAM > 0 ? NPARAM : 1] = {};
        for (int p = 0; p < NPARAM; ++p) {
            param[p] = args[2 + p] + r * steps[2 + p];
            param_c[p] = steps[NOP + 1 + p];
        }
        char *out = args[OUT] + r * steps[OUT];
        const vkl_intp out_c = steps[NOP + 1 + NPARAM];
        Stream s(k, key, slot);
        for (vkl_intp j = 0; j < len; ++j) draw(s, j, param, param_c, out + j * out_c);
    }
}

// The first-try words of a row: value j of the ziggurats and of integers
// tries word j of its slot first (64-bit words, or 32-bit ones for integers
// whose ranges all fit in 32 bits); every retry then draws from the words
// after those, in value order.  The first words come in one vector fill.
class FirstWords {
public:
    // Fills `count` words of `bits` (32 or 64) from the start of the slot;
    // returns the first block after them.
    std::uint64_t fill(const Kernels &k, const StreamKey &key, std::uint64_t slot, vkl_intp count,
                       int bits) {
        const vkl_intp words32 = count * (bits / 32);
        const vkl_intp per_block = Stream::words_per_block(key.width);
        const vkl_intp blocks = (words32 + per_block - 1) / per_block;
        const std::size_t n = static_cast<std::size_t>(blocks);
        words_.resize(static_cast<std::size_t>(blocks * per_block));
        if (key.width == 64) {
            // Low half first, as the stream counts a 64-bit word.
            wide_.resize(4 * n);
            k.stream4x64(key.k0, key.k1, slot, 0, n, wide_.data());
            std::memcpy(words_.data(), wide_.data(), 8 * wide_.size());
        } else {
            k.stream4x32(static_cast<std::uint32_t>(key.k0), static_cast<std::uint32_t>(key.k1),
                         slot, 0, n, words_.data());
        }
        return static_cast<std::uint64_t>(blocks);
    }
    std::uint64_t u64(vkl_intp j) const noexcept {
        std::uint64_t w;
        std::memcpy(&w, words_.data() + 2 * j, 8);
        return w;
    }
    std::uint32_t u32(vkl_intp j) const noexcept { return words_[static_cast<std::size_t>(j)]; }
    const std::uint32_t *data() const noexcept { return words_.data(); }

private:
    std::vector<std::uint32_t> words_;
    std::vector<std::uint64_t> wide_;
};

// Ziggurat rows, (3),(),()->(n): the fast test on every first word in one
// pass, the few misses finished afterwards.
template <class T, class Fast, class Try, class Draw>
void ziggurat_rows(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data,
                   const Ziggurat &z, int shift, bool sign, Fast fast, Try try_word, Draw draw) {
    const Kernels &k = *static_cast<const Kernels *>(data);
    const vkl_intp rows = dims[0], len = dims[2];
    const vkl_intp key_c = steps[4], out_c = steps[5];
    FirstWords first;
    std::vector<vkl_intp> misses;
    std::vector<std::uint64_t> miss_bits;
    for (vkl_intp r = 0; r < rows; ++r) {
        const StreamKey key = read_key(args[0] + r * steps[0], key_c);
        const std::uint64_t slot = load<std::uint64_t>(args[1] + r * steps[1]);
        char *out = args[3] + r * steps[3];
        const std::uint64_t next_block = first.fill(k, key, slot, len, 64);
        misses.clear();
        if (std::is_same_v<T, double> && out_c == 8 &&
            reinterpret_cast<std::uintptr_t>(out) % alignof(double) == 0) {
            // A contiguous double row: the build's vector pass writes the
            // values and marks the misses.
            miss_bits.resize(static_cast<std::size_t>((len + 63) / 64));
            k.ziggurat_fast(first.data(), static_cast<std::size_t>(len), z.w, z.k, shift, sign,
                            reinterpret_cast<double *>(out), miss_bits.data());
            for (std::size_t b = 0; b < miss_bits.size(); ++b)
                for (std::uint64_t m = miss_bits[b]; m; m &= m - 1)
                    misses.push_back(static_cast<vkl_intp>(64 * b) + __builtin_ctzll(m));
        } else {
            for (vkl_intp j = 0; j < len; ++j) {
                double x;
                if (fast(first.u64(j), x))
                    store<T>(out + j * out_c, static_cast<T>(x));
                else
                    misses.push_back(j);
            }
        }
        if (misses.empty()) continue;
        Stream s(k, key, slot, next_block);
        for (const vkl_intp j : misses) {
            double x;
            if (!try_word(s, first.u64(j), x)) x = draw(s);
            store<T>(out + j * out_c, static_cast<T>(x));
        }
    }
}

template <class T>
void normal_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Ziggurat &z = normal_ziggurat();
    ziggurat_rows<T>(
        args, dims, steps, data, z, 12, true,
        [&](std::uint64_t u, double &x) { return normal_fast(u, z, x); },
        [&](Stream &s, std::uint64_t u, double &x) { return normal_try(s, u, z, x); },
        [&](Stream &s) { return standard_normal(s, z); });
}

template <class T>
void exponential_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Ziggurat &z = exponential_ziggurat();
    ziggurat_rows<T>(
        args, dims, steps, data, z, 11, false,
        [&](std::uint64_t u, double &x) { return exponential_fast(u, z, x); },
        [&](Stream &s, std::uint64_t u, double &x) { return exponential_try(s, u, z, x); },
        [&](Stream &s) { return standard_exponential(s, z); });
}

template <class T>
void gamma_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Ziggurat &zn = normal_ziggurat(), &ze = exponential_ziggurat();
    sampler_rows<1, true>(
        args, dims, steps, data,
        [&](Stream &s, vkl_intp j, const char **p, const vkl_intp *pc, char *o) {
            store<T>(o, static_cast<T>(standard_gamma(s, load<double>(p[0] + j * pc[0]), zn, ze)));
        });
}

inline void poisson_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    sampler_rows<1, false>(args, dims, steps, data,
                           [&](Stream &s, vkl_intp j, const char **p, const vkl_intp *pc, char *o) {
                               store<std::int64_t>(o, poisson(s, load<double>(p[0] + j * pc[0])));
                           });
}

inline void binomial_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    sampler_rows<2, false>(args, dims, steps, data,
                           [&](Stream &s, vkl_intp j, const char **p, const vkl_intp *pc, char *o) {
                               store<std::int64_t>(o,
                                                   binomial(s, load<std::int64_t>(p[0] + j * pc[0]),
                                                            load<double>(p[1] + j * pc[1])));
                           });
}

// The 64-bit pattern of an integer element, and an element from one.
template <class T>
inline std::uint64_t integer_bits(T v) noexcept {
    if constexpr (std::is_same_v<T, vkl_types::Bool>)
        return v.value();
    else
        return static_cast<std::uint64_t>(v);
}
template <class T>
inline T integer_from_bits(std::uint64_t v) noexcept {
    if constexpr (std::is_same_v<T, vkl_types::Bool>)
        return T(v != 0);
    else
        return static_cast<T>(v);
}

// integers: (3),(),(n),(n)->(n); low of the output's type (it selects the
// loop), span a 64-bit count, the value low + offset wrapped to T.  Value j
// tries first word j: 32-bit words when every span of the row is below
// 2^32, else 64-bit ones (a span of 2^64 - 1 takes its word as it is).
template <class T>
void integers_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Kernels &k = *static_cast<const Kernels *>(data);
    const vkl_intp rows = dims[0], len = dims[2];
    const vkl_intp key_c = steps[5], low_c = steps[6], span_c = steps[7], out_c = steps[8];
    FirstWords first;
    std::vector<vkl_intp> misses;
    for (vkl_intp r = 0; r < rows; ++r) {
        const StreamKey key = read_key(args[0] + r * steps[0], key_c);
        const std::uint64_t slot = load<std::uint64_t>(args[1] + r * steps[1]);
        const char *low = args[2] + r * steps[2];
        const char *span = args[3] + r * steps[3];
        char *out = args[4] + r * steps[4];
        bool narrow = true;
        for (vkl_intp j = 0; j < len && narrow; ++j)
            narrow = load<std::uint64_t>(span + j * span_c) <= UINT32_MAX;
        const std::uint64_t next_block = first.fill(k, key, slot, len, narrow ? 32 : 64);
        misses.clear();
        if (narrow && low_c == 0 && span_c == 0 && len > 0) {
            // One range for the row (the common call): Lemire's threshold
            // 2^32 mod range once, then one multiply and compare per value.
            const std::uint64_t range = load<std::uint64_t>(span) + 1;
            const std::uint64_t base = integer_bits(load<T>(low));
            const std::uint32_t t =
                static_cast<std::uint32_t>(((std::uint64_t{1} << 32) - range) % range);
            for (vkl_intp j = 0; j < len; ++j) {
                const std::uint64_t m = std::uint64_t{first.u32(j)} * range;
                if (static_cast<std::uint32_t>(m) >= t)
                    store<T>(out + j * out_c, integer_from_bits<T>(base + (m >> 32)));
                else
                    misses.push_back(j);
            }
        } else {
            for (vkl_intp j = 0; j < len; ++j) {
                const std::uint64_t sp = load<std::uint64_t>(span + j * span_c);
                std::uint64_t offset = 0;
                bool ok = true;
                if (narrow)
                    ok = bounded32_try(first.u32(j), sp + 1, offset);
                else if (sp == UINT64_MAX)
                    offset = first.u64(j);
                else
                    ok = bounded64_try(first.u64(j), sp + 1, offset);
                if (ok)
                    store<T>(out + j * out_c,
                             integer_from_bits<T>(integer_bits(load<T>(low + j * low_c)) + offset));
                else
                    misses.push_back(j);
            }
        }
        if (misses.empty()) continue;
        Stream s(k, key, slot, next_block);
        for (const vkl_intp j : misses) {
            const std::uint64_t offset = bounded(s, load<std::uint64_t>(span + j * span_c));
            store<T>(out + j * out_c,
                     integer_from_bits<T>(integer_bits(load<T>(low + j * low_c)) + offset));
        }
    }
}

// Fisher-Yates on draws already made: (n)->(n), j[i] uniform in [0, n - i)
// (indices clamped, so a foreign input never reads out of bounds).
inline void fisher_yates_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    const vkl_intp rows = dims[0], len = dims[1];
    const vkl_intp s_in = steps[0], s_out = steps[1], in_c = steps[2], out_c = steps[3];
    for (vkl_intp r = 0; r < rows; ++r) {
        const char *in = args[0] + r * s_in;
        char *out = args[1] + r * s_out;
        for (vkl_intp i = 0; i < len; ++i) store<std::int64_t>(out + i * out_c, i);
        for (vkl_intp i = 0; i + 1 < len; ++i) {
            const vkl_intp last = len - 1 - i;
            std::int64_t j = load<std::int64_t>(in + i * in_c);
            if (j < 0 || j > last) j = last;
            const std::int64_t a = load<std::int64_t>(out + last * out_c);
            const std::int64_t b = load<std::int64_t>(out + j * out_c);
            store<std::int64_t>(out + last * out_c, b);
            store<std::int64_t>(out + j * out_c, a);
        }
    }
}

}  // namespace vkl_random

#endif  // VKL_RANDOM_LOOPS_H
