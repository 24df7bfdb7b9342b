// host/vkl_types.h: the type registry, one row per built-in dtype.
//
// Everything the core and the kernel rooms know about a dtype comes from the
// row: its type number, C++ element type, name, kind, size, alignment,
// typestr, buffer format, dtype class name and DLPack code, and how kernels
// compute on it.  The order of the rows is the promotion order: within a
// kind by size, kinds from bool to complex; the core's promotion takes the
// first row two types both cast to safely, and every kernel list is in row
// order, so a ufunc's first matching loop row is that promotion too.
//
// Kernels name types through `type_num<T>`, pick the element type of a type
// number with `dispatch(type_num, f)`, and build their rows from
// `kernel_types<kinds...>` (the rows of those kinds kernels compute on).
#ifndef VKL_TYPES_H
#define VKL_TYPES_H

#include "vkl_float16.h"
#include "vkl_host.h"

#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vkl_types {

// A bool element: one byte read as true when non-zero, so that a buffer
// holding other byte values never reaches C++ bool's undefined states.
struct Bool {
    std::uint8_t v;
    constexpr Bool() noexcept : v(0) {}
    constexpr Bool(bool b) noexcept : v(b ? 1 : 0) {}  // NOLINT: results convert implicitly
    constexpr explicit operator bool() const noexcept { return v != 0; }
    constexpr bool value() const noexcept { return v != 0; }
};
static_assert(sizeof(Bool) == 1, "bool elements are one byte");

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;
using cldouble = std::complex<long double>;

// How kernels compute on a type.
enum class Compute : unsigned char {
    native,   // in the type itself
    float32,  // widened to float32, the result rounded back (storage floats)
    none,     // kernels do not serve it (conversion, copies and printing do)
};

// DLPack's type codes (DLDataTypeCode); -1: DLPack has none.
enum DLCode : int {
    dl_none = -1,
    dl_int = 0,
    dl_uint = 1,
    dl_float = 2,
    dl_bfloat = 4,
    dl_complex = 5,
    dl_bool = 6,
};

struct TypeInfo {
    int num;
    const char *name;
    char kind;  // 'b', 'i', 'u', 'f', 'c'
    vkl_intp size;
    vkl_intp alignment;
    const char *typestr;  // without byte order: "f8"
    const char *format;   // buffer protocol format without byte order
    const char *class_name;
    int dlpack_code;
    bool standard;  // in the array API standard's namespace
    Compute compute;
    bool padded;  // holds bytes that are not part of the value (x87 long double)
    // Real floating types: significand bits (the implicit one included) and
    // the exponents of the largest and smallest normal values; else 0.
    int digits, max_exp, min_exp;
};

template <class T>
struct Row {
    using type = T;
    TypeInfo info;
};

template <class T>
constexpr int limit_or_zero(int value) {
    return is_real_floating_v<T> ? value : 0;
}

template <class T>
constexpr bool padded_type() {
    if constexpr (std::is_same_v<T, long double> || std::is_same_v<T, cldouble>)
        return std::numeric_limits<long double>::digits == 64;
    else
        return false;
}

template <class T>
constexpr Row<T> row(int num, const char *name, char kind, const char *typestr, const char *format,
                     const char *class_name, int dlpack_code, bool standard = true,
                     Compute compute = Compute::native) {
    return Row<T>{{num, name, kind, vkl_intp(sizeof(T)), vkl_intp(alignof(T)), typestr, format,
                   class_name, dlpack_code, standard, compute, padded_type<T>(),
                   limit_or_zero<T>(std::numeric_limits<T>::digits),
                   limit_or_zero<T>(std::numeric_limits<T>::max_exponent - 1),
                   limit_or_zero<T>(std::numeric_limits<T>::min_exponent - 1)}};
}

// Row arguments: beyond the standard's namespace, and how kernels compute.
constexpr bool extra = false;

// Columns: C++ element type, type number, name, kind, typestr, buffer
// format, dtype class, DLPack code; then, where they differ from the
// default, whether the standard's namespace holds it and how kernels compute.
// clang-format off
inline constexpr auto registry = std::make_tuple(
    row<Bool>(VKL_BOOL, "bool", 'b', "b1", "?", "BoolDType", dl_bool),
    row<std::int8_t>(VKL_INT8, "int8", 'i', "i1", "b", "Int8DType", dl_int),
    row<std::uint8_t>(VKL_UINT8, "uint8", 'u', "u1", "B", "UInt8DType", dl_uint),
    row<std::int16_t>(VKL_INT16, "int16", 'i', "i2", "h", "Int16DType", dl_int),
    row<std::uint16_t>(VKL_UINT16, "uint16", 'u', "u2", "H", "UInt16DType", dl_uint),
    row<std::int32_t>(VKL_INT, "int32", 'i', "i4", "i", "Int32DType", dl_int),
    row<std::uint32_t>(VKL_UINT32, "uint32", 'u', "u4", "I", "UInt32DType", dl_uint),
    row<std::int64_t>(VKL_INTP, "int64", 'i', "i8", "q", "Int64DType", dl_int),
    row<std::uint64_t>(VKL_UINT64, "uint64", 'u', "u8", "Q", "UInt64DType", dl_uint),
    row<Float16>(21, "float16", 'f', "f2", "e", "Float16DType", dl_float, extra, Compute::float32),
    row<BFloat16>(22, "bfloat16", 'f', "bf2", "E", "BFloat16DType", dl_bfloat, extra,
                  Compute::float32),
    row<float>(VKL_FLOAT, "float32", 'f', "f4", "f", "Float32DType", dl_float),
    row<double>(VKL_DOUBLE, "float64", 'f', "f8", "d", "Float64DType", dl_float),
    row<long double>(VKL_LONGDOUBLE, "longdouble", 'f', "f16", "g", "LongDoubleDType", dl_none,
                     extra, Compute::none),
    row<cfloat>(VKL_CFLOAT, "complex64", 'c', "c8", "Zf", "Complex64DType", dl_complex),
    row<cdouble>(VKL_CDOUBLE, "complex128", 'c', "c16", "Zd", "Complex128DType", dl_complex),
    row<cldouble>(VKL_CLONGDOUBLE, "clongdouble", 'c', "c32", "Zg", "CLongDoubleDType", dl_none,
                  extra, Compute::none));
// clang-format on

// ---- what kernels ask -------------------------------------------------------

template <class T>
struct Tag {
    using type = T;
};
template <class... T>
struct List {};

namespace detail {

template <class Tuple>
struct types_of;
template <class... R>
struct types_of<std::tuple<R...>> {
    using type = List<typename R::type...>;
};

template <class A, class B>
struct concat;
template <class... A, class... B>
struct concat<List<A...>, List<B...>> {
    using type = List<A..., B...>;
};

template <class... L>
struct join_all {
    using type = List<>;
};
template <class L>
struct join_all<L> {
    using type = L;
};
template <class A, class B, class... L>
struct join_all<A, B, L...> {
    using type = typename join_all<typename concat<A, B>::type, L...>::type;
};

template <template <class> class Keep, class L>
struct filter;
template <template <class> class Keep>
struct filter<Keep, List<>> {
    using type = List<>;
};
template <template <class> class Keep, class H, class... T>
struct filter<Keep, List<H, T...>> {
    using rest = typename filter<Keep, List<T...>>::type;
    using type = std::conditional_t<Keep<H>::value, typename concat<List<H>, rest>::type, rest>;
};

template <class T, std::size_t I = 0>
constexpr int row_index() {
    using R = std::remove_cv_t<decltype(registry)>;
    if constexpr (I == std::tuple_size_v<R>)
        return -1;
    else if constexpr (std::is_same_v<typename std::tuple_element_t<I, R>::type, T>)
        return int(I);
    else
        return row_index<T, I + 1>();
}

template <std::size_t... I>
constexpr auto info_array(std::index_sequence<I...>) {
    return std::array<TypeInfo, sizeof...(I)>{std::get<I>(registry).info...};
}

}  // namespace detail

// Every row's element type, in row order.
using all_types = typename detail::types_of<std::remove_cv_t<decltype(registry)>>::type;
inline constexpr int type_count = int(std::tuple_size_v<std::remove_cv_t<decltype(registry)>>);
// The rows as plain data, in row order (index: the promotion rank).
inline constexpr auto type_rows =
    detail::info_array(std::make_index_sequence<std::size_t(type_count)>{});

template <class T>
constexpr const TypeInfo &info_of() {
    constexpr int i = detail::row_index<T>();
    static_assert(i >= 0, "no registry row has this element type");
    return type_rows[std::size_t(i)];
}
template <class T>
inline constexpr int type_num = info_of<T>().num;

constexpr int row_of_num(int num) {
    for (int i = 0; i < type_count; ++i)
        if (type_rows[std::size_t(i)].num == num) return i;
    return -1;
}
// The element type of a type number.
template <int Num>
using type_of = typename std::tuple_element_t<std::size_t(row_of_num(Num)),
                                              std::remove_cv_t<decltype(registry)>>::type;

// Type lists joined in order.
template <class... L>
using join = typename detail::join_all<L...>::type;

// The rows of the given kinds that kernels compute on, in row order.
template <char... Kinds>
struct kinds_in {
    template <class T>
    struct test : std::bool_constant<((info_of<T>().kind == Kinds) || ...) &&
                                     info_of<T>().compute != Compute::none> {};
};
template <char... Kinds>
using kernel_types = typename detail::filter<kinds_in<Kinds...>::template test, all_types>::type;
// The rows whose element type T has Keep<T>::value, in row order.
template <template <class> class Keep>
using types_where = typename detail::filter<Keep, all_types>::type;

// f(T{}) for the element type T of `type_num` among the types of list L;
// false when none has that number.
template <class L>
struct dispatcher;
template <class... T>
struct dispatcher<List<T...>> {
    template <class F>
    static bool run(int num, F &&f) {
        return ((num == type_num<T> ? (f(T{}), true) : false) || ...);
    }
};
template <class L = all_types, class F>
bool dispatch(int num, F &&f) {
    return dispatcher<L>::run(num, f);
}

// The row of a type number, or nullptr.
inline const TypeInfo *find_row(int num) noexcept {
    for (const TypeInfo &r : type_rows)
        if (r.num == num) return &r;
    return nullptr;
}

// The result type of a sum or product without a dtype: integers narrower
// than the default integer widen to it, unsigned ones to its unsigned twin.
constexpr int sum_type_num(const TypeInfo &in) {
    if (in.kind == 'b' || (in.kind == 'i' && in.size < 8)) return VKL_INTP;
    if (in.kind == 'u' && in.size < 8) return VKL_UINT64;
    return in.num;
}
template <class T>
using sum_type = type_of<sum_type_num(info_of<T>())>;

// The type fold and lane kernels (reductions, sorting) read T as: bool as
// its stored byte, the rest as themselves.
template <class T>
using stored_t = std::conditional_t<std::is_same_v<T, Bool>, std::uint8_t, T>;

template <class T>
struct is_complex : std::false_type {};
template <class T>
struct is_complex<std::complex<T>> : std::true_type {};
template <class T>
inline constexpr bool is_complex_v = is_complex<T>::value;

}  // namespace vkl_types

#endif  // VKL_TYPES_H
