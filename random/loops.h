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

template <class T>
void normal_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Ziggurat &z = normal_ziggurat();
    sampler_rows<0, true>(args, dims, steps, data,
                          [&](Stream &s, vkl_intp, const char **, const vkl_intp *, char *o) {
                              store<T>(o, static_cast<T>(standard_normal(s, z)));
                          });
}

template <class T>
void exponential_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const Ziggurat &z = exponential_ziggurat();
    sampler_rows<0, true>(args, dims, steps, data,
                          [&](Stream &s, vkl_intp, const char **, const vkl_intp *, char *o) {
                              store<T>(o, static_cast<T>(standard_exponential(s, z)));
                          });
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
// loop), span a 64-bit count, the value low + offset wrapped to T.
template <class T>
void integers_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    sampler_rows<2, false>(
        args, dims, steps, data,
        [&](Stream &s, vkl_intp j, const char **p, const vkl_intp *pc, char *o) {
            const std::uint64_t low = integer_bits(load<T>(p[0] + j * pc[0]));
            const std::uint64_t span = load<std::uint64_t>(p[1] + j * pc[1]);
            store<T>(o, integer_from_bits<T>(span == 0 ? low : low + bounded(s, span)));
        });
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
