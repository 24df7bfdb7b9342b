// special/table_special.cpp: the special functions as ufunc rows for float32
// and float64, compiled once per CPU target (-DVKL_SP_TARGET=x86_v3).
//
// float64 erfc, gamma and lgamma run SLEEF's vector functions (1 ULP; erfc
// 1.5), float64 erf our own vector kernel (erf_vec.h, within 1 ULP and 4
// times faster than SLEEF's).  The other kernels are scalar double precision (ops_*.h).
// float32 goes through the double kernels and rounds once, so it is within
// half an ULP of float32 plus a sliver.
#include "erf_vec.h"
#include "ops_bessel.h"
#include "ops_error.h"
#include "ops_gamma.h"
#include "ops_logistic.h"
#include "tables.h"
#include "vecmath.h"

#ifndef VKL_SP_TARGET
#define VKL_SP_TARGET baseline
#endif

namespace vkl_special {
namespace VKL_SP_TARGET {
namespace {

using vkl_elementwise::define;
using vkl_elementwise::LanesD;
using vkl_elementwise::LanesF;
using vkl_elementwise::map1;
using vkl_elementwise::VecD;
using vkl_elementwise::VecF;
template <int NIN, class... Ops>
using Rows = vkl_elementwise::Rows<NIN, Ops...>;

template <class T>
struct Base {
    using in = T;
    using out = T;
};

// Name<T>: a double kernel, float32 through it.
#define VKL_SP_UNARY(Name, kernel)                                                 \
    template <class T>                                                             \
    struct Name : Base<T> {                                                        \
        static T f(T x) { return static_cast<T>(kernel(static_cast<double>(x))); } \
    };
#define VKL_SP_BINARY(Name, kernel)                                                        \
    template <class T>                                                                     \
    struct Name : Base<T> {                                                                \
        static T f(T x, T y) {                                                             \
            return static_cast<T>(kernel(static_cast<double>(x), static_cast<double>(y))); \
        }                                                                                  \
    };

VKL_SP_UNARY(Erfinv, erfinv)
VKL_SP_UNARY(Erfcinv, erfcinv)
VKL_SP_UNARY(Digamma, digamma)
VKL_SP_UNARY(I0, i0)
VKL_SP_UNARY(I0e, i0e)
VKL_SP_UNARY(I1, i1)
VKL_SP_UNARY(Expit, expit)
VKL_SP_UNARY(Logit, logit)
VKL_SP_UNARY(Ndtr, ndtr)
VKL_SP_UNARY(Ndtri, ndtri)
VKL_SP_BINARY(Beta, beta)
VKL_SP_BINARY(Betaln, betaln)
VKL_SP_BINARY(Xlogy, xlogy)
VKL_SP_BINARY(Xlog1py, xlog1py)
#undef VKL_SP_UNARY
#undef VKL_SP_BINARY

// SLEEF-backed rows: float64 a vector at a time, with lanes that came out
// infinite from a finite argument recomputed by the scalar `fix` (true
// overflows stay); float32 through SLEEF's scalar double function, rounded
// once (its float32 gamma is 2 ULP off where the result is subnormal).
#define VKL_SP_SLEEF(Name, dname, fix)                                                      \
    template <class T>                                                                      \
    struct Name;                                                                            \
    template <>                                                                             \
    struct Name<double> : Base<double> {                                                    \
        static void block(double *o, vkl_intp n, const double *a) {                         \
            map1<LanesD>(                                                                   \
                o, n, a, [](VecD v) { return dname(v); }, [](double x) { return fix(x); }); \
        }                                                                                   \
    };                                                                                      \
    template <>                                                                             \
    struct Name<float> : Base<float> {                                                      \
        static float f(float x) { return static_cast<float>(fix(static_cast<double>(x))); } \
    };

#if defined(__AVX2__) && defined(__FMA__)
VKL_SP_SLEEF(Erfc, Sleef_erfcd4_u15avx2, Sleef_erfc_u15)
VKL_SP_SLEEF(Gamma, Sleef_tgammad4_u10avx2, tgamma_plain)
VKL_SP_SLEEF(Lgamma, Sleef_lgammad4_u10avx2, lgamma_plain)
#else
VKL_SP_SLEEF(Erfc, Sleef_erfcd2_u15sse4, Sleef_erfc_u15)
VKL_SP_SLEEF(Gamma, Sleef_tgammad2_u10sse4, tgamma_plain)
VKL_SP_SLEEF(Lgamma, Sleef_lgammad2_u10sse4, lgamma_plain)
#endif
#undef VKL_SP_SLEEF

// erf: our vector kernel for float64 (erf_vec.h), SLEEF's scalar double
// function for float32.
template <class T>
struct Erf;
template <>
struct Erf<double> : Base<double> {
    static void block(double *o, vkl_intp n, const double *a) { erf_block(o, n, a); }
};
template <>
struct Erf<float> : Base<float> {
    static float f(float x) { return static_cast<float>(Sleef_erf_u10(static_cast<double>(x))); }
};

template <template <class> class Op>
using Unary = Rows<1, Op<float>, Op<double>>;
template <template <class> class Op>
using Binary = Rows<2, Op<float>, Op<double>>;

const vkl_elementwise::UfuncDef defs[] = {
    define<Unary<Erf>>("erf", "The error function 2/sqrt(pi) * integral_0^x exp(-t^2) dt."),
    define<Unary<Erfc>>("erfc",
                        "The complementary error function 1 - erf(x), accurate in the tail."),
    define<Unary<Erfinv>>("erfinv", "The inverse of erf on (-1, 1); +-inf at +-1, NaN outside."),
    define<Unary<Erfcinv>>("erfcinv",
                           "The inverse of erfc on (0, 2); +inf at 0, -inf at 2, NaN outside."),
    define<Unary<Gamma>>("gamma",
                         "The gamma function; +-inf at +-0, NaN at negative integers and -inf."),
    define<Unary<Lgamma>>("lgamma",
                          "log|gamma(x)|; +inf at the poles (0 and negative integers) and +-inf."),
    define<Unary<Digamma>>(
        "digamma",
        "The logarithmic derivative of gamma; -inf at +0, +inf at -0, NaN at negative integers."),
    define<Binary<Beta>>("beta", "The beta function gamma(a) gamma(b) / gamma(a + b)."),
    define<Binary<Betaln>>("betaln", "log|beta(a, b)|."),
    define<Unary<I0>>("i0", "The modified Bessel function of the first kind, order 0."),
    define<Unary<I0e>>("i0e", "exp(-|x|) * i0(x), finite for every finite x."),
    define<Unary<I1>>("i1", "The modified Bessel function of the first kind, order 1."),
    define<Unary<Expit>>("expit", "The logistic function 1 / (1 + exp(-x))."),
    define<Unary<Logit>>("logit", "log(p / (1 - p)); -inf at 0, +inf at 1, NaN outside [0, 1]."),
    define<Binary<Xlogy>>("xlogy", "x * log(y), 0 where x == 0 (unless y is NaN)."),
    define<Binary<Xlog1py>>("xlog1py", "x * log1p(y), 0 where x == 0 (unless y is NaN)."),
    define<Unary<Ndtr>>("ndtr", "The standard normal CDF, erfc(-x / sqrt(2)) / 2."),
    define<Unary<Ndtri>>("ndtri",
                         "The inverse of ndtr on (0, 1); -inf at 0, +inf at 1, NaN outside."),
};

}  // namespace

UfuncGroup special_group() { return {defs, int(sizeof defs / sizeof defs[0])}; }

}  // namespace VKL_SP_TARGET
}  // namespace vkl_special
