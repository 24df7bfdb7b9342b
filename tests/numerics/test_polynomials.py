"""vander, polyval, polyfit, roots, polyder, polyint against exact
polynomials (fractions), and kron, linalg.cond, linalg.multi_dot against
explicit sums."""

import itertools
import math
import random
from fractions import Fraction

import pytest

import vorkal
from vorkal import linalg


def _poly_from_roots(rs):
    """Exact coefficients (highest power first) of prod (x - r)."""
    c = [Fraction(1)]
    for r in rs:
        c = [a - Fraction(r) * b for a, b in zip(c + [Fraction(0)], [Fraction(0)] + c)]
    return c


def _horner(c, x):
    y = Fraction(0)
    for a in c:
        y = y * x + a
    return y


def test_vander_and_polyval_exact():
    x = [-3, -1, 0, 2, 5]
    assert vorkal.vander(x).tolist() == [[v ** (4 - j) for j in range(5)] for v in x]
    assert vorkal.vander(x, 3, increasing=True).tolist() == [[v ** j for j in range(3)] for v in x]
    assert vorkal.vander(x, 0).shape == (5, 0)
    c = [2, -3, 0, 7]
    assert vorkal.polyval(c, x).tolist() == [int(_horner(c, v)) for v in x]
    assert vorkal.polyval([], [1.0, 2.0]).tolist() == [0.0, 0.0]
    grid = vorkal.reshape(vorkal.asarray([0.5, 1.5, -2.0, 4.0]), (2, 2))
    assert vorkal.polyval([1.0, 0.0, -1.0], grid).tolist() == [[-0.75, 1.25], [3.0, 15.0]]


@pytest.mark.parametrize("deg", [1, 3, 6])
def test_polyfit_recovers_exact_coefficients(deg):
    rng = random.Random(deg)
    coef = [Fraction(rng.randint(-20, 20), 4) for _ in range(deg + 1)]
    xs = [Fraction(k, 2) - 3 for k in range(3 * deg + 4)]
    ys = [float(_horner(coef, x)) for x in xs]
    got = vorkal.polyfit([float(x) for x in xs], ys, deg).tolist()
    scale = max(abs(float(c)) for c in coef)
    assert all(abs(g - float(c)) <= 1e-11 * scale * 10 ** (deg / 3) for g, c in zip(got, coef))
    # Weights and several right-hand sides.
    two = vorkal.stack([vorkal.asarray(ys), 2 * vorkal.asarray(ys)], axis=1)
    both = vorkal.polyfit([float(x) for x in xs], two, deg, w=[1.0 + (k % 3) for k in range(len(xs))])
    assert both.shape == (deg + 1, 2)
    for g, c in zip(both.tolist(), coef):
        assert abs(g[0] - float(c)) <= 1e-9 * scale and abs(g[1] - 2 * float(c)) <= 2e-9 * scale


def test_polyfit_errors():
    with pytest.raises(ValueError, match="3 points but y has 2"):
        vorkal.polyfit([1.0, 2.0, 3.0], [1.0, 2.0], 1)
    with pytest.raises(ValueError, match="non-negative"):
        vorkal.polyfit([1.0], [1.0], -1)
    with pytest.raises(ValueError, match="w must have"):
        vorkal.polyfit([1.0, 2.0], [1.0, 2.0], 1, w=[1.0])


@pytest.mark.parametrize("rs", [[1, 2], [-3, 0.5, 4], [2, 2, -1, 7, 0.25], [0, 0, 3], [5]])
def test_roots_of_known_factors(rs):
    c = [float(v) for v in _poly_from_roots(rs)]
    got = sorted(vorkal.roots(c).tolist(), key=lambda z: (z.real, z.imag))
    assert vorkal.roots(c).dtype == vorkal.complex128
    for g, r in zip(got, sorted(rs)):
        # A double root is only determined to about sqrt(eps).
        tol = 1e-6 if rs.count(r) > 1 else 1e-10
        assert abs(g - r) <= tol * max(1.0, abs(r))
    # Leading zeros do not count.
    assert len(vorkal.roots([0.0, 0.0] + c).tolist()) == len(rs)


def test_roots_complex_and_trivial():
    got = sorted(vorkal.roots([1.0, 0.0, 1.0]).tolist(), key=lambda z: z.imag)
    assert all(abs(g - w) < 1e-15 for g, w in zip(got, [-1j, 1j]))
    assert vorkal.roots([3.0]).shape == (0,)
    assert vorkal.roots([0.0, 0.0]).shape == (0,)
    assert vorkal.roots([1, -1]).tolist() == [1 + 0j]


def test_polyder_polyint_exact():
    c = [Fraction(3), Fraction(-2), Fraction(5), Fraction(1), Fraction(7)]
    der = [a * (len(c) - 1 - k) for k, a in enumerate(c[:-1])]
    assert vorkal.polyder([int(v) for v in c]).tolist() == [int(v) for v in der]
    assert vorkal.polyder([1, 2], 3).tolist() == [0]
    assert vorkal.polyder([1.0, 2.0], 0).tolist() == [1.0, 2.0]
    integral = [a / (len(c) - k) for k, a in enumerate(c)] + [Fraction(4)]
    assert vorkal.polyint([float(v) for v in c], k=4.0).tolist() == [float(v) for v in integral]
    # Twice, with the constants in order; the derivative undoes it.
    twice = vorkal.polyint([12.0, 6.0], 2, k=[1.0, -2.0]).tolist()
    assert twice == [2.0, 3.0, 1.0, -2.0]
    assert vorkal.polyder(twice, 2).tolist() == [12.0, 6.0]
    with pytest.raises(ValueError, match="k has 1 constants for 2"):
        vorkal.polyint([1.0], 2, k=[1.0])


def test_kron_against_index_formula():
    a = [[1, 2], [3, 4], [5, 6]]
    b = [[0, 1, 2], [-1, 3, 7]]
    got = vorkal.kron(a, b).tolist()
    assert len(got) == 6 and len(got[0]) == 6
    for i, j, k, m in itertools.product(range(3), range(2), range(2), range(3)):
        assert got[i * 2 + k][j * 3 + m] == a[i][j] * b[k][m]
    assert vorkal.kron([1, 2], [[1], [10]]).tolist() == [[1, 2], [10, 20]]
    assert vorkal.kron(3, [1, 2]).tolist() == [3, 6]
    assert vorkal.kron(vorkal.zeros((2, 0)), vorkal.ones((3, 4))).shape == (6, 0)


def _matmul(a, b):
    return [[sum(x * y for x, y in zip(row, col)) for col in zip(*b)] for row in a]


def test_multi_dot_order_and_values():
    rng = random.Random(9)
    shapes = [(6, 2), (2, 7), (7, 3), (3, 1), (1, 5)]
    mats = [[[rng.randint(-3, 3) for _ in range(c)] for _ in range(r)] for r, c in shapes]
    want = mats[0]
    for m in mats[1:]:
        want = _matmul(want, m)
    arrays = [vorkal.asarray(m, dtype=vorkal.float64) for m in mats]
    assert linalg.multi_dot(arrays).tolist() == [[float(v) for v in r] for r in want]
    vec_first = linalg.multi_dot([vorkal.asarray([1.0, 2.0]), arrays[1], arrays[2]])
    assert vec_first.tolist() == [float(v) for v in _matmul([[1, 2]], _matmul(mats[1], mats[2]))[0]]
    both = linalg.multi_dot([vorkal.asarray([1.0, 2.0]), arrays[1], arrays[2][:, 0]])
    assert both.tolist() == float(_matmul(_matmul([[1, 2]], mats[1]), [[r[0]] for r in mats[2]])[0][0])
    with pytest.raises(ValueError, match="does not chain"):
        linalg.multi_dot([arrays[0], arrays[2]])
    with pytest.raises(ValueError, match="at least two"):
        linalg.multi_dot([arrays[0]])


def test_multi_dot_picks_the_cheap_order():
    from vorkal.linalg._cond_dot import _chain_order

    # (10x100)(100x5)(5x50): (AB)C costs 7500, A(BC) 75000.
    assert _chain_order([10, 100, 5, 50])[0][2] == 1
    assert _chain_order([50, 5, 100, 10])[0][2] == 0


def test_cond_by_norms():
    a = [[4.0, 1.0], [2.0, 3.0]]
    inv = [[0.3, -0.1], [-0.2, 0.4]]
    norms = {
        1: lambda m: max(sum(abs(m[i][j]) for i in range(2)) for j in range(2)),
        -1: lambda m: min(sum(abs(m[i][j]) for i in range(2)) for j in range(2)),
        math.inf: lambda m: max(sum(abs(v) for v in r) for r in m),
        -math.inf: lambda m: min(sum(abs(v) for v in r) for r in m),
        "fro": lambda m: math.sqrt(sum(v * v for r in m for v in r)),
    }
    for p, norm in norms.items():
        assert math.isclose(linalg.cond(a, p=p).tolist(), norm(a) * norm(inv), rel_tol=1e-13), p
    # 2-norm: singular values of a diagonal matrix, and the stack shape.
    stack = [[[3.0, 0.0], [0.0, -0.5]], [[1.0, 0.0], [0.0, 1.0]], [[0.0, 0.0], [0.0, 1.0]]]
    assert linalg.cond(stack).tolist() == [6.0, 1.0, math.inf]
    assert linalg.cond(stack, p=-2).tolist() == [1 / 6, 1.0, 0.0]
    assert linalg.cond(stack, p=1).tolist() == [6.0, 1.0, math.inf]
    assert linalg.cond([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0]]).tolist() == 2.0
    with pytest.raises(ValueError, match="square"):
        linalg.cond([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0]], p=1)
