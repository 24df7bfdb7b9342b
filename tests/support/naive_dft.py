"""Discrete Fourier transforms by their defining sums (double precision).

Oracles for small lengths; angles are reduced exactly (jk mod n) first.
"""
from __future__ import annotations

import cmath
import itertools
import math
from fractions import Fraction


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


def _c_strides(shape) -> list[int]:
    strides, step = [], 1
    for n in reversed(shape):
        strides.append(step)
        step *= n
    return strides[::-1]


def _indices(shape):
    return itertools.product(*(range(n) for n in shape))


def dftn(flat, shape, axes, lengths, sign: int):
    """The N-d transform by its defining sum over several axes at once.

    `flat` holds an array of `shape` in C order; along each of `axes` the
    input is cut or zero-padded to the matching entry of `lengths`:
    y[k] = sum_j x[j] exp(sign 2 pi i sum_d j_d k_d / n_d), j running over
    the transformed axes only.  Returns (flat result in C order, its shape).
    """
    shape, axes, lengths = tuple(shape), list(axes), list(lengths)
    out_shape = list(shape)
    for ax, n in zip(axes, lengths):
        out_shape[ax] = n
    strides = _c_strides(shape)
    # The input points that contribute: j_d < min(input length, n_d).
    ranges = [range(min(shape[ax], n)) for ax, n in zip(axes, lengths)]
    result = []
    for k in _indices(out_shape):
        base = sum(k[d] * strides[d] for d in range(len(shape)) if d not in axes)
        total = 0j
        for j in itertools.product(*ranges):
            # The angle as an exact fraction of a turn, reduced before rounding.
            turn = sum(Fraction(j[i] * k[ax] % n, n)
                       for i, (ax, n) in enumerate(zip(axes, lengths))) % 1
            offset = base + sum(j[i] * strides[ax] for i, ax in enumerate(axes))
            total += complex(flat[offset]) * cmath.exp(sign * 2j * math.pi * float(turn))
        result.append(total)
    return result, tuple(out_shape)


def along(flat, shape, axis: int, fn, new_length: int):
    """Apply fn to every 1-d line of a C-ordered flat array along `axis`; fn
    returns `new_length` values.  Returns (flat result, its shape)."""
    shape = tuple(shape)
    out_shape = shape[:axis] + (new_length,) + shape[axis + 1:]
    strides, out_strides = _c_strides(shape), _c_strides(out_shape)
    result = [0j] * math.prod(out_shape)
    rest = shape[:axis] + (1,) + shape[axis + 1:]
    for idx in _indices(rest):
        src = sum(i * s for i, s in zip(idx, strides))
        dst = sum(i * s for i, s in zip(idx, out_strides))
        line = [flat[src + j * strides[axis]] for j in range(shape[axis])]
        for j, v in enumerate(fn(line)):
            result[dst + j * out_strides[axis]] = v
    return result, out_shape
