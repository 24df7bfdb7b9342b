// elementwise/vecmath.h: float32 and float64 transcendentals through SLEEF's
// 1-ULP vector functions (the _u10 family), for the build's target.
//
// The baseline build calls SLEEF's SSE4 functions on 2 doubles / 4 floats,
// the x86-64-v3 build its AVX2 functions on 4 doubles / 8 floats, the
// x86-64-v4 build its AVX-512 functions on 8 doubles / 16 floats.  Each
// build names its SLEEF functions explicitly (not through SLEEF's own
// run-time dispatch), so a process's results depend only on the loop set the
// module chose.  A block's tail is computed in a zero-padded vector: every
// element goes through the same vector function whatever its position.
//
// Why SLEEF: measured against the C library and Highway's contrib/math on
// float64 (bench/bench_vecmath.py: 1M arguments, worst error against mpmath
// over bench/vecmath_errors.py's grids), SLEEF's u10 functions are the only
// vector set within 1 ULP for exp, log, sin, cos, tanh, expm1 and log1p, and
// 3-6 times faster than the C library (2-14 ns an element against 13-39).
// Highway's sin and cos lose all accuracy for large arguments and its tanh,
// expm1 and log1p reach 2.3, 3.5 and 1.4 ULP.  SLEEF's log1p overflows to
// inf just below the largest double; loops recompute such lanes with libm.
#ifndef VKL_ELEMENTWISE_VECMATH_H
#define VKL_ELEMENTWISE_VECMATH_H

#include "vkl_host.h"

#include <immintrin.h>
#include <sleef.h>

namespace vkl_elementwise {
namespace {

#if defined(__AVX512F__) && defined(__AVX512DQ__)
using VecD = __m512d;
using VecF = __m512;
constexpr vkl_intp lanes_d = 8, lanes_f = 16;
inline VecD load_d(const double *p) { return _mm512_loadu_pd(p); }
inline void store_d(double *p, VecD v) { _mm512_storeu_pd(p, v); }
inline VecF load_f(const float *p) { return _mm512_loadu_ps(p); }
inline void store_f(float *p, VecF v) { _mm512_storeu_ps(p, v); }
// Lanes where r is infinite but x finite, as a bit mask.
inline int overflowed_d(VecD x, VecD r) {
    const VecD inf = _mm512_set1_pd(__builtin_inf());
    const __mmask8 r_inf = _mm512_cmp_pd_mask(_mm512_abs_pd(r), inf, _CMP_EQ_OQ);
    return _mm512_mask_cmp_pd_mask(r_inf, _mm512_abs_pd(x), inf, _CMP_LT_OQ);
}
inline int overflowed_f(VecF x, VecF r) {
    const VecF inf = _mm512_set1_ps(__builtin_inff());
    const __mmask16 r_inf = _mm512_cmp_ps_mask(_mm512_abs_ps(r), inf, _CMP_EQ_OQ);
    return _mm512_mask_cmp_ps_mask(r_inf, _mm512_abs_ps(x), inf, _CMP_LT_OQ);
}
#define VKL_SLEEF_D(name) Sleef_##name##d8_u10avx512f
#define VKL_SLEEF_F(name) Sleef_##name##f16_u10avx512f
#elif defined(__AVX2__) && defined(__FMA__)
using VecD = __m256d;
using VecF = __m256;
constexpr vkl_intp lanes_d = 4, lanes_f = 8;
inline VecD load_d(const double *p) { return _mm256_loadu_pd(p); }
inline void store_d(double *p, VecD v) { _mm256_storeu_pd(p, v); }
inline VecF load_f(const float *p) { return _mm256_loadu_ps(p); }
inline void store_f(float *p, VecF v) { _mm256_storeu_ps(p, v); }
// Lanes where r is infinite but x finite, as a bit mask.
inline int overflowed_d(VecD x, VecD r) {
    const VecD inf = _mm256_set1_pd(__builtin_inf()), sign = _mm256_set1_pd(-0.0);
    const VecD r_inf = _mm256_cmp_pd(_mm256_andnot_pd(sign, r), inf, _CMP_EQ_OQ);
    const VecD x_fin = _mm256_cmp_pd(_mm256_andnot_pd(sign, x), inf, _CMP_LT_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(r_inf, x_fin));
}
inline int overflowed_f(VecF x, VecF r) {
    const VecF inf = _mm256_set1_ps(__builtin_inff()), sign = _mm256_set1_ps(-0.0f);
    const VecF r_inf = _mm256_cmp_ps(_mm256_andnot_ps(sign, r), inf, _CMP_EQ_OQ);
    const VecF x_fin = _mm256_cmp_ps(_mm256_andnot_ps(sign, x), inf, _CMP_LT_OQ);
    return _mm256_movemask_ps(_mm256_and_ps(r_inf, x_fin));
}
#define VKL_SLEEF_D(name) Sleef_##name##d4_u10avx2
#define VKL_SLEEF_F(name) Sleef_##name##f8_u10avx2
#else
using VecD = __m128d;
using VecF = __m128;
constexpr vkl_intp lanes_d = 2, lanes_f = 4;
inline VecD load_d(const double *p) { return _mm_loadu_pd(p); }
inline void store_d(double *p, VecD v) { _mm_storeu_pd(p, v); }
inline VecF load_f(const float *p) { return _mm_loadu_ps(p); }
inline void store_f(float *p, VecF v) { _mm_storeu_ps(p, v); }
inline int overflowed_d(VecD x, VecD r) {
    const VecD inf = _mm_set1_pd(__builtin_inf()), sign = _mm_set1_pd(-0.0);
    const VecD r_inf = _mm_cmpeq_pd(_mm_andnot_pd(sign, r), inf);
    const VecD x_fin = _mm_cmplt_pd(_mm_andnot_pd(sign, x), inf);
    return _mm_movemask_pd(_mm_and_pd(r_inf, x_fin));
}
inline int overflowed_f(VecF x, VecF r) {
    const VecF inf = _mm_set1_ps(__builtin_inff()), sign = _mm_set1_ps(-0.0f);
    const VecF r_inf = _mm_cmpeq_ps(_mm_andnot_ps(sign, r), inf);
    const VecF x_fin = _mm_cmplt_ps(_mm_andnot_ps(sign, x), inf);
    return _mm_movemask_ps(_mm_and_ps(r_inf, x_fin));
}
#define VKL_SLEEF_D(name) Sleef_##name##d2_u10sse4
#define VKL_SLEEF_F(name) Sleef_##name##f4_u10sse4
#endif

// Vector access by element type, so that one map serves both precisions.
struct LanesD {
    using T = double;
    static constexpr vkl_intp n = lanes_d;
    static VecD load(const double *p) { return load_d(p); }
    static void store(double *p, VecD v) { store_d(p, v); }
    static int overflowed(VecD x, VecD r) { return overflowed_d(x, r); }
};
struct LanesF {
    using T = float;
    static constexpr vkl_intp n = lanes_f;
    static VecF load(const float *p) { return load_f(p); }
    static void store(float *p, VecF v) { store_f(p, v); }
    static int overflowed(VecF x, VecF r) { return overflowed_f(x, r); }
};

// o[i] = fn(a[i]) vector by vector; o may be a.  SLEEF's functions return
// infinity early near the ends of their ranges (asinh, acosh and log1p of
// huge arguments, float32 cosh and sinh just below overflow): a lane that
// came out infinite from a finite argument is computed again by the C
// library's `fix`, which also keeps every true overflow.
template <class L, class Fn, class Fix>
inline void map1(typename L::T *o, vkl_intp n, const typename L::T *a, Fn fn, Fix fix) {
    using T = typename L::T;
    auto one = [&](T *out, const T *in) {
        const auto x = L::load(in);
        const auto r = fn(x);
        const int bad = L::overflowed(x, r);
        if (bad == 0) {
            L::store(out, r);
            return;
        }
        T tx[L::n];
        L::store(tx, x);
        L::store(out, r);
        for (vkl_intp j = 0; j < L::n; ++j)
            if (bad & (1 << j)) out[j] = fix(tx[j]);
    };
    vkl_intp i = 0;
    for (; i + L::n <= n; i += L::n) one(o + i, a + i);
    if (i < n) {
        T ta[L::n] = {}, to[L::n];
        for (vkl_intp j = 0; j < n - i; ++j) ta[j] = a[i + j];
        one(to, ta);
        for (vkl_intp j = 0; j < n - i; ++j) o[i + j] = to[j];
    }
}

// o[i] = fn(a[i], b[i]) vector by vector; o may be a or b.
template <class L, class Fn>
inline void map2(typename L::T *o, vkl_intp n, const typename L::T *a, const typename L::T *b,
                 Fn fn) {
    using T = typename L::T;
    vkl_intp i = 0;
    for (; i + L::n <= n; i += L::n) L::store(o + i, fn(L::load(a + i), L::load(b + i)));
    if (i < n) {
        T ta[L::n] = {}, tb[L::n] = {}, to[L::n];
        for (vkl_intp j = 0; j < n - i; ++j) {
            ta[j] = a[i + j];
            tb[j] = b[i + j];
        }
        L::store(to, fn(L::load(ta), L::load(tb)));
        for (vkl_intp j = 0; j < n - i; ++j) o[i + j] = to[j];
    }
}

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_VECMATH_H
