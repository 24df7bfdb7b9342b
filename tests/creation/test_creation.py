"""Creation functions against pure-Python models (lists, ranges, fractions)."""

import math
from fractions import Fraction

import pytest

import vorkal as vk


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((5,), {}),
        ((2, 9), {}),
        ((9, 2, -3), {}),
        ((-4, 7, 3), {}),
        ((3, 3), {}),
        ((0, 10, 20), {}),
        ((5, 0, 1), {}),
        ((2**40, 2**40 + 5), {}),
    ],
)
def test_arange_integers_match_range(args, kwargs):
    start, stop, step = (0, args[0], 1) if len(args) == 1 else (args + (1,))[:3]
    got = vk.arange(*args, **kwargs)
    assert got.dtype == vk.dtype("int64")
    assert got.tolist() == list(range(start, stop, step))


@pytest.mark.parametrize(
    "start, stop, step",
    [(0.0, 1.0, 0.25), (1.0, 0.0, -0.3), (0, 2.5, 0.5), (-1.5, 1.5, 1.0), (0.1, 0.1, 1.0)],
)
def test_arange_floats_length_and_values(start, stop, step):
    got = vk.arange(start, stop, step).tolist()
    assert len(got) == max(0, math.ceil((stop - start) / step))
    for i, v in enumerate(got):
        assert v == pytest.approx(start + i * step, abs=1e-12)


@pytest.mark.parametrize("dtype", ["int8", "uint16", "int32", "float32"])
@pytest.mark.usefixtures("small_dtypes")
def test_arange_dtype(dtype):
    got = vk.arange(1, 7, 2, dtype=dtype)
    assert got.dtype == vk.dtype(dtype)
    assert got.tolist() == [1, 3, 5]


@pytest.mark.parametrize(
    "args, error",
    [((0, 5, 0), ValueError), ((0, float("inf")), ValueError), (("3",), TypeError)],
)
def test_arange_bad_arguments(args, error):
    with pytest.raises(error):
        vk.arange(*args)


@pytest.mark.parametrize(
    "start, stop, num, endpoint",
    [(0, 1, 5, True), (0, 1, 4, False), (-3, 7, 11, True), (2, -2, 3, True), (5, 6, 1, True),
     (5, 6, 1, False), (0, 1, 0, True), (1e-3, 1e3, 7, True),
     # stop - start overflows: finite endpoints still give finite points.
     (-1e308, 1e308, 3, True), (-1e308, 1e308, 2, False), (-1e308, 1e308, 1, False),
     (1.7976931348623157e308, -1.7976931348623157e308, 7, True), (-1e308, 1e308, 6, False)],
)
def test_linspace_matches_exact_model(start, stop, num, endpoint):
    got = vk.linspace(start, stop, num, endpoint=endpoint).tolist()
    div = (num - 1) if endpoint else num
    want = [Fraction(start) + (Fraction(stop) - Fraction(start)) * i / div if div else
            Fraction(start) for i in range(num)]
    assert len(got) == num
    span = abs(Fraction(stop) - Fraction(start)) + abs(Fraction(start))
    for g, w in zip(got, want):
        assert abs(Fraction(g) - w) <= Fraction(span) * Fraction(1, 2**48)
    if endpoint and num > 1:
        assert got[-1] == stop


@pytest.mark.parametrize("start, stop, num", [
    (complex(-1e308, -1e308), complex(1e308, 1e308), 3),
    (complex(-1e308, 0), complex(1e308, 4), 5),
    (complex(1, 1.5e308), complex(3, -1.5e308), 4),
])
def test_complex_linspace_spans_too_wide_for_one_step(start, stop, num):
    got = vk.linspace(start, stop, num).tolist()
    for part in ("real", "imag"):
        a, b = Fraction(getattr(start, part)), Fraction(getattr(stop, part))
        span = abs(b - a) + abs(a)
        for i, g in enumerate(got):
            assert abs(Fraction(getattr(g, part)) - (a + (b - a) * i / (num - 1))) <= span / 2**48
    assert got[-1] == stop


def test_linspace_complex_and_float32():
    got = vk.linspace(0j, 2 + 4j, 3).tolist()
    assert got == [0j, 1 + 2j, 2 + 4j]
    assert vk.linspace(0, 1, 3, dtype="float32").dtype == vk.dtype("float32")


@pytest.mark.parametrize("num", [-1])
def test_linspace_negative_num(num):
    with pytest.raises(ValueError):
        vk.linspace(0, 1, num)


@pytest.mark.parametrize(
    "n, m, k",
    [(3, None, 0), (3, 5, 1), (4, 2, -1), (3, 3, 5), (3, 3, -5), (0, 3, 0), (5, 4, -2)],
)
def test_eye_model(n, m, k):
    cols = n if m is None else m
    want = [[1.0 if j - i == k else 0.0 for j in range(cols)] for i in range(n)]
    assert vk.eye(n, m, k=k).tolist() == want


@pytest.mark.parametrize(
    "func, value",
    [(vk.zeros, 0), (vk.ones, 1), (vk.empty, 0)],
)
@pytest.mark.parametrize("shape", [(), 3, (2, 0), (2, 3)])
def test_filled_arrays(func, value, shape):
    got = func(shape)
    dims = (shape,) if isinstance(shape, int) else shape
    assert got.shape == dims and got.dtype == vk.dtype("float64")
    flat = got.reshape(-1).tolist()
    assert flat == [value] * math.prod(dims)


@pytest.mark.parametrize(
    "fill, dtype, name",
    [(7, None, "int64"), (2.5, None, "float64"), (1j, None, "complex128"),
     (True, None, "bool"), (3, "float32", "float32"), (-2, "int8", "int8")],
)
@pytest.mark.usefixtures("small_dtypes")
def test_full_dtypes(fill, dtype, name):
    got = vk.full((2, 2), fill, dtype=dtype)
    assert got.dtype == vk.dtype(name)
    assert got.tolist() == [[fill] * 2] * 2


@pytest.mark.usefixtures("small_dtypes")
def test_like_functions_follow_the_template():
    x = vk.asarray([[1, 2, 3]], dtype="int16")
    for f, v in [(vk.zeros_like, 0), (vk.ones_like, 1), (vk.empty_like, 0)]:
        y = f(x)
        assert (y.shape, y.dtype, y.tolist()) == ((1, 3), x.dtype, [[v] * 3])
    y = vk.full_like(x, 9, dtype="float32")
    assert (y.dtype, y.tolist()) == (vk.dtype("float32"), [[9.0] * 3])


def test_asarray_copy_semantics():
    x = vk.asarray([1.0, 2.0])
    assert vk.asarray(x) is x
    assert vk.asarray(x, copy=False) is x
    y = vk.asarray(x, copy=True)
    y[0:1] = 5.0
    assert x.tolist() == [1.0, 2.0]
    with pytest.raises(ValueError):
        vk.asarray(x, dtype="float32", copy=False)
    with pytest.raises(ValueError):
        vk.asarray([1, 2], copy=False)
    assert vk.asarray(x, dtype="float32").dtype == vk.dtype("float32")


def test_asarray_copy_false_shares_a_buffer():
    buf = bytearray(16)
    x = vk.asarray(memoryview(buf).cast("d"), copy=False)
    x[1:2] = 4.0
    assert memoryview(buf).cast("d").tolist() == [0.0, 4.0]


@pytest.mark.parametrize(
    "value, name", [(True, "bool"), (3, "int64"), (2.5, "float64"), (1j, "complex128")]
)
@pytest.mark.usefixtures("small_dtypes")
def test_asarray_scalar_default_dtypes(value, name):
    got = vk.asarray(value)
    assert got.shape == () and got.dtype == vk.dtype(name)


@pytest.mark.parametrize("device", ["gpu", 0])
def test_unknown_device(device):
    with pytest.raises(ValueError):
        vk.zeros(3, device=device)


@pytest.mark.parametrize("k", [-2, -1, 0, 1, 3])
def test_tril_triu_partition(k):
    rows = [[i * 10 + j + 1 for j in range(4)] for i in range(3)]
    x = vk.asarray([rows, rows])
    lo, up = vk.tril(x, k=k).tolist(), vk.triu(x, k=k + 1).tolist()
    for b in range(2):
        for i in range(3):
            for j in range(4):
                assert lo[b][i][j] == (rows[i][j] if j - i <= k else 0)
                assert up[b][i][j] == (rows[i][j] if j - i >= k + 1 else 0)


@pytest.mark.parametrize("indexing", ["xy", "ij"])
def test_meshgrid_model(indexing):
    a, b, c = vk.asarray([1, 2]), vk.asarray([3, 4, 5]), vk.asarray([6])
    grids = vk.meshgrid(a, b, c, indexing=indexing)
    assert isinstance(grids, tuple) and len(grids) == 3
    la, lb, lc = a.tolist(), b.tolist(), c.tolist()
    if indexing == "ij":
        coords = [[[(x, y, z) for z in lc] for y in lb] for x in la]
    else:
        coords = [[[(x, y, z) for z in lc] for x in la] for y in lb]
    for k in range(3):
        want = [[[t[k] for t in row] for row in plane] for plane in coords]
        assert grids[k].tolist() == want
