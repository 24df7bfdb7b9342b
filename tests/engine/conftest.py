"""Fixtures for the core's tests: the test-only ufunc module from the build tree."""
import importlib.machinery
import importlib.util
import sys

import pytest
from build_paths import build_dir

TESTMOD = "_ufunc_testmod"


def _load_testmod():
    if TESTMOD in sys.modules:
        return sys.modules[TESTMOD]
    folder = build_dir() / "tests" / "engine"
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = folder / (TESTMOD + suffix)
        if path.exists():
            break
    else:
        pytest.fail(f"{TESTMOD} is not built in {folder}")
    spec = importlib.util.spec_from_file_location(TESTMOD, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    sys.modules[TESTMOD] = mod
    return mod


@pytest.fixture(scope="session")
def tm():
    """The test module; its call log is cleared for every test by `calls`."""
    return _load_testmod()


@pytest.fixture
def calls(tm):
    """Returns a function that hands back (and clears) the loop call log."""
    tm.take_log()
    return tm.take_log
