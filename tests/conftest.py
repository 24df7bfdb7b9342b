"""Shared fixtures for the Python test suite."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Test helpers shared by every area (tests/support) are importable as
# top-level modules, e.g. `from stand_in_host import StandIn`.
sys.path.insert(0, str(ROOT / "tests" / "support"))

# vorkal itself comes from the source tree and the build directory, for this
# process and the ones it starts, whatever the environment has installed (see
# tests/support/build_tree.py).
import build_paths  # noqa: E402
import build_tree  # noqa: E402

build_tree.use(build_paths.build_dir())

# FFTW as the oracle of the vorkal.fft tests.
from fftw_api_oracle import oracle  # noqa: E402,F401


@pytest.fixture
def small_dtypes():
    """Skips a case that needs bool and the small integer dtypes until the core has them."""
    import vorkal

    try:
        vorkal.dtype("bool"), vorkal.dtype("int8"), vorkal.dtype("uint8")
    except TypeError:
        pytest.skip("the core has no bool/int8/uint8 dtypes yet")


@pytest.fixture
def promotion():
    """Skips a case that needs the standard's promotion table until vorkal has it."""
    pytest.importorskip("vorkal._dtypes")


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    """The meson build directory (see tests/support/build_paths.py)."""
    import build_paths

    return build_paths.build_dir()


@pytest.fixture(scope="session")
def sanitized() -> bool:
    """True when the tests run under AddressSanitizer and UBSan."""
    return os.environ.get("VORKAL_SANITIZED") == "1"
