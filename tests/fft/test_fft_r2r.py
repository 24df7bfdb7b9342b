"""Cosine and sine transforms against their O(n^2) definitions."""

import math
import random
from fractions import Fraction

import pytest

import vorkal
from vorkal import fft


def naive(cosine, type, x):
    """The unnormalised transform, summed exactly in floating point (fsum)."""
    n = len(x)
    pi = math.pi
    out = []
    for k in range(n):
        if cosine and type == 1:
            terms = [x[0], (-1) ** k * x[n - 1]]
            terms += [2 * x[j] * math.cos(pi * j * k / (n - 1)) for j in range(1, n - 1)]
        elif cosine and type == 2:
            terms = [2 * x[j] * math.cos(pi * k * (2 * j + 1) / (2 * n)) for j in range(n)]
        elif cosine and type == 3:
            terms = [x[0]] + [2 * x[j] * math.cos(pi * j * (2 * k + 1) / (2 * n))
                              for j in range(1, n)]
        elif cosine:
            terms = [2 * x[j] * math.cos(pi * (2 * j + 1) * (2 * k + 1) / (4 * n))
                     for j in range(n)]
        elif type == 1:
            terms = [2 * x[j] * math.sin(pi * (j + 1) * (k + 1) / (n + 1)) for j in range(n)]
        elif type == 2:
            terms = [2 * x[j] * math.sin(pi * (2 * j + 1) * (k + 1) / (2 * n))
                     for j in range(n)]
        elif type == 3:
            terms = [(-1) ** k * x[n - 1]] + [
                2 * x[j] * math.sin(pi * (2 * k + 1) * (j + 1) / (2 * n)) for j in range(n - 1)]
        else:
            terms = [2 * x[j] * math.sin(pi * (2 * j + 1) * (2 * k + 1) / (4 * n))
                     for j in range(n)]
        out.append(math.fsum(terms))
    return out


def close(got, want, tol):
    scale = max(1.0, max(abs(w) for w in want))
    return all(abs(g - w) <= tol * scale for g, w in zip(got, want)) and len(got) == len(want)


KINDS = [(fft.dct, True), (fft.dst, False)]
INVERSES = {fft.dct: fft.idct, fft.dst: fft.idst}


@pytest.mark.parametrize("func, cosine", KINDS)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
@pytest.mark.parametrize("n", [2, 3, 8, 13, 64, 97])
def test_unnormalised_transform_matches_the_definition(func, cosine, type, n):
    rng = random.Random(n * 10 + type)
    x = [rng.uniform(-1, 1) for _ in range(n)]
    assert close(func(x, type=type).tolist(), naive(cosine, type, x), 1e-12 * n)


@pytest.mark.parametrize("func, cosine", KINDS)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
@pytest.mark.parametrize("norm", [None, "backward", "ortho", "forward"])
def test_inverse_undoes_the_transform(func, cosine, type, norm):
    x = [0.25, -1.5, 3.0, 0.5, 2.0, -0.75, 1.0]
    inverse = INVERSES[func]
    back = inverse(func(x, type=type, norm=norm), type=type, norm=norm).tolist()
    assert close(back, x, 1e-13)


@pytest.mark.parametrize("func, cosine", KINDS)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
def test_ortho_transform_is_orthogonal(func, cosine, type):
    # The columns of an orthogonal matrix: the transforms of the unit vectors
    # are orthonormal.
    n = 6
    cols = []
    for j in range(n):
        e = [0.0] * n
        e[j] = 1.0
        cols.append(func(e, type=type, norm="ortho").tolist())
    for i in range(n):
        for j in range(n):
            dot = math.fsum(a * b for a, b in zip(cols[i], cols[j]))
            assert abs(dot - (1.0 if i == j else 0.0)) < 1e-13


def test_ortho_without_orthogonalize_only_scales():
    x = [1.0, 2.0, -1.0, 0.5]
    got = fft.dct(x, norm="ortho", orthogonalize=False).tolist()
    want = [v / math.sqrt(2 * len(x)) for v in naive(True, 2, x)]
    assert close(got, want, 1e-14)


@pytest.mark.parametrize("n", [3, 8, 11])
def test_n_cuts_or_pads_and_axis_selects(n):
    rows = [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0], [0.5, -1.0, 2.0, 0.0, 1.0, 1.0, 3.0, -2.0]]
    cols = fft.dct(vorkal.asarray(rows).T, n=n, axis=0).T.tolist()
    for row, got in zip(rows, cols):
        x = (row + [0.0] * n)[:n]
        assert close(got, naive(True, 2, x), 1e-12)


@pytest.mark.parametrize("dtype, tol", [("float32", 1e-5), ("float64", 1e-13), ("longdouble", 1e-13)])
def test_precision_follows_the_input(dtype, tol):
    x = [1.0, 0.5, -2.0, 4.0, 0.125]
    got = fft.dst(vorkal.asarray(x, dtype=dtype), type=3)
    assert got.dtype == vorkal.dtype(dtype)
    assert close(got.tolist(), naive(False, 3, x), tol)


@pytest.mark.parametrize("func, cosine", KINDS)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
def test_nd_transform_is_one_transform_per_axis(func, cosine, type):
    nd = {fft.dct: fft.dctn, fft.dst: fft.dstn}[func]
    rng = random.Random(type)
    a = [[rng.uniform(-1, 1) for _ in range(5)] for _ in range(4)]
    got = nd(a, type=type, s=(6, 5)).tolist()
    # Rows first, then columns of the zero-padded result, by the definition.
    rows = [naive(cosine, type, r) for r in a] + [[0.0] * 5] * 2
    cols = [naive(cosine, type, list(c)) for c in zip(*rows)]
    want = [list(r) for r in zip(*cols)]
    for g, w in zip(got, want):
        assert close(g, w, 1e-12)
    inverse = {fft.dct: fft.idctn, fft.dst: fft.idstn}[func]
    back = inverse(nd(a, type=type, norm="ortho"), type=type, norm="ortho").tolist()
    for g, w in zip(back, a):
        assert close(g, w, 1e-13)


@pytest.mark.parametrize("call, exc, message", [
    (lambda: fft.dct([1.0, 2.0], type=5), ValueError, "dct: type must be 1, 2, 3 or 4, got 5"),
    (lambda: fft.dst([1.0, 2.0], type=2.0), TypeError, "dst: type must be an integer, not float"),
    (lambda: fft.dct([1.0], type=1), ValueError,
     "dct: a type 1 cosine transform needs at least 2 points, got 1"),
    (lambda: fft.idct([1j, 2.0]), TypeError, "idct: input must be real, got complex128"),
    (lambda: fft.dst([1.0, 2.0], n=0), ValueError,
     "dst: invalid number of data points (0); n must be at least 1"),
    (lambda: fft.dctn([[1.0]], axes=(0, 0)), ValueError,
     "dctn: repeated axis in axes (0, 0); each axis may appear once"),
])
def test_bad_arguments_raise_clear_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


def test_integer_input_is_exact_where_the_definition_is():
    # DCT-I of [1, 1] is [2, 0] exactly; integers go through double precision.
    got = fft.dct([1, 1], type=1)
    assert got.dtype == vorkal.dtype("float64")
    assert [Fraction(v) for v in got.tolist()] == [2, 0]


ONE_AXIS = [fft.dct, fft.idct, fft.dst, fft.idst]
MANY_AXES = [fft.dctn, fft.idctn, fft.dstn, fft.idstn]


@pytest.mark.parametrize("func", ONE_AXIS + MANY_AXES, ids=lambda f: f.__name__)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
@pytest.mark.parametrize("shape", [(0,), (3, 0)])
def test_zero_points_raise_the_error_fft_gives(func, type, shape):
    with pytest.raises(ValueError) as want:
        fft.fft(vorkal.zeros(shape))
    with pytest.raises(ValueError) as info:
        func(vorkal.zeros(shape), type=type)
    assert str(info.value) == str(want.value).replace("fft", func.__name__, 1)


@pytest.mark.parametrize("func", ONE_AXIS + MANY_AXES, ids=lambda f: f.__name__)
@pytest.mark.parametrize("type", [1, 2, 3, 4])
@pytest.mark.parametrize("dtype", ["float64", "float32", "longdouble"])
def test_zero_length_batches_give_empty_results(func, type, dtype):
    x = vorkal.zeros((0, 4), dtype=dtype)
    kw = {"axes": (1,)} if func in MANY_AXES else {}
    got = func(x, type=type, **kw)
    assert got.shape == (0, 4) and got.dtype == x.dtype
    kw = {"axes": (2,)} if func in MANY_AXES else {}
    assert func(vorkal.zeros((5, 0, 3)), type=type, **kw).shape == (5, 0, 3)


@pytest.mark.parametrize("name", [f"{k}{t}{o}" for k in ("dct", "dst") for t in (1, 2, 3, 4)
                                  for o in ("", "_ortho")])
def test_raw_loops_refuse_lengths_too_short(name):
    from vorkal.fft import _r2r

    ufunc = getattr(_r2r, name)
    too_short = 1 if name.startswith("dct1") else 0
    for dtype in ("float64", "float32", "longdouble"):
        with pytest.raises(ValueError, match="points"):
            ufunc(vorkal.zeros(too_short, dtype=dtype), 1.0,
                  out=vorkal.zeros(too_short, dtype=dtype))
        # With no rows too: the length alone decides.
        with pytest.raises(ValueError, match="points"):
            ufunc(vorkal.zeros((0, 3), dtype=dtype), 1.0,
                  out=vorkal.zeros((0, too_short), dtype=dtype))
