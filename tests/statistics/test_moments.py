"""average, cov, corrcoef and ptp against fractions and the statistics module."""

import math
import random
import statistics
from fractions import Fraction

import pytest

import vorkal


def test_average_is_the_exact_weighted_mean():
    rng = random.Random(1)
    data = [rng.uniform(-10, 10) for _ in range(200)]
    w = [rng.uniform(0, 3) for _ in range(200)]
    exact = sum(Fraction(a) * Fraction(b) for a, b in zip(data, w)) / sum(map(Fraction, w))
    got, total = vorkal.average(vorkal.asarray(data), weights=vorkal.asarray(w), returned=True)
    assert math.isclose(got.item(), float(exact), rel_tol=1e-13)
    assert math.isclose(total.item(), math.fsum(w), rel_tol=1e-15)
    m = vorkal.asarray([[1, 2, 3], [4, 5, 6]])
    by_row = vorkal.average(m, axis=1, weights=vorkal.asarray([1, 0, 1]))
    assert by_row.tolist() == [2.0, 5.0]
    assert vorkal.average(m, axis=0).tolist() == [2.5, 3.5, 4.5]
    avg, count = vorkal.average(m, returned=True)
    assert avg.item() == 3.5 and count.item() == 6.0
    with pytest.raises(ZeroDivisionError):
        vorkal.average(m, axis=1, weights=vorkal.asarray([0, 0, 0]))
    with pytest.raises(ValueError):
        vorkal.average(m, axis=1, weights=vorkal.asarray([1, 2]))


def test_cov_and_corrcoef_match_the_statistics_module():
    rng = random.Random(2)
    a = [rng.gauss(0, 1) for _ in range(50)]
    b = [2 * v + rng.gauss(0, 0.5) for v in a]
    c = [rng.gauss(5, 2) for _ in range(50)]
    rows = [a, b, c]
    got = vorkal.cov(vorkal.asarray(rows)).tolist()
    cor = vorkal.corrcoef(vorkal.asarray(rows)).tolist()
    for i in range(3):
        for j in range(3):
            assert math.isclose(got[i][j], statistics.covariance(rows[i], rows[j]), rel_tol=1e-12,
                                abs_tol=1e-14)
            e = 1.0 if i == j else statistics.correlation(rows[i], rows[j])
            assert math.isclose(cor[i][j], e, rel_tol=1e-12, abs_tol=1e-14)
    pop = vorkal.cov(vorkal.asarray(a), correction=0).item()
    assert math.isclose(pop, statistics.pvariance(a), rel_tol=1e-12)
    cols = vorkal.cov(vorkal.matrix_transpose(vorkal.asarray(rows)), rowvar=False).tolist()
    assert all(math.isclose(cols[i][j], got[i][j], rel_tol=1e-14) for i in range(3) for j in range(3))
    xy = vorkal.cov(vorkal.asarray(a), vorkal.asarray(b)).tolist()
    assert math.isclose(xy[0][1], statistics.covariance(a, b), rel_tol=1e-12)


def test_frequency_weights_repeat_observations():
    x = [1.0, 4.0, 2.0, 8.0]
    y = [0.0, 1.0, 3.0, 3.0]
    f = [1, 3, 2, 1]
    rx = [v for v, k in zip(x, f) for _ in range(k)]
    ry = [v for v, k in zip(y, f) for _ in range(k)]
    got = vorkal.cov(vorkal.asarray([x, y]), fweights=vorkal.asarray(f)).tolist()
    assert math.isclose(got[0][1], statistics.covariance(rx, ry), rel_tol=1e-13)
    assert math.isclose(got[0][0], statistics.variance(rx), rel_tol=1e-13)
    # aweights: the unbiased weighted covariance, exactly.
    aw = [Fraction(1), Fraction(1, 2), Fraction(2), Fraction(3, 2)]
    got = vorkal.cov(vorkal.asarray(x), aweights=vorkal.asarray([float(v) for v in aw])).item()
    v1 = sum(aw)
    v2 = sum(w * w for w in aw)
    mean = sum(w * Fraction(v) for w, v in zip(aw, x)) / v1
    exact = sum(w * (Fraction(v) - mean) ** 2 for w, v in zip(aw, x)) / (v1 - v2 / v1)
    assert math.isclose(got, float(exact), rel_tol=1e-13)


def test_corrcoef_is_clipped_and_complex_cov():
    r = vorkal.corrcoef(vorkal.asarray([[1.0, 2.0, 3.0], [2.0, 4.0, 6.0]])).tolist()
    assert all(-1.0 <= v <= 1.0 for row in r for v in row)
    z = [1 + 1j, 2 - 1j, -1 + 0.5j]
    got = vorkal.cov(vorkal.asarray(z)).item()
    m = sum(z) / 3
    exact = sum((v - m) * (v - m).conjugate() for v in z) / 2
    assert abs(got - exact) < 1e-14
    assert math.isnan(vorkal.cov(vorkal.asarray([1.0])).item())  # divisor 0


@pytest.mark.parametrize("dtype", ["int8", "uint64", "float32", "float64"])
def test_ptp(dtype):
    data = [[3, 9, 1], [5, 5, 5]]
    x = vorkal.asarray(data, dtype=getattr(vorkal, dtype))
    assert vorkal.ptp(x, axis=1).tolist() == [8, 0]
    assert vorkal.ptp(x, axis=0, keepdims=True).tolist() == [[2, 4, 4]]
    assert vorkal.ptp(x).tolist() == 8
    with pytest.raises(ValueError):
        vorkal.ptp(vorkal.zeros((0,)))
