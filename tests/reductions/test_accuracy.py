"""Accuracy of sum, mean and var on ill-conditioned data, against exact
rational arithmetic and math.fsum."""

import math
import random
from fractions import Fraction

import pytest

import vorkal
from vorkal import _statistical

EPS = 2.0**-52


def spanning(n, seed, decades=16):
    rng = random.Random(seed)
    return [rng.choice((-1, 1)) * 10 ** rng.uniform(-decades / 2, decades / 2) for _ in range(n)]


@pytest.mark.parametrize("n", [1, 7, 8, 129, 1000, 16385, 100_003])
@pytest.mark.parametrize("seed", [1, 2])
def test_sum_error_within_pairwise_bound(n, seed):
    vals = spanning(n, seed)
    got = _statistical.sum(vorkal.asarray(vals)).tolist()
    exact = math.fsum(vals)
    # Pairwise summation: |error| <= (log2(n) + 1) * eps * sum|x| (with room).
    bound = (math.log2(n) + 2) * EPS * math.fsum(abs(v) for v in vals)
    assert abs(got - exact) <= bound


def test_sum_beats_a_running_sum():
    # 1 followed by many values below half an ulp of 1: a running sum never
    # moves and loses n * eps / 4 = 32768 eps; a pairwise sum loses at most
    # the few that share a leaf with the 1.
    n = 1 << 17
    vals = [1.0] + [EPS / 4] * n
    got = _statistical.sum(vorkal.asarray(vals)).tolist()
    exact = Fraction(1) + Fraction(EPS / 4) * n
    assert abs(Fraction(got) - exact) <= Fraction(EPS) * 64


@pytest.mark.parametrize("offset", [0.0, 1e6, 1e9])
@pytest.mark.parametrize("correction", [0, 1])
def test_var_with_large_mean(offset, correction):
    rng = random.Random(5)
    vals = [offset + rng.uniform(-1, 1) for _ in range(20_000)]
    exact_vals = [Fraction(v) for v in vals]
    mean = sum(exact_vals) / len(vals)
    exact = sum((v - mean) ** 2 for v in exact_vals) / (len(vals) - correction)
    got = _statistical.var(vorkal.asarray(vals), correction=correction).tolist()
    assert abs(Fraction(got) - exact) <= exact * Fraction(1, 10**9)
    got_std = _statistical.std(vorkal.asarray(vals), correction=correction).tolist()
    assert math.isclose(got_std, math.sqrt(float(exact)), rel_tol=1e-9)


def test_float32_sum_is_rounded_once():
    vals = [0.1] * 10_000
    x = vorkal.asarray(vals, "float32")
    exact = Fraction(x.tolist()[0]) * 10_000
    got = Fraction(_statistical.sum(x).tolist())
    # Within one float32 ulp of the exact sum of the float32 inputs.
    assert abs(got - exact) <= Fraction(1000) * Fraction(2) ** -23
