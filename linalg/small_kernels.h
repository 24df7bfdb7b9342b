// linalg/small_kernels.h: factorisations and products of matrices of order
// at most SMALL_ORDER held in local arrays: LU with partial pivoting and its
// triangular solves, Cholesky, the product.
//
// They make no library call: a stack of small matrices costs its
// arithmetic, not one short LAPACK call per matrix, and the core may divide
// the stack over its threads.  Each matrix goes through the same code
// whatever the row's position in a run, so results do not depend on the
// thread count.  The factorisations follow LAPACK's unblocked algorithms
// (getf2, potf2) in their choice of pivots and their failure codes, so the
// statuses callers see are LAPACK's; the rounding of individual results may
// differ from LAPACK's in the last bits.
#ifndef VKL_SMALL_KERNELS_H
#define VKL_SMALL_KERNELS_H

#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>
#include <utility>

#include "lapack_api.h"

namespace vkl_stacked {
namespace small {

using vkl_lapack::is_complex_v;
using vkl_lapack::real_t;

// The largest order the kernels take: beyond it blocked LAPACK pays for its
// call (and the core may then split the stack anyway).
constexpr int SMALL_ORDER = 8;

// The largest m, n and p of a product the kernels take: beyond, OpenBLAS's
// vector kernels are faster than these (measured one thread against a
// stack through OpenBLAS: real products 0.2-0.5 of its time up to order 7
// but 1.0-1.4 at 8, complex ones 0.4-0.7 at order 4 but 1.0 from 5).  A
// product within SMALL_PRODUCT_SPLIT, taken in every type, may also be split
// over the core's threads.
template <typename T>
constexpr int product_order_limit() {
    return is_complex_v<T> ? 4 : 7;
}
constexpr int SMALL_PRODUCT_SPLIT = 4;

// Calls f(std::integral_constant<int, N>) for N = m, 1 <= m <= SMALL_ORDER,
// so that each order's kernels are unrolled at compile time.
template <typename F>
void with_order(int m, F &&f) {
    switch (m) {
    case 1:
        f(std::integral_constant<int, 1>{});
        break;
    case 2:
        f(std::integral_constant<int, 2>{});
        break;
    case 3:
        f(std::integral_constant<int, 3>{});
        break;
    case 4:
        f(std::integral_constant<int, 4>{});
        break;
    case 5:
        f(std::integral_constant<int, 5>{});
        break;
    case 6:
        f(std::integral_constant<int, 6>{});
        break;
    case 7:
        f(std::integral_constant<int, 7>{});
        break;
    case 8:
        f(std::integral_constant<int, 8>{});
        break;
    default:
        break;
    }
}

// The size LAPACK's i?amax ranks pivots by: |x| for reals, |re| + |im| for
// complex numbers.
template <typename T>
inline real_t<T> pivot_size(T v) noexcept {
    if constexpr (is_complex_v<T>)
        return std::abs(v.real()) + std::abs(v.imag());
    else
        return std::abs(v);
}

// The product as BLAS and LAPACK compute it: for complex numbers the
// textbook formula, without the C++ library's recovery of infinities from
// NaN parts (which also keeps loops from vectorising).
template <typename T>
inline T mul(T a, T b) noexcept {
    if constexpr (is_complex_v<T>)
        return T(a.real() * b.real() - a.imag() * b.imag(),
                 a.real() * b.imag() + a.imag() * b.real());
    else
        return a * b;
}

// An N x N LU factorisation with row interchanges, P a = L U.
template <typename T, int N>
struct Lu {
    T a[N][N];   // row-major; L (unit diagonal, not stored) below, U on and above
    T recip[N];  // 1 / U's diagonal (info 0 only)
    int piv[N];  // at step k rows k and piv[k] were interchanged
    int info;    // getrf's: 0, or 1 + the first column whose pivot is exactly zero
};

// Whether 1 / v is finite, so that dividing by v may be multiplying by it
// (getf2's test, with pivot_size for |v|).
template <typename T>
inline bool safe_reciprocal(T v) noexcept {
    return pivot_size(v) >= std::numeric_limits<real_t<T>>::min();
}

// Factors f.a in place, as getf2 does: the pivot is the first entry of
// largest pivot_size on or below the diagonal (so a NaN is taken only where
// it is first), and an exactly zero pivot is recorded but does not stop the
// factorisation (the elimination then uses the column unscaled, as getf2's
// does).
template <typename T, int N>
void lu_factor(Lu<T, N> &f) noexcept {
    f.info = 0;
    for (int k = 0; k < N; ++k) {
        int p = k;
        real_t<T> best = pivot_size(f.a[k][k]);
        for (int i = k + 1; i < N; ++i) {
            const real_t<T> size = pivot_size(f.a[i][k]);
            if (size > best) {
                best = size;
                p = i;
            }
        }
        f.piv[k] = p;
        const bool zero = f.a[p][k] == T(0);
        if (zero) {
            if (f.info == 0) f.info = k + 1;
        } else if (p != k) {
            for (int j = 0; j < N; ++j) std::swap(f.a[k][j], f.a[p][j]);
        }
        // The multipliers as getf2 makes them: times the pivot's
        // reciprocal, divided only where that would overflow.
        const T pivot = f.a[k][k];
        const bool scale = !zero && safe_reciprocal(pivot);
        const T recip = scale ? T(1) / pivot : T(1);
        f.recip[k] = recip;
        for (int i = k + 1; i < N; ++i) {
            const T l = zero ? f.a[i][k] : scale ? mul(f.a[i][k], recip) : f.a[i][k] / pivot;
            f.a[i][k] = l;
            for (int j = k + 1; j < N; ++j) f.a[i][j] -= mul(l, f.a[k][j]);
        }
    }
}

// x <- a^-1 x for the factors of a (info 0) and the K columns of x, by
// whole rows (which vectorise); each column sees the operations of a
// one-column solve in the same order, so the results do not depend on K.
template <typename T, int N, int K>
void lu_solve(const Lu<T, N> &f, T (&x)[N][K]) noexcept {
    // (An order-1 matrix has no interchange; the guard also keeps the
    // compiler from warning of one.)
    if constexpr (N > 1)
        for (int k = 0; k < N; ++k)
            if (f.piv[k] != k)
                for (int c = 0; c < K; ++c) std::swap(x[k][c], x[f.piv[k]][c]);
    for (int i = 1; i < N; ++i)
        for (int j = 0; j < i; ++j)
            for (int c = 0; c < K; ++c) x[i][c] -= mul(f.a[i][j], x[j][c]);
    for (int i = N - 1; i >= 0; --i) {
        for (int j = i + 1; j < N; ++j)
            for (int c = 0; c < K; ++c) x[i][c] -= mul(f.a[i][j], x[j][c]);
        if (safe_reciprocal(f.a[i][i]))
            for (int c = 0; c < K; ++c) x[i][c] = mul(x[i][c], f.recip[i]);
        else
            for (int c = 0; c < K; ++c) x[i][c] /= f.a[i][i];
    }
}

// Whether the factorisation interchanged an odd number of rows.
template <typename T, int N>
bool odd_interchanges(const Lu<T, N> &f) noexcept {
    bool odd = false;
    for (int k = 0; k < N; ++k) odd ^= f.piv[k] != k;
    return odd;
}

template <typename T>
inline real_t<T> squared_modulus(T v) noexcept {
    if constexpr (is_complex_v<T>)
        return v.real() * v.real() + v.imag() * v.imag();
    else
        return v * v;
}

template <typename T>
inline T conj_of(T v) noexcept {
    if constexpr (is_complex_v<T>)
        return std::conj(v);
    else
        return v;
}

// a = L L^H from the lower triangle of a (the real part of its diagonal),
// L written over it; the upper triangle is neither read nor written.
// Returns potf2's info: 0, or 1 + the first column whose pivot is not
// positive (or NaN), where it stops.
template <typename T, int N>
int cholesky_lower(T (&a)[N][N]) noexcept {
    using R = real_t<T>;
    for (int j = 0; j < N; ++j) {
        R d = std::real(a[j][j]);
        for (int k = 0; k < j; ++k) d -= squared_modulus(a[j][k]);
        if (!(d > R(0))) return j + 1;
        // Scaled by the root's reciprocal, as potf2 does: finite for any
        // positive d, subnormal ones included.
        const R root = std::sqrt(d);
        const R recip = R(1) / root;
        a[j][j] = T(root);
        for (int i = j + 1; i < N; ++i) {
            T s = a[i][j];
            for (int k = 0; k < j; ++k) s -= mul(a[i][k], conj_of(a[j][k]));
            a[i][j] = s * recip;
        }
    }
    return 0;
}

// c = a b for M x K a and K x P b; each entry sums its K products (mul) in
// order.  Complex operands are split into real and imaginary parts, which
// vectorise; the arithmetic is mul's, term by term.
template <typename T, int M, int K, int P>
void product(const T (&a)[M][K], const T (&b)[K][P], T (&c)[M][P]) noexcept {
    if constexpr (is_complex_v<T>) {
        using R = real_t<T>;
        R ar[M][K], ai[M][K], br[K][P], bi[K][P];
        for (int i = 0; i < M; ++i)
            for (int l = 0; l < K; ++l) {
                ar[i][l] = a[i][l].real();
                ai[i][l] = a[i][l].imag();
            }
        for (int l = 0; l < K; ++l)
            for (int j = 0; j < P; ++j) {
                br[l][j] = b[l][j].real();
                bi[l][j] = b[l][j].imag();
            }
        for (int i = 0; i < M; ++i) {
            R cr[P] = {}, ci[P] = {};
            for (int l = 0; l < K; ++l)
                for (int j = 0; j < P; ++j) {
                    cr[j] += ar[i][l] * br[l][j] - ai[i][l] * bi[l][j];
                    ci[j] += ar[i][l] * bi[l][j] + ai[i][l] * br[l][j];
                }
            for (int j = 0; j < P; ++j) c[i][j] = T(cr[j], ci[j]);
        }
    } else {
        for (int i = 0; i < M; ++i) {
            T acc[P] = {};
            for (int l = 0; l < K; ++l) {
                const T x = a[i][l];
                for (int j = 0; j < P; ++j) acc[j] += x * b[l][j];
            }
            for (int j = 0; j < P; ++j) c[i][j] = acc[j];
        }
    }
}

}  // namespace small
}  // namespace vkl_stacked

#endif  // VKL_SMALL_KERNELS_H
