// special/erf_vec.h: float64 erf a vector at a time, for the build's target.
//
// erf(x) = x P(x^2) for |x| < 1; 1 - exp(-x^2) R(x) for 1 <= |x| < 6 (two
// pieces of R, coefficients.h), with x^2 carried as hi + lo; 1 beyond.
// Where erfc is used its error is scaled down by erfc(1) = 0.16 in erf, so
// the result stays within an ULP (the accuracy table checks both targets);
// SLEEF's erf is 1.0 ULP as well but several times slower.  A piece no lane
// needs is skipped; each lane's value comes from its own piece, so a result
// never depends on its neighbours.
#ifndef VKL_SPECIAL_ERF_VEC_H
#define VKL_SPECIAL_ERF_VEC_H

#include "coefficients.h"
#include "vecmath.h"

namespace vkl_special {
namespace {

using vkl_elementwise::lanes_d;
using vkl_elementwise::VecD;

#if defined(__AVX2__) && defined(__FMA__)
inline VecD v_set(double a) { return _mm256_set1_pd(a); }
inline VecD v_fma(VecD a, VecD b, VecD c) { return _mm256_fmadd_pd(a, b, c); }
inline VecD v_mul(VecD a, VecD b) { return _mm256_mul_pd(a, b); }
inline VecD v_sub(VecD a, VecD b) { return _mm256_sub_pd(a, b); }
inline VecD v_abs(VecD a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline VecD v_lt(VecD a, VecD b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline VecD v_nan(VecD a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
inline VecD v_pick(VecD mask, VecD yes, VecD no) { return _mm256_blendv_pd(no, yes, mask); }
inline int v_any(VecD mask) { return _mm256_movemask_pd(mask); }
inline VecD v_sign(VecD x, VecD mag) {
    const VecD sign = _mm256_set1_pd(-0.0);
    return _mm256_or_pd(_mm256_and_pd(sign, x), mag);
}
// a * a - hi exactly.
inline VecD v_square_lo(VecD a, VecD hi) { return _mm256_fmsub_pd(a, a, hi); }
#else
inline VecD v_set(double a) { return _mm_set1_pd(a); }
inline VecD v_fma(VecD a, VecD b, VecD c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
inline VecD v_mul(VecD a, VecD b) { return _mm_mul_pd(a, b); }
inline VecD v_sub(VecD a, VecD b) { return _mm_sub_pd(a, b); }
inline VecD v_abs(VecD a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
inline VecD v_lt(VecD a, VecD b) { return _mm_cmplt_pd(a, b); }
inline VecD v_nan(VecD a) { return _mm_cmpunord_pd(a, a); }
inline VecD v_pick(VecD mask, VecD yes, VecD no) { return _mm_blendv_pd(no, yes, mask); }
inline int v_any(VecD mask) { return _mm_movemask_pd(mask); }
inline VecD v_sign(VecD x, VecD mag) {
    const VecD sign = _mm_set1_pd(-0.0);
    return _mm_or_pd(_mm_and_pd(sign, x), mag);
}
// a * a - hi exactly, by Dekker's split (no FMA in the baseline).
inline VecD v_square_lo(VecD a, VecD hi) {
    const VecD c = _mm_mul_pd(_mm_set1_pd(134217729.0), a);  // 2^27 + 1
    const VecD ah = _mm_sub_pd(c, _mm_sub_pd(c, a));
    const VecD al = _mm_sub_pd(a, ah);
    const VecD t = _mm_sub_pd(_mm_mul_pd(ah, ah), hi);
    return _mm_add_pd(_mm_add_pd(t, _mm_mul_pd(_mm_add_pd(ah, ah), al)), _mm_mul_pd(al, al));
}
#endif

template <int N>
inline VecD v_horner(const double (&c)[N], VecD s) {
    VecD r = v_set(c[0]);
    for (int k = 1; k < N; ++k) r = v_fma(r, s, v_set(c[k]));
    return r;
}

constexpr int erf_terms = int(sizeof erf_poly / sizeof erf_poly[0]);
// 2/sqrt(pi) minus its double.
constexpr double erf_c0_lo = 1.533545961316588e-17;

// Horner's rule over all coefficients but the constant one.
template <int N>
inline VecD v_horner_head(const double (&c)[N], VecD s) {
    VecD r = v_set(c[0]);
    for (int k = 1; k < N - 1; ++k) r = v_fma(r, s, v_set(c[k]));
    return r;
}

inline VecD erf_vector(VecD x) {
    const VecD a = v_abs(x), one = v_set(1.0);
    const VecD small = v_lt(a, one);
    VecD r = one;
    if (v_any(small)) {
        // x (c0 + t Q(t)) with c0 = 2/sqrt(pi) as hi + lo: near 0 the result
        // is x c0, rounded once.
        const VecD t = v_mul(x, x);
        const VecD q = v_horner_head(erf_poly, t);
        const VecD tail = v_fma(t, q, v_set(erf_c0_lo));
        const VecD p = v_fma(x, v_set(erf_poly[erf_terms - 1]), v_mul(x, tail));
        r = v_pick(small, v_abs(p), r);
    }
    const VecD mid = v_lt(v_abs(v_sub(a, v_set(3.5))), v_set(2.5));  // 1 <= a < 6
    if (v_any(mid)) {
        const VecD low = v_lt(a, v_set(2.5));
        const int low_lanes = v_any(low), all_lanes = (1 << lanes_d) - 1;
        VecD rr = v_set(0.0);
        if (low_lanes != 0) rr = v_horner(erfc_r1, v_mul(v_sub(a, v_set(1.75)), v_set(1.0 / 0.75)));
        if (low_lanes != all_lanes) {
            const VecD r2 = v_horner(erfc_r2, v_mul(v_sub(a, v_set(4.25)), v_set(1.0 / 1.75)));
            rr = v_pick(low, rr, r2);
        }
        const VecD hi = v_mul(a, a);
        const VecD lo = v_square_lo(a, hi);
        // exp(-(hi + lo)) = exp(-hi) (1 - lo).
        const VecD e = VKL_SLEEF_D(exp)(v_sub(v_set(0.0), hi));
        const VecD erfc = v_mul(v_mul(e, v_fma(v_sub(v_set(0.0), lo), one, one)), rr);
        r = v_pick(mid, v_sub(one, erfc), r);
    }
    r = v_sign(x, r);
    return v_pick(v_nan(x), x, r);
}

// o[i] = erf(a[i]); o may be a.  The tail goes through a zero-padded vector.
inline void erf_block(double *o, vkl_intp n, const double *a) {
    vkl_intp i = 0;
    for (; i + lanes_d <= n; i += lanes_d)
        vkl_elementwise::store_d(o + i, erf_vector(vkl_elementwise::load_d(a + i)));
    if (i < n) {
        double ta[lanes_d] = {}, to[lanes_d];
        for (vkl_intp j = 0; j < n - i; ++j) ta[j] = a[i + j];
        vkl_elementwise::store_d(to, erf_vector(vkl_elementwise::load_d(ta)));
        for (vkl_intp j = 0; j < n - i; ++j) o[i + j] = to[j];
    }
}

}  // namespace
}  // namespace vkl_special

#endif  // VKL_SPECIAL_ERF_VEC_H
