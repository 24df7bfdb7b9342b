// reductions/sum_kernels.cpp: sum, prod and mean.
//
// Integers add and multiply modulo 2**64 and keep the low bits of the result
// type (the standard leaves overflow to the implementation; wrapping is what
// fixed-width arithmetic gives).  Floating sums are pairwise; float32 and
// complex64 accumulate in double precision and round once at the end.
#include "kernel_support.h"

namespace vkl_reductions {
namespace {

// An integer element as the 64-bit word sums and products run in; a bool
// element counts as 0 or 1, whatever non-zero byte a buffer stored.
template <class In>
std::uint64_t word(const char *p) {
    if constexpr (std::is_same_v<In, vkl_types::Bool>)
        return load<In>(p).value() ? 1 : 0;
    else
        return std::uint64_t(load<In>(p));
}

template <class In, class Out>
struct IntSum {
    struct Partial {
        std::uint64_t v;
    };
    static void init(Partial &p) { p.v = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::uint64_t v = p.v;
        for (vkl_intp i = 0; i < n; ++i) v += word<In>(in + i * s);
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
        for (vkl_intp i = 0; i < n; ++i) v *= word<In>(in + i * s);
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
    // Negative zero is the exact identity of floating addition: -0.0 + -0.0 stays -0.0, while a
    // start of +0.0 would turn it into +0.0.
    static void init(Partial &p) { p.v = -A(0); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        p.v += pairwise<A, In>(in, n, s, [](In x) { return A(x); });
    }
    static void merge(Partial &p, const Partial &q) { p.v += q.v; }
    static void store(const Partial &p, char *out, vkl_intp count, double) {
        // The mean divides in the accumulator type, so float input is narrowed only after the
        // division. With a count of 0 it computes -0.0 / 0, which is NaN. The plain sum tests for
        // 0 so that an empty input gives +0.0 and not the -0.0 set by init.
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
        // Both passes step by the full stride s; the imaginary one merely starts one R later, so
        // the parts need no separate copy.
        p.im += pairwise_sum<A, R, 0>(in + sizeof(R), n, s, widen);
    }
    static void merge(Partial &p, const Partial &q) {
        p.re += q.re;
        p.im += q.im;
    }
    static void store(const Partial &p, char *out, vkl_intp count, double) {
        std::complex<OutR> v;
        // Each part is divided and narrowed by itself, with the same empty cases as in RealSum:
        // NaN parts for a mean, zero for a sum.
        if constexpr (Mean)
            v = {OutR(p.re / A(count)), OutR(p.im / A(count))};
        else
            v = count == 0 ? std::complex<OutR>() : std::complex<OutR>(OutR(p.re), OutR(p.im));
        put(out, v);
    }
};

// Storage floats (float16, bfloat16) multiply in float32 and round once.
template <class T>
struct FloatProd {
    using A = vkl_types::compute_t<T>;
    struct Partial {
        A v;
    };
    static void init(Partial &p) { p.v = A(1); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        A v = p.v;
        for (vkl_intp i = 0; i < n; ++i) v *= A(load<T>(in + i * s));
        p.v = v;
    }
    static void merge(Partial &p, const Partial &q) { p.v *= q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put(out, T(p.v)); }
};

template <class R>
struct ComplexProd {
    struct Partial {
        R re, im;
    };
    // The identity is 1 + 0i, which is also what an empty product stores.
    static void init(Partial &p) { p.re = R(1), p.im = R(0); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::complex<R> v(p.re, p.im);
        for (vkl_intp i = 0; i < n; ++i) v *= load<std::complex<R>>(in + i * s);
        p.re = v.real(), p.im = v.imag();
    }
    static void merge(Partial &p, const Partial &q) {
        // The product needs all four parts of both operands, so it is formed in full before p.re
        // is overwritten.
        const std::complex<R> v = std::complex<R>(p.re, p.im) * std::complex<R>(q.re, q.im);
        p.re = v.real(), p.im = v.imag();
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put(out, std::complex<R>(p.re, p.im));
    }
};

using int_types = kernel_types<'i', 'u'>;
using int_or_bool_types = kernel_types<'b', 'i', 'u'>;

using vkl_types::sum_type;

// Integer rows: the default results first (int64 for signed types and bool,
// uint64 for unsigned ones), then every input and result pair for dtype=
// (modular arithmetic gives the low bits of the result type directly, with
// no narrowing cast first).
template <template <class, class> class K>
auto int_rows() {
    const auto defaults = rows_of(int_or_bool_types{}, [](auto tag) {
        using T = typename std::decay_t<decltype(tag)>::type;
        return std::array<VklReduceKernel, 1>{
            entry<K<T, sum_type<T>>>(type_num<T>, type_num<sum_type<T>>)};
    });
    const auto pairs = rows_of(int_or_bool_types{}, [](auto in) {
        using T = typename std::decay_t<decltype(in)>::type;
        return rows_of(int_types{}, [&](auto out) {
            using O = typename std::decay_t<decltype(out)>::type;
            return std::array<VklReduceKernel, 1>{entry<K<T, O>>(type_num<T>, type_num<O>)};
        });
    });
    return join(defaults, pairs);
}

// A real floating type, or the part type of a complex one.
template <class T>
using part_t = typename std::conditional_t<is_complex_v<T>, T, std::complex<T>>::value_type;

// Floating rows: each type to itself, then to each wider type of its kind
// (float32 sums in float64 for dtype=).
template <bool Mean>
auto float_sum_rows() {
    const auto to_wider = [](auto in) {
        using T = typename std::decay_t<decltype(in)>::type;
        using Kind = std::conditional_t<is_complex_v<T>, kernel_types<'c'>, kernel_types<'f'>>;
        return rows_of(Kind{}, [&](auto out) {
            using O = typename std::decay_t<decltype(out)>::type;
            if constexpr (std::is_same_v<T, O> || sizeof(O) > sizeof(T)) {
                if constexpr (is_complex_v<T>)
                    return std::array<VklReduceKernel, 1>{
                        entry<ComplexSum<part_t<T>, part_t<O>, Mean>>(type_num<T>, type_num<O>)};
                else
                    return std::array<VklReduceKernel, 1>{
                        entry<RealSum<T, O, Mean>>(type_num<T>, type_num<O>)};
            } else {
                return std::array<VklReduceKernel, 0>{};
            }
        });
    };
    return rows_of(kernel_types<'f', 'c'>{}, to_wider);
}

template <class T>
auto float_prod_row(Tag<T>) {
    if constexpr (is_complex_v<T>)
        return std::array<VklReduceKernel, 1>{
            entry<ComplexProd<part_t<T>>>(type_num<T>, type_num<T>)};
    else
        return std::array<VklReduceKernel, 1>{entry<FloatProd<T>>(type_num<T>, type_num<T>)};
}

const auto sum_rows = join(int_rows<IntSum>(), float_sum_rows<false>());
const auto prod_rows =
    join(int_rows<IntProd>(),
         rows_of(kernel_types<'f', 'c'>{}, [](auto tag) { return float_prod_row(tag); }));
const auto mean_rows = float_sum_rows<true>();

}  // namespace

const Table sum_table = {{"sum", 0, int(sum_rows.size()), sum_rows.data()}, "sum"};
const Table prod_table = {{"prod", 0, int(prod_rows.size()), prod_rows.data()}, "prod"};
const Table mean_table = {{"mean", 0, int(mean_rows.size()), mean_rows.data()}, "mean"};

}  // namespace vkl_reductions
