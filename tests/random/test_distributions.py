"""Every distribution against its exact law: Kolmogorov-Smirnov or binned
chi-square against CDFs and probabilities from math and mpmath, means and
variances against the closed forms; extreme parameters; argument errors.
Fixed seeds, and a failure only at p < 1e-6."""
import itertools
import math

import mpmath
import pytest

import vorkal
from vorkal.random import Generator
from stats import P_FAIL, chi2_pvalue, discrete_pvalue, ks_pvalue, sample_size


def phi(x):
    return 0.5 * math.erfc(-x / math.sqrt(2))


def gamma_cdf(k, scale=1.0):
    return lambda x: float(mpmath.gammainc(k, 0, max(x, 0.0) / scale, regularized=True)) if x > 0 else 0.0


def beta_cdf(a, b):
    return lambda x: float(mpmath.betainc(a, b, 0, min(max(x, 0.0), 1.0), regularized=True))


def t_cdf(df):
    def cdf(x):
        z = df / (df + x * x)
        tail = 0.5 * float(mpmath.betainc(df / 2, 0.5, 0, z, regularized=True))
        return 1 - tail if x > 0 else tail

    return cdf


# (id, draw(g, n), cdf, sample size); the cheap CDFs get bigger samples.
CONTINUOUS = [
    ("random64", lambda g, n: g.random(n), lambda x: min(max(x, 0.0), 1.0), 50000),
    ("random32", lambda g, n: g.random(n, dtype="float32"), lambda x: min(max(x, 0.0), 1.0), 50000),
    ("uniform", lambda g, n: g.uniform(-2, 3, n), lambda x: min(max((x + 2) / 5, 0.0), 1.0), 50000),
    ("standard_normal", lambda g, n: g.standard_normal(n), phi, 50000),
    ("standard_normal32", lambda g, n: g.standard_normal(n, dtype="float32"), phi, 50000),
    ("normal", lambda g, n: g.normal(3, 2, n), lambda x: phi((x - 3) / 2), 50000),
    ("lognormal", lambda g, n: g.lognormal(0.5, 0.7, n),
     lambda x: phi((math.log(x) - 0.5) / 0.7) if x > 0 else 0.0, 50000),
    ("standard_exponential", lambda g, n: g.standard_exponential(n), lambda x: -math.expm1(-max(x, 0)), 50000),
    ("exponential", lambda g, n: g.exponential(3.0, n), lambda x: -math.expm1(-max(x, 0) / 3), 50000),
    ("gamma_small_shape", lambda g, n: g.gamma(0.3, 1.0, n), gamma_cdf(0.3), 5000),
    ("gamma_tiny_shape", lambda g, n: g.gamma(0.02, 1.0, n), gamma_cdf(0.02), 3000),
    ("gamma_2.5_scale_2", lambda g, n: g.gamma(2.5, 2.0, n), gamma_cdf(2.5, 2.0), 5000),
    ("gamma_large", lambda g, n: g.gamma(80.0, 1.0, n), gamma_cdf(80.0), 5000),
    ("beta_half", lambda g, n: g.beta(0.5, 0.5, n), beta_cdf(0.5, 0.5), 5000),
    ("beta_2_5", lambda g, n: g.beta(2, 5, n), beta_cdf(2, 5), 5000),
    ("chisquare", lambda g, n: g.chisquare(3, n), gamma_cdf(1.5, 2.0), 5000),
    ("standard_t", lambda g, n: g.standard_t(4, n), t_cdf(4), 5000),
]


@pytest.mark.parametrize("algorithm", ["philox4x32", "philox4x64"])
@pytest.mark.parametrize("name, draw, cdf, n", CONTINUOUS, ids=[c[0] for c in CONTINUOUS])
def test_continuous_laws(name, draw, cdf, n, algorithm):
    g = Generator(20270104, algorithm=algorithm)
    values = draw(g, sample_size(n)).tolist()
    assert ks_pvalue(values, cdf) > P_FAIL


def poisson_pmf(lam):
    return lambda k: math.exp(-lam + k * math.log(lam) - math.lgamma(k + 1))


def binomial_pmf(n, p):
    return lambda k: math.comb(n, k) * p**k * (1 - p) ** (n - k) if k <= n else 0.0


DISCRETE = [
    ("poisson_small", lambda g, m: g.poisson(3.5, m), poisson_pmf(3.5), 20),
    ("poisson_ptrs", lambda g, m: g.poisson(40.0, m), poisson_pmf(40.0), 90),
    ("poisson_edge_10", lambda g, m: g.poisson(10.0, m), poisson_pmf(10.0), 35),
    ("binomial_inversion", lambda g, m: g.binomial(20, 0.2, m), binomial_pmf(20, 0.2), 20),
    ("binomial_btrs", lambda g, m: g.binomial(200, 0.3, m), binomial_pmf(200, 0.3), 120),
    ("binomial_flipped", lambda g, m: g.binomial(200, 0.9, m), binomial_pmf(200, 0.9), 200),
    ("geometric", lambda g, m: g.geometric(0.3, m), lambda k: 0.3 * 0.7 ** (k - 1) if k else 0.0, 40),
    ("dice", lambda g, m: g.integers(1, 7, m), lambda k: 1 / 6 if 1 <= k <= 6 else 0.0, 7),
    ("int8_endpoint", lambda g, m: vorkal.astype(g.integers(-3, 3, m, dtype="int8", endpoint=True), vorkal.int64) + 3,
     lambda k: 1 / 7 if k <= 6 else 0.0, 7),
    ("bool", lambda g, m: vorkal.astype(g.integers(0, 2, m, dtype="bool"), vorkal.int64), lambda k: 0.5 if k < 2 else 0.0, 2),
]


@pytest.mark.parametrize("name, draw, pmf, kmax", DISCRETE, ids=[d[0] for d in DISCRETE])
def test_discrete_laws(name, draw, pmf, kmax):
    g = Generator(777)
    values = draw(g, sample_size(40000)).tolist()
    assert discrete_pvalue(values, pmf, kmax) > P_FAIL


@pytest.mark.parametrize(
    "low, high, dtype, endpoint",
    [
        (0, 3 * 2**30, "int64", False),  # a modulo reduction would favour the low quarter
        (0, 2**64, "uint64", False),
        (-(2**63), 2**63 - 1, "int64", True),
        (0, 2**63 + 2**62, "uint64", False),
        (-128, 127, "int8", True),
        (0, 65535, "uint16", True),
        (-(2**31), 2**31, "int32", False),
    ],
)
def test_integers_are_uniform_over_wide_ranges(low, high, dtype, endpoint):
    g = Generator(99)
    m = sample_size(40000)
    values = g.integers(low, high, m, dtype=dtype, endpoint=endpoint)
    assert values.dtype == vorkal.dtype(dtype)
    width = (high - low + (1 if endpoint else 0))
    bins = 16
    counts = [0] * bins
    for v in values.tolist():
        assert low <= v <= (high if endpoint else high - 1)
        counts[(v - low) * bins // width] += 1
    # Bin edges at integer boundaries: the exact share of each bin.
    exact = []
    for i in range(bins):
        lo_v = -(-(i * width) // bins)
        hi_v = -(-((i + 1) * width) // bins)
        exact.append(m * (hi_v - lo_v) / width)
    assert chi2_pvalue(counts, exact) > P_FAIL


def moments_ok(values, mean, var):
    n = len(values)
    mu = math.fsum(values) / n
    s2 = math.fsum((v - mu) ** 2 for v in values) / (n - 1)
    m4 = math.fsum((v - mu) ** 4 for v in values) / n
    # Six standard errors: p ~ 2e-9 each.
    assert abs(mu - mean) <= 6 * math.sqrt(var / n) + 1e-12, (mu, mean)
    assert abs(s2 - var) <= 6 * math.sqrt(max(m4 - s2 * s2, 0.0) / n) + 1e-12, (s2, var)


@pytest.mark.parametrize(
    "draw, mean, var",
    [
        (lambda g, n: g.poisson(1e12, n), 1e12, 1e12),
        (lambda g, n: g.poisson(2500.0, n), 2500.0, 2500.0),
        (lambda g, n: g.binomial(10**12, 0.25, n), 0.25e12, 10**12 * 0.25 * 0.75),
        (lambda g, n: g.binomial(10**15, 1e-14, n), 10.0, 10.0 * (1 - 1e-14)),
        (lambda g, n: g.gamma(1e4, 3.0, n), 3e4, 9e4),
        (lambda g, n: g.normal(-5.0, 1e-3, n), -5.0, 1e-6),
        (lambda g, n: g.uniform(1e6, 1e6 + 2, n), 1e6 + 1, 1 / 3),
    ],
)
def test_moments_at_extreme_parameters(draw, mean, var):
    moments_ok(draw(Generator(5), sample_size(20000)).tolist(), mean, var)


def test_degenerate_parameters_give_exact_values():
    g = Generator(1)
    # lam = 1e-10: P(three or more non-zero in 20000) is about 1e-12.
    assert sum(1 for v in g.poisson(1e-10, 20000).tolist() if v) <= 2
    assert g.poisson(0.0, 5).tolist() == [0] * 5
    assert g.binomial(7, 0.0, 3).tolist() == [0] * 3
    assert g.binomial(7, 1.0, 3).tolist() == [7] * 3
    assert g.binomial(0, 0.5, 3).tolist() == [0] * 3
    assert g.geometric(1.0, 3).tolist() == [1] * 3
    assert g.gamma(0.0, 1.0, 2).tolist() == [0.0, 0.0]
    assert g.normal(2.0, 0.0, 2).tolist() == [2.0, 2.0]
    assert g.integers(5, 5, 3, endpoint=True).tolist() == [5] * 3
    assert g.choice(3, 4, p=[0, 0, 1]).tolist() == [2] * 4


def test_float32_random_never_reaches_one():
    x = Generator(3).random(sample_size(200000), dtype="float32")
    assert float(vorkal.max(x)) < 1.0 and x.dtype == vorkal.float32


def test_parameters_broadcast_against_size():
    g = Generator(8)
    x = g.normal(vorkal.asarray([0.0, 100.0, 1e4]), vorkal.asarray([[1.0], [0.0]]))
    assert x.shape == (2, 3)
    assert x[1].tolist() == [0.0, 100.0, 1e4]
    y = g.poisson(vorkal.asarray([0.0, 1e6]), size=(4, 2)).tolist()
    assert all(r[0] == 0 and abs(r[1] - 1e6) < 1e4 for r in y)
    z = g.integers(vorkal.asarray([0, 10]), vorkal.asarray([1, 11]), size=(3, 2)).tolist()
    assert z == [[0, 10]] * 3
    assert g.random().shape == () and g.normal(vorkal.asarray(1.0)).shape == ()


def test_multinomial_marginals_and_totals():
    g = Generator(31)
    m = sample_size(20000)
    p = [0.1, 0.25, 0.05, 0.6]
    counts = g.multinomial(30, p, size=m)
    assert counts.shape == (m, 4)
    rows = counts.tolist()
    assert all(sum(r) == 30 for r in rows)
    for j, pj in enumerate(p):
        col = [r[j] for r in rows]
        assert discrete_pvalue(col, binomial_pmf(30, pj), 30) > P_FAIL
    assert g.multinomial(0, [0.5, 0.5]).tolist() == [0, 0]


@pytest.mark.parametrize("method", ["cholesky", "eigh", "svd"])
def test_multivariate_normal_moments(method):
    g = Generator(2)
    mean = [1.0, -2.0, 0.5]
    cov = [[2.0, 0.6, 0.0], [0.6, 1.0, -0.3], [0.0, -0.3, 0.5]]
    m = sample_size(40000)
    x = g.multivariate_normal(mean, cov, m, method=method).tolist()
    for i in range(3):
        for j in range(3):
            prod = [(r[i] - mean[i]) * (r[j] - mean[j]) for r in x]
            mu = math.fsum(prod) / m
            var = cov[i][i] * cov[j][j] + cov[i][j] ** 2
            assert abs(mu - cov[i][j]) < 6 * math.sqrt(var / m)
        moments_ok([r[i] for r in x], mean[i], cov[i][i])


def test_multivariate_normal_semidefinite():
    x = Generator(2).multivariate_normal([0.0, 0.0], [[1.0, 1.0], [1.0, 1.0]], 50, method="eigh").tolist()
    assert all(abs(a - b) < 1e-7 for a, b in x)


def test_shuffles_give_every_order_equally_often():
    g = Generator(4)
    m = sample_size(24000) // 10
    keys = list(itertools.permutations(range(4)))
    counts = dict.fromkeys(keys, 0)
    for _ in range(m):
        t = vorkal.reshape(vorkal.arange(4), (4, 1))
        g.shuffle(t)
        counts[tuple(v[0] for v in t.tolist())] += 1
    assert chi2_pvalue([counts[k] for k in keys], [m / 24] * 24) > P_FAIL


def test_permutation_positions_of_a_long_array():
    g = Generator(6)
    n = 3000
    perm = g.permutation(n).tolist()
    assert sorted(perm) == list(range(n))
    # Where element 0 lands, over many permutations of 10, is uniform.
    m = sample_size(5000) // 5
    landing = [g.permutation(10).tolist().index(0) for _ in range(m)]
    assert chi2_pvalue([landing.count(i) for i in range(10)], [m / 10] * 10) > P_FAIL


@pytest.mark.parametrize("replace", [True, False])
def test_weighted_choice(replace):
    g = Generator(12)
    p = [0.5, 0.0, 0.3, 0.2]
    if replace:
        m = sample_size(40000)
        picks = g.choice(4, m, p=p).tolist()
        assert chi2_pvalue([picks.count(i) for i in (0, 2, 3)], [m * q for q in (0.5, 0.3, 0.2)]) > P_FAIL
        assert 1 not in picks
    else:
        # Two draws without replacement: P(first = i) = p_i.
        m = sample_size(20000) // 4
        firsts = [g.choice(4, 2, replace=False, p=p).tolist() for _ in range(m)]
        assert all(a != b and 1 not in (a, b) for a, b in firsts)
        counts = [sum(1 for f in firsts if f[0] == i) for i in (0, 2, 3)]
        assert chi2_pvalue(counts, [m * q for q in (0.5, 0.3, 0.2)]) > P_FAIL


def test_choice_of_array_rows_and_axis():
    g = Generator(13)
    a = vorkal.reshape(vorkal.arange(12), (3, 4))
    rows = g.choice(a, 5)
    assert rows.shape == (5, 4) and all(r in a.tolist() for r in rows.tolist())
    cols = g.choice(a, (2,), axis=1, replace=False)
    assert cols.shape == (3, 2)
    one = g.choice(a, axis=1)
    assert one.shape == (3,)
    assert sorted(g.choice(5, 5, replace=False).tolist()) == [0, 1, 2, 3, 4]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda g: g.normal(0, -1), ValueError, r"normal: scale must be finite and >= 0"),
        (lambda g: g.normal(float("nan"), 1), ValueError, r"normal: loc must be finite"),
        (lambda g: g.exponential(-1.0), ValueError, "exponential: scale"),
        (lambda g: g.gamma(-1.0), ValueError, "gamma: shape"),
        (lambda g: g.beta(0, 1), ValueError, "beta: a"),
        (lambda g: g.chisquare(0), ValueError, "chisquare: df"),
        (lambda g: g.poisson(-1), ValueError, "poisson: lam"),
        (lambda g: g.poisson(float("nan")), ValueError, "poisson: lam"),
        (lambda g: g.poisson(1e300), ValueError, "poisson: lam"),
        (lambda g: g.binomial(-1, 0.5), ValueError, "binomial: n must be >= 0"),
        (lambda g: g.binomial(5, 1.5), ValueError, r"binomial: p must be in \[0, 1\]"),
        (lambda g: g.binomial(5.5, 0.5), TypeError, "binomial: n must be an int"),
        (lambda g: g.geometric(0.0), ValueError, r"geometric: p must be in \(0, 1\]"),
        (lambda g: g.integers(5, 5), ValueError, "integers: low < high"),
        (lambda g: g.integers(0, 300, dtype="uint8"), ValueError, "outside the range of uint8"),
        (lambda g: g.integers(0, 3, dtype="float64"), TypeError, "integers: dtype"),
        (lambda g: g.integers(0.5, 3), TypeError, "integers: low"),
        (lambda g: g.integers(vorkal.asarray([3, 1]), 2), ValueError, "integers: low < high"),
        (lambda g: g.uniform(2, 1), ValueError, "uniform: high must not be below low"),
        (lambda g: g.uniform("a", 1), TypeError, "uniform: low must be a real"),
        (lambda g: g.random(-1), ValueError, "random: size must not have negative"),
        (lambda g: g.random(2.5), TypeError, "random: size must be None"),
        (lambda g: g.random(3, dtype="int32"), TypeError, "random: dtype"),
        (lambda g: g.random(3, out=vorkal.empty((4,))), ValueError, r"random: out has shape \(4,\)"),
        (lambda g: g.random(3, out=vorkal.empty((3,), dtype=vorkal.float32)), TypeError, "random: out has dtype"),
        (lambda g: g.normal(vorkal.zeros((3,)), 1, size=(2,)), ValueError, "normal: parameters of shape"),
        (lambda g: g.normal(vorkal.zeros((3,)), vorkal.zeros((2,))), ValueError, "normal: parameter shapes"),
        (lambda g: g.multinomial(5, [0.7, 0.7, 0.1]), ValueError, "multinomial: pvals"),
        (lambda g: g.multivariate_normal([0, 0], [[1, 2], [2, 1]]), ValueError, "not positive definite"),
        (lambda g: g.multivariate_normal([0, 0], [[1, 0], [1, 1]]), ValueError, "cov must be symmetric"),
        (lambda g: g.multivariate_normal([0, 0], [[1, 0], [0, 1]], method="qr"), ValueError, "method must be"),
        (lambda g: g.choice(3, p=[0.5, 0.6, 0.1]), ValueError, "choice: p must sum to 1"),
        (lambda g: g.choice(3, p=[0.5, 0.5]), ValueError, r"choice: p must have shape \(3,\)"),
        (lambda g: g.choice(3, 4, replace=False), ValueError, "without replacement"),
        (lambda g: g.choice(3, 3, replace=False, p=[0.5, 0.5, 0.0]), ValueError, "non-zero p"),
        (lambda g: g.choice(0), ValueError, "choice: a is empty"),
        (lambda g: g.permutation(-1), ValueError, "permutation: x must be non-negative"),
        (lambda g: g.shuffle([1, 2]), TypeError, "shuffle: x must be a vorkal.ndarray"),
        (lambda g: g.shuffle(vorkal.arange(3), axis=1), ValueError, "shuffle: axis 1 is out of range"),
        (lambda g: g.bytes(-1), ValueError, "bytes: length"),
        (lambda g: g.spawn(-1), ValueError, "spawn: n"),
    ],
)
def test_argument_errors_name_the_method_and_parameter(call, error, message):
    g = Generator(0)
    before = g.state
    with pytest.raises(error, match=message):
        call(g)
    assert g.state == before  # a refused call uses no stream
