"""Signed zeros the standard's special cases fix, where the C library or the
obvious formula gives the other sign.  The expected values are the
standard's; each dtype precision is checked, since float32 runs its own loop."""
from __future__ import annotations

import math

import pytest

import vorkal as vk

INF = math.inf


def _parts(z: complex) -> tuple[float, float, float, float]:
    # Values and signs, so that -0.0 and 0.0 differ.
    return (z.real, math.copysign(1, z.real), z.imag, math.copysign(1, z.imag))


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("x", [0.0, -0.0])
def test_sign_of_either_zero_is_positive_zero(dtype, x):
    got = float(vk.sign(vk.asarray(x, dtype=dtype)))
    assert got == 0 and math.copysign(1, got) == 1


@pytest.mark.parametrize("dtype", ["complex64", "complex128"])
@pytest.mark.parametrize(
    "func, z, want",
    [
        ("expm1", complex(-0.0, 0.0), complex(0.0, 0.0)),
        ("expm1", complex(0.0, 0.0), complex(0.0, 0.0)),
        ("expm1", complex(-0.0, -0.0), complex(0.0, -0.0)),
        ("tanh", complex(INF, 1e30), complex(1.0, 0.0)),
        ("tanh", complex(INF, 3.0), complex(1.0, 0.0)),
        ("tanh", complex(INF, -3.0), complex(1.0, -0.0)),
        ("tanh", complex(-INF, 3.0), complex(-1.0, 0.0)),
    ],
)
def test_complex_special_cases(dtype, func, z, want):
    got = complex(getattr(vk, func)(vk.asarray(z, dtype=dtype)))
    assert _parts(got) == _parts(want)
