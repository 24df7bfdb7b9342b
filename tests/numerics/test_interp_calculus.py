"""interp against bisect with exact Fractions; gradient, trapezoid and
cumulative_trapezoid against exact sums and polynomials they must get right."""

import bisect
import math
import random
from fractions import Fraction

import pytest

import vorkal


def _interp_model(x, xp, fp, left, right):
    if math.isnan(x):
        return math.nan
    if x < xp[0]:
        return fp[0] if left is None else left
    if x > xp[-1]:
        return fp[-1] if right is None else right
    j = bisect.bisect_right(xp, x)
    if j == len(xp):
        return fp[-1]
    x0, x1, f0, f1 = xp[j - 1], xp[j], fp[j - 1], fp[j]
    if x == x0:
        return f0
    return float(Fraction(f0) + (Fraction(f1) - Fraction(f0)) * (Fraction(x) - Fraction(x0))
                 / (Fraction(x1) - Fraction(x0)))


def _close(a, b, scale=1.0):
    # f0 + slope (x - x0) rounds on the scale of the values it joins.
    return (math.isnan(a) and math.isnan(b)) or a == b or abs(a - b) <= 1e-14 * scale


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize(("left", "right"), [(None, None), (-7.5, 99.0)])
def test_interp_against_bisect(seed, left, right):
    rng = random.Random(seed)
    xp = sorted({rng.uniform(-10, 10) for _ in range(50)})
    fp = [rng.uniform(-5, 5) for _ in xp]
    x = [rng.uniform(-12, 12) for _ in range(400)] + xp + [xp[0], xp[-1], math.nan]
    got = vorkal.interp(x, xp, fp, left=left, right=right).tolist()
    for xi, g in zip(x, got):
        want = _interp_model(xi, xp, fp, left, right)
        assert _close(g, want, max(map(abs, fp))), (xi, g, want)
    # At the sample points the result is exactly fp.
    assert vorkal.interp(xp, xp, fp).tolist() == fp


def test_interp_complex_period_and_shapes():
    xp, fr, fi = [0.0, 1.0, 3.0], [0.0, 2.0, -2.0], [1.0, 0.0, 4.0]
    fp = [complex(a, b) for a, b in zip(fr, fi)]
    x = vorkal.reshape(vorkal.linspace(-1.0, 4.0, 12), (3, 4))
    got = vorkal.interp(x, xp, fp)
    assert got.shape == (3, 4) and got.dtype == vorkal.complex128
    for xi, g in zip(sum(x.tolist(), []), sum(got.tolist(), [])):
        want = complex(_interp_model(xi, xp, fr, None, None), _interp_model(xi, xp, fi, None, None))
        assert abs(g - want) <= 1e-14 * max(1.0, abs(want))
    # Period: xp unordered and outside [0, period); x wraps.
    xp2, fp2 = [350.0, 10.0, -20.0 + 360.0 * 2], [0.0, 1.0, 5.0]
    ref_xp, ref_fp = [-10.0, 10.0, 340.0, 350.0, 370.0], [0.0, 1.0, 5.0, 0.0, 1.0]
    for xi in [-725.0, 0.0, 5.0, 100.0, 345.0, 359.0, 720.0 + 355.0]:
        got = vorkal.interp([xi], xp2, fp2, period=360.0).tolist()[0]
        assert _close(got, _interp_model(xi % 360.0, ref_xp, ref_fp, None, None), 5.0), xi
    assert vorkal.interp([5.0, -1.0], [2.0], [7.0]).tolist() == [7.0, 7.0]
    single = vorkal.asarray([0.5], dtype=vorkal.float32)
    assert vorkal.interp(single, single, single).dtype == vorkal.float32


@pytest.mark.parametrize(("args", "kwargs", "kind", "match"), [
    (([0.0], [], []), {}, ValueError, "empty"),
    (([0.0], [0.0, 1.0], [1.0]), {}, ValueError, "2 points but fp has 1"),
    (([0.0], [[0.0]], [[1.0]]), {}, ValueError, "one-dimensional"),
    (([0.0], [0.0, 1.0], [0.0, 1.0]), {"period": 0}, ValueError, "period"),
    (([1j], [0.0, 1.0], [0.0, 1.0]), {}, TypeError, "real"),
])
def test_interp_errors(args, kwargs, kind, match):
    with pytest.raises(kind, match=match):
        vorkal.interp(*args, **kwargs)


def test_gradient_exact_on_polynomials():
    # Central differences are exact for quadratics in the interior, and
    # edge_order=2 at the edges too, on non-uniform grids as well.
    xs = [0.0, 0.5, 1.5, 2.0, 3.5, 4.0]
    f = [3 * x * x - 2 * x + 1 for x in xs]
    d = [6 * x - 2 for x in xs]
    got = vorkal.gradient(f, xs, edge_order=2).tolist()
    assert all(abs(g - w) < 1e-12 for g, w in zip(got, d))
    got1 = vorkal.gradient(f, xs).tolist()
    assert all(abs(g - w) < 1e-12 for g, w in zip(got1[1:-1], d[1:-1]))
    assert abs(got1[0] - (f[1] - f[0]) / 0.5) < 1e-12
    assert abs(got1[-1] - (f[-1] - f[-2]) / 0.5) < 1e-12
    # Uniform spacing given as a scalar.
    u = [x * x for x in range(6)]
    assert vorkal.gradient(u, 2.0, edge_order=2).tolist() == [x / 1.0 for x in range(6)]
    assert vorkal.gradient(vorkal.asarray(u, dtype=vorkal.int64)).tolist() == \
        [1.0, 2.0, 4.0, 6.0, 8.0, 9.0]


def test_gradient_axes():
    # f(i, j) = i^2 + 3 j on a grid with row spacing 0.5 and column coordinates.
    cols = [0.0, 1.0, 3.0, 4.0]
    rows = [[(0.5 * i) ** 2 + 3 * c for c in cols] for i in range(5)]
    gi, gj = vorkal.gradient(rows, 0.5, cols, edge_order=2)
    assert all(abs(v - 2 * 0.5 * i) < 1e-12 for i, r in enumerate(gi.tolist()) for v in r)
    assert all(abs(v - 3.0) < 1e-12 for r in gj.tolist() for v in r)
    only = vorkal.gradient(rows, cols, axis=-1, edge_order=2)
    assert only.tolist() == gj.tolist()
    with pytest.raises(ValueError, match="needs at least 3"):
        vorkal.gradient([1.0, 2.0], edge_order=2)
    with pytest.raises(ValueError, match="edge_order"):
        vorkal.gradient([1.0, 2.0, 3.0], edge_order=3)
    with pytest.raises(TypeError, match="spacings"):
        vorkal.gradient(rows, 1.0, 2.0, 3.0)
    with pytest.raises(ValueError, match="coordinates"):
        vorkal.gradient(rows, [1.0, 2.0], axis=1)


def test_trapezoid_exact_sums():
    rng = random.Random(5)
    ys = [[rng.randint(-9, 9) / 4 for _ in range(7)] for _ in range(3)]
    xs = sorted(rng.randint(0, 40) / 8 for _ in range(7))
    for row, got in zip(ys, vorkal.trapezoid(ys, x=xs).tolist()):
        want = sum((Fraction(row[k]) + Fraction(row[k + 1])) / 2 * (Fraction(xs[k + 1]) - Fraction(xs[k]))
                   for k in range(6))
        assert got == float(want)
    cols = vorkal.trapezoid(ys, dx=0.5, axis=0).tolist()
    assert cols == [float(sum((Fraction(ys[k][j]) + Fraction(ys[k + 1][j])) / 4 for k in range(2)))
                    for j in range(7)]
    run = vorkal.cumulative_trapezoid(ys[0], x=xs, initial=1.0).tolist()
    acc, want = Fraction(1), [1.0]
    for k in range(6):
        acc += (Fraction(ys[0][k]) + Fraction(ys[0][k + 1])) / 2 * (Fraction(xs[k + 1]) - Fraction(xs[k]))
        want.append(float(acc))
    assert run == want
    assert vorkal.trapezoid([3.0]).tolist() == 0.0
    assert vorkal.cumulative_trapezoid([3.0]).shape == (0,)
    with pytest.raises(ValueError, match="x has 2 points"):
        vorkal.trapezoid([1.0, 2.0, 3.0], x=[0.0, 1.0])
