// random/ziggurat.h: the 256-layer ziggurat tables of Marsaglia and Tsang
// (2000) for the normal and the exponential, on a 52- and 53-bit magnitude.
// Built once per process from libm, so every CPU target reads the same
// numbers.
#ifndef VKL_RANDOM_ZIGGURAT_H
#define VKL_RANDOM_ZIGGURAT_H

#include <cmath>

namespace vkl_random {

struct Ziggurat {
    double k[256];  // accept when the magnitude is below k[i]
    double w[256];  // magnitude to x
    double f[256];  // density at the layer's edge
    double r;       // start of the tail
};

inline Ziggurat make_normal_ziggurat() noexcept {
    Ziggurat z{};
    const double m = 0x1p52;
    double dn = 3.6541528853610088, tn = dn;
    const double vn = 4.92867323399e-3;
    z.r = dn;
    const double q = vn / std::exp(-0.5 * dn * dn);
    z.k[0] = (dn / q) * m;
    z.k[1] = 0;
    z.w[0] = q / m;
    z.w[255] = dn / m;
    z.f[0] = 1.0;
    z.f[255] = std::exp(-0.5 * dn * dn);
    for (int i = 254; i >= 1; --i) {
        dn = std::sqrt(-2.0 * std::log(vn / dn + std::exp(-0.5 * dn * dn)));
        z.k[i + 1] = (dn / tn) * m;
        tn = dn;
        z.f[i] = std::exp(-0.5 * dn * dn);
        z.w[i] = dn / m;
    }
    return z;
}

inline Ziggurat make_exponential_ziggurat() noexcept {
    Ziggurat z{};
    const double m = 0x1p53;
    double de = 7.697117470131487, te = de;
    const double ve = 3.949659822581572e-3;
    z.r = de;
    const double q = ve / std::exp(-de);
    z.k[0] = (de / q) * m;
    z.k[1] = 0;
    z.w[0] = q / m;
    z.w[255] = de / m;
    z.f[0] = 1.0;
    z.f[255] = std::exp(-de);
    for (int i = 254; i >= 1; --i) {
        de = -std::log(ve / de + std::exp(-de));
        z.k[i + 1] = (de / te) * m;
        te = de;
        z.f[i] = std::exp(-de);
        z.w[i] = de / m;
    }
    return z;
}

// Immutable after the first call (a thread-safe local static).
inline const Ziggurat &normal_ziggurat() noexcept {
    static const Ziggurat z = make_normal_ziggurat();
    return z;
}
inline const Ziggurat &exponential_ziggurat() noexcept {
    static const Ziggurat z = make_exponential_ziggurat();
    return z;
}

}  // namespace vkl_random

#endif  // VKL_RANDOM_ZIGGURAT_H
