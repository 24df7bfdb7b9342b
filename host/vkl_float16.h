// host/vkl_float16.h: the 16-bit storage floats, float16 (IEEE binary16) and
// bfloat16 (the top half of an IEEE binary32), and their conversions.
//
// Kernels compute on them in float32 and round back: every element type
// here converts to float exactly and implicitly, and from float with one
// rounding to nearest, ties to even.  Every other source (double, long
// double, integers) is rounded directly to the 16-bit format, never through
// float, so no value is rounded twice.  Overflow gives infinity; NaN keeps
// its sign and the top bits of its payload (a payload that would vanish
// becomes the quiet bit).
#ifndef VKL_FLOAT16_H
#define VKL_FLOAT16_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vkl_types {

// A 16-bit binary format: sign, `exp_bits` exponent bits, the rest fraction.
template <int ExpBits>
struct Format16 {
    static constexpr int exp_bits = ExpBits;
    static constexpr int frac_bits = 15 - ExpBits;
    static constexpr int digits = frac_bits + 1;  // significand bits, implicit one included
    static constexpr int bias = (1 << (ExpBits - 1)) - 1;
    static constexpr int emin = 1 - bias;  // exponent of the smallest normal value
    static constexpr int emax = bias;      // exponent of the largest finite value
    static constexpr std::uint16_t exp_mask = std::uint16_t(((1u << ExpBits) - 1) << frac_bits);
    static constexpr std::uint16_t frac_mask = std::uint16_t((1u << frac_bits) - 1);
    static constexpr std::uint16_t quiet_bit = std::uint16_t(1u << (frac_bits - 1));
    static constexpr std::uint16_t infinity = exp_mask;
    static constexpr std::uint16_t max_finite = std::uint16_t(exp_mask - 1);

    // The bits of the nearest value to x (ties to even); S a floating type.
    template <class S>
    static std::uint16_t round(S x) noexcept {
        const std::uint16_t sign = std::signbit(x) ? 0x8000u : 0u;
        if (std::isnan(x)) return std::uint16_t(sign | exp_mask | quiet_bit);
        const S a = std::fabs(x);
        // The largest value plus half its last step rounds to infinity (its
        // significand is odd).
        const S boundary = std::ldexp(S(2) - std::ldexp(S(1), -digits), emax);
        if (!(a < boundary)) return std::uint16_t(sign | infinity);
        if (a == 0) return sign;
        const int e = std::max(std::ilogb(a), emin);
        // a in units of the last place of its binade: exact, below 2**digits.
        const S r = std::ldexp(a, digits - 1 - e);
        S n = std::floor(r);
        const S rest = r - n;
        if (rest > S(0.5) || (rest == S(0.5) && std::fmod(n, S(2)) != 0)) n += 1;
        // n == 2**digits carries into the next binade; subnormals (e ==
        // emin, n below 2**(digits - 1)) have a zero exponent field.
        const auto m = static_cast<std::uint32_t>(n);
        const std::uint32_t biased = std::uint32_t(e - emin);  // exponent field minus one
        return std::uint16_t(sign | ((biased << frac_bits) + m));
    }
};

using Binary16 = Format16<5>;
using Brain16 = Format16<8>;

inline std::uint32_t float_bits(float f) noexcept {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float bits_float(std::uint32_t u) noexcept {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// float <-> binary16 on the bits: the hot path of every float16 kernel.
inline float binary16_to_float(std::uint16_t h) noexcept {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t e = (h >> 10) & 0x1fu, m = h & 0x3ffu;
    if (e == 0x1f) return bits_float(sign | 0x7f800000u | (m << 13));
    if (e == 0) {
        const float v = float(m) * 5.9604644775390625e-08f;  // m * 2**-24, exact
        return bits_float(sign | float_bits(v));
    }
    return bits_float(sign | ((e + 112) << 23) | (m << 13));
}

inline std::uint16_t float_to_binary16(float f) noexcept {
    const std::uint32_t x = float_bits(f);
    const auto sign = std::uint16_t((x >> 16) & 0x8000u);
    const std::uint32_t ax = x & 0x7fffffffu;
    if (ax > 0x7f800000u) {  // NaN
        std::uint16_t payload = std::uint16_t((ax >> 13) & 0x3ffu);
        if (payload == 0) payload = Binary16::quiet_bit;
        return std::uint16_t(sign | 0x7c00u | payload);
    }
    if (ax >= 0x477ff000u) return std::uint16_t(sign | 0x7c00u);  // 65520 and up, infinity
    if (ax < 0x38800000u) {  // below 2**-14: a subnormal, counted in units of 2**-24
        const float r = bits_float(ax) * 16777216.0f;  // exact
        // Adding 2**23 rounds r to an integer, ties to even.
        const float n = (r + 8388608.0f) - 8388608.0f;
        return std::uint16_t(sign | std::uint16_t(n));
    }
    // Round the 13 dropped bits to nearest even; a carry runs into the exponent.
    const std::uint32_t rounded = ax + 0xfffu + ((ax >> 13) & 1u);
    return std::uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

inline float brain16_to_float(std::uint16_t b) noexcept {
    return bits_float(std::uint32_t(b) << 16);
}

inline std::uint16_t float_to_brain16(float f) noexcept {
    const std::uint32_t x = float_bits(f);
    if ((x & 0x7fffffffu) > 0x7f800000u) {  // NaN
        std::uint16_t top = std::uint16_t(x >> 16);
        if ((top & Brain16::frac_mask) == 0) top |= Brain16::quiet_bit;
        return top;
    }
    return std::uint16_t((x + 0x7fffu + ((x >> 16) & 1u)) >> 16);
}

// NaN of a wider format: its sign and the top bits of its payload.
template <class F, class S>
std::uint16_t nan_bits(S x) noexcept {
    if constexpr (std::is_same_v<S, double>) {
        std::uint64_t u;
        std::memcpy(&u, &x, sizeof u);
        auto payload = std::uint16_t((u >> (52 - F::frac_bits)) & F::frac_mask);
        if (payload == 0) payload = F::quiet_bit;
        return std::uint16_t(((u >> 48) & 0x8000u) | F::exp_mask | payload);
    } else {
        return F::round(x);  // sign and the quiet bit
    }
}

// One storage float.  F: its format; ToFloat / FromFloat: the bit paths.
template <class F, float (*ToFloat)(std::uint16_t), std::uint16_t (*FromFloat)(float)>
class StorageFloat {
public:
    using format = F;

    // Trivial, so that elements are copied as bytes; T{} is zero.
    StorageFloat() = default;
    // From float: one rounding, implicit (kernels round their float results).
    template <class S, std::enable_if_t<std::is_same_v<S, float>, int> = 0>
    StorageFloat(S f) noexcept : raw(FromFloat(f)) {}  // NOLINT: results convert implicitly
    // From any other arithmetic value: rounded directly, never via float.
    template <class S,
              std::enable_if_t<std::is_arithmetic_v<S> && !std::is_same_v<S, float>, int> = 0>
    explicit StorageFloat(S s) noexcept : raw(from_value(s)) {}

    // Exact.
    operator float() const noexcept { return ToFloat(raw); }  // NOLINT: computes in float

    // Exact, NaN payloads included bit for bit (a hardware float -> double
    // conversion would quiet a signalling NaN).
    double to_double() const noexcept {
        if ((raw & F::exp_mask) == F::exp_mask && (raw & F::frac_mask) != 0) {
            const std::uint64_t u = (std::uint64_t(raw & 0x8000u) << 48) |
                                    (std::uint64_t(0x7ffu) << 52) |
                                    (std::uint64_t(raw & F::frac_mask) << (52 - F::frac_bits));
            double d;
            std::memcpy(&d, &u, sizeof d);
            return d;
        }
        return double(ToFloat(raw));
    }

    static StorageFloat from_bits(std::uint16_t b) noexcept {
        StorageFloat v;
        v.raw = b;
        return v;
    }
    std::uint16_t bits() const noexcept { return raw; }

    std::uint16_t raw;  // the bits as stored (public: elements are copied as bytes)

private:
    template <class S>
    static std::uint16_t from_value(S s) noexcept {
        if constexpr (std::is_same_v<S, bool>) {
            return FromFloat(s ? 1.0f : 0.0f);
        } else if constexpr (std::is_integral_v<S>) {
            // Every 64-bit integer is exact in long double (x87) or is
            // beyond either format's range in double.
            using Wide = std::conditional_t<std::numeric_limits<long double>::digits >= 64,
                                            long double, double>;
            return F::round(static_cast<Wide>(s));
        } else {
            if (std::isnan(s)) return nan_bits<F>(s);
            return F::round(s);
        }
    }
};

using Float16 = StorageFloat<Binary16, binary16_to_float, float_to_binary16>;
using BFloat16 = StorageFloat<Brain16, brain16_to_float, float_to_brain16>;
static_assert(sizeof(Float16) == 2 && alignof(Float16) == 2);
static_assert(sizeof(BFloat16) == 2 && alignof(BFloat16) == 2);

template <class T>
struct is_storage_float : std::false_type {};
template <class F, float (*A)(std::uint16_t), std::uint16_t (*B)(float)>
struct is_storage_float<StorageFloat<F, A, B>> : std::true_type {};
template <class T>
inline constexpr bool is_storage_float_v = is_storage_float<T>::value;

// The next value after a toward b in T's own grid (nextafter).
template <class T, std::enable_if_t<is_storage_float_v<T>, int> = 0>
T next_toward(T a, T b) noexcept {
    const float fa = a, fb = b;
    if (fa != fa || fb != fb) return T(fa + fb);
    if (fa == fb) return b;
    if (fa == 0) return T::from_bits(std::uint16_t((b.bits() & 0x8000u) | 1u));
    // Away from zero the magnitude's bits grow by one, toward zero they shrink.
    const bool away = (fa < fb) == (fa > 0);
    return T::from_bits(std::uint16_t(away ? a.bits() + 1 : a.bits() - 1));
}

// A real floating type: float, double, long double or a storage float.
template <class T>
inline constexpr bool is_real_floating_v = std::is_floating_point_v<T> || is_storage_float_v<T>;

// The type kernels compute a T in: float for storage floats, else T.
template <class T>
using compute_t = std::conditional_t<is_storage_float_v<T>, float, T>;

}  // namespace vkl_types

// Limits, so that generic kernels (extremes, sorting) treat them as floats.
namespace std {
template <class F, float (*A)(std::uint16_t), std::uint16_t (*B)(float)>
struct numeric_limits<vkl_types::StorageFloat<F, A, B>> {
    using T = vkl_types::StorageFloat<F, A, B>;

public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr bool is_iec559 = false;
    static constexpr int digits = F::digits;
    static constexpr int radix = 2;
    static constexpr int min_exponent = F::emin + 1;
    static constexpr int max_exponent = F::emax + 1;
    static T min() noexcept { return T::from_bits(std::uint16_t(1u << F::frac_bits)); }
    static T max() noexcept { return T::from_bits(F::max_finite); }
    static T lowest() noexcept { return T::from_bits(std::uint16_t(0x8000u | F::max_finite)); }
    static T epsilon() noexcept {
        return T::from_bits(std::uint16_t((F::bias - F::frac_bits) << F::frac_bits));
    }
    static T infinity() noexcept { return T::from_bits(F::infinity); }
    static T quiet_NaN() noexcept {
        return T::from_bits(std::uint16_t(F::exp_mask | F::quiet_bit));
    }
    static T denorm_min() noexcept { return T::from_bits(1); }
};
}  // namespace std

#endif  // VKL_FLOAT16_H
