// reductions/logical_kernels.cpp: all, any and count_nonzero of every type.
//
// An element is true when it is non-zero: NaN is true, -0.0 is false, a
// complex number is true when either part is.
#include "kernel_support.h"

namespace vkl_reductions {
namespace {

// Tests elements against zero and reduces the answers to one truth value or to a count. Each
// description supplies init, fold, merge and store, which entry() wraps into a kernel record; rows
// builds one record per input type, and the tables at the end point at those arrays. A partial
// starts at the identity of its operation, so splitting the elements into several runs and merging
// them gives the same result as one long run.
template <class T>
bool truth(const char *p) {
    if constexpr (is_complex_v<T>) {
        const T v = load<T>(p);
        return v.real() != 0 || v.imag() != 0;
    } else {
        return load<T>(p) != T(0);
    }
}

// All doubles as the starting value and as the element value that decides nothing. For all (true)
// the first zero settles the result; for any (false) the first non-zero does.
template <class T, bool All>
struct Logical {
    struct Partial {
        bool v;
    };
    static void init(Partial &p) { p.v = All; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        // A partial that has left its starting value is already decided, so later runs are skipped
        // without reading an element.
        if (p.v != All) return;
        for (vkl_intp i = 0; i < n; ++i)
            if (truth<T>(in + i * s) != All) {
                // For any over 0, 0, 3 the loop gets here at i = 2, sets the partial to true and
                // stops.
                p.v = !All;
                return;
            }
    }
    static void merge(Partial &p, const Partial &q) { p.v = All ? p.v && q.v : p.v || q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put<std::uint8_t>(out, p.v ? 1 : 0);
    }
};

// The unnamed bool has no effect; it gives the template the parameter list that rows expects of K.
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

// `out` must name the type that K's store writes: one byte for Logical, eight for CountNonzero.
// Bool input is read as uint8, so any non-zero byte counts as true.
template <template <class, bool> class K, bool All>
std::array<VklReduceKernel, 13> rows(int out) {
    return {
        entry<K<std::uint8_t, All>>(VKL_BOOL, out),
        entry<K<std::int8_t, All>>(VKL_INT8, out),
        entry<K<std::uint8_t, All>>(VKL_UINT8, out),
        entry<K<std::int16_t, All>>(VKL_INT16, out),
        entry<K<std::uint16_t, All>>(VKL_UINT16, out),
        entry<K<std::int32_t, All>>(VKL_INT, out),
        entry<K<std::uint32_t, All>>(VKL_UINT32, out),
        entry<K<std::int64_t, All>>(VKL_INTP, out),
        entry<K<std::uint64_t, All>>(VKL_UINT64, out),
        entry<K<float, All>>(VKL_FLOAT, out),
        entry<K<double, All>>(VKL_DOUBLE, out),
        entry<K<std::complex<float>, All>>(VKL_CFLOAT, out),
        entry<K<std::complex<double>, All>>(VKL_CDOUBLE, out),
    };
}

const auto all_rows = rows<Logical, true>(VKL_BOOL);
const auto any_rows = rows<Logical, false>(VKL_BOOL);
const auto count_rows = rows<CountNonzero, false>(VKL_INTP);

}  // namespace

// The 13 here and in the next two tables must equal the length of the array from rows. A partial
// that folded no elements stores true for all, false for any and 0 for count_nonzero.
const Table all_table = {{"all", 0, 13, all_rows.data()}, "all"};
const Table any_table = {{"any", 0, 13, any_rows.data()}, "any"};
const Table count_nonzero_table = {{"count_nonzero", 0, 13, count_rows.data()}, "count_nonzero"};

}  // namespace vkl_reductions
