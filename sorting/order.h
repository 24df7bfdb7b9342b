// sorting/order.h: the one order every function of this module sorts and
// searches by: ascending values with NaN after everything (complex numbers
// by real part, then imaginary part, those with a NaN part last); -0.0 and
// 0.0 are equal.
#ifndef VKL_SORTING_ORDER_H
#define VKL_SORTING_ORDER_H

#include "vkl_types.h"
#include "vkl_unaligned.h"

#include <complex>
#include <cstdint>
#include <type_traits>

namespace vkl_sorting {

using vkl_types::is_complex_v;

template <class T>
inline bool has_nan(const T &v) {
    if constexpr (is_complex_v<T>)
        return v.real() != v.real() || v.imag() != v.imag();
    else if constexpr (vkl_types::is_real_floating_v<T>)
        return v != v;
    else
        return false;
}

// a strictly before b.
template <class T>
inline bool before(const T &a, const T &b) {
    if constexpr (is_complex_v<T>) {
        const bool na = has_nan(a), nb = has_nan(b);
        if (na || nb) return !na && nb;
        return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag());
    } else if constexpr (vkl_types::is_real_floating_v<T>) {
        return a < b || (b != b && a == a);
    } else {
        return a < b;
    }
}

// Equal for unique and isin: NaN equals nothing.
template <class T>
inline bool same(const T &a, const T &b) {
    return a == b;
}

// A bool element: any non-zero byte is true (an array over foreign memory
// may hold bytes other than 0 and 1); values order and compare by truth.
struct BoolByte {
    std::uint8_t byte;
    friend bool operator<(BoolByte a, BoolByte b) { return !a.byte && b.byte; }
    friend bool operator==(BoolByte a, BoolByte b) { return !a.byte == !b.byte; }
};

// f(T{}) with the element type of a type number; false when it has none.
// Bool sorts by truth (BoolByte).
template <class F>
bool dispatch_sortable(int type_num, F &&f) {
    return vkl_types::dispatch<vkl_types::kernel_types<'b', 'i', 'u', 'f', 'c'>>(
        type_num, [&](auto zero) {
            using T = decltype(zero);
            f(std::conditional_t<std::is_same_v<T, vkl_types::Bool>, BoolByte, T>{});
        });
}

using vkl_host::load;
template <class T>
inline void put(char *p, const T &v) {
    vkl_host::store(p, v);
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_ORDER_H
