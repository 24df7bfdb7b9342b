// tests/linalg/test_small_kernels.cpp: the kernels of small_kernels.h on
// their own: P A = L U and L L^H = A rebuilt in long double, the pivots
// getf2 takes (the first of largest size, |L| <= 1), its failure codes, and
// known answers (the growth matrix's factors, integer products).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>

#include "small_kernels.h"

namespace {

using vkl_stacked::small::Lu;

template <typename T>
using real_of = vkl_stacked::small::real_t<T>;

// A fixed stream of values in [-1, 1).
struct Stream {
    std::uint64_t s;
    double next() {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return double(s >> 11) / double(1ull << 52) - 1.0;
    }
};

template <typename T>
T entry(Stream &r) {
    if constexpr (vkl_stacked::small::is_complex_v<T>) {
        const real_of<T> re = real_of<T>(r.next());
        return T(re, real_of<T>(r.next()));
    } else {
        return T(r.next());
    }
}

using wide = std::complex<long double>;

template <typename T>
wide widen(T v) {
    if constexpr (vkl_stacked::small::is_complex_v<T>)
        return wide(v.real(), v.imag());
    else
        return wide(v, 0);
}

template <typename T>
long double unit_roundoff() {
    return std::numeric_limits<real_of<T>>::epsilon() / 2;
}

// Calls f(std::integral_constant<int, N>) for N = 1 .. 8.
template <typename F>
void each_order(F f) {
    for (int m = 1; m <= vkl_stacked::small::SMALL_ORDER; ++m) vkl_stacked::small::with_order(m, f);
}

template <typename T>
void check_lu_rebuilds_the_matrix() {
    each_order([](auto order) {
        constexpr int N = decltype(order)::value;
        Stream r{std::uint64_t(N) * 77};
        for (int trial = 0; trial < 20; ++trial) {
            T a[N][N];
            Lu<T, N> f;
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) f.a[i][j] = a[i][j] = entry<T>(r);
            vkl_stacked::small::lu_factor(f);
            ASSERT_EQ(f.info, 0);
            // P a: the interchanges applied in order; L and U apart.
            wide pa[N][N], l[N][N], u[N][N];
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) {
                    pa[i][j] = widen(a[i][j]);
                    const wide v = widen(f.a[i][j]);
                    l[i][j] = j < i ? v : wide(j == i ? 1 : 0);
                    u[i][j] = j >= i ? v : wide(0);
                }
            for (int k = 0; k < N; ++k)
                for (int j = 0; j < N; ++j) std::swap(pa[k][j], pa[f.piv[k]][j]);
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) {
                    wide lu = 0;
                    long double size = 0;
                    for (int k = 0; k < N; ++k) {
                        lu += l[i][k] * u[k][j];
                        size += std::abs(l[i][k]) * std::abs(u[k][j]);
                    }
                    // getrf's backward error bound, componentwise.
                    EXPECT_LE(std::abs(pa[i][j] - lu), 4 * N * unit_roundoff<T>() * size)
                        << "N=" << N << " i=" << i << " j=" << j;
                    // Partial pivoting: no multiplier exceeds 1 in size; for
                    // complex ones ranked by |re| + |im|, sqrt(2) in modulus.
                    if constexpr (vkl_stacked::small::is_complex_v<T>)
                        EXPECT_LE(std::abs(l[i][j]),
                                  std::sqrt(2.0L) * (1 + 4 * unit_roundoff<T>()));
                    else
                        EXPECT_LE(std::abs(l[i][j]), 1);
                }
        }
    });
}

TEST(SmallLu, RebuildsTheMatrix) {
    check_lu_rebuilds_the_matrix<float>();
    check_lu_rebuilds_the_matrix<double>();
    check_lu_rebuilds_the_matrix<std::complex<float>>();
    check_lu_rebuilds_the_matrix<std::complex<double>>();
}

TEST(SmallLu, GrowthMatrixHasItsKnownFactors) {
    // 1 on the diagonal and in the last column, -1 below: no interchange,
    // and U's last column is 1, 2, 4, ..., 2^(N-1), exactly.
    each_order([](auto order) {
        constexpr int N = decltype(order)::value;
        Lu<double, N> f;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) f.a[i][j] = i == j || j == N - 1 ? 1.0 : i > j ? -1.0 : 0.0;
        vkl_stacked::small::lu_factor(f);
        EXPECT_EQ(f.info, 0);
        for (int k = 0; k < N; ++k) {
            EXPECT_EQ(f.piv[k], k);
            EXPECT_EQ(f.a[k][N - 1], std::ldexp(1.0, k));
        }
    });
}

TEST(SmallLu, PivotIsTheFirstOfLargestSize) {
    Lu<double, 3> f = {{{1, 0, 0}, {-3, 1, 0}, {3, 0, 1}}, {}, {}, 0};
    vkl_stacked::small::lu_factor(f);
    EXPECT_EQ(f.piv[0], 1);  // -3 comes before 3
    // Complex numbers are ranked by |re| + |im|: 2 + 2i (4) over 3.5i.
    Lu<std::complex<double>, 2> c = {{{{0, 3.5}, 1}, {{2, 2}, 1}}, {}, {}, 0};
    vkl_stacked::small::lu_factor(c);
    EXPECT_EQ(c.piv[0], 1);
}

TEST(SmallLu, ZeroPivotsAreReportedAndTheFactorisationCompletes) {
    // Column 1 is zero: info 2 (getrf's), and the last pivot is still made.
    Lu<double, 3> f = {{{2, 0, 1}, {4, 0, 3}, {6, 0, 8}}, {}, {}, 0};
    vkl_stacked::small::lu_factor(f);
    EXPECT_EQ(f.info, 2);
    EXPECT_EQ(f.piv[0], 2);
    EXPECT_NE(f.a[2][2], 0.0);
    // A NaN below a zero is not taken as the pivot (no size exceeds NaN's
    // comparison): the pivot stays zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Lu<double, 2> g = {{{0, 1}, {nan, 1}}, {}, {}, 0};
    vkl_stacked::small::lu_factor(g);
    EXPECT_EQ(g.info, 1);
}

TEST(SmallLu, SolvesWithTheFactors) {
    // a x = b with a known x, in integers the elimination keeps exact.
    Lu<double, 3> f = {{{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}}, {}, {}, 0};
    vkl_stacked::small::lu_factor(f);
    ASSERT_EQ(f.info, 0);
    double x[3][2] = {{5, 1}, {-2, 2}, {9, 3}};  // column 0: a (1, 1, 2)
    vkl_stacked::small::lu_solve(f, x);
    const double want0[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i][0], want0[i], 1e-15);
    // Column 1: solve independently with a one-column call; the bits agree.
    double y[3][1] = {{1}, {2}, {3}};
    vkl_stacked::small::lu_solve(f, y);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i][1], y[i][0]);
}

template <typename T>
void check_cholesky_rebuilds_the_matrix() {
    each_order([](auto order) {
        constexpr int N = decltype(order)::value;
        Stream r{std::uint64_t(N) * 91};
        for (int trial = 0; trial < 20; ++trial) {
            // b b^H + N I, Hermitian positive definite.
            T b[N][N], a[N][N], l[N][N];
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) b[i][j] = entry<T>(r);
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) {
                    T s = i == j ? T(N) : T(0);
                    for (int k = 0; k < N; ++k) s += b[i][k] * vkl_stacked::small::conj_of(b[j][k]);
                    a[i][j] = l[i][j] = s;
                }
            for (int i = 0; i < N; ++i) a[i][i] = l[i][i] = T(std::real(a[i][i]));
            ASSERT_EQ(vkl_stacked::small::cholesky_lower(l), 0);
            for (int i = 0; i < N; ++i)
                for (int j = 0; j <= i; ++j) {
                    wide s = 0;
                    long double size = 0;
                    for (int k = 0; k <= j; ++k) {
                        s += widen(l[i][k]) * std::conj(widen(l[j][k]));
                        size += std::abs(widen(l[i][k])) * std::abs(widen(l[j][k]));
                    }
                    EXPECT_LE(std::abs(s - widen(a[i][j])), 4 * N * unit_roundoff<T>() * size)
                        << "N=" << N << " i=" << i << " j=" << j;
                }
        }
    });
}

TEST(SmallCholesky, RebuildsTheMatrix) {
    check_cholesky_rebuilds_the_matrix<float>();
    check_cholesky_rebuilds_the_matrix<double>();
    check_cholesky_rebuilds_the_matrix<std::complex<float>>();
    check_cholesky_rebuilds_the_matrix<std::complex<double>>();
}

TEST(SmallCholesky, StopsAtTheFirstPivotThatIsNotPositive) {
    double a[4][4] = {{4, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(vkl_stacked::small::cholesky_lower(a), 3);
    EXPECT_EQ(a[0][0], 2.0);
    EXPECT_EQ(a[1][0], 1.0);
    double z[2][2] = {{1, 0}, {1, 1}};  // 1 - 1 = 0 at column 2
    EXPECT_EQ(vkl_stacked::small::cholesky_lower(z), 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double n[2][2] = {{nan, 0}, {0, 1}};
    EXPECT_EQ(vkl_stacked::small::cholesky_lower(n), 1);
}

TEST(SmallProduct, MatchesANaiveLoopOnIntegers) {
    Stream r{5};
    double a[3][5], b[5][2], c[3][2];
    for (auto &row : a)
        for (double &v : row) v = std::round(9 * r.next());
    for (auto &row : b)
        for (double &v : row) v = std::round(9 * r.next());
    vkl_stacked::small::product(a, b, c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            double want = 0;
            for (int l = 0; l < 5; ++l) want += a[i][l] * b[l][j];
            EXPECT_EQ(c[i][j], want);
        }
    std::complex<double> p[1][2] = {{{1, 2}, {3, -1}}}, q[2][1] = {{{0, 1}}, {{2, 2}}}, pq[1][1];
    vkl_stacked::small::product(p, q, pq);
    // (1 + 2i) i + (3 - i)(2 + 2i) = (-2 + i) + (8 + 4i).
    EXPECT_EQ(pq[0][0], std::complex<double>(6, 5));
}

}  // namespace
