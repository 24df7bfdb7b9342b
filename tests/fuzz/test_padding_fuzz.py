# tests/fuzz/test_padding_fuzz.py: the padding target on fixed pseudo-random inputs.
"""A few thousand inputs of the ``padding`` fuzz target from a fixed seed, so
that every test run (the sanitized one included) covers pad, the window
views and the checked strided view beyond the kept corpus."""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import fuzz_targets  # noqa: E402
from fuzzlib import Reject  # noqa: E402


def test_padding_target_on_seeded_inputs():
    rng = random.Random(33)
    for _ in range(3000):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 96)))
        try:
            fuzz_targets.run("padding", data)
        except Reject:
            pass
