"""Fixtures for the creation, manipulation and indexing tests."""

import pytest

import vorkal as vk


@pytest.fixture
def small_dtypes():
    """Skips a case that needs bool and the small integer dtypes until the core has them."""
    try:
        vk.dtype("bool"), vk.dtype("int8"), vk.dtype("uint8")
    except TypeError:
        pytest.skip("the core has no bool/int8/uint8 dtypes yet")


@pytest.fixture
def promotion():
    """Skips a case that needs the standard's promotion table until vorkal has it."""
    pytest.importorskip("vorkal._dtypes")
