// reductions/nan_kernels.cpp: the NaN-skipping reductions of floating types
// (nansum, nanprod, nanmean, nanvar, nanstd, nanmax, nanmin, nanargmax,
// nanargmin).  Integer inputs have no NaN and go to the plain kernels.
//
// A NaN counts as absent: sums add it as 0 (so the pairwise tree and with it
// the result stay the same at any thread count), products as 1, and each
// partial counts the elements it kept.  A complex number with a NaN part is
// absent.  With nothing kept, sums give 0, products 1, means and variances
// NaN, max and min NaN, and the arg-functions -1, which the Python layer
// turns into an error naming the slice.
#include "kernel_support.h"

#include <cmath>
#include <limits>

namespace vkl_reductions {
namespace {

// NaN is the one value unequal to itself, so comparing v with itself finds it. A complex number
// needs both parts to pass: (1, NaN) is dropped whole.
template <class T>
bool kept(T v) {
    if constexpr (is_complex_v<T>)
        return v.real() == v.real() && v.imag() == v.imag();
    else
        return v == v;
}

// A separate counting pass for the kernels whose sums go through the shared pairwise helpers and
// so return no count; s is the step in bytes.
template <class T>
vkl_intp count_kept(const char *in, vkl_intp n, vkl_intp s) {
    vkl_intp c = 0;
    for (vkl_intp i = 0; i < n; ++i) c += kept(load<T>(in + i * s)) ? 1 : 0;
    return c;
}

// The pairwise sum of kernel_support.h's shape over the kept values and, in
// the same pass, their count (in lanes of the sums' type, which vectorize
// with them; exact far past any block length).
template <class A, class T, vkl_intp S>
A nan_pairwise(const char *p, vkl_intp n, vkl_intp s, A &count) {
    using C = A;
    // A non-zero S fixes the stride at compile time, so the loops below run over a constant step.
    // The caller must then pass s equal to S; S = 0 means the stride is known only at run time.
    const vkl_intp st = S != 0 ? S : s;
    if (n < 8) {
        // -0 is the true identity of floating addition: -0 + x gives x back even for x = -0, where
        // a start at +0 would lose the sign.
        A r = -A(0);
        for (vkl_intp i = 0; i < n; ++i) {
            const T x = load<T>(p + i * st);
            r += x == x ? A(x) : A(0);
            count += C(x == x);
        }
        return r;
    }
    // Eight running sums, seeded from the first eight elements and therefore in need of no start
    // value. They are joined as a balanced tree, and what does not fill a group of eight is added
    // last: with n = 21 the lanes take elements 0 to 15 and the tail 16 to 20.
    if (n <= 128) {
        A r[8];
        C c[8];
        for (int j = 0; j < 8; ++j) {
            const T x = load<T>(p + j * st);
            r[j] = x == x ? A(x) : A(0);
            c[j] = C(x == x);
        }
        vkl_intp i = 8;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j) {
                const T x = load<T>(p + (i + j) * st);
                r[j] += x == x ? A(x) : A(0);
                c[j] += C(x == x);
            }
        A sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        count += ((c[0] + c[1]) + (c[2] + c[3])) + ((c[4] + c[5]) + (c[6] + c[7]));
        for (; i < n; ++i) {
            const T x = load<T>(p + i * st);
            sum += x == x ? A(x) : A(0);
            count += C(x == x);
        }
        return sum;
    }
    // The left half is rounded down to a multiple of 8: n = 200 splits into 96 and 104, n = 129
    // into 64 and 65. Neither half can be empty because n is above 128 here. The split depends on
    // n alone, never on where the NaNs lie.
    vkl_intp h = n / 2;
    h -= h % 8;
    const A left = nan_pairwise<A, T, S>(p, h, s, count);
    return left + nan_pairwise<A, T, S>(p + h * st, n - h, s, count);
}

// Sum or mean of a real type. Float input accumulates in double and is rounded once, in store; the
// kept count travels with the sum because the mean divides by it and an empty result is recognized
// by it.
template <class In, bool Mean>
struct NanSum {
    using A = std::conditional_t<sizeof(In) < sizeof(double), double, In>;
    struct Partial {
        A v;
        double kept;
    };
    static void init(Partial &p) { p.v = -A(0), p.kept = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        A count = 0;
        // Adjacent elements take the version with the compile-time stride. Both versions build the
        // same tree, so memory layout does not change the result.
        p.v += s == vkl_intp(sizeof(In)) ? nan_pairwise<A, In, sizeof(In)>(in, n, s, count)
                                         : nan_pairwise<A, In, 0>(in, n, s, count);
        p.kept += double(count);
    }
    static void merge(Partial &p, const Partial &q) {
        p.v += q.v;
        p.kept += q.kept;
    }
    // The mean divides by the elements kept, not by the count passed in: [1, NaN, 3] gives 4 / 2 =
    // 2. For the sum, testing kept also turns the untouched start value -0 of an empty input into
    // +0.
    static void store(const Partial &p, char *out, vkl_intp, double) {
        if constexpr (Mean)
            put<In>(out, In(p.kept > 0 ? p.v / A(p.kept) : std::numeric_limits<A>::quiet_NaN()));
        else
            put<In>(out, p.kept > 0 ? In(p.v) : In(0));
    }
};

// Real and imaginary parts are summed separately, in double for either width. Both lambdas in fold
// test the whole number, so (1, NaN) adds 0 to each part and the two sums always cover the same
// elements.
template <class R, bool Mean>
struct NanComplexSum {
    using A = std::conditional_t<sizeof(R) < sizeof(double), double, R>;
    using C = std::complex<R>;
    struct Partial {
        A re, im;
        double kept;
    };
    static void init(Partial &p) { p.re = p.im = -A(0), p.kept = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        p.re += pairwise_sum<A, C, 0>(in, n, s, [](C x) { return kept(x) ? A(x.real()) : A(0); });
        p.im += pairwise_sum<A, C, 0>(in, n, s, [](C x) { return kept(x) ? A(x.imag()) : A(0); });
        p.kept += double(count_kept<C>(in, n, s));
    }
    static void merge(Partial &p, const Partial &q) {
        p.re += q.re;
        p.im += q.im;
        p.kept += q.kept;
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        // v starts as zero, which is what a plain sum with nothing kept stores, as no branch below
        // assigns it in that case.
        C v;
        if (Mean && p.kept == 0)
            v = C(std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::quiet_NaN());
        else if (Mean)
            v = C(R(p.re / A(p.kept)), R(p.im / A(p.kept)));
        else if (p.kept > 0)
            v = C(R(p.re), R(p.im));
        put(out, v);
    }
};

// Runs in T itself, without widening. No count is needed, since the start value 1 is already the
// answer when nothing is kept.
template <class T>
struct NanProd {
    struct Partial {
        T v;
    };
    static void init(Partial &p) { p.v = T(1); }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        T v = p.v;
        for (vkl_intp i = 0; i < n; ++i) {
            const T x = load<T>(in + i * s);
            // Only the input is filtered, not the running product: infinity times 0 makes a NaN
            // that stays in v and reaches the result.
            v *= kept(x) ? x : T(1);
        }
        p.v = v;
    }
    static void merge(Partial &p, const Partial &q) { p.v *= q.v; }
    static void store(const Partial &p, char *out, vkl_intp, double) { put(out, p.v); }
};

// The moments of moment_kernels.cpp over the kept elements.
template <class T, bool Sqrt>
struct NanMoments {
    // n is the number of kept elements, held as a double for the formulas; m2 is the sum of
    // squared deviations from mean.
    struct Partial {
        double n, mean, m2;
    };
    static void init(Partial &p) { p.n = p.mean = p.m2 = 0; }
    // Three passes over the block: count, mean, squared deviations. [1, NaN, 3] gives k = 2, mean
    // 4 / 2 = 2 and m2 = 1 + 0 + 1 = 2.
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        const vkl_intp k = count_kept<T>(in, n, s);
        // Avoids 0 / 0 for a block of NaNs and leaves p as it was.
        if (k == 0) return;
        const double mean =
            pairwise<double, T>(in, n, s, [](T x) { return x == x ? double(x) : 0.0; }) / double(k);
        const double m2 = pairwise<double, T>(in, n, s, [mean](T x) {
            // A skipped element must have deviation 0. Replacing it by 0 before the subtraction
            // would add mean * mean to m2.
            const double d = x == x ? double(x) - mean : 0.0;
            return d * d;
        });
        merge(p, Partial{double(k), mean, m2});
    }
    // Merging {2, 2, 2} (from 1 and 3) with {1, 8, 0} gives n = 3, delta = 6, mean = 2 + 6 / 3 = 4
    // and m2 = 2 + 0 + 36 * 2 / 3 = 26, the same as 9 + 1 + 16 computed directly.
    static void merge(Partial &p, const Partial &q) {
        if (q.n == 0) return;
        if (p.n == 0) {
            p = q;
            return;
        }
        const double n = p.n + q.n;
        // Must be taken before p.mean changes, and p.n must keep its old value until m2 is
        // updated.
        const double delta = q.mean - p.mean;
        p.mean += delta * (q.n / n);
        p.m2 += q.m2 + delta * delta * (p.n * q.n / n);
        p.n = n;
    }
    static void store(const Partial &p, char *out, vkl_intp, double correction) {
        // Uses the kept count, so slices of one array can have different divisors. One kept
        // element with correction 1 leaves 0, and the result is NaN.
        const double dof = p.n - correction;
        double v = dof > 0 ? p.m2 / dof : std::numeric_limits<double>::quiet_NaN();
        // The mean is infinite when an element is, or when the sum overflows. In the second case
        // m2 can be infinity, which would otherwise be stored instead of NaN.
        if (std::isinf(p.mean) || std::isnan(p.mean)) v = std::numeric_limits<double>::quiet_NaN();
        if constexpr (Sqrt) v = std::sqrt(v);
        put<T>(out, T(v));
    }
};

// Strict comparison: a tie does not replace the value held, and a NaN on either side gives false.
template <bool Max>
struct Beats {
    template <class T>
    static bool run(T a, T b) {
        return Max ? a > b : a < b;
    }
};

// The start value is the infinity that no element can lose to, so seen is needed to tell an
// all-NaN slice from one whose real maximum is -infinity.
template <class T, bool Max>
struct NanExtreme {
    struct Partial {
        T v;
        bool seen;
    };
    static void init(Partial &p) {
        p.v = Max ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        p.seen = false;
    }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        T best = p.v;
        bool seen = false;
        // NaN compares false, so it never replaces the best value.
        for (vkl_intp i = 0; i < n; ++i) {
            const T x = load<T>(in + i * s);
            best = Beats<Max>::run(x, best) ? x : best;
            // Set apart from the comparison above: in [-inf, NaN] nothing beats the start value,
            // yet an element was kept and the maximum is -inf.
            seen |= x == x;
        }
        p.v = best;
        p.seen = p.seen || seen;
    }
    static void merge(Partial &p, const Partial &q) {
        // A q that saw nothing still holds the start infinity and cannot win, so q.seen need not
        // be checked.
        if (Beats<Max>::run(q.v, p.v)) p.v = q.v;
        p.seen = p.seen || q.seen;
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put<T>(out, p.seen ? p.v : std::numeric_limits<T>::quiet_NaN());
    }
};

template <class T, bool Max>
struct NanArgExtreme {
    struct Partial {
        // Means something only while at >= 0; the 0 set by init is never compared.
        T v;
        std::int64_t at;  // -1: nothing kept yet
    };
    static void init(Partial &p) { p.v = T(0), p.at = -1; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp start) {
        Partial q = p;
        for (vkl_intp i = 0; i < n; ++i) {
            const T x = load<T>(in + i * s);
            // The first kept element is taken whatever its value, later ones only if strictly
            // better. With start = 0, the argmax of [NaN, 4, 7, 7] moves from 1 to 2 and stays
            // there. start turns the block's own i into a position in the whole lane.
            if (x == x && (q.at < 0 || Beats<Max>::run(x, q.v))) q.v = x, q.at = start + i;
        }
        p = q;
    }
    static void merge(Partial &p, const Partial &q) {
        // A tie keeps p, so the first position wins only if p covers the earlier elements.
        if (q.at >= 0 && (p.at < 0 || Beats<Max>::run(q.v, p.v))) p = q;
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put<std::int64_t>(out, p.at);
    }
};

template <bool Mean>
std::array<VklReduceKernel, 4> sum_rows() {
    return {
        entry<NanSum<float, Mean>>(type_num<float>, type_num<float>),
        entry<NanSum<double, Mean>>(type_num<double>, type_num<double>),
        entry<NanComplexSum<float, Mean>>(type_num<std::complex<float>>,
                                          type_num<std::complex<float>>),
        entry<NanComplexSum<double, Mean>>(type_num<std::complex<double>>,
                                           type_num<std::complex<double>>),
    };
}

// K is one of the two-parameter kernels above and B its flag (Sqrt or Max). Arg makes the result
// type int64, matching what NanArgExtreme stores.
template <template <class, bool> class K, bool B, bool Arg = false>
std::array<VklReduceKernel, 2> real_rows() {
    return {
        entry<K<float, B>>(type_num<float>, Arg ? type_num<std::int64_t> : type_num<float>),
        entry<K<double, B>>(type_num<double>, Arg ? type_num<std::int64_t> : type_num<double>),
    };
}

const auto nansum_rows = sum_rows<false>();
const auto nanmean_rows = sum_rows<true>();
const std::array<VklReduceKernel, 4> nanprod_rows = {
    entry<NanProd<float>>(type_num<float>, type_num<float>),
    entry<NanProd<double>>(type_num<double>, type_num<double>),
    entry<NanProd<std::complex<float>>>(type_num<std::complex<float>>,
                                        type_num<std::complex<float>>),
    entry<NanProd<std::complex<double>>>(type_num<std::complex<double>>,
                                         type_num<std::complex<double>>),
};
const auto nanvar_rows = real_rows<NanMoments, false>();
const auto nanstd_rows = real_rows<NanMoments, true>();
const auto nanmax_rows = real_rows<NanExtreme, true>();
const auto nanmin_rows = real_rows<NanExtreme, false>();
const auto nanargmax_rows = real_rows<NanArgExtreme, true, true>();
const auto nanargmin_rows = real_rows<NanArgExtreme, false, true>();

constexpr unsigned int ARG_FLAGS = VKL_REDUCE_NONEMPTY | VKL_REDUCE_ONE_AXIS;

}  // namespace

// The row counts in these tables are written by hand: 4 for arrays with complex rows, 2 for real
// ones. They must follow any change to the array lengths.
const Table nansum_table = {{"nansum", 0, 4, nansum_rows.data()}, "nansum"};
const Table nanprod_table = {{"nanprod", 0, 4, nanprod_rows.data()}, "nanprod"};
const Table nanmean_table = {{"nanmean", 0, 4, nanmean_rows.data()}, "nanmean"};
const Table nanvar_table = {{"nanvar", 0, 2, nanvar_rows.data()}, "nanvar"};
const Table nanstd_table = {{"nanstd", 0, 2, nanstd_rows.data()}, "nanstd"};
// Unlike sums, products and moments, which store a defined result for no elements, the extremes
// carry the non-empty flag.
const Table nanmax_table = {{"nanmax", VKL_REDUCE_NONEMPTY, 2, nanmax_rows.data()}, "nanmax"};
const Table nanmin_table = {{"nanmin", VKL_REDUCE_NONEMPTY, 2, nanmin_rows.data()}, "nanmin"};
const Table nanargmax_table = {{"nanargmax", ARG_FLAGS, 2, nanargmax_rows.data()}, "nanargmax"};
const Table nanargmin_table = {{"nanargmin", ARG_FLAGS, 2, nanargmin_rows.data()}, "nanargmin"};

}  // namespace vkl_reductions
