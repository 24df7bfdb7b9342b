"""Exact results of the probe loops, against oracles written here in plain Python.

Floating-point oracles repeat the loops' order of operations; single
precision is emulated by rounding every intermediate to float32 (exact for
+, -, * and sqrt of float32 operands computed in double).
"""
import math
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vorkal
import vorkal._core._ufunc_probes as probes

M64 = 1 << 64


def wrap64(v):
    v %= M64
    return v - M64 if v >= 1 << 63 else v


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def same(got, expected):
    """Equal, telling -0.0 from +0.0 and matching NaN with NaN."""
    if isinstance(expected, list):
        return len(got) == len(expected) and all(same(g, e) for g, e in zip(got, expected))
    if isinstance(expected, float):
        if math.isnan(expected):
            return isinstance(got, float) and math.isnan(got)
        return got == expected and math.copysign(1.0, got) == math.copysign(1.0, expected)
    return got == expected


def strided(values, dtype, step=2):
    """A view of `values` with a gap between elements (stride > itemsize)."""
    base = vorkal.zeros((len(values) * step,), dtype=dtype)
    view = base[::step]
    view[...] = vorkal.array(values, dtype=dtype)
    return view


# --- inner1d / innerwt -----------------------------------------------------------

def inner_oracle(a, b, w=None, kind="int"):
    total = 0 if kind == "int" else 0.0
    for i in range(len(a)):
        term = a[i] * b[i] if w is None else (a[i] * b[i]) * w[i]
        total = wrap64(total + term) if kind == "int" else total + term
    return total


@pytest.mark.parametrize("u", [probes.inner1d, probes.inner1d_no_doc])
def test_inner1d_rows(u):
    a = vorkal.array([[1, 2, 3], [4, 5, 6]])
    b = vorkal.array([7, 8, 9])
    assert u(a, b).tolist() == [50, 122]
    af = vorkal.array([[0.5, -1.25], [3.0, 1e300]])
    bf = vorkal.array([[2.0, 4.0], [1.0, 1e300]])
    assert u(af, bf).tolist() == [-4.0, math.inf]


def test_inner1d_wraps_modulo_2_64():
    big = (1 << 63) - 1
    got = probes.inner1d(vorkal.array([big, big]), vorkal.array([2, 3])).tolist()
    assert got == wrap64(big * 2 + big * 3)


@pytest.mark.parametrize("dtype, zero", [("int64", 0), ("float64", 0.0)])
def test_inner_zero_length_core_gives_zero(dtype, zero):
    empty = vorkal.zeros((2, 0), dtype=dtype)
    for got in (probes.inner1d(empty, empty).tolist(),
                probes.innerwt(empty, empty, empty).tolist()):
        assert same(got, [zero, zero])


def test_innerwt_multiplies_a_b_first():
    # (a*b)*w rounds differently from a*(b*w) for these values.
    a, b, w = [1e308], [10.0], [0.1]
    got = probes.innerwt(vorkal.array(a), vorkal.array(b), vorkal.array(w)).tolist()
    assert got == math.inf
    ints = probes.innerwt(vorkal.array([1, 2, 3]), vorkal.array([4, 5, 6]),
                          vorkal.array([7, 8, 9])).tolist()
    assert ints == 1 * 4 * 7 + 2 * 5 * 8 + 3 * 6 * 9


@settings(max_examples=40, deadline=None)
@given(st.lists(st.tuples(st.floats(allow_nan=False, width=64),
                          st.floats(allow_nan=False, width=64),
                          st.floats(allow_nan=False, width=64)), max_size=8))
def test_double_inner_loops_match_the_ordered_sums(rows):
    a, b, w = ([r[k] for r in rows] for k in range(3))
    A, B, W = (vorkal.array(v, dtype="float64") for v in (a, b, w))
    assert same(probes.inner1d(A, B).tolist(), inner_oracle(a, b, kind="float"))
    assert same(probes.innerwt(A, B, W).tolist(), inner_oracle(a, b, w, kind="float"))


@settings(max_examples=40, deadline=None)
@given(st.lists(st.tuples(st.integers(-(1 << 63), (1 << 63) - 1),
                          st.integers(-(1 << 63), (1 << 63) - 1),
                          st.integers(-(1 << 63), (1 << 63) - 1)), max_size=8))
def test_integer_inner_loops_wrap(rows):
    a, b, w = ([r[k] for r in rows] for k in range(3))
    A, B, W = (vorkal.array(v, dtype="int64") for v in (a, b, w))
    assert probes.inner1d(A, B).tolist() == inner_oracle(a, b)
    assert probes.innerwt(A, B, W).tolist() == inner_oracle(a, b, w)


def test_inner1d_strided_and_broadcast_operands():
    a = strided([1.0, 2.0, 3.0], "float64")
    rows = vorkal.array([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 1.0, 1.0]])
    assert probes.inner1d(rows, a).tolist() == [1.0, 2.0, 6.0]
    assert probes.inner1d(rows[::-1], a[::-1]).tolist() == [6.0, 2.0, 3.0]


# --- matrix_multiply / matmul ----------------------------------------------------

def matmul_oracle(A, B, kind):
    m, n, p = len(A), len(B), len(B[0]) if B else 0
    out = [[0 if kind == "int" else 0.0] * p for _ in range(m)]
    if n == 0:
        return out
    for r in range(m):
        for k in range(n):
            v = A[r][k]
            for c in range(p):
                if kind == "int":
                    out[r][c] = wrap64((0 if k == 0 else out[r][c]) + v * B[k][c])
                elif kind == "float32":
                    out[r][c] = f32((0.0 if k == 0 else out[r][c]) + f32(v * B[k][c]))
                else:
                    out[r][c] = (0.0 if k == 0 else out[r][c]) + v * B[k][c]
    return out


@pytest.mark.parametrize("u", [probes.matrix_multiply, probes.matmul])
@pytest.mark.parametrize("dtype, kind", [("int64", "int"), ("float32", "float32"),
                                         ("float64", "float")])
def test_matrix_multiply_rows(u, dtype, kind):
    A = [[1, 2, 3], [4, 5, 6]]
    B = [[7, -8], [9, 10], [-11, 12]]
    got = u(vorkal.array(A, dtype=dtype), vorkal.array(B, dtype=dtype))
    assert got.dtype == vorkal.dtype(dtype)
    assert got.tolist() == matmul_oracle(A, B, kind)


def test_matrix_multiply_float32_accumulates_in_single_precision():
    tiny = 2.0 ** -24
    A = vorkal.array([[1.0, tiny, tiny]], dtype="float32")
    B = vorkal.array([[1.0], [1.0], [1.0]], dtype="float32")
    # In double precision the sum would be 1 + 2**-23.
    assert probes.matrix_multiply(A, B).tolist() == [[1.0]]
    assert probes.matrix_multiply(A.astype("float64"), B.astype("float64")).tolist() == [
        [1.0 + 2.0 ** -23]
    ]


def test_matrix_multiply_integer_wraps():
    A = vorkal.array([[1 << 62, 1 << 62]])
    B = vorkal.array([[4], [-3]])
    assert probes.matrix_multiply(A, B).tolist() == [[wrap64((1 << 64) - 3 * (1 << 62))]]


def test_matrix_multiply_empty_inner_dimension_fills_zeros():
    out = vorkal.array([[5.0, 5.0, 5.0], [5.0, 5.0, 5.0]])
    got = probes.matrix_multiply(vorkal.zeros((2, 0)), vorkal.zeros((0, 3)), out=out)
    assert same(got.tolist(), [[0.0] * 3] * 2)


@pytest.mark.parametrize("shapes, out_shape", [(((0, 2), (2, 3)), (0, 3)),
                                               (((2, 2), (2, 0)), (2, 0))])
def test_matrix_multiply_empty_outer_writes_nothing(shapes, out_shape):
    got = probes.matrix_multiply(vorkal.zeros(shapes[0]), vorkal.zeros(shapes[1]))
    assert got.shape == out_shape


def test_matrix_multiply_strided_and_batched():
    A = vorkal.array([[[1.0, 2.0], [3.0, 4.0]], [[0.0, 1.0], [1.0, 0.0]]])
    B = vorkal.array([[1.0, 10.0], [100.0, 1000.0]])
    got = probes.matrix_multiply(A, B.T)
    assert got.tolist() == [
        matmul_oracle([[1.0, 2.0], [3.0, 4.0]], [[1.0, 100.0], [10.0, 1000.0]], "float"),
        matmul_oracle([[0.0, 1.0], [1.0, 0.0]], [[1.0, 100.0], [10.0, 1000.0]], "float"),
    ]


def test_matmul_optional_dimensions():
    M = vorkal.array([[1.0, 2.0], [3.0, 4.0]])
    v = vorkal.array([5.0, 6.0])
    assert probes.matmul(M, v).tolist() == [17.0, 39.0]
    assert probes.matmul(v, M).tolist() == [23.0, 34.0]
    assert probes.matmul(v, v).tolist() == 61.0
    with pytest.raises(ValueError):
        probes.matrix_multiply(M, v)


# --- cross1d ---------------------------------------------------------------------

def cross_oracle(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


@pytest.mark.parametrize("dtype", ["int64", "float64"])
def test_cross1d(dtype):
    a, b = [1, 2, 3], [4, 5, 6]
    A = vorkal.array([a, b], dtype=dtype)
    B = vorkal.array([b, a], dtype=dtype)
    assert probes.cross1d(A, B).tolist() == [cross_oracle(a, b), cross_oracle(b, a)]


@pytest.mark.parametrize("into", [0, 1])
def test_cross1d_output_aliasing_an_input(into):
    a, b = [1.5, -2.0, 3.25], [4.0, 0.5, -6.0]
    ops = [vorkal.array(a), vorkal.array(b)]
    probes.cross1d(ops[0], ops[1], out=ops[into])
    assert ops[into].tolist() == cross_oracle(a, b)


def test_cross1d_strided_and_wrapping():
    big = 1 << 62
    a = strided([big, 3, 1], "int64")
    b = strided([5, big, 2], "int64", step=3)
    assert probes.cross1d(a, b).tolist() == [wrap64(v) for v in cross_oracle([big, 3, 1],
                                                                           [5, big, 2])]
    with pytest.raises(ValueError):
        probes.cross1d(vorkal.zeros((2,)), vorkal.zeros((2,)))


# --- cumsum ----------------------------------------------------------------------

def test_cumsum_rows_and_in_place():
    rows = [[1, 2, 3, 4], [-1, -1, 5, (1 << 63) - 1]]
    expected = []
    for r in rows:
        acc, out = 0, []
        for v in r:
            acc = wrap64(acc + v)
            out.append(acc)
        expected.append(out)
    a = vorkal.array(rows)
    assert probes.cumsum(a).tolist() == expected
    assert probes.cumsum(a, out=a) is a
    assert a.tolist() == expected
    f = vorkal.array([0.1, 0.2, 0.3])
    probes.cumsum(f, out=f)
    assert f.tolist() == [0.1, 0.1 + 0.2, (0.1 + 0.2) + 0.3]


def test_cumsum_strided_output():
    out = strided([0.0] * 3, "float64", step=3)
    probes.cumsum(strided([1.0, 2.0, 4.0], "float64")[::-1], out=out)
    assert out.tolist() == [4.0, 6.0, 7.0]


# --- euclidean_pdist -------------------------------------------------------------

def pdist_oracle(points, single):
    rnd = f32 if single else float
    points = [[rnd(v) for v in p] for p in points]
    out = []
    for i in range(len(points)):
        for j in range(i + 1, len(points)):
            total = 0.0
            for t in range(len(points[i])):
                diff = rnd(points[i][t] - points[j][t])
                total = rnd(total + rnd(diff * diff))
            out.append(rnd(math.sqrt(total)))
    return out


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_euclidean_pdist_pair_order(dtype):
    points = [[0.0, 0.0], [3.0, 4.0], [1.0, 1.0], [0.1, -2.7]]
    got = probes.euclidean_pdist(vorkal.array(points, dtype=dtype))
    assert got.shape == (6,)
    assert got.tolist() == pdist_oracle(points, dtype == "float32")
    assert got.tolist()[0] == 5.0


@pytest.mark.parametrize("shape", [(1, 3), (0, 3)])
def test_euclidean_pdist_fewer_than_two_points(shape):
    assert probes.euclidean_pdist(vorkal.zeros(shape)).shape == (0,)


def test_euclidean_pdist_zero_coordinates_and_nan():
    assert same(probes.euclidean_pdist(vorkal.zeros((3, 0))).tolist(), [0.0, 0.0, 0.0])
    got = probes.euclidean_pdist(vorkal.array([[0.0], [math.nan], [1.0]])).tolist()
    assert same(got, [math.nan, 1.0, math.nan])


def test_euclidean_pdist_batched_strided():
    stack = vorkal.array([[[0.0, 0.0, 9.0], [6.0, 8.0, 9.0]], [[1.0, 1.0, 9.0],
                                                               [1.0, 2.0, 9.0]]])
    assert probes.euclidean_pdist(stack[:, :, :2]).tolist() == [[10.0], [1.0]]


# --- indexed_negative ------------------------------------------------------------

def test_negative_marks_the_fourth_element_of_each_call():
    assert probes.indexed_negative(vorkal.array([1, 2, 3, 4, 5], dtype="int32")).tolist() == [
        -1, -2, -3, -100, -5]
    assert probes.indexed_negative(vorkal.array([1, 2, 3], dtype="int32")).tolist() == [
        -1, -2, -3]
    most_negative = -(1 << 31)
    assert probes.indexed_negative(
        vorkal.array([most_negative, (1 << 31) - 1], dtype="int32")).tolist() == [
        most_negative, -((1 << 31) - 1)]


def test_negative_count_is_per_call():
    # Rows that cannot be merged into one run reach the loop one call each.
    base = vorkal.array([[1, 2, 3, 4, 5, 0, 0], [6, 7, 8, 9, 10, 0, 0]], dtype="int32")
    assert probes.indexed_negative(base[:, :5]).tolist() == [
        [-1, -2, -3, -100, -5], [-6, -7, -8, -100, -10]]


def test_negative_indexed_repeats_and_marks():
    a = vorkal.array([1, 2, 3], dtype="int32")
    probes.indexed_negative.at(a, [0, 0, 1, 2, 1])
    assert a.tolist() == [1, 2, -200]


def test_negative_indexed_wraps_negative_indices():
    a = vorkal.array([10, 20, 30, 40, 50, 60], dtype="int32")
    view = a[::2]  # stride 8 bytes along the indexed axis
    probes.indexed_negative.at(view, [-1, 0, -3, 1, -2])
    # -1 -> 2, 0, -3 -> 0, then index 1 is marked -200, and -2 -> 1 negates it.
    assert view.tolist() == [10, 200, -50]
    assert a.tolist() == [10, 20, 200, 40, -50, 60]


@pytest.mark.parametrize("indices", [[0, 3], [-4], [1, 2, 99]])
def test_negative_indexed_out_of_range_changes_nothing(indices):
    # The core checks every index before the loop runs.
    a = vorkal.array([1, 2, 3], dtype="int32")
    with pytest.raises(IndexError):
        probes.indexed_negative.at(a, indices)
    assert a.tolist() == [1, 2, 3]


@pytest.mark.parametrize("indices", [
    vorkal.zeros((2**40, 2**40, 0), "int64"),
    vorkal.zeros((0, 2**62), "int32"),
    [],
])
def test_negative_indexed_with_no_indices_changes_nothing(indices):
    a = vorkal.array([1, 2, 3, 4, 5], dtype="int32")
    probes.indexed_negative.at(a, indices)
    assert a.tolist() == [1, 2, 3, 4, 5]


def test_negative_indexed_on_misaligned_data():
    a = vorkal.frombuffer(memoryview(bytearray(4 * 5 + 1))[1:], "int32")
    a[...] = vorkal.array([1, 2, 3, 4, 5], dtype="int32")
    probes.indexed_negative.at(a, [4, 0, 4])
    assert a.tolist() == [-1, 2, 3, 4, 5]
    with pytest.raises(IndexError):
        probes.indexed_negative.at(a, [1, 5])
    assert a.tolist() == [-1, 2, 3, 4, 5]


@pytest.mark.parametrize("given", [vorkal.zeros(0, "int32"), vorkal.zeros((1, 0), "int32")])
def test_negative_output_is_never_broadcast(given):
    out = vorkal.array([5], dtype="int32")
    with pytest.raises(ValueError, match="output 0 has loop shape"):
        probes.indexed_negative(given, out=out)
    assert out.tolist() == [5]


# --- always_error ----------------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda: probes.always_error(vorkal.array([1.0, 2.0]), vorkal.array([3.0, 4.0])),
    lambda: probes.always_error_unary(vorkal.array([1.0])),
    lambda: probes.always_error_gufunc(vorkal.array([[1.0, 2.0]]), vorkal.array([0.0])),
    lambda: probes.always_error(vorkal.zeros((0,)), vorkal.zeros((0,))),
    lambda: probes.always_error_unary(vorkal.zeros((0, 4))),
], ids=["binary", "unary", "gufunc", "binary-empty", "unary-empty"])
def test_always_error_raises_from_the_loop(call):
    with pytest.raises(RuntimeError, match=r"^How unexpected :\)!$"):
        call()
