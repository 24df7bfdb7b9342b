// reductions/sum_kernels.cpp: sum, prod and mean.
//
// Integers add and multiply modulo 2**64 and keep the low bits of the result
// type (the standard leaves overflow to the implementation; wrapping is what
// fixed-width arithmetic gives).  Floating sums are pairwise; float32 and
// complex64 accumulate in double precision and round once at the end.
#include "kernel_support.h"

namespace vkl_reductions {
namespace {

template <class In, class Out>
struct IntSum {
    struct Partial {
        std::uint64_t v;
    };
    static void init(Partial &p) { p.v = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::uint64_t v = p.v;
        for (vkl_intp i = 0; i < n; ++i) v += std::uint64_t(load<In>(in + i * s));
        p.v = v;
    }
    static void merge(Partial &p, const Partial &q) { p.v += q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put<Out>(out, Out(p.v)); }
};

template <class In, class Out>
struct IntProd {
    struct Partial {
        std::uint64_t v;
    };
    static void init(Partial &p) { p.v = 1; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::uint64_t v = p.v;
        for (vkl_intp i = 0; i < n; ++i) v *= std::uint64_t(load<In>(in + i * s));
        p.v = v;
    }
    static void merge(Partial &p, const Partial &q) { p.v *= q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put<Out>(out, Out(p.v)); }
};

// Real floating sum (Mean: divided by the count when stored).
template <class In, class Out, bool Mean>
struct RealSum {
    using A = std::conditional_t<sizeof(In) < sizeof(double), double, In>;
    struct Partial {
        A v;
    };
    static void init(Partial &p) { p.v = -A(0); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        p.v += pairwise<A, In>(in, n, s, [](In x) { return A(x); });
    }
    static void merge(Partial &p, const Partial &q) { p.v += q.v; }
    static void store(const Partial &p, char *out, vkl_intp count, double) {
        if constexpr (Mean)
            put<Out>(out, Out(p.v / A(count)));
        else
            put<Out>(out, count == 0 ? Out(0) : Out(p.v));
    }
};

// Complex sum: the real and imaginary parts are two interleaved real sums.
template <class R, class OutR, bool Mean>
struct ComplexSum {
    using A = std::conditional_t<sizeof(R) < sizeof(double), double, R>;
    struct Partial {
        A re, im;
    };
    static void init(Partial &p) { p.re = p.im = -A(0); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        const auto widen = [](R x) { return A(x); };
        p.re += pairwise_sum<A, R, 0>(in, n, s, widen);
        p.im += pairwise_sum<A, R, 0>(in + sizeof(R), n, s, widen);
    }
    static void merge(Partial &p, const Partial &q) {
        p.re += q.re;
        p.im += q.im;
    }
    static void store(const Partial &p, char *out, vkl_intp count, double) {
        std::complex<OutR> v;
        if constexpr (Mean)
            v = {OutR(p.re / A(count)), OutR(p.im / A(count))};
        else
            v = count == 0 ? std::complex<OutR>() : std::complex<OutR>(OutR(p.re), OutR(p.im));
        put(out, v);
    }
};

template <class T>
struct FloatProd {
    struct Partial {
        T v;
    };
    static void init(Partial &p) { p.v = T(1); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        T v = p.v;
        for (vkl_intp i = 0; i < n; ++i) v *= load<T>(in + i * s);
        p.v = v;
    }
    static void merge(Partial &p, const Partial &q) { p.v *= q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put(out, p.v); }
};

template <class R>
struct ComplexProd {
    struct Partial {
        R re, im;
    };
    static void init(Partial &p) { p.re = R(1), p.im = R(0); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::complex<R> v(p.re, p.im);
        for (vkl_intp i = 0; i < n; ++i) v *= load<std::complex<R>>(in + i * s);
        p.re = v.real(), p.im = v.imag();
    }
    static void merge(Partial &p, const Partial &q) {
        const std::complex<R> v = std::complex<R>(p.re, p.im) * std::complex<R>(q.re, q.im);
        p.re = v.real(), p.im = v.imag();
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put(out, std::complex<R>(p.re, p.im));
    }
};

template <class T>
constexpr int int_type_num() {
    if constexpr (std::is_same_v<T, std::int8_t>) return VKL_INT8;
    if constexpr (std::is_same_v<T, std::uint8_t>) return VKL_UINT8;
    if constexpr (std::is_same_v<T, std::int16_t>) return VKL_INT16;
    if constexpr (std::is_same_v<T, std::uint16_t>) return VKL_UINT16;
    if constexpr (std::is_same_v<T, std::int32_t>) return VKL_INT;
    if constexpr (std::is_same_v<T, std::uint32_t>) return VKL_UINT32;
    if constexpr (std::is_same_v<T, std::int64_t>) return VKL_INTP;
    return VKL_UINT64;
}

// Rows In -> every integer type, for dtype= (modular arithmetic gives the
// low bits of the result type directly, with no narrowing cast first).
template <template <class, class> class K, class In, class... Out>
std::array<VklReduceKernel, sizeof...(Out)> to_each(int in_num) {
    return {entry<K<In, Out>>(in_num, int_type_num<Out>())...};
}

template <template <class, class> class K, class In>
std::array<VklReduceKernel, 8> to_all(int in_num) {
    return to_each<K, In, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                   std::uint32_t, std::int64_t, std::uint64_t>(in_num);
}

// Integer rows: the default results first (int64 for signed types and bool,
// uint64 for unsigned ones), then every input and result pair for dtype=.
template <template <class, class> class K>
std::array<VklReduceKernel, 9 + 72> int_rows() {
    const std::array<VklReduceKernel, 9> defaults = {
        entry<K<BoolByte, std::int64_t>>(VKL_BOOL, VKL_INTP),
        entry<K<std::int8_t, std::int64_t>>(VKL_INT8, VKL_INTP),
        entry<K<std::uint8_t, std::uint64_t>>(VKL_UINT8, VKL_UINT64),
        entry<K<std::int16_t, std::int64_t>>(VKL_INT16, VKL_INTP),
        entry<K<std::uint16_t, std::uint64_t>>(VKL_UINT16, VKL_UINT64),
        entry<K<std::int32_t, std::int64_t>>(VKL_INT, VKL_INTP),
        entry<K<std::uint32_t, std::uint64_t>>(VKL_UINT32, VKL_UINT64),
        entry<K<std::int64_t, std::int64_t>>(VKL_INTP, VKL_INTP),
        entry<K<std::uint64_t, std::uint64_t>>(VKL_UINT64, VKL_UINT64),
    };
    return join(
        join(join(join(defaults, to_all<K, BoolByte>(VKL_BOOL)),
                  join(to_all<K, std::int8_t>(VKL_INT8), to_all<K, std::uint8_t>(VKL_UINT8))),
             join(join(to_all<K, std::int16_t>(VKL_INT16), to_all<K, std::uint16_t>(VKL_UINT16)),
                  join(to_all<K, std::int32_t>(VKL_INT), to_all<K, std::uint32_t>(VKL_UINT32)))),
        join(to_all<K, std::int64_t>(VKL_INTP), to_all<K, std::uint64_t>(VKL_UINT64)));
}

template <bool Mean>
std::array<VklReduceKernel, 6> float_sum_rows() {
    return {
        entry<RealSum<float, float, Mean>>(VKL_FLOAT, VKL_FLOAT),
        entry<RealSum<float, double, Mean>>(VKL_FLOAT, VKL_DOUBLE),
        entry<RealSum<double, double, Mean>>(VKL_DOUBLE, VKL_DOUBLE),
        entry<ComplexSum<float, float, Mean>>(VKL_CFLOAT, VKL_CFLOAT),
        entry<ComplexSum<float, double, Mean>>(VKL_CFLOAT, VKL_CDOUBLE),
        entry<ComplexSum<double, double, Mean>>(VKL_CDOUBLE, VKL_CDOUBLE),
    };
}

const auto sum_rows = join(int_rows<IntSum>(), float_sum_rows<false>());
const auto prod_rows =
    join(int_rows<IntProd>(), std::array<VklReduceKernel, 4>{
                                  entry<FloatProd<float>>(VKL_FLOAT, VKL_FLOAT),
                                  entry<FloatProd<double>>(VKL_DOUBLE, VKL_DOUBLE),
                                  entry<ComplexProd<float>>(VKL_CFLOAT, VKL_CFLOAT),
                                  entry<ComplexProd<double>>(VKL_CDOUBLE, VKL_CDOUBLE),
                              });
const auto mean_rows = float_sum_rows<true>();

}  // namespace

const Table sum_table = {{"sum", 0, int(sum_rows.size()), sum_rows.data()}, "sum"};
const Table prod_table = {{"prod", 0, int(prod_rows.size()), prod_rows.data()}, "prod"};
const Table mean_table = {{"mean", 0, int(mean_rows.size()), mean_rows.data()}, "mean"};

}  // namespace vkl_reductions
