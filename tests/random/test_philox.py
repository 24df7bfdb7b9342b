"""Philox kernels: the published known answers, the Python oracle on many
blocks (vector bodies and tails), and the same on every CPU target this
machine can run (each in a fresh process, as the build is chosen at load)."""
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import vorkal
from philox_oracle import philox as oracle

# (width, rounds, counter, key, output) as published with the algorithm.
KNOWN = [
    (32, 7, "00000000 00000000 00000000 00000000", "00000000 00000000", "5f6fb709 0d893f64 4f121f81 4f730a48"),
    (32, 7, "ffffffff ffffffff ffffffff ffffffff", "ffffffff ffffffff", "5207ddc2 45165e59 4d8ee751 8c52f662"),
    (32, 7, "243f6a88 85a308d3 13198a2e 03707344", "a4093822 299f31d0", "4dfccaba 190a87f0 c47362ba b6b5242a"),
    (32, 10, "00000000 00000000 00000000 00000000", "00000000 00000000", "6627e8d5 e169c58d bc57ac4c 9b00dbd8"),
    (32, 10, "ffffffff ffffffff ffffffff ffffffff", "ffffffff ffffffff", "408f276d 41c83b0e a20bc7c6 6d5451fd"),
    (32, 10, "243f6a88 85a308d3 13198a2e 03707344", "a4093822 299f31d0", "d16cfe09 94fdcceb 5001e420 24126ea1"),
    (64, 7, "0000000000000000 0000000000000000 0000000000000000 0000000000000000",
     "0000000000000000 0000000000000000",
     "5dc8ee6268ec62cd 139bc570b6c125a0 84d6deb4fb65f49e aff7583376d378c2"),
    (64, 7, "ffffffffffffffff ffffffffffffffff ffffffffffffffff ffffffffffffffff",
     "ffffffffffffffff ffffffffffffffff",
     "071dd84367903154 48e2bbdc722b37d1 6afa9890bb89f76c 9194c8d8ada56ac7"),
    (64, 7, "243f6a8885a308d3 13198a2e03707344 a4093822299f31d0 082efa98ec4e6c89",
     "452821e638d01377 be5466cf34e90c6c",
     "513a366704edf755 f05d9924c07044d3 bef2cb9cbea74c6c 8db948de4caa1f8a"),
    (64, 10, "0000000000000000 0000000000000000 0000000000000000 0000000000000000",
     "0000000000000000 0000000000000000",
     "16554d9eca36314c db20fe9d672d0fdc d7e772cee186176b 7e68b68aec7ba23b"),
    (64, 10, "ffffffffffffffff ffffffffffffffff ffffffffffffffff ffffffffffffffff",
     "ffffffffffffffff ffffffffffffffff",
     "87b092c3013fe90b 438c3c67be8d0224 9cc7d7c69cd777b6 a09caebf594f0ba0"),
    (64, 10, "243f6a8885a308d3 13198a2e03707344 a4093822299f31d0 082efa98ec4e6c89",
     "452821e638d01377 be5466cf34e90c6c",
     "a528f45403e61d95 38c72dbd566e9788 a5a1610e72fd18b5 57bd43b5e52b7fe6"),
]


def words(text):
    return [int(w, 16) for w in text.split()]


@pytest.mark.parametrize("width, rounds, counter, key, expected", KNOWN)
def test_oracle_reproduces_the_known_answers(width, rounds, counter, key, expected):
    assert oracle(words(counter), words(key), width, rounds) == words(expected)


def _lcg_words(n, width, seed):
    # Arbitrary but fixed words, independent of the code under test.
    out, x = [], seed
    for _ in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) % 2**64
        out.append(x >> (64 - width))
    return out


# A script for one process: known answers as one batch (many blocks, so the
# vector bodies and the tails both run), then blocks of arbitrary words
# against the oracle, for both widths; prints the build and the mismatches.
SCRIPT = textwrap.dedent(
    """
    import json, sys
    sys.path.insert(0, {here!r})
    import test_philox as t
    print(json.dumps(t.check_all()))
    """
)


def check_all():
    from vorkal.random import _philox

    bad = []
    for width in (32, 64):
        rows = [r for r in KNOWN if r[0] == width]
        for rounds in sorted({r[1] for r in rows}):
            sel = [r for r in rows if r[1] == rounds] * 7  # 21 blocks: bodies and a tail
            got = vorkal.random.philox(
                [words(r[2]) for r in sel], [words(r[3]) for r in sel], width=width, rounds=rounds
            ).tolist()
            bad += [(width, rounds, i) for i, r in enumerate(sel) if got[i] != words(r[4])]
        n = 37
        ctr = _lcg_words(4 * n, width, 1)
        key = _lcg_words(2 * n, width, 2)
        c = [ctr[4 * i : 4 * i + 4] for i in range(n)]
        k = [key[2 * i : 2 * i + 2] for i in range(n)]
        for rounds in (0, 1, 10, 13):
            got = vorkal.random.philox(c, k, width=width, rounds=rounds).tolist()
            bad += [
                (width, rounds, i) for i in range(n) if got[i] != oracle(c[i], k[i], width, rounds)
            ]
    return {"build": _philox.build, "bad": bad}


def _has_flags(*flags):
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return False
    for line in text.splitlines():
        if line.startswith("flags"):
            return set(flags) <= set(line.split(":", 1)[1].split())
    return False


TARGETS = [
    pytest.param("AVX2 FMA3 AVX512F", "baseline", id="baseline"),
    pytest.param(
        "AVX512F X86_V4",
        "X86_V3",
        id="x86_v3",
        marks=pytest.mark.skipif(not _has_flags("avx2", "fma", "bmi2"), reason="no X86_V3"),
    ),
    pytest.param(
        "",
        "X86_V4",
        id="x86_v4",
        marks=pytest.mark.skipif(
            not _has_flags("avx2", "fma", "avx512f", "avx512bw", "avx512dq", "avx512vl"),
            reason="no AVX-512",
        ),
    ),
]


def run_in_target(disable, script):
    env = dict(os.environ)
    env.pop("VKL_ENABLE_CPU_FEATURES", None)
    if disable:
        env["VKL_DISABLE_CPU_FEATURES"] = disable
    else:
        env.pop("VKL_DISABLE_CPU_FEATURES", None)
    done = subprocess.run(
        [sys.executable, "-W", "ignore", "-c", script],
        env=env, capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("disable, build", TARGETS)
def test_every_target_matches_the_known_answers_and_the_oracle(disable, build):
    here = str(pathlib.Path(__file__).resolve().parent)
    result = run_in_target(disable, SCRIPT.format(here=here))
    assert result == {"build": build, "bad": []}


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: vorkal.random.philox([0, 0, 0], [0, 0]), ValueError, r"counter must have shape \(\.\.\., 4\)"),
        (lambda: vorkal.random.philox([0, 0, 0, 0], [0]), ValueError, r"key must have shape"),
        (lambda: vorkal.random.philox([0, 0, 0, 2**32], [0, 0]), ValueError, "32 unsigned bits"),
        (lambda: vorkal.random.philox([0, 0, 0, 0], [0, 0], width=16), ValueError, "width must be 32 or 64"),
        (lambda: vorkal.random.philox([0, 0, 0, 0], [0, 0], rounds=65), ValueError, "rounds must be in"),
        (lambda: vorkal.random.philox([0, 0, 0, 0], [0, 0], rounds=1.5), TypeError, "rounds must be an int"),
        (lambda: vorkal.random.philox(vorkal.zeros((4,), dtype=vorkal.uint64), [0, 0]), TypeError, "dtype uint32"),
        (lambda: vorkal.random.philox([[0] * 4] * 3, [[0, 0]] * 2), ValueError, "do not broadcast"),
    ],
)
def test_philox_argument_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_philox_broadcasts_keys_over_counters():
    c = [[i, 0, 0, 0] for i in range(5)]
    got = vorkal.random.philox(c, [7, 9]).tolist()
    assert got == [oracle(ci, [7, 9]) for ci in c]
