// sorting/sort_lane.cpp: sorting one lane.
//
// Values go to Highway's vectorized quicksort (vqsort, vector_sort.h) for
// 16-, 32- and 64-bit integers and floats (float16 and bfloat16 too, as integers of the
// same order), counting sort
// for one-byte types, std::sort
// for complex numbers.  vqsort is not stable, but values that compare equal
// are bit-identical except for signed zeros and NaN payloads: NaNs are moved
// out first by a stable partition, and a stable sort writes the zeros back
// in their input order, which makes the result exactly that of a stable
// sort.  Positions (argsort) of integers and floats sort (key, position)
// pairs with vqsort, which is stable by construction; the others use
// std::stable_sort or std::sort on the order of order.h.
#include "sort_lane.h"

#include "order.h"

#include "vector_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <complex>
#include <numeric>
#include <vector>

namespace vkl_sorting {
namespace {

// Below this many values std::sort beats setting up the vector sort.
constexpr vkl_intp VQSORT_MIN = 256;

template <class T>
void sort_plain(T *v, vkl_intp n, bool descending) {
    if (n >= VQSORT_MIN) {
        vector_sort(v, std::size_t(n), descending);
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
void sort_float_bits(T *v, vkl_intp n, bool descending) {
    using U = FloatBits<T>;
    constexpr U sign = U(1) << (8 * sizeof(U) - 1);
    U *u = reinterpret_cast<U *>(v);  // same size and alignment; read via memcpy
    for (vkl_intp i = 0; i < n; ++i) {
        U b;
        std::memcpy(&b, v + i, sizeof(U));
        b = (b & sign) ? U(~b) : U(b | sign);
        std::memcpy(u + i, &b, sizeof(U));
    }
    sort_plain(u, n, descending);
    for (vkl_intp i = 0; i < n; ++i) {
        U b;
        std::memcpy(&b, u + i, sizeof(U));
        b = (b & sign) ? U(b & ~sign) : U(~b);
        std::memcpy(v + i, &b, sizeof(U));
    }
}

template <class T>
void sort_floats(T *v, vkl_intp n, bool descending, bool stable) {
    T *end = stable ? std::stable_partition(v, v + n, [](T x) { return x == x; })
                    : std::partition(v, v + n, [](T x) { return x == x; });
    const vkl_intp m = end - v;
    // -0.0 and 0.0 are equal values; the integer order puts -0.0 first, and
    // a stable sort writes them back in their input order.
    std::vector<bool> zero_signs;
    if (stable)
        for (vkl_intp i = 0; i < m; ++i)
            if (v[i] == 0) zero_signs.push_back(std::signbit(v[i]));
    sort_float_bits(v, m, descending);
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

template <class T>
constexpr bool has_order_key = (std::is_integral_v<T> || std::is_same_v<T, float> ||
                                std::is_same_v<T, double>)&&sizeof(T) <= 8;

// Positions by the vector sort of (key, position) pairs: ties fall to the
// position, so the result is the stable order whether or not stability was
// asked for.  Keys of 32 bits or less pack with a 32-bit position into one
// 64-bit word; wider keys sort as 128-bit words (the key-value pair sort of
// this Highway version misorders keys of all ones, which NaN and the
// largest uint64 map to).
template <class T>
void positions_by_key(const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx,
                      bool descending) {
    if constexpr (sizeof(T) <= 4) {
        if (n <= vkl_intp(UINT32_MAX)) {
            std::vector<std::uint64_t> w(static_cast<std::size_t>(n));
            for (vkl_intp i = 0; i < n; ++i) {
                std::uint32_t k = order_key<T, std::uint32_t>(load<T>(data + i * stride));
                if (descending) k = ~k;
                w[std::size_t(i)] = (std::uint64_t(k) << 32) | std::uint64_t(i);
            }
            vector_sort(w.data(), w.size(), false);
            for (vkl_intp i = 0; i < n; ++i) idx[i] = std::int64_t(w[std::size_t(i)] & 0xffffffffu);
            return;
        }
    }
    // (low, high) = (position, key), two words a pair.
    std::vector<std::uint64_t> w(2 * static_cast<std::size_t>(n));
    for (vkl_intp i = 0; i < n; ++i) {
        const std::uint64_t k = order_key<T, std::uint64_t>(load<T>(data + i * stride));
        w[2 * std::size_t(i)] = std::uint64_t(i);
        w[2 * std::size_t(i) + 1] = descending ? ~k : k;
    }
    vector_sorts().pairs(w.data(), std::size_t(n));
    for (vkl_intp i = 0; i < n; ++i) idx[i] = std::int64_t(w[2 * std::size_t(i)]);
}

template <class T>
void positions(const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx, bool descending,
               bool stable) {
    if constexpr (has_order_key<T>) {
        if (n >= VQSORT_MIN) return positions_by_key<T>(data, stride, n, idx, descending);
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

bool sort_values(int type_num, char *data, vkl_intp n, bool descending, bool stable) {
    return dispatch_sortable(type_num, [&](auto zero) {
        using T = decltype(zero);
        T *v = reinterpret_cast<T *>(data);
        if constexpr (sizeof(T) == 1)
            sort_bytes(reinterpret_cast<unsigned char *>(data), n, descending, std::is_signed_v<T>);
        else if constexpr (is_complex_v<T>)
            sort_complex(v, n, descending, stable);
        else if constexpr (vkl_types::is_real_floating_v<T>)
            sort_floats(v, n, descending, stable);
        else
            sort_plain(v, n, descending);
    });
}

bool sort_positions(int type_num, const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx,
                    bool descending, bool stable) {
    return dispatch_sortable(type_num, [&](auto zero) {
        positions<decltype(zero)>(data, stride, n, idx, descending, stable);
    });
}

const char *sort_backend() noexcept { return "vqsort"; }

}  // namespace vkl_sorting
