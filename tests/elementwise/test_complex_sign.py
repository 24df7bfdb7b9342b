"""sign of complex values whose modulus leaves the float range (huge, or
subnormal parts), against mpmath's z / |z|."""
from __future__ import annotations

import mpmath
import pytest

from vorkal._core import _elementwise as ew
from vorkal._core import _engine as vk

CASES = {
    "complex64": [3e38 + 3e38j, -3e38 + 1e30j, 1e-45 + 1e-45j, 1e-40 - 3e-41j, 3e38 - 1e-45j],
    "complex128": [1e308 + 1e308j, -1.5e308 - 1e308j, 1e-320 + 1e-320j, 5e-324j, 1e-310 - 4e-311j],
}


@pytest.mark.parametrize(
    "dtype,z", [(dtype, z) for dtype, zs in CASES.items() for z in zs], ids=str
)
def test_sign_of_extreme_complex_is_the_unit_direction(dtype, z):
    x = vk.array([z], dtype)
    stored = x.tolist()[0]  # z as the dtype holds it
    with mpmath.workprec(100):
        w = mpmath.mpc(stored) / abs(mpmath.mpc(stored))
        want = complex(w)
    got = ew.sign(x).tolist()[0]
    assert abs(got - want) <= 1e-6
