"""Tests marked all_dtypes need every dtype of the standard in the core."""

import pytest

_STANDARD = ("bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
             "float32", "float64", "complex64", "complex128")


def pytest_configure(config):
    config.addinivalue_line("markers", "all_dtypes: needs every dtype of the standard")


def pytest_collection_modifyitems(config, items):
    from vorkal._core import _engine

    missing = []
    for name in _STANDARD:
        try:
            _engine.dtype(name)
        except TypeError:
            missing.append(name)
    if not missing:
        return
    skip = pytest.mark.skip(reason=f"the core lacks the dtypes {', '.join(missing)}")
    for item in items:
        if item.get_closest_marker("all_dtypes"):
            item.add_marker(skip)
