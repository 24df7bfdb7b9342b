// reductions/moment_kernels.cpp: var and std of real floating types.
//
// Each block is summarized exactly as two-pass statistics would: its count,
// its mean (a pairwise sum) and the pairwise sum of squared deviations from
// that mean; blocks are then merged by the parallel update of Chan, Golub
// and LeVeque, which stays accurate when the mean dwarfs the spread.  float32
// is computed in double precision and rounded once.
#include "kernel_support.h"

#include <cmath>
#include <limits>

namespace vkl_reductions {
namespace {

template <class T, bool Sqrt>
struct Moments {
    struct Partial {
        double n, mean, m2;
    };
    static void init(Partial &p) { p.n = p.mean = p.m2 = 0; }
    static void fold(Partial &p, const char *in, vkl_intp n, vkl_intp s, vkl_intp) {
        if (n == 0) return;
        const double mean =
            pairwise<double, T>(in, n, s, [](T x) { return double(x); }) / double(n);
        const double m2 = pairwise<double, T>(in, n, s, [mean](T x) {
            const double d = double(x) - mean;
            return d * d;
        });
        merge(p, Partial{double(n), mean, m2});
    }
    static void merge(Partial &p, const Partial &q) {
        if (q.n == 0) return;
        if (p.n == 0) {
            p = q;
            return;
        }
        const double n = p.n + q.n;
        const double delta = q.mean - p.mean;
        p.mean += delta * (q.n / n);
        p.m2 += q.m2 + delta * delta * (p.n * q.n / n);
        p.n = n;
    }
    static void store(const Partial &p, char *out, vkl_intp count, double correction) {
        const double dof = double(count) - correction;
        double v = dof > 0 ? p.m2 / dof : std::numeric_limits<double>::quiet_NaN();
        if (std::isinf(p.mean) || std::isnan(p.mean)) v = std::numeric_limits<double>::quiet_NaN();
        if constexpr (Sqrt) v = std::sqrt(v);
        put<T>(out, T(v));
    }
};

template <bool Sqrt>
auto rows() {
    return rows_of(kernel_types<'f'>{}, [](auto tag) {
        using T = typename decltype(tag)::type;
        return std::array<VklReduceKernel, 1>{entry<Moments<T, Sqrt>>(type_num<T>, type_num<T>)};
    });
}

const auto var_rows = rows<false>();
const auto std_rows = rows<true>();

}  // namespace

const Table var_table = {{"var", 0, int(var_rows.size()), var_rows.data()}, "var"};
const Table std_table = {{"std", 0, int(std_rows.size()), std_rows.data()}, "std"};

}  // namespace vkl_reductions
