"""tests/support/build_paths.py: the meson build directory the tests load from.

VORKAL_BUILD_DIR when set (relative to the repository root), else the
default written once in tools/default_build_dir.
"""
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build_dir() -> pathlib.Path:
    default = (ROOT / "tools" / "default_build_dir").read_text().strip()
    path = pathlib.Path(os.environ.get("VORKAL_BUILD_DIR", default))
    return path if path.is_absolute() else ROOT / path
