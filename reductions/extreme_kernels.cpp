// reductions/extreme_kernels.cpp: max, min, argmax and argmin of real types.
//
// A NaN wins: max and min return NaN when any element is NaN, argmax and
// argmin the position of the first NaN (IEEE 754's maximum and minimum
// propagate NaN; ordering comparisons would skip it).  Otherwise the first
// occurrence of the extreme value wins.
#include "kernel_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vkl_reductions {
namespace {

template <class T>
bool is_nan(T v) {
    if constexpr (vkl_types::is_real_floating_v<T>)
        return v != v;
    else
        return false;
}

// Greater: a strictly beats b for max; Less for min.
struct Greater {
    template <class T>
    static bool beats(T a, T b) {
        return a > b;
    }
    template <class T>
    static T worst() {
        if constexpr (vkl_types::is_real_floating_v<T>)
            return T(-std::numeric_limits<vkl_types::compute_t<T>>::infinity());
        else
            return std::numeric_limits<T>::lowest();
    }
};
struct Less {
    template <class T>
    static bool beats(T a, T b) {
        return a < b;
    }
    template <class T>
    static T worst() {
        if constexpr (vkl_types::is_real_floating_v<T>)
            return T(std::numeric_limits<vkl_types::compute_t<T>>::infinity());
        else
            return std::numeric_limits<T>::max();
    }
};

// The extreme of a run and whether it held a NaN, in one vectorizable pass.
template <class T, class Cmp, vkl_intp S>
T run_extreme(const char *in, vkl_intp n, vkl_intp s, T best, bool &nan) {
    const vkl_intp st = S != 0 ? S : s;
    bool any_nan = false;
    for (vkl_intp i = 0; i < n; ++i) {
        const T x = load<T>(in + i * st);
        best = Cmp::beats(x, best) ? x : best;
        any_nan |= is_nan(x);
    }
    nan = nan || any_nan;
    return best;
}

template <class T, class Cmp>
struct Extreme {
    struct Partial {
        T v;
        bool nan;
    };
    static void init(Partial &p) { p.v = Cmp::template worst<T>(), p.nan = false; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        p.v = s == vkl_intp(sizeof(T)) ? run_extreme<T, Cmp, sizeof(T)>(in, n, s, p.v, p.nan)
                                       : run_extreme<T, Cmp, 0>(in, n, s, p.v, p.nan);
    }
    static void merge(Partial &p, const Partial &q) {
        p.nan = p.nan || q.nan;
        if (Cmp::beats(q.v, p.v)) p.v = q.v;
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        if constexpr (vkl_types::is_real_floating_v<T>)
            put<T>(out, p.nan ? std::numeric_limits<T>::quiet_NaN() : p.v);
        else
            put<T>(out, p.v);
    }
};

template <class T, class Cmp>
struct ArgExtreme {
    struct Partial {
        T v;
        std::int64_t at;  // -1: no element yet
        bool nan;         // `at` is the first NaN
    };
    static void init(Partial &p) { p.v = Cmp::template worst<T>(), p.at = -1, p.nan = false; }
    // Pieces of this many elements are scanned for their extreme in one
    // vectorized pass; only the piece holding the winner is searched again
    // for its position.
    static constexpr vkl_intp PIECE = 256;

    // The winner of one piece in a single scalar pass: each element is read
    // once, so the position found holds the value reported.
    static Partial exact(const char *in, vkl_intp len, vkl_intp st, vkl_intp at) {
        Partial p{load<T>(in), at, false};
        for (vkl_intp i = 0; i < len; ++i) {
            const T x = load<T>(in + i * st);
            if (is_nan(x)) return Partial{x, at + i, true};
            if (Cmp::beats(x, p.v)) p.v = x, p.at = at + i;
        }
        return p;
    }

    // The searches stay inside their piece: another thread may have changed
    // it since the first pass, and then the piece is scanned once more exactly.
    template <vkl_intp S>
    static Partial scan(const char *in, vkl_intp n, vkl_intp s, vkl_intp start) {
        const vkl_intp st = S != 0 ? S : s;
        T best = load<T>(in);
        vkl_intp best_piece = 0;
        for (vkl_intp k = 0; k < n; k += PIECE) {
            const vkl_intp len = std::min(PIECE, n - k);
            bool nan = false;
            const T piece = run_extreme<T, Cmp, S>(in + k * st, len, s, best, nan);
            if (nan) {
                for (vkl_intp i = k; i < k + len; ++i)
                    if (is_nan(load<T>(in + i * st))) return Partial{best, start + i, true};
            }
            if (Cmp::beats(piece, best)) best = piece, best_piece = k;
        }
        const vkl_intp len = std::min(PIECE, n - best_piece);
        for (vkl_intp i = best_piece; i < best_piece + len; ++i)
            if (load<T>(in + i * st) == best) return Partial{best, start + i, false};
        return exact(in + best_piece * st, len, st, start + best_piece);
    }

    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp start) {
        if (p.nan || n == 0) return;
        merge(p, s == vkl_intp(sizeof(T)) ? scan<sizeof(T)>(in, n, s, start)
                                          : scan<0>(in, n, s, start));
    }
    static void merge(Partial &p, const Partial &q) {
        if (p.nan || q.at < 0) return;
        if (p.at < 0 || q.nan || Cmp::beats(q.v, p.v)) p = q;
    }
    static void store(const Partial &p, char *out, vkl_intp, double) {
        put<std::int64_t>(out, p.at);
    }
};

template <template <class, class> class K, class Cmp, bool Arg>
auto rows() {
    return rows_of(kernel_types<'i', 'u', 'f'>{}, [](auto tag) {
        using T = typename decltype(tag)::type;
        return std::array<VklReduceKernel, 1>{
            entry<K<T, Cmp>>(type_num<T>, Arg ? int(VKL_INTP) : type_num<T>)};
    });
}

const auto max_rows = rows<Extreme, Greater, false>();
const auto min_rows = rows<Extreme, Less, false>();
const auto argmax_rows = rows<ArgExtreme, Greater, true>();
const auto argmin_rows = rows<ArgExtreme, Less, true>();

}  // namespace

const Table max_table = {{"max", VKL_REDUCE_NONEMPTY, int(max_rows.size()), max_rows.data()},
                         "max"};
const Table min_table = {{"min", VKL_REDUCE_NONEMPTY, int(min_rows.size()), min_rows.data()},
                         "min"};
const Table argmax_table = {{"argmax", VKL_REDUCE_NONEMPTY | VKL_REDUCE_ONE_AXIS,
                             int(argmax_rows.size()), argmax_rows.data()},
                            "argmax"};
const Table argmin_table = {{"argmin", VKL_REDUCE_NONEMPTY | VKL_REDUCE_ONE_AXIS,
                             int(argmin_rows.size()), argmin_rows.data()},
                            "argmin"};

}  // namespace vkl_reductions
