// random/samplers.h: one variate from a slot's stream, per distribution.
// Parameters arrive checked by vorkal.random; the samplers still never loop
// without end on a value that slipped through (NaN, infinities).
#ifndef VKL_RANDOM_SAMPLERS_H
#define VKL_RANDOM_SAMPLERS_H

#include "stream.h"
#include "ziggurat.h"

#include <cmath>
#include <cstdint>

namespace vkl_random {

// glibc's lgamma writes the global signgam; the reentrant form does not.
inline double log_gamma(double x) noexcept {
    int sign;
    return ::lgamma_r(x, &sign);
}

// Words shifted below 2^63 convert as signed integers: one instruction,
// where an unsigned conversion needs a branch before AVX-512.
inline double to_double(std::uint64_t v) noexcept {
    return static_cast<double>(static_cast<std::int64_t>(v));
}

constexpr double HALF_LOG_2PI = 0.91893853320467274178;

// lgamma(k + 1) minus its Stirling approximation (k + 1/2) log(k + 1) -
// (k + 1) + log(2 pi) / 2: small for every k, and exact enough for huge k,
// where lgamma itself has lost the digits a rejection test needs.
inline double stirling_tail(double k) noexcept {
    if (k < 10) return log_gamma(k + 1) - ((k + 0.5) * std::log(k + 1) - (k + 1) + HALF_LOG_2PI);
    const double k1 = k + 1, k2 = k1 * k1;
    return (1.0 / 12 - (1.0 / 360 - 1.0 / 1260 / k2) / k2) / k1;
}

// Ziggurat, Marsaglia and Tsang (2000): bits 0-7 of a 64-bit word pick the
// layer, bit 8 the sign, bits 12-63 the magnitude.  normal_fast takes the
// word when it falls inside its layer's rectangle (~99% of words);
// normal_try finishes a word that does not (the tail or the wedge test,
// drawing uniforms from `s`) and reports whether it was accepted.
inline bool normal_fast(std::uint64_t u, const Ziggurat &z, double &out) noexcept {
    const int i = static_cast<int>(u & 0xff);
    const double mag = to_double(u >> 12);
    // A multiply by +-1, not a branch: the sign bit is a coin toss.
    out = mag * z.w[i] * (1.0 - 2.0 * static_cast<double>((u >> 8) & 1));
    return mag < z.k[i];
}

inline bool normal_try(Stream &s, std::uint64_t u, const Ziggurat &z, double &out) noexcept {
    if (normal_fast(u, z, out)) return true;
    const int i = static_cast<int>(u & 0xff);
    const bool negative = (u >> 8) & 1;
    if (i == 0) {
        double x, y;
        do {
            x = -std::log(s.uniform_open0()) / z.r;
            y = -std::log(s.uniform_open0());
        } while (y + y < x * x);
        out = negative ? -(z.r + x) : z.r + x;
        return true;
    }
    const double x = out;
    return z.f[i] + s.uniform() * (z.f[i - 1] - z.f[i]) < std::exp(-0.5 * x * x);
}

inline double standard_normal(Stream &s, const Ziggurat &z) noexcept {
    double x;
    while (!normal_try(s, s.next64(), z, x)) {
    }
    return x;
}

// Bits 0-7 the layer, bits 11-63 the magnitude.
inline bool exponential_fast(std::uint64_t u, const Ziggurat &z, double &out) noexcept {
    const int i = static_cast<int>(u & 0xff);
    const double mag = to_double(u >> 11);
    out = mag * z.w[i];
    return mag < z.k[i];
}

inline bool exponential_try(Stream &s, std::uint64_t u, const Ziggurat &z, double &out) noexcept {
    if (exponential_fast(u, z, out)) return true;
    const int i = static_cast<int>(u & 0xff);
    if (i == 0) {
        out = z.r - std::log(s.uniform_open0());
        return true;
    }
    return z.f[i] + s.uniform() * (z.f[i - 1] - z.f[i]) < std::exp(-out);
}

inline double standard_exponential(Stream &s, const Ziggurat &z) noexcept {
    double x;
    while (!exponential_try(s, s.next64(), z, x)) {
    }
    return x;
}

// Marsaglia and Tsang (2000); shape < 1 through Gamma(shape + 1) * U^(1/shape).
inline double standard_gamma(Stream &s, double shape, const Ziggurat &zn,
                             const Ziggurat &ze) noexcept {
    if (!(shape > 0)) return shape == 0 ? 0.0 : std::nan("");
    if (shape == 1) return standard_exponential(s, ze);
    if (std::isinf(shape)) return shape;
    const bool boost = shape < 1;
    const double a = boost ? shape + 1 : shape;
    const double d = a - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
    double g;
    for (;;) {
        const double x = standard_normal(s, zn);
        double v = 1.0 + c * x;
        if (v <= 0) continue;
        v = v * v * v;
        const double u = s.uniform_open0();
        if (u < 1.0 - 0.0331 * (x * x) * (x * x) ||
            std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) {
            g = d * v;
            break;
        }
    }
    if (boost) g *= std::pow(s.uniform_open0(), 1.0 / shape);
    return g;
}

// Inversion by sequential search for lam < 10, else Hoermann's PTRS (1993).
inline std::int64_t poisson(Stream &s, double lam) noexcept {
    if (!(lam > 0) || std::isinf(lam)) return 0;
    if (lam < 10) {
        const double p0 = std::exp(-lam);
        for (;;) {
            double u = s.uniform(), p = p0;
            std::int64_t x = 0;
            // Past 200 the tail's mass is below rounding: a draw that runs
            // out there (u next to 1) is redrawn, never looped on.
            while (u > p && x < 200) {
                u -= p;
                ++x;
                p *= lam / static_cast<double>(x);
            }
            if (x < 200) return x;
        }
    }
    const double slam = std::sqrt(lam);
    const double b = 0.931 + 2.53 * slam, a = -0.059 + 0.02483 * b;
    const double invalpha = 1.1239 + 1.1328 / (b - 3.4), vr = 0.9277 - 3.6224 / (b - 2);
    for (;;) {
        const double u = s.uniform() - 0.5, v = s.uniform_open0();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + lam + 0.43);
        if (us >= 0.07 && v <= vr) return static_cast<std::int64_t>(k);
        if (k < 0 || (us < 0.013 && v > us)) continue;
        // log of the probability of k, -lam + k log lam - lgamma(k + 1),
        // without the cancellation of its large terms.
        const double log_pk = (k + 1 - lam) + k * std::log1p((lam - k - 1) / (k + 1)) -
                              0.5 * std::log(k + 1) - HALF_LOG_2PI - stirling_tail(k);
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <= log_pk)
            return static_cast<std::int64_t>(k);
    }
}

// Inversion for n * min(p, 1 - p) < 10, else Hoermann's BTRS (1993).
inline std::int64_t binomial(Stream &s, std::int64_t n, double p) noexcept {
    if (n <= 0 || !(p > 0)) return 0;
    if (p >= 1) return n;
    const bool flip = p > 0.5;
    const double pp = flip ? 1 - p : p, q = 1 - pp, dn = static_cast<double>(n);
    std::int64_t x;
    if (dn * pp < 10) {
        const double r0 = std::exp(dn * std::log1p(-pp)), ratio = pp / q;
        for (;;) {
            double u = s.uniform(), r = r0;
            x = 0;
            // As for poisson: the search stops at 200, far past any mass.
            while (u > r && x < n && x < 200) {
                u -= r;
                ++x;
                r *= ratio * (dn - static_cast<double>(x) + 1) / static_cast<double>(x);
            }
            if (u <= r) break;
        }
    } else {
        const double spq = std::sqrt(dn * pp * q), b = 1.15 + 2.53 * spq;
        const double a = -0.0873 + 0.0248 * b + 0.01 * pp, c = dn * pp + 0.5;
        const double vr = 0.92 - 4.2 / b, alpha = (2.83 + 5.1 / b) * spq;
        const double r = pp / q, m = std::floor((dn + 1) * pp), nm = dn - m + 1;
        // Hoermann's form of log f(m) with Stirling tails: no lgamma of
        // numbers near n, whose rounding would swamp the test.
        const double h =
            (m + 0.5) * std::log((m + 1) / (r * nm)) + stirling_tail(m) + stirling_tail(dn - m);
        for (;;) {
            const double u = s.uniform() - 0.5, v0 = s.uniform_open0();
            const double us = 0.5 - std::fabs(u);
            const double k = std::floor((2 * a / us + b) * u + c);
            if (k < 0 || k > dn) continue;
            if (us >= 0.07 && v0 <= vr) {
                x = static_cast<std::int64_t>(k);
                break;
            }
            const double v = std::log(v0 * alpha / (a / (us * us) + b));
            const double nk = dn - k + 1;
            if (v <= h + (dn + 1) * std::log1p((k - m) / nk) +
                         (k + 0.5) * std::log(nk * r / (k + 1)) - stirling_tail(k) -
                         stirling_tail(dn - k)) {
                x = static_cast<std::int64_t>(k);
                break;
            }
        }
    }
    return flip ? n - x : x;
}

// Lemire's test on one word: the offset in [0, range) when the word is
// accepted.  range <= 2^32 for the 32-bit form.
inline bool bounded32_try(std::uint32_t w, std::uint64_t range, std::uint64_t &out) noexcept {
    const std::uint64_t m = std::uint64_t{w} * range;
    out = m >> 32;
    const std::uint32_t low = static_cast<std::uint32_t>(m);
    if (low >= range) return true;
    const std::uint32_t t =
        static_cast<std::uint32_t>((std::uint64_t{1} << 32) - range) %
        static_cast<std::uint32_t>(range == (std::uint64_t{1} << 32) ? 1 : range);
    return low >= t;
}

inline bool bounded64_try(std::uint64_t w, std::uint64_t range, std::uint64_t &out) noexcept {
    __extension__ typedef unsigned __int128 u128;
    const u128 m = u128{w} * range;
    out = static_cast<std::uint64_t>(m >> 64);
    const std::uint64_t low = static_cast<std::uint64_t>(m);
    if (low >= range) return true;
    return low >= (0 - range) % range;
}

// Unbiased offset in [0, span] (span + 1 values; span 2^64 - 1 is every
// word): Lemire's nearly divisionless method (2019), on 32-bit words when
// the range fits.
inline std::uint64_t bounded(Stream &s, std::uint64_t span) noexcept {
    if (span == UINT64_MAX) return s.next64();
    const std::uint64_t range = span + 1;
    if (range <= (std::uint64_t{1} << 32)) {
        std::uint64_t m = std::uint64_t{s.next32()} * range;
        std::uint32_t low = static_cast<std::uint32_t>(m);
        if (low < range) {
            const std::uint32_t t =
                static_cast<std::uint32_t>((std::uint64_t{1} << 32) - range) %
                static_cast<std::uint32_t>(range == (std::uint64_t{1} << 32) ? 1 : range);
            while (low < t) {
                m = std::uint64_t{s.next32()} * range;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return m >> 32;
    }
    __extension__ typedef unsigned __int128 u128;
    u128 m = u128{s.next64()} * range;
    std::uint64_t low = static_cast<std::uint64_t>(m);
    if (low < range) {
        const std::uint64_t t = (0 - range) % range;
        while (low < t) {
            m = u128{s.next64()} * range;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

}  // namespace vkl_random

#endif  // VKL_RANDOM_SAMPLERS_H
