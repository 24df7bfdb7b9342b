"""Discrete Fourier transforms by their defining sums (double precision).

Oracles for small lengths; angles are reduced exactly (jk mod n) first.
"""
from __future__ import annotations

import cmath
import math


def dft(x, n: int, sign: int) -> list[complex]:
    """y[k] = sum_j x[j] exp(sign 2 pi i jk / n), x cut or zero-padded to n."""
    x = (list(x) + [0j] * n)[:n]
    return [sum(x[j] * cmath.exp(sign * 2j * math.pi * ((j * k) % n) / n) for j in range(n))
            for k in range(n)]


def rdft(x, npts: int) -> list[complex]:
    """The npts // 2 + 1 non-negative frequency terms of the forward transform."""
    return dft([complex(v) for v in x], npts, -1)[: npts // 2 + 1]


def hermitian_inverse(half, n: int) -> list[float]:
    """Real backward transform of n points from the first n // 2 + 1 terms of
    a Hermitian spectrum: missing terms are zero, the imaginary parts of the
    self-conjugate terms are ignored."""
    full = [0j] * n
    for k in range(min(len(half), n // 2 + 1)):
        if k == 0 or 2 * k == n:
            full[k] = complex(half[k].real, 0)
        else:
            full[k] = complex(half[k])
            full[n - k] = complex(half[k]).conjugate()
    return [v.real for v in dft(full, n, +1)]


def relative_error(got, want) -> float:
    """Largest |got - want| over the largest |want| (1 when want is all zero)."""
    got, want = list(got), list(want)
    assert len(got) == len(want), (len(got), len(want))
    scale = max((abs(w) for w in want), default=0.0) or 1.0
    return max((abs(complex(g) - complex(w)) for g, w in zip(got, want)), default=0.0) / scale
