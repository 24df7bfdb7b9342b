"""Products, element access and norms against exact or math-module oracles.

Operands are small integers (or floats holding them), whose products and
sums are exact in every precision and every BLAS kernel; norms are checked
against math.fsum / math.hypot with tolerances far above rounding."""

import itertools
import math
import random

import pytest

import vorkal
from vorkal import linalg


def _mm(a, b):
    return [[sum(a[i][p] * b[p][j] for p in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def _ints(rng, *shape):
    if len(shape) == 1:
        return [rng.randint(-5, 5) for _ in range(shape[0])]
    return [_ints(rng, *shape[1:]) for _ in range(shape[0])]


def _strided_views(arr):
    """`arr` itself, a transposed copy seen back through .T, and a view
    with a step: the layouts BLAS reads in place or needs packed."""
    yield "contiguous", arr
    yield "transposed", arr.T.copy().T
    m, n = arr.shape[-2:]
    wide = vorkal.zeros((m, 2 * n), dtype=arr.dtype)
    wide[:, ::2] = arr
    yield "column-step", wide[:, ::2]


MATMUL_TYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
                "float32", "float64", "complex64", "complex128"]


@pytest.mark.parametrize("dtype", MATMUL_TYPES)
@pytest.mark.parametrize("m, k, n", [(3, 4, 2), (1, 5, 1), (6, 1, 3), (4, 4, 4)])
def test_matmul_is_exact_on_small_integers(dtype, m, k, n):
    rng = random.Random(m * 100 + k * 10 + n)
    lo = 0 if dtype.startswith("uint") else None
    a = [[abs(x) if lo == 0 else x for x in row] for row in _ints(rng, m, k)]
    b = [[abs(x) if lo == 0 else x for x in row] for row in _ints(rng, k, n)]
    want = _mm(a, b)
    for (la, va), (lb, vb) in itertools.product(
            _strided_views(vorkal.array(a, dtype=dtype)),
            _strided_views(vorkal.array(b, dtype=dtype))):
        got = vorkal.matmul(va, vb)
        assert got.dtype == vorkal.dtype(dtype)
        assert got.tolist() == want, (la, lb)


@pytest.mark.parametrize("shape_a, shape_b, shape_out", [
    ((3,), (3,), ()),
    ((2, 3), (3,), (2,)),
    ((3,), (3, 4), (4,)),
    ((5, 2, 3), (3, 4), (5, 2, 4)),
    ((2, 1, 2, 3), (4, 3, 2), (2, 4, 2, 2)),
    ((0, 2, 3), (3, 1), (0, 2, 1)),
    ((2, 0), (0, 3), (2, 3)),
])
def test_matmul_shapes_vectors_and_broadcasting(shape_a, shape_b, shape_out):
    a = vorkal.zeros(shape_a) if math.prod(shape_a) == 0 else \
        vorkal.array([1.0] * math.prod(shape_a)).reshape(*shape_a)
    b = vorkal.zeros(shape_b) if math.prod(shape_b) == 0 else \
        vorkal.array([2.0] * math.prod(shape_b)).reshape(*shape_b)
    for out in (vorkal.matmul(a, b), a @ b):
        assert tuple(out.shape) == shape_out
        flat = out.reshape(out.size).tolist() if out.ndim else [out.tolist()]
        assert flat == [2.0 * shape_a[-1]] * out.size


def test_matmul_operator_refuses_what_matmul_refuses():
    a, flags = vorkal.zeros((2, 3)), vorkal.zeros((3, 2), dtype="bool")
    for bad in (lambda: a @ flags, lambda: flags.T @ a.T):
        with pytest.raises(TypeError, match="must be numeric"):
            bad()
    with pytest.raises(ValueError):
        a @ vorkal.zeros((4, 2))
    with pytest.raises(ValueError):
        vorkal.zeros(()) @ a
    with pytest.raises(TypeError):
        a @ 2.0
    c = vorkal.ones((2, 2))
    c @= vorkal.ones((2, 2))
    assert c.tolist() == [[2.0, 2.0], [2.0, 2.0]]


def test_matmul_writes_a_non_contiguous_out_and_a_big_product_is_exact():
    n = 300
    a = vorkal.array([[float((i + j) % 3 - 1) for j in range(n)] for i in range(n)])
    b = vorkal.array([[float((i * j) % 5 - 2) for j in range(n)] for i in range(n)])
    want = _mm(a.tolist(), b.tolist())
    assert vorkal.matmul(a, b).tolist() == want
    assert vorkal.matmul(a.T, b).tolist() == _mm(a.T.tolist(), b.tolist())


@pytest.mark.parametrize("call, message", [
    (lambda: vorkal.matmul(vorkal.zeros((2, 3)), vorkal.zeros((4, 2))),
     "matmul: x1 has 3 columns (last dimension) but x2 has 4 rows "
     "(second-to-last dimension); they must be equal"),
    (lambda: vorkal.matmul(vorkal.zeros((2, 3)), vorkal.zeros((2,))),
     "matmul: x1 has 3 columns (last dimension) but x2 has 2 rows "
     "(only dimension); they must be equal"),
    (lambda: vorkal.matmul(vorkal.zeros(()), vorkal.zeros((2,))),
     "matmul: operands must have at least one dimension"),
    (lambda: linalg.solve(vorkal.zeros((3, 3)), vorkal.zeros((2,))),
     "solve: x1 is 3 x 3 but x2 has 2 rows (its only dimension); they must be equal"),
    (lambda: linalg.inv(vorkal.zeros((2, 3))),
     "inv: x must be square in its last two dimensions, got 2 x 3"),
    (lambda: linalg.det(vorkal.zeros((3,))),
     "det: x must have at least two dimensions, got 1"),
    (lambda: linalg.cross([1.0, 2.0], [1.0, 2.0]),
     "cross: both operands must have size 3 along axis -1, got 2 and 2"),
    (lambda: vorkal.vecdot([1.0, 2.0], [1.0, 2.0, 3.0]),
     "vecdot: x1 has 2 elements along axis -1 but x2 has 3; they must be equal"),
    (lambda: vorkal.tensordot(vorkal.zeros((2, 3)), vorkal.zeros((4, 2)), axes=1),
     "tensordot: axis 1 of x1 (size 3) and axis 0 of x2 (size 4) must have equal sizes"),
    (lambda: linalg.matrix_norm(vorkal.zeros((2, 2)), ord=3),
     "matrix_norm: ord must be 'fro', 'nuc', 1, -1, 2, -2, inf or -inf, got 3"),
])
def test_shape_errors_say_which_dimensions_disagree(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


# ---------------------------------------------------------------------------
# vecdot, outer, cross, tensordot, diagonal, trace, matrix_power

@pytest.mark.parametrize("dtype", MATMUL_TYPES)
def test_vecdot_outer_cross_are_exact(dtype):
    rng = random.Random(4)
    unsigned = dtype.startswith("uint")
    x = [abs(v) for v in _ints(rng, 3)] if unsigned else _ints(rng, 3)
    y = [abs(v) for v in _ints(rng, 3)] if unsigned else _ints(rng, 3)
    a, b = vorkal.array(x, dtype=dtype), vorkal.array(y, dtype=dtype)
    assert vorkal.vecdot(a, b).tolist() == sum(p * q for p, q in zip(x, y))
    assert linalg.outer(a, b).tolist() == [[p * q for q in y] for p in x]
    if not unsigned:
        want = [x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2],
                x[0] * y[1] - x[1] * y[0]]
        assert linalg.cross(a, b).tolist() == want


def test_vecdot_conjugates_its_first_operand_and_takes_an_axis():
    assert vorkal.vecdot([1j, 2.0], [1j, 3.0]).tolist() == 7 + 0j
    a = vorkal.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    assert vorkal.vecdot(a, a, axis=-2).tolist() == [35.0, 56.0]


def test_cross_along_an_inner_axis():
    a = vorkal.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]])   # vectors in columns
    b = vorkal.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]])
    assert linalg.cross(a, b, axis=-2).tolist() == [[0.0, 1.0], [0.0, 0.0], [1.0, 0.0]]


@pytest.mark.parametrize("axes, y_shape", [
    (0, (2, 3)), (1, (2, 3)), (2, (3, 2, 2)), (([1, 0], [0, 1]), (3, 2, 2)),
    (([2], [0]), (2, 2)), (3, (2, 3, 2)),
])
def test_tensordot_against_the_definition(axes, y_shape):
    rng = random.Random(5)
    x = _ints(rng, 2, 3, 2)
    y = _ints(rng, *y_shape)
    a = vorkal.array(x, dtype="int64")
    b = vorkal.array(y, dtype="int64")
    got = vorkal.tensordot(a, b, axes=axes)
    if isinstance(axes, int):
        ax1, ax2 = list(range(3 - axes, 3)), list(range(axes))
    else:
        ax1, ax2 = axes
    sa, sb = (2, 3, 2), tuple(b.shape)
    free1 = [i for i in range(3) if i not in ax1]
    free2 = [j for j in range(len(sb)) if j not in ax2]
    out_shape = tuple(sa[i] for i in free1) + tuple(sb[j] for j in free2)
    assert tuple(got.shape) == out_shape
    flat = got.reshape(max(1, got.size)).tolist() if got.ndim else [got.tolist()]

    def at(t, idx):
        for i in idx:
            t = t[i]
        return t

    for pos, idx in enumerate(itertools.product(*(range(s) for s in out_shape))):
        fi, fj = idx[:len(free1)], idx[len(free1):]
        total = 0
        for c in itertools.product(*(range(sa[i]) for i in ax1)):
            ia, ib = [0] * 3, [0] * len(sb)
            for k, i in enumerate(free1):
                ia[i] = fi[k]
            for k, j in enumerate(free2):
                ib[j] = fj[k]
            for k, (i, j) in enumerate(zip(ax1, ax2)):
                ia[i] = ib[j] = c[k]
            total += at(x, ia) * at(y, ib)
        assert flat[pos] == total


# The int64 limits (INT64_MIN has no negation) and past them: empty diagonals.
@pytest.mark.parametrize("offset", [-3, -1, 0, 1, 2, 4, -(2**63), -(2**63) + 1, 2**63 - 1,
                                    -(2**64), 2**64])
def test_diagonal_and_trace_against_the_definition(offset):
    x = [[[10 * i + j + 100 * s for j in range(4)] for i in range(3)] for s in range(2)]
    a = vorkal.array(x, dtype="int32")
    diag = linalg.diagonal(a, offset=offset)
    want = [[m[i][i + offset] for i in range(3) if 0 <= i + offset < 4] for m in x]
    assert diag.tolist() == want
    tr = linalg.trace(a, offset=offset)
    assert tr.dtype == vorkal.dtype("int64")
    assert tr.tolist() == [sum(w) for w in want]
    assert linalg.trace(a.astype("float32"), offset=offset).dtype == vorkal.dtype("float32")
    flags = linalg.diagonal(vorkal.array(x, dtype="int32") % 3 == 0, offset=offset)
    assert flags.dtype == vorkal.bool
    assert flags.tolist() == [[v % 3 == 0 for v in w] for w in want]


@pytest.mark.parametrize("n", [-3, -1, 0, 1, 2, 5])
def test_matrix_power_against_repeated_products(n):
    m = [[1, 1], [0, 1]]                # m^n = [[1, n], [0, 1]], also for n < 0
    a = vorkal.array([m, [[2, 0], [0, 1]]], dtype="float64")
    got = linalg.matrix_power(a, n).tolist()
    assert got[0] == [[1.0, float(n)], [0.0, 1.0]]
    assert got[1] == [[2.0**n, 0.0], [0.0, 1.0]]


def test_matrix_transpose_is_a_view_of_the_last_two_axes():
    a = vorkal.array([[[1, 2, 3]], [[4, 5, 6]]])
    t = vorkal.matrix_transpose(a)
    assert tuple(t.shape) == (2, 3, 1)
    assert t.tolist() == [[[1], [2], [3]], [[4], [5], [6]]]
    assert linalg.matrix_transpose is vorkal.matrix_transpose


# ---------------------------------------------------------------------------
# norms

VECTORS = [[3.0, -4.0, 12.0], [1e300, 1e300, -1e300], [1e-300, -3e-300],
           [0.0, 0.0], [2.0, -0.5, 0.25, 7.0]]


@pytest.mark.parametrize("v", VECTORS)
@pytest.mark.parametrize("ord", [2, 1, 3, 0.5, math.inf, -math.inf, 0, -1, -2])
def test_vector_norm_against_math(v, ord):
    got = linalg.vector_norm(vorkal.array(v), ord=ord).tolist()
    mags = [abs(x) for x in v]
    if ord == math.inf:
        want = max(mags)
    elif ord == -math.inf:
        want = min(mags)
    elif ord == 0:
        want = float(sum(1 for x in mags if x))
    elif ord == 2:
        want = math.hypot(*mags)
    elif ord < 0 and min(mags) == 0:
        want = 0.0
    else:
        # Exact in rationals where the scaled terms allow; mpmath would do
        # too, but these scaled sums are well inside double's range.
        scale = max(mags) if ord > 0 else min(mags)
        if scale == 0:
            want = 0.0
        else:
            want = scale * math.fsum((x / scale) ** ord for x in mags) ** (1 / ord)
    assert got == pytest.approx(want, rel=1e-12, abs=0)


def test_vector_norm_axes_keepdims_and_complex():
    a = vorkal.array([[[3.0, 4.0], [6.0, 8.0]], [[0.0, 1.0], [1.0, 0.0]]])
    assert linalg.vector_norm(a, axis=-1).tolist() == [[5.0, 10.0], [1.0, 1.0]]
    got = linalg.vector_norm(a, axis=(0, 2), keepdims=True)
    assert tuple(got.shape) == (1, 2, 1)
    assert got.reshape(2).tolist() == pytest.approx([math.hypot(3, 4, 0, 1),
                                                     math.hypot(6, 8, 1, 0)], rel=1e-14)
    z = linalg.vector_norm(vorkal.array([3 + 4j, 0j], dtype="complex64"))
    assert z.dtype == vorkal.dtype("float32") and z.tolist() == 5.0
    assert linalg.vector_norm(vorkal.array([3, 4])).dtype == vorkal.dtype("float64")


MATRIX = [[1.0, -2.0, 3.0], [-4.0, 5.0, -6.0]]


@pytest.mark.parametrize("ord, want", [
    ("fro", math.sqrt(91.0)),
    (1, 9.0), (-1, 5.0), (math.inf, 15.0), (-math.inf, 6.0),
])
def test_matrix_norm_elementwise_orders(ord, want):
    got = linalg.matrix_norm(vorkal.array([MATRIX, MATRIX]), ord=ord)
    assert got.tolist() == pytest.approx([want, want], rel=1e-14)


def test_matrix_norm_spectral_orders_against_a_known_svd():
    # Singular values of diag(3, -4) padded: 4 and 3.
    a = vorkal.array([[3.0, 0.0], [0.0, -4.0], [0.0, 0.0]])
    assert linalg.matrix_norm(a, ord=2).tolist() == pytest.approx(4.0, rel=1e-14)
    assert linalg.matrix_norm(a, ord=-2).tolist() == pytest.approx(3.0, rel=1e-14)
    assert linalg.matrix_norm(a, ord="nuc").tolist() == pytest.approx(7.0, rel=1e-14)
    assert tuple(linalg.matrix_norm(a, keepdims=True).shape) == (1, 1)
