"""vorkal.special: special values (poles, infinities, NaN, signed zeros), the
ufunc machinery (broadcasting, out=, threads, strides, dtypes) and the
stable reductions softmax, log_softmax and logsumexp."""

import math
import subprocess
import sys

import mpmath
import pytest

import vorkal
from vorkal import special

INF, NAN = math.inf, math.nan

# (function, argument, result): every documented special value.
UNARY_CASES = [
    ("erf", 0.0, 0.0), ("erf", -0.0, -0.0), ("erf", INF, 1.0), ("erf", -INF, -1.0),
    ("erfc", INF, 0.0), ("erfc", -INF, 2.0), ("erfc", 0.0, 1.0),
    ("erfinv", 0.0, 0.0), ("erfinv", -0.0, -0.0), ("erfinv", 1.0, INF), ("erfinv", -1.0, -INF),
    ("erfinv", 1.5, NAN), ("erfinv", -INF, NAN),
    ("erfcinv", 0.0, INF), ("erfcinv", 2.0, -INF), ("erfcinv", 1.0, 0.0), ("erfcinv", -0.5, NAN),
    ("erfcinv", 2.5, NAN),
    ("ndtr", -INF, 0.0), ("ndtr", INF, 1.0), ("ndtr", 0.0, 0.5),
    ("ndtri", 0.0, -INF), ("ndtri", 1.0, INF), ("ndtri", 0.5, 0.0), ("ndtri", -0.1, NAN),
    ("ndtri", 1.1, NAN),
    ("gamma", 0.0, INF), ("gamma", -0.0, -INF), ("gamma", -1.0, NAN), ("gamma", -7.0, NAN),
    ("gamma", INF, INF), ("gamma", -INF, NAN), ("gamma", 172.0, INF), ("gamma", 5.0, 24.0),
    ("lgamma", 0.0, INF), ("lgamma", -0.0, INF), ("lgamma", -3.0, INF), ("lgamma", INF, INF),
    ("lgamma", -INF, INF), ("lgamma", 1.0, 0.0), ("lgamma", 2.0, 0.0),
    ("digamma", 0.0, -INF), ("digamma", -0.0, INF), ("digamma", -2.0, NAN), ("digamma", INF, INF),
    ("digamma", -INF, NAN),
    ("i0", 0.0, 1.0), ("i0", INF, INF), ("i0", -INF, INF), ("i0", 800.0, INF),
    ("i0e", INF, 0.0), ("i0e", -INF, 0.0), ("i0e", 0.0, 1.0),
    ("i1", 0.0, 0.0), ("i1", -0.0, -0.0), ("i1", INF, INF), ("i1", -INF, -INF),
    ("expit", -INF, 0.0), ("expit", INF, 1.0), ("expit", 0.0, 0.5),
    ("logit", 0.0, -INF), ("logit", 1.0, INF), ("logit", 0.5, 0.0), ("logit", -0.5, NAN),
    ("logit", 1.5, NAN),
]

BINARY_CASES = [
    ("xlogy", 0.0, 0.0, 0.0), ("xlogy", 0.0, INF, 0.0), ("xlogy", 0.0, -1.0, 0.0),
    ("xlogy", 0.0, NAN, NAN), ("xlogy", 2.0, 0.0, -INF), ("xlogy", 1.0, -1.0, NAN),
    ("xlog1py", 0.0, -1.0, 0.0), ("xlog1py", 0.0, NAN, NAN), ("xlog1py", 1.0, -1.0, -INF),
    ("beta", 0.0, 1.0, INF), ("beta", 1.0, 1.0, 1.0), ("beta", 2.0, 3.0, 1.0 / 12),
    ("betaln", 1.0, 1.0, 0.0), ("betaln", 0.0, 2.0, INF),
]


def _same(got, want):
    if math.isnan(want):
        return math.isnan(got)
    return got == want and math.copysign(1, got) == math.copysign(1, want)


@pytest.mark.parametrize("dtype", ["float64", "float32"])
@pytest.mark.parametrize(("name", "x", "want"), UNARY_CASES)
def test_unary_special_values(name, x, want, dtype):
    got = getattr(special, name)(vorkal.asarray([x], dtype=dtype)).tolist()[0]
    assert _same(got, want), f"{name}({x}) = {got}, want {want}"


@pytest.mark.parametrize("dtype", ["float64", "float32"])
@pytest.mark.parametrize(("name", "x", "y", "want"), BINARY_CASES)
def test_binary_special_values(name, x, y, want, dtype):
    got = getattr(special, name)(vorkal.asarray([x], dtype=dtype),
                                 vorkal.asarray([y], dtype=dtype)).tolist()[0]
    tol = 1e-15 if dtype == "float64" else 1e-7
    assert math.isclose(got, want, rel_tol=tol) or _same(got, want), (name, x, y, got)


@pytest.mark.parametrize("name", special._UFUNCS)
def test_nan_gives_nan(name):
    f = getattr(special, name)
    args = [vorkal.asarray([NAN, NAN])] + ([vorkal.asarray([NAN, 1.0])] if f.nin == 2 else [])
    assert all(math.isnan(v) for v in f(*args).tolist())


def test_ufunc_machinery():
    x = vorkal.reshape(vorkal.linspace(-3.0, 3.0, 24), (4, 6))
    want = [[math.erf(v) for v in row] for row in x.tolist()]
    # out=, strided views and broadcasting of a binary function.
    out = vorkal.empty((4, 6))
    assert special.erf(x, out=out) is out
    assert [[abs(a - b) < 1e-15 for a, b in zip(r, w)] for r, w in zip(out.tolist(), want)] == \
        [[True] * 6] * 4
    view = x[::2, ::3]
    assert special.erf(view).tolist() == [row[::3] for row in special.erf(x).tolist()[::2]]
    got = special.xlogy(vorkal.asarray([[1.0], [2.0]]), vorkal.asarray([1.0, math.e])).tolist()
    assert got == [[0.0, 1.0], [0.0, 2.0]]
    # Integers compute in float64.
    assert special.gamma(vorkal.asarray([1, 2, 3, 4])).tolist() == [1.0, 1.0, 2.0, 6.0]
    assert special.gamma(vorkal.asarray([3], dtype=vorkal.int32)).dtype == vorkal.float64
    with pytest.raises(TypeError):
        special.erf(vorkal.asarray([1j]))


def test_threads_give_the_same_bits():
    x = vorkal.linspace(-5.0, 5.0, 300_001)
    for name in ("erf", "digamma", "i0e", "ndtri"):
        f = getattr(special, name)
        arg = special.ndtr(x) if name == "ndtri" else x
        one = f(arg, threads=1)
        many = f(arg, threads=4)
        assert vorkal.all(vorkal.equal(one, many) | (vorkal.isnan(one) & vorkal.isnan(many)))


def test_import_is_lazy(tmp_path):
    code = ("import sys, vorkal; vorkal.ones(1); assert 'vorkal.special' not in sys.modules; "
            "import vorkal.special as s; assert 'vorkal.special._ufuncs' not in sys.modules; "
            "s.softmax; assert 'vorkal.special._ufuncs' not in sys.modules; "
            "assert vorkal.special.erf(0.0).tolist() == 0.0")
    subprocess.run([sys.executable, "-c", code], check=True, cwd=tmp_path)


def _mp_logsumexp(row):
    with mpmath.workprec(200):
        return mpmath.log(mpmath.fsum(mpmath.exp(mpmath.mpf(v)) for v in row))


def test_logsumexp_softmax_stable():
    rows = [[1000.0, 1000.0, 999.0], [-1000.0, -1001.0, -1002.0], [0.5, -0.25, 3.0],
            [700.0, 700.0, 0.0]]
    x = vorkal.asarray(rows)
    got = special.logsumexp(x, axis=1).tolist()
    for g, row in zip(got, rows):
        assert math.isclose(g, float(_mp_logsumexp(row)), rel_tol=4e-16)
    assert special.logsumexp(x, axis=1, keepdims=True).shape == (4, 1)
    assert math.isclose(special.logsumexp(x[:3]).tolist(), float(_mp_logsumexp(sum(rows[:3], []))),
                        rel_tol=4e-16)
    sm = special.softmax(x, axis=1).tolist()
    lsm = special.log_softmax(x, axis=1).tolist()
    for row, s_row, l_row in zip(rows, sm, lsm):
        lse = _mp_logsumexp(row)
        for v, s, ls in zip(row, s_row, l_row):
            with mpmath.workprec(200):
                exact = mpmath.mpf(v) - lse
            assert math.isclose(ls, float(exact), rel_tol=1e-14, abs_tol=1e-13)
            assert math.isclose(s, math.exp(float(exact)), rel_tol=1e-13, abs_tol=1e-300)
    assert special.logsumexp([1e308, 1e308]).tolist() == 1e308
    # Slices of -inf, +inf and empty input.
    assert special.logsumexp([-INF, -INF]).tolist() == -INF
    assert special.logsumexp([INF, 1.0]).tolist() == INF
    assert special.logsumexp(vorkal.zeros((0,))).tolist() == -INF
    assert special.softmax(vorkal.asarray([[0.0, 0.0]], dtype=vorkal.float32), axis=1).dtype == \
        vorkal.float32
    with pytest.raises(TypeError, match="must be real"):
        special.logsumexp([1j])


def test_erf_lanes_independent_of_neighbours():
    # The float64 kernel works a vector at a time over three pieces: a
    # lane's value must not depend on which pieces its neighbours need, nor
    # on its place in the block's tail.
    import random

    rng = random.Random(4)
    xs = [rng.choice((-1, 1)) * rng.choice((rng.uniform(0, 1), rng.uniform(1, 2.5),
                                            rng.uniform(2.5, 6), rng.uniform(6, 9)))
          for _ in range(257)] + [0.0, -0.0, 1.0, 2.5, 6.0, INF, -INF, NAN]
    together = special.erf(vorkal.asarray(xs)).tolist()
    alone = [special.erf(vorkal.asarray([x])).tolist()[0] for x in xs]
    assert all(_same(a, b) for a, b in zip(together, alone))
    for n in range(1, 9):
        part = special.erf(vorkal.asarray(xs[:n])).tolist()
        assert all(_same(a, b) for a, b in zip(part, alone[:n]))
    strided = special.erf(vorkal.asarray(xs)[::3]).tolist()
    assert all(_same(a, b) for a, b in zip(strided, alone[::3]))
