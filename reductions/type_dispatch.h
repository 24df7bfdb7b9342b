// reductions/type_dispatch.h: calling a template with the element type of a
// type number.
#ifndef VKL_REDUCTIONS_TYPE_DISPATCH_H
#define VKL_REDUCTIONS_TYPE_DISPATCH_H

#include "vkl_host.h"

#include <complex>
#include <cstdint>

namespace vkl_reductions {

template <class T>
struct Tag {
    using type = T;
};

// f(Tag<T>{}) for the numeric type `type_num` (bool as std::uint8_t when
// with_bool); false when the type has none.
template <class F>
bool dispatch_numeric(int type_num, bool with_bool, F &&f) {
    switch (type_num) {
    case VKL_BOOL:
        if (!with_bool) return false;
        f(Tag<std::uint8_t>{});
        return true;
    case VKL_INT8:
        f(Tag<std::int8_t>{});
        return true;
    case VKL_UINT8:
        f(Tag<std::uint8_t>{});
        return true;
    case VKL_INT16:
        f(Tag<std::int16_t>{});
        return true;
    case VKL_UINT16:
        f(Tag<std::uint16_t>{});
        return true;
    case VKL_INT:
        f(Tag<std::int32_t>{});
        return true;
    case VKL_UINT32:
        f(Tag<std::uint32_t>{});
        return true;
    case VKL_INTP:
        f(Tag<std::int64_t>{});
        return true;
    case VKL_UINT64:
        f(Tag<std::uint64_t>{});
        return true;
    case VKL_FLOAT:
        f(Tag<float>{});
        return true;
    case VKL_DOUBLE:
        f(Tag<double>{});
        return true;
    case VKL_CFLOAT:
        f(Tag<std::complex<float>>{});
        return true;
    case VKL_CDOUBLE:
        f(Tag<std::complex<double>>{});
        return true;
    default:
        return false;
    }
}

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_TYPE_DISPATCH_H
