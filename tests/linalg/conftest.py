"""Fixtures of the linsolve tests that run on the real core."""
import pytest


@pytest.fixture(scope="session")
def linsolve():
    from vorkal.linalg import linsolve

    return linsolve
