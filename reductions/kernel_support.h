// reductions/kernel_support.h: what every reduction kernel shares: the
// element type of each type number, the kernel-table entry built from a fold
// description, and the pairwise sum.
#ifndef VKL_REDUCTIONS_KERNEL_SUPPORT_H
#define VKL_REDUCTIONS_KERNEL_SUPPORT_H

#include "vkl_reduce.h"
#include "vkl_types.h"
#include "vkl_unaligned.h"

#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vkl_reductions {

// A fold description K has: a trivially copyable `Partial`, and static
// init(Partial &), fold(Partial &, const char *in, n, stride, start),
// merge(Partial &, const Partial &later), store(const Partial &, char *out,
// count, param).  entry<K>() adapts it to the core's kernel record.
// Whole short sequences, one after another, with the fold inlined; N > 0 is
// the sequence length known at compile time (the short axes that cost most
// per element), 0 any length.
template <class K, vkl_intp N>
void fold_rows(char *out, vkl_intp out_stride, const char *in, vkl_intp rows, vkl_intp row_stride,
               vkl_intp n, vkl_intp s, double param) {
    using P = typename K::Partial;
    const vkl_intp len = N > 0 ? N : n;
    for (vkl_intp r = 0; r < rows; ++r) {
        P p;
        K::init(p);
        K::fold(p, in + r * row_stride, len, s, 0);
        K::store(p, out + r * out_stride, len, param);
    }
}

template <class K>
void fold_rows_any(char *out, vkl_intp out_stride, const char *in, vkl_intp rows,
                   vkl_intp row_stride, vkl_intp n, vkl_intp s, double param) {
    switch (n) {
    case 2:
        return fold_rows<K, 2>(out, out_stride, in, rows, row_stride, n, s, param);
    case 3:
        return fold_rows<K, 3>(out, out_stride, in, rows, row_stride, n, s, param);
    case 4:
        return fold_rows<K, 4>(out, out_stride, in, rows, row_stride, n, s, param);
    default:
        return fold_rows<K, 0>(out, out_stride, in, rows, row_stride, n, s, param);
    }
}

template <class K>
VklReduceKernel entry(int in_type, int out_type) {
    using P = typename K::Partial;
    static_assert(sizeof(P) <= VKL_REDUCE_MAX_PARTIAL && alignof(P) <= 16);
    static_assert(std::is_trivially_copyable_v<P>);
    return VklReduceKernel{
        in_type,
        out_type,
        vkl_intp(sizeof(P)),
        [](void *p) { K::init(*static_cast<P *>(p)); },
        [](void *p, const char *in, vkl_intp n, vkl_intp s, vkl_intp start) {
            K::fold(*static_cast<P *>(p), in, n, s, start);
        },
        [](void *p, const void *later) {
            K::merge(*static_cast<P *>(p), *static_cast<const P *>(later));
        },
        [](const void *p, char *out, vkl_intp count, double param) {
            K::store(*static_cast<const P *>(p), out, count, param);
        },
        &fold_rows_any<K>,
    };
}

using vkl_host::load;
template <class T>
inline void put(char *p, const T &v) {
    vkl_host::store(p, v);
}
using vkl_types::is_complex_v;
using vkl_types::kernel_types;
using vkl_types::List;
using vkl_types::Tag;
using vkl_types::type_num;

template <class T>
using elem_t = vkl_types::stored_t<T>;

// f(Tag<T>{}) for the element type T of `num` among the types of L (as
// elem_t), false when none has that number.
template <class L, class F>
bool dispatch(int num, F &&f) {
    return vkl_types::dispatch<L>(num, [&](auto zero) { f(Tag<elem_t<decltype(zero)>>{}); });
}

// Pairwise sum of f(x) over n elements `s` bytes apart (S: the stride when
// known at compile time, else 0), with eight running sums in the base case so
// that it vectorizes: error O(log n) ulps of sum |f(x)|.  n == 0 gives -0.0,
// the identity of floating addition.
template <class A, class T, vkl_intp S, class F>
A pairwise_sum(const char *p, vkl_intp n, vkl_intp s, const F &f) {
    const vkl_intp st = S != 0 ? S : s;
    if (n < 8) {
        A r = -A(0);
        for (vkl_intp i = 0; i < n; ++i) r += f(load<T>(p + i * st));
        return r;
    }
    if (n <= 128) {
        A r[8];
        for (int j = 0; j < 8; ++j) r[j] = f(load<T>(p + j * st));
        vkl_intp i = 8;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j) r[j] += f(load<T>(p + (i + j) * st));
        A sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) sum += f(load<T>(p + i * st));
        return sum;
    }
    vkl_intp h = n / 2;
    h -= h % 8;
    return pairwise_sum<A, T, S>(p, h, s, f) + pairwise_sum<A, T, S>(p + h * st, n - h, s, f);
}

// The same, with the unit stride taken at compile time when it applies.
template <class A, class T, class F>
A pairwise(const char *p, vkl_intp n, vkl_intp s, const F &f) {
    if (s == vkl_intp(sizeof(T))) return pairwise_sum<A, T, vkl_intp(sizeof(T))>(p, n, s, f);
    return pairwise_sum<A, T, 0>(p, n, s, f);
}

// Concatenates rows of kernels into one table.
template <std::size_t A, std::size_t B>
std::array<VklReduceKernel, A + B> join(const std::array<VklReduceKernel, A> &a,
                                        const std::array<VklReduceKernel, B> &b) {
    std::array<VklReduceKernel, A + B> r{};
    for (std::size_t i = 0; i < A; ++i) r[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) r[A + i] = b[i];
    return r;
}
inline std::array<VklReduceKernel, 0> join() { return {}; }
template <std::size_t A, class... R>
auto join(const std::array<VklReduceKernel, A> &a, const R &...rest) {
    return join(a, join(rest...));
}

// The rows f(Tag<T>{}) gives for each type T of a list (each an array of
// kernels, possibly empty), joined in list order.
template <class... T, class F>
auto rows_of(List<T...>, F f) {
    return join(f(Tag<T>{})...);
}

struct Identity {
    template <class T>
    T operator()(T v) const {
        return v;
    }
};

// One kernel table as the core reads it from a capsule.
struct Table {
    VklReduceTable table;
    const char *attribute;  // the module attribute holding its capsule
};

// Every function's table (the kernel files define them).
extern const Table sum_table, prod_table, mean_table;
extern const Table max_table, min_table, argmax_table, argmin_table;
extern const Table all_table, any_table, count_nonzero_table;
extern const Table var_table, std_table;
extern const Table nansum_table, nanprod_table, nanmean_table, nanvar_table, nanstd_table;
extern const Table nanmax_table, nanmin_table, nanargmax_table, nanargmin_table;

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_KERNEL_SUPPORT_H
