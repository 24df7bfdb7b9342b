// sorting/sort_lane.cpp: sorting one lane.
//
// Values go to Highway's vectorized quicksort (vqsort, vector_sort.h) for 16-, 32- and
// 64-bit integers and floats (float16 and bfloat16 too, as integers of the
// same order), counting sort
// for one-byte types, std::sort
// for complex numbers.  vqsort is not stable, but values that compare equal
// are bit-identical except for signed zeros and NaN payloads: NaNs are moved
// out first by a stable partition, and a stable sort writes the zeros back
// in their input order, which makes the result exactly that of a stable
// sort.  Positions (argsort) of real numbers and bools sort (key, position)
// words with vqsort, which is stable by construction; complex numbers use
// std::stable_sort or std::sort on the order of order.h.  Long sorts run in
// pieces that a signal can stop between (sort_pieces.h).
#include "sort_lane.h"

#include "order.h"
#include "sort_pieces.h"

#include "vector_sort.h"

#include <hwy/base.h>  // hwy::uint128_t, the pairs' layout

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <complex>
#include <numeric>
#include <vector>

namespace vkl_sorting {
namespace {

// Below this many values std::sort beats setting up the vector sort.
constexpr vkl_intp VQSORT_MIN = 256;

template <class T>
void sort_plain(T *v, vkl_intp n, bool descending, SignalPoll *poll) {
    if (n >= VQSORT_MIN) {
        if (descending)
            sort_in_pieces(
                v, n, std::greater<T>(),
                [&](T *p, vkl_intp m) { vector_sort(p, std::size_t(m), true); }, poll);
        else
            sort_in_pieces(
                v, n, std::less<T>(),
                [&](T *p, vkl_intp m) { vector_sort(p, std::size_t(m), false); }, poll);
    } else if (descending) {
        std::sort(v, v + n, [](T a, T b) { return b < a; });
    } else {
        std::sort(v, v + n);
    }
}

void sort_bytes(unsigned char *v, vkl_intp n, bool descending, bool is_signed) {
    vkl_intp count[256] = {};
    for (vkl_intp i = 0; i < n; ++i) ++count[v[i]];
    vkl_intp at = 0;
    for (int k = 0; k < 256; ++k) {
        // Signed bytes: -128 .. -1 come first.
        int b = is_signed ? (k + 128) & 0xff : k;
        if (descending) b = is_signed ? (255 - k + 128) & 0xff : 255 - k;
        std::fill(v + at, v + at + count[b], static_cast<unsigned char>(b));
        at += count[b];
    }
}

// Floats as unsigned integers in the same order (negative values flipped
// whole, the sign bit set on the others); the vector sort then never sees a
// float, whose infinities it may confuse with its own padding.
template <class T>
using FloatBits =
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

template <class T>
FloatBits<T> float_key(T x) {
    using U = FloatBits<T>;
    constexpr U sign = U(1) << (8 * sizeof(U) - 1);
    U b;
    std::memcpy(&b, &x, sizeof(U));
    return (b & sign) ? U(~b) : U(b | sign);
}

// u and v alias: same size and alignment; each read and write via memcpy.
template <class T>
void to_keys(T *v, vkl_intp n) {
    using U = FloatBits<T>;
    for (vkl_intp i = 0; i < n; ++i) {
        const U b = float_key(v[i]);
        std::memcpy(v + i, &b, sizeof(U));
    }
}

template <class T>
void from_keys(T *v, vkl_intp n) {
    using U = FloatBits<T>;
    constexpr U sign = U(1) << (8 * sizeof(U) - 1);
    for (vkl_intp i = 0; i < n; ++i) {
        U b;
        std::memcpy(&b, v + i, sizeof(U));
        b = (b & sign) ? U(b & ~sign) : U(~b);
        std::memcpy(v + i, &b, sizeof(U));
    }
}

template <class T>
void sort_floats(T *v, vkl_intp n, bool descending, bool stable, SignalPoll *poll) {
    // -0.0 and 0.0 are equal values; the integer order puts -0.0 first, and
    // a stable sort writes them back in their input order.
    std::vector<bool> zero_signs;
    T *end = stable ? std::stable_partition(v, v + n, [](T x) { return x == x; })
                    : std::partition(v, v + n, [](T x) { return x == x; });
    if (stable)
        for (T *x = v; x < end; ++x)
            if (*x == 0) zero_signs.push_back(std::signbit(*x));
    to_keys(v, end - v);
    const vkl_intp m = end - v;
    sort_plain(reinterpret_cast<FloatBits<T> *>(v), m, descending, poll);
    // After a stop too: the input's values, in some order.
    from_keys(v, m);
    if (poll != nullptr && poll->stopped()) return;
    if (!zero_signs.empty()) {
        T *z = std::find(v, end, T(0));
        for (bool neg : zero_signs) *z++ = T(neg ? -vkl_types::compute_t<T>(0) : 0);
    }
    if (descending) std::rotate(v, end, v + n);
}

template <class T>
void sort_complex(T *v, vkl_intp n, bool descending, bool stable) {
    auto less = [](const T &a, const T &b) { return before(a, b); };
    auto greater = [](const T &a, const T &b) { return before(b, a); };
    if (stable && descending)
        std::stable_sort(v, v + n, greater);
    else if (stable)
        std::stable_sort(v, v + n, less);
    else if (descending)
        std::sort(v, v + n, greater);
    else
        std::sort(v, v + n, less);
}

// An unsigned key in the order of order.h: NaN after everything (one key
// for every NaN), -0.0 and 0.0 one key.
template <class T, class U>
U order_key(T x) {
    if constexpr (std::is_floating_point_v<T>) {
        using B = FloatBits<T>;
        constexpr B sign = B(1) << (8 * sizeof(B) - 1);
        if (x != x) return U(~B(0));
        if (x == T(0)) x = T(0);
        B b;
        std::memcpy(&b, &x, sizeof b);
        return U((b & sign) ? B(~b) : B(b | sign));
    } else if constexpr (std::is_signed_v<T>) {
        return U(std::make_unsigned_t<T>(x) ^ (std::make_unsigned_t<T>(1) << (8 * sizeof(T) - 1)));
    } else {
        return U(x);
    }
}

// Bool, float16 and bfloat16 take the key of their truth or of their float.
template <class T>
std::uint64_t key_of(const T &x) {
    if constexpr (std::is_same_v<T, BoolByte>)
        return x.byte != 0;
    else if constexpr (vkl_types::is_storage_float_v<T>)
        return order_key<float, std::uint64_t>(float(x));
    else
        return order_key<T, std::uint64_t>(x);
}

template <class T>
constexpr bool has_order_key =
    std::is_integral_v<T> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_same_v<T, BoolByte> || vkl_types::is_storage_float_v<T>;

template <class T>
constexpr int key_bits = std::is_same_v<T, BoolByte>        ? 1
                         : vkl_types::is_storage_float_v<T> ? 32
                                                            : int(8 * sizeof(T));

int bit_width(std::uint64_t x) { return x == 0 ? 0 : 64 - __builtin_clzll(x); }

// Positions by the vector sort of single 64-bit words (key - least key,
// position): four times faster than (key, position) pairs as 128-bit words.
// Ties fall to the position, so the result is the stable order whether or
// not stability was asked for.  Where the spread of the keys and the
// position do not fit in 64 bits together, the keys lose their low bits;
// the words then order the positions by the rest of the key, and each run of
// equal cut keys (rare but for keys clustered far apart: the positions of a
// run are in order) is sorted again on the whole key.  idx doubles as the
// words' buffer.
template <class T>
void positions_by_key(const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx,
                      bool descending, SignalPoll *poll) {
    static_assert(sizeof(std::int64_t) == sizeof(std::uint64_t));
    auto *w = reinterpret_cast<std::uint64_t *>(idx);
    constexpr std::uint64_t all =
        key_bits<T> == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << key_bits<T>)-1;
    const std::uint64_t flip = descending ? all : 0;
    std::uint64_t least = ~std::uint64_t(0), most = 0;
    if (!each_block(n, poll, [&](vkl_intp begin, vkl_intp end) {
            for (vkl_intp i = begin; i < end; ++i) {
                const std::uint64_t k = key_of(load<T>(data + i * stride)) ^ flip;
                w[i] = k;
                least = std::min(least, k);
                most = std::max(most, k);
            }
        }))
        return;
    const int index_bits = bit_width(std::uint64_t(n - 1));
    const int cut = std::max(0, bit_width(most - least) + index_bits - 64);
    if (!each_block(n, poll, [&](vkl_intp begin, vkl_intp end) {
            for (vkl_intp i = begin; i < end; ++i)
                w[i] = (((w[i] - least) >> cut) << index_bits) | std::uint64_t(i);
        }))
        return;
    sort_in_pieces(
        w, n, std::less<std::uint64_t>(),
        [&](std::uint64_t *p, vkl_intp m) { vector_sort(p, std::size_t(m), false); }, poll);
    if (poll != nullptr && poll->stopped()) return;
    const std::uint64_t mask = (std::uint64_t(1) << index_bits) - 1;
    if (cut == 0) {
        for (vkl_intp i = 0; i < n; ++i) idx[i] = std::int64_t(w[i] & mask);
        return;
    }
    auto before128 = [](const hwy::uint128_t &a, const hwy::uint128_t &b) {
        return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
    };
    std::vector<hwy::uint128_t> run;
    for (vkl_intp i = 0; i < n;) {
        const std::uint64_t high = w[i] >> index_bits;
        vkl_intp j = i + 1;
        while (j < n && (w[j] >> index_bits) == high) ++j;
        const vkl_intp m = j - i;
        if (m == 1) {
            idx[i] = std::int64_t(w[i] & mask);
            i = j;
            continue;
        }
        run.resize(std::size_t(m));
        for (vkl_intp k = 0; k < m; ++k) {
            const std::uint64_t at = std::min(w[i + k] & mask, std::uint64_t(n - 1));
            run[std::size_t(k)].lo = at;
            run[std::size_t(k)].hi = key_of(load<T>(data + vkl_intp(at) * stride)) ^ flip;
        }
        // A run of equal keys (duplicates) is in order already.
        if (m >= VQSORT_MIN && !std::is_sorted(run.begin(), run.end(), before128))
            sort_in_pieces(
                run.data(), m, before128,
                [&](hwy::uint128_t *p, vkl_intp c) {
                    // Two words a pair, (lo, hi), as vector_sort.h wants them.
                    vector_sorts().pairs(reinterpret_cast<std::uint64_t *>(p), std::size_t(c));
                },
                poll);
        else if (m < VQSORT_MIN)
            std::sort(run.begin(), run.end(), before128);
        if (poll != nullptr && poll->stopped()) return;
        for (vkl_intp k = 0; k < m; ++k) idx[i + k] = std::int64_t(run[std::size_t(k)].lo);
        i = j;
    }
}

template <class T>
void positions(const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx, bool descending,
               bool stable, SignalPoll *poll) {
    if constexpr (has_order_key<T>) {
        if (n >= VQSORT_MIN) return positions_by_key<T>(data, stride, n, idx, descending, poll);
    }
    std::iota(idx, idx + n, std::int64_t(0));
    std::vector<T> v(static_cast<std::size_t>(n));
    for (vkl_intp i = 0; i < n; ++i) v[std::size_t(i)] = load<T>(data + i * stride);
    const T *p = v.data();
    auto less = [p](std::int64_t a, std::int64_t b) { return before(p[a], p[b]); };
    auto greater = [p](std::int64_t a, std::int64_t b) { return before(p[b], p[a]); };
    if (stable && descending)
        std::stable_sort(idx, idx + n, greater);
    else if (stable)
        std::stable_sort(idx, idx + n, less);
    else if (descending)
        std::sort(idx, idx + n, greater);
    else
        std::sort(idx, idx + n, less);
}

}  // namespace

bool sort_values(int type_num, char *data, vkl_intp n, bool descending, bool stable,
                 SignalPoll *poll) {
    return dispatch_sortable(type_num, [&](auto zero) {
        using T = decltype(zero);
        T *v = reinterpret_cast<T *>(data);
        if constexpr (sizeof(T) == 1)
            sort_bytes(reinterpret_cast<unsigned char *>(data), n, descending, std::is_signed_v<T>);
        else if constexpr (is_complex_v<T>)
            sort_complex(v, n, descending, stable);
        else if constexpr (vkl_types::is_real_floating_v<T>)
            sort_floats(v, n, descending, stable, poll);
        else
            sort_plain(v, n, descending, poll);
    });
}

bool sort_positions(int type_num, const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx,
                    bool descending, bool stable, SignalPoll *poll) {
    return dispatch_sortable(type_num, [&](auto zero) {
        positions<decltype(zero)>(data, stride, n, idx, descending, stable, poll);
    });
}

const char *sort_backend() noexcept { return "vqsort"; }

}  // namespace vkl_sorting
