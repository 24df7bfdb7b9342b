// reductions/logical_kernels.cpp: all, any and count_nonzero of every type.
//
// An element is true when it is non-zero: NaN is true, -0.0 is false, a
// complex number is true when either part is.
#include "kernel_support.h"

namespace vkl_reductions {
namespace {

// Folds the truth of elements into a small partial: a bool for all and any, an int64 count for
// count_nonzero. Both fold descriptions test elements through truth, and rows turns them into one
// kernel per element type for the exported tables. A partial must pass through init before fold or
// merge.
template <class T>
bool truth(const char *p) {
    if constexpr (is_complex_v<T>) {
        const T v = load<T>(p);
        return v.real() != 0 || v.imag() != 0;
    } else {
        return load<T>(p) != T(0);
    }
}

template <class T, bool All>
struct Logical {
    struct Partial {
        bool v;
    };
    // All is the identity of the merge too, so with no elements all stores 1 and any stores 0.
    static void init(Partial &p) { p.v = All; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        // A partial that differs from All is settled: for all over 1, 0, 5 the 0 ends the loop,
        // and later folds return here.
        if (p.v != All) return;
        for (vkl_intp i = 0; i < n; ++i)
            if (truth<T>(in + i * s) != All) {
                p.v = !All;
                return;
            }
    }
    static void merge(Partial &p, const Partial &q) { p.v = All ? p.v && q.v : p.v || q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put<std::uint8_t>(out, p.v ? 1 : 0);
    }
};

// The unnamed bool only gives this template the shape rows expects of K.
template <class T, bool>
struct CountNonzero {
    struct Partial {
        std::int64_t v;
    };
    static void init(Partial &p) { p.v = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        std::int64_t c = 0;
        for (vkl_intp i = 0; i < n; ++i) c += truth<T>(in + i * s) ? 1 : 0;
        p.v += c;
    }
    static void merge(Partial &p, const Partial &q) { p.v += q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put(out, p.v); }
};

using logical_types = kernel_types<'b', 'i', 'u', 'f', 'c'>;

template <template <class, bool> class K, bool All>
auto rows(int out) {
    return rows_of(logical_types{}, [out](auto tag) {
        using T = typename decltype(tag)::type;
        return std::array<VklReduceKernel, 1>{entry<K<elem_t<T>, All>>(type_num<T>, out)};
    });
}

const auto all_rows = rows<Logical, true>(VKL_BOOL);
const auto any_rows = rows<Logical, false>(VKL_BOOL);
const auto count_rows = rows<CountNonzero, false>(VKL_INTP);

}  // namespace

// The table keeps a bare pointer into all_rows, so that array must have static storage and be
// initialized first.
const Table all_table = {{"all", 0, int(all_rows.size()), all_rows.data()}, "all"};
const Table any_table = {{"any", 0, int(any_rows.size()), any_rows.data()}, "any"};
const Table count_nonzero_table = {{"count_nonzero", 0, int(count_rows.size()), count_rows.data()},
                                   "count_nonzero"};

}  // namespace vkl_reductions
