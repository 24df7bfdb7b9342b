"""special/make_coefficients.py: writes special/coefficients.h with mpmath.

    .venv/bin/python special/make_coefficients.py > special/coefficients.h

Every constant is mpmath's value at 200 bits, rounded once to double (a pair
of doubles, hi + lo, where a kernel needs more than double precision).
"""

import mpmath

mpmath.mp.prec = 200


def d(x) -> str:
    return repr(float(x))


def pair(x) -> tuple[str, str]:
    hi = float(x)
    return repr(hi), repr(float(x - mpmath.mpf(hi)))


def array(name: str, values) -> str:
    body = ",\n".join(f"    {v}" for v in values)
    return f"constexpr double {name}[] = {{\n{body},\n}};\n"


def main() -> None:
    x0 = mpmath.findroot(mpmath.digamma, mpmath.mpf("1.4616321449683623"))
    # digamma(x0 + t) = sum_k c_k t^k, c_k = (-1)^(k+1) zeta(k+1, x0), k >= 1.
    taylor = [(-1) ** (k + 1) * mpmath.zeta(k + 1, x0) for k in range(1, 44)]
    hi, lo = pair(x0)
    c1_hi, c1_lo = pair(taylor[0])
    inv_fact2 = [1 / mpmath.factorial(k) ** 2 for k in range(0, 56)]
    inv_fact_fact1 = [1 / (mpmath.factorial(k) * mpmath.factorial(k + 1)) for k in range(0, 56)]
    # erf(x) = x P(x^2) on |x| < 1; erfc(x) = exp(-x^2) R(x) on [1, 2.5) and
    # [2.5, 6) with R in s = (x - c)/h on [-1, 1].  Near-minimax fits
    # (mpmath.chebyfit), highest power first.
    def erf_over_x(t):
        x = mpmath.sqrt(t)
        return mpmath.erf(x) / x if t > 0 else 2 / mpmath.sqrt(mpmath.pi)

    erf_p = mpmath.chebyfit(erf_over_x, [0, 1], 13)
    scaled = lambda c, h: lambda s: mpmath.exp((c + h * s) ** 2) * mpmath.erfc(c + h * s)  # noqa: E731
    erfc_r1 = mpmath.chebyfit(scaled(mpmath.mpf(1.75), mpmath.mpf(0.75)), [-1, 1], 19)
    erfc_r2 = mpmath.chebyfit(scaled(mpmath.mpf(4.25), mpmath.mpf(1.75)), [-1, 1], 23)
    # pi cot(pi r) = 1/r - r sum_k cot_series[k] r^(2k), |r| <= 1/4, with
    # cot_series[k] = 2 zeta(2k + 2); pi tan(pi s) = s (pi^2 + s^2 sum_k
    # tan_series[k] s^(2k)), |s| <= 1/4, tan_series[k] = 2 (4^(k+2) - 1) zeta(2k + 4).
    cot_series = [2 * mpmath.zeta(2 * k + 2) for k in range(16)]
    tan_series = [2 * (4 ** (k + 2) - 1) * mpmath.zeta(2 * k + 4) for k in range(30)]
    pi2_hi, pi2_lo = pair(mpmath.pi ** 2)
    # lgamma(1 + x) = sum_k lgamma1p_series[k] x^(k+1), |x| <= 1/2:
    # -euler x + sum_{k>=2} (-1)^k zeta(k)/k x^k.
    lgamma1p = [-mpmath.euler] + [(-1) ** k * mpmath.zeta(k) / k for k in range(2, 62)]
    out = [
        "// special/coefficients.h: constants of the special-function kernels,",
        "// written by special/make_coefficients.py (mpmath at 200 bits); do not edit.",
        "#ifndef VKL_SPECIAL_COEFFICIENTS_H",
        "#define VKL_SPECIAL_COEFFICIENTS_H",
        "",
        "namespace vkl_special {",
        "",
        "// clang-format off",
        "// The positive zero of digamma, as hi + lo.",
        f"constexpr double digamma_root_hi = {hi};",
        f"constexpr double digamma_root_lo = {lo};",
        "// Taylor coefficients of digamma about its root, t^1 (as hi + lo) to t^43.",
        f"constexpr double digamma_c1_hi = {c1_hi};",
        f"constexpr double digamma_c1_lo = {c1_lo};",
        array("digamma_taylor", [d(c) for c in taylor]),
        "// 1/(k!)^2 and 1/(k!(k+1)!), k = 0..55, as hi and lo: the power series of",
        "// I0 and I1 in (x/2)^2.",
        array("i0_series", [pair(c)[0] for c in inv_fact2]),
        array("i0_series_lo", [pair(c)[1] for c in inv_fact2]),
        array("i1_series", [pair(c)[0] for c in inv_fact_fact1]),
        array("i1_series_lo", [pair(c)[1] for c in inv_fact_fact1]),
        "// pi cot(pi r) and pi tan(pi s) near 0 (digamma's reflection), lowest power first.",
        array("cot_series", [d(c) for c in cot_series]),
        array("tan_series", [d(c) for c in tan_series]),
        "// lgamma(1 + x) near 0 (beta of small arguments), lowest power first.",
        array("lgamma1p_series", [d(c) for c in lgamma1p]),
        f"constexpr double pi_squared_hi = {pi2_hi};",
        f"constexpr double pi_squared_lo = {pi2_lo};",
        "// erf's vector kernel, highest power first: erf(x) = x P(x^2) for |x| < 1,",
        "// erfc(x) = exp(-x^2) R1((x - 1.75)/0.75) on [1, 2.5), R2((x - 4.25)/1.75) on [2.5, 6).",
        array("erf_poly", [d(c) for c in erf_p]),
        array("erfc_r1", [d(c) for c in erfc_r1]),
        array("erfc_r2", [d(c) for c in erfc_r2]),
        "// clang-format on",
        "",
        "}  // namespace vkl_special",
        "",
        "#endif  // VKL_SPECIAL_COEFFICIENTS_H",
    ]
    print("\n".join(out))


if __name__ == "__main__":
    main()
