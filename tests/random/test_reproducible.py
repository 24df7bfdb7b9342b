"""The same numbers at 1, 2, 3 and 8 threads and on every CPU build; out=
(strided views too) gives what a fresh result gives."""
import hashlib
import json
import pathlib
import textwrap

import pytest

import vorkal
from vorkal.random import Generator
from test_philox import TARGETS, run_in_target

# Big enough that the core splits each draw (over 1 MiB of output).
N = 150_000

DRAWS = {
    "random": lambda g: g.random(N),
    "random32": lambda g: g.random(2 * N, dtype="float32"),
    "standard_normal": lambda g: g.standard_normal(N),
    "exponential": lambda g: g.exponential(2.0, N),
    "integers": lambda g: g.integers(-7, 1000, N),
    "integers_u64": lambda g: g.integers(0, 2**64, N, dtype="uint64"),
    "gamma": lambda g: g.gamma(vorkal.asarray([0.4, 3.0, 30.0]), size=(N, 3)),
    "poisson": lambda g: g.poisson(vorkal.asarray([2.0, 400.0]), size=(N, 2)),
    "binomial": lambda g: g.binomial(vorkal.asarray([5, 5000]), 0.3, size=(N, 2)),
    "permutation": lambda g: g.permutation(N),
}


def digest(x):
    return hashlib.sha256(bytes(memoryview(x))).hexdigest()


def digests(algorithm):
    return {name: digest(draw(Generator(2027, algorithm=algorithm))) for name, draw in DRAWS.items()}


@pytest.fixture
def restore_threads():
    before = vorkal.get_num_threads()
    yield
    vorkal.set_num_threads(before)


@pytest.mark.parametrize("algorithm", ["philox4x32", "philox4x64"])
def test_bit_identical_at_any_thread_count(algorithm, restore_threads):
    results = []
    for threads in (1, 2, 3, 8):
        vorkal.set_num_threads(threads)
        results.append(digests(algorithm))
    assert all(r == results[0] for r in results)


SCRIPT = textwrap.dedent(
    """
    import json, sys
    sys.path.insert(0, {here!r})
    import test_reproducible as t
    from vorkal.random import _philox
    print(json.dumps({{"build": _philox.build, "digests": [t.digests(a) for a in ("philox4x32", "philox4x64")]}}))
    """
)


@pytest.mark.parametrize("disable, build", TARGETS)
def test_every_build_draws_the_same_numbers(disable, build):
    here = str(pathlib.Path(__file__).resolve().parent)
    result = run_in_target(disable, SCRIPT.format(here=here))
    assert result["build"] == build
    assert result["digests"] == [digests("philox4x32"), digests("philox4x64")]


OUT_DRAWS = [
    ("random", lambda g, out: g.random(out=out), "float64"),
    ("random32", lambda g, out: g.random(out.shape, dtype="float32", out=out), "float32"),
    ("normal", lambda g, out: g.normal(1.0, 2.0, out=out), "float64"),
    ("integers", lambda g, out: g.integers(0, 9, out.shape, dtype="int16", out=out), "int16"),
    ("poisson", lambda g, out: g.poisson(5.0, out=out), "int64"),
    ("gamma", lambda g, out: g.gamma(2.0, out=out), "float64"),
]


@pytest.mark.parametrize("name, draw, dtype", OUT_DRAWS, ids=[d[0] for d in OUT_DRAWS])
def test_out_views_get_the_fresh_results(name, draw, dtype):
    base = vorkal.zeros((40, 30), dtype=dtype)
    view = base[3::4, ::-3]
    g1, g2 = Generator(17), Generator(17)
    fresh = draw(g1, vorkal.empty(view.shape, dtype=dtype))
    got = draw(g2, view)
    assert got is view
    assert view.tolist() == fresh.tolist()
    assert g1 == g2
    # Nothing outside the view is written.
    mask = vorkal.ones((40, 30), dtype=vorkal.bool)
    mask[3::4, ::-3] = False
    assert not bool(vorkal.any(vorkal.where(mask, base != 0, False)))
