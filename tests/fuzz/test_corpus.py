# tests/fuzz/test_corpus.py: replays every kept fuzz input (in the normal and the sanitized build).
"""Each file in corpus/<target>/ is an input that once found a fault (the file
name says which); it must now run clean."""

import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import fuzz_targets  # noqa: E402
from fuzzlib import Reject  # noqa: E402

CASES = sorted(
    (target.name, path)
    for target in (HERE / "corpus").iterdir() if target.is_dir()
    for path in target.iterdir() if path.is_file()
)


def test_corpus_targets_exist():
    assert {name for name, _ in CASES} <= set(fuzz_targets.TARGETS)


@pytest.mark.parametrize(("target", "path"), CASES, ids=[f"{t}/{p.name}" for t, p in CASES])
def test_replay(target, path):
    try:
        fuzz_targets.run(target, path.read_bytes())
    except Reject:
        pass
