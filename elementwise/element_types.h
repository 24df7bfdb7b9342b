// elementwise/element_types.h: the C++ element type of each built-in dtype
// the elementwise loops serve, and its type number.
#ifndef VKL_ELEMENTWISE_ELEMENT_TYPES_H
#define VKL_ELEMENTWISE_ELEMENT_TYPES_H

#include "vkl_host.h"

#include <complex>
#include <cstdint>

namespace vkl_elementwise {

// A bool element: one byte read as true when non-zero, so that a buffer
// holding other byte values never reaches C++ bool's undefined states.
struct Bool {
    std::uint8_t v;
    constexpr Bool() noexcept : v(0) {}
    constexpr Bool(bool b) noexcept : v(b ? 1 : 0) {}  // NOLINT: results convert implicitly
    constexpr explicit operator bool() const noexcept { return v != 0; }
};
static_assert(sizeof(Bool) == 1, "bool elements are one byte");

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

template <class T>
struct TypeNum;
#define VKL_EW_TYPENUM(T, N)             \
    template <>                          \
    struct TypeNum<T> {                  \
        static constexpr char value = N; \
    };
VKL_EW_TYPENUM(Bool, VKL_BOOL)
VKL_EW_TYPENUM(std::int8_t, VKL_INT8)
VKL_EW_TYPENUM(std::uint8_t, VKL_UINT8)
VKL_EW_TYPENUM(std::int16_t, VKL_INT16)
VKL_EW_TYPENUM(std::uint16_t, VKL_UINT16)
VKL_EW_TYPENUM(std::int32_t, VKL_INT)
VKL_EW_TYPENUM(std::uint32_t, VKL_UINT32)
VKL_EW_TYPENUM(std::int64_t, VKL_INTP)
VKL_EW_TYPENUM(std::uint64_t, VKL_UINT64)
VKL_EW_TYPENUM(float, VKL_FLOAT)
VKL_EW_TYPENUM(double, VKL_DOUBLE)
VKL_EW_TYPENUM(cfloat, VKL_CFLOAT)
VKL_EW_TYPENUM(cdouble, VKL_CDOUBLE)
#undef VKL_EW_TYPENUM

template <class T>
constexpr char type_num = TypeNum<T>::value;

template <class T>
struct is_complex : std::false_type {};
template <class T>
struct is_complex<std::complex<T>> : std::true_type {};

}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_ELEMENT_TYPES_H
