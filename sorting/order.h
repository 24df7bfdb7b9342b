// sorting/order.h: the one order every function of this module sorts and
// searches by: ascending values with NaN after everything (complex numbers
// by real part, then imaginary part, those with a NaN part last); -0.0 and
// 0.0 are equal.
#ifndef VKL_SORTING_ORDER_H
#define VKL_SORTING_ORDER_H

#include "vkl_host.h"

#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vkl_sorting {

template <class T>
constexpr bool is_complex_v = false;
template <class T>
constexpr bool is_complex_v<std::complex<T>> = true;

template <class T>
inline bool has_nan(const T &v) {
    if constexpr (is_complex_v<T>)
        return v.real() != v.real() || v.imag() != v.imag();
    else if constexpr (std::is_floating_point_v<T>)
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
    } else if constexpr (std::is_floating_point_v<T>) {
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
template <class F>
bool dispatch_sortable(int type_num, F &&f) {
    switch (type_num) {
    case VKL_BOOL:
        f(BoolByte{});
        return true;
    case VKL_UINT8:
        f(std::uint8_t{});
        return true;
    case VKL_INT8:
        f(std::int8_t{});
        return true;
    case VKL_INT16:
        f(std::int16_t{});
        return true;
    case VKL_UINT16:
        f(std::uint16_t{});
        return true;
    case VKL_INT:
        f(std::int32_t{});
        return true;
    case VKL_UINT32:
        f(std::uint32_t{});
        return true;
    case VKL_INTP:
        f(std::int64_t{});
        return true;
    case VKL_UINT64:
        f(std::uint64_t{});
        return true;
    case VKL_FLOAT:
        f(float{});
        return true;
    case VKL_DOUBLE:
        f(double{});
        return true;
    case VKL_CFLOAT:
        f(std::complex<float>{});
        return true;
    case VKL_CDOUBLE:
        f(std::complex<double>{});
        return true;
    default:
        return false;
    }
}

template <class T>
inline T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
inline void put(char *p, const T &v) {
    std::memcpy(p, &v, sizeof(T));
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_ORDER_H
