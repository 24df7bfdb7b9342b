"""vorkal.linalg against reconstructions: A = QR with orthonormal Q and
triangular R; least squares against the normal equations solved in plain
Python."""

import os
import random
import subprocess
import sys
from fractions import Fraction

import pytest

import vorkal
from vorkal import linalg
from vorkal.linalg import LinAlgError

TOL = {"float64": 1e-12, "complex128": 1e-12, "float32": 2e-5, "complex64": 2e-5}
RESULT = {"float64": "float64", "int64": "float64", "float32": "float32",
          "complex128": "complex128", "complex64": "complex64"}


def _matrix(m, n, is_complex, seed, integer=False):
    rng = random.Random(seed)

    def real():
        return rng.randint(-9, 9) if integer else rng.randint(-256, 256) / 32

    if is_complex:
        return [[complex(real(), real()) for _ in range(n)] for _ in range(m)]
    return [[real() for _ in range(n)] for _ in range(m)]


def _array(rows, shape, dtype):
    flat = [v for row in rows for v in row]
    return vorkal.array(flat, dtype=dtype).reshape(*shape)


def _matmul(a, b):
    return [[sum(a[i][p] * b[p][j] for p in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def _h(a):
    """Conjugate transpose of a list matrix (of at least one row)."""
    return [[a[i][j].conjugate() for i in range(len(a))] for j in range(len(a[0]))]


def _solve(a, b):
    """Gaussian elimination with partial pivoting; a square, b a list of
    columns' rows (matrix)."""
    n = len(a)
    aug = [list(a[i]) + list(b[i]) for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(aug[r][c]))
        aug[c], aug[p] = aug[p], aug[c]
        for r in range(n):
            if r != c and aug[r][c]:
                f = aug[r][c] / aug[c][c]
                aug[r] = [x - f * y for x, y in zip(aug[r], aug[c])]
    return [[v / aug[i][i] for v in aug[i][n:]] for i in range(n)]


def _exactify(rows):
    # Real data is solved in exact rationals; complex in floating point.
    return [[Fraction(v) if isinstance(v, float | int) else v for v in row]
            for row in rows]


def _close(got, want, tol, scale=1.0):
    for g, w in zip(got, want, strict=True):
        assert abs(complex(g) - complex(w)) <= tol * max(scale, 1.0), (got, want)


def _matrices(arr):
    """The 2-d matrices of a stack, as lists."""
    if arr.ndim == 2:
        return [arr.tolist()]
    m, n = arr.shape[-2:]
    return arr.reshape(arr.size // (m * n), m, n).tolist() if arr.size else []


# ---------------------------------------------------------------------------
# qr

QR_SHAPES = [(4, 3), (3, 4), (5, 5), (1, 1), (6, 1), (1, 6), (2, 3, 4, 2),
             (3, 2, 5)]


@pytest.mark.parametrize("mode", ["reduced", "complete"])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "complex128",
                                   "complex64"])
@pytest.mark.parametrize("shape", QR_SHAPES)
def test_qr_reconstructs_a(shape, dtype, mode):
    *lead, m, n = shape
    count = 1
    for s in lead:
        count *= s
    mats = [_matrix(m, n, dtype.startswith("complex"), seed=i,
                    integer=dtype == "int64") for i in range(count)]
    a = _array([row for mat in mats for row in mat], shape, dtype)

    q, r = linalg.qr(a, mode=mode)

    k = min(m, n)
    qcols = m if mode == "complete" else k
    assert tuple(q.shape) == tuple(lead) + (m, qcols)
    assert tuple(r.shape) == tuple(lead) + (qcols, n)
    assert q.dtype == r.dtype == vorkal.dtype(RESULT[dtype])
    tol = TOL[RESULT[dtype]]
    for mat, qm, rm in zip(mats, _matrices(q), _matrices(r), strict=True):
        big = max(abs(v) for row in mat for v in row)
        assert all(rm[i][j] == 0 for i in range(qcols) for j in range(min(i, n)))
        gram = _matmul(_h(qm), qm)
        for i in range(qcols):
            _close(gram[i], [1.0 if j == i else 0.0 for j in range(qcols)], tol)
        for got, want in zip(_matmul(qm, rm), mat, strict=True):
            _close(got, want, tol, big)


@pytest.mark.parametrize("dtype", ["float64", "complex128"])
@pytest.mark.parametrize("shape", [(5, 3), (3, 5), (4, 4)])
def test_qr_r_mode_satisfies_the_gram_identity(shape, dtype):
    # R^H R = A^H A for the R of any QR decomposition of A.
    m, n = shape
    mat = _matrix(m, n, dtype == "complex128", seed=11)
    r = linalg.qr(_array(mat, shape, dtype), mode="r")
    assert tuple(r.shape) == (min(m, n), n)
    rm = r.tolist()
    big = max(abs(v) for row in mat for v in row) ** 2 * m
    for got, want in zip(_matmul(_h(rm), rm), _matmul(_h(mat), mat), strict=True):
        _close(got, want, 1e-12, big)


@pytest.mark.parametrize("shape, mode, q_shape, r_shape", [
    ((0, 3), "reduced", (0, 0), (0, 3)),
    ((3, 0), "reduced", (3, 0), (0, 0)),
    ((3, 0), "complete", (3, 3), (3, 0)),
    ((2, 0, 3), "reduced", (2, 0, 0), (2, 0, 3)),
])
def test_qr_of_empty_matrices(shape, mode, q_shape, r_shape):
    q, r = linalg.qr(vorkal.zeros(shape), mode=mode)
    assert (tuple(q.shape), tuple(r.shape)) == (q_shape, r_shape)
    if mode == "complete":
        assert q.tolist() == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


# ---------------------------------------------------------------------------
# lstsq

def _normal_solution(a, b):
    """x minimising ||b - a x||: (a^H a) x = a^H b (a of full column rank)."""
    ah = _h(a)
    return _solve(_matmul(ah, a), _matmul(ah, b))


def _min_norm_solution(a, b):
    """x = a^H (a a^H)^-1 b (a of full row rank)."""
    ah = _h(a)
    return _matmul(ah, _solve(_matmul(a, ah), b))


def _column_sums(a, x, b):
    """||b - a x||^2 per column."""
    ax = _matmul(a, x)
    return [sum(abs(complex(b[i][j] - ax[i][j])) ** 2 for i in range(len(b)))
            for j in range(len(b[0]))]


@pytest.mark.parametrize("dtype", ["float64", "complex128", "int64"])
@pytest.mark.parametrize("m, n, k", [(6, 3, None), (6, 3, 2), (4, 4, None),
                                     (3, 5, None), (3, 5, 3), (7, 1, 1)])
def test_lstsq_matches_the_normal_equations(m, n, k, dtype):
    is_complex = dtype == "complex128"
    a = _matrix(m, n, is_complex, seed=m * 10 + n, integer=dtype == "int64")
    b = _matrix(m, k or 1, is_complex, seed=k or 0, integer=dtype == "int64")
    b_arg = _array(b, (m, k), dtype) if k else vorkal.array(
        [row[0] for row in b], dtype=dtype)

    x, residuals, rank, s = linalg.lstsq(_array(a, (m, n), dtype), b_arg)

    exact_a, exact_b = _exactify(a), _exactify(b)
    if m >= n:
        want = _normal_solution(exact_a, exact_b)
    else:
        want = _min_norm_solution(exact_a, exact_b)
    got = x.tolist() if k else [[v] for v in x.tolist()]
    assert tuple(x.shape) == ((n, k) if k else (n,))
    for g, w in zip(got, want, strict=True):
        _close(g, w, 1e-10)
    assert rank == min(m, n)
    assert tuple(s.shape) == (min(m, n),)
    sv = s.tolist()
    assert sv == sorted(sv, reverse=True)
    frob = sum(abs(v) ** 2 for row in a for v in row)
    assert abs(sum(v * v for v in sv) - frob) <= 1e-10 * frob
    if m > n:
        _close(residuals.tolist(), _column_sums(exact_a, want, exact_b), 1e-9,
               max(_column_sums(exact_a, want, exact_b)))
    else:
        assert tuple(residuals.shape) == (0,)
    assert x.dtype == vorkal.dtype(RESULT[dtype])
    assert residuals.dtype == s.dtype == vorkal.dtype("float64")


@pytest.mark.parametrize("dtype", ["float64", "complex128"])
def test_lstsq_rank_deficient_gives_the_minimum_norm_solution(dtype):
    is_complex = dtype == "complex128"
    cols = _matrix(5, 2, is_complex, seed=21)
    a = [[r[0], r[1], r[0] + r[1]] for r in cols]          # null vector (1, 1, -1)
    b = [row[0] for row in _matrix(5, 1, is_complex, seed=22)]

    # The third column is a rounded sum, so the third singular value is
    # rounding noise near epsilon: an rcond far above it fixes the rank.
    x, residuals, rank, s = linalg.lstsq(_array(a, (5, 3), dtype),
                                         vorkal.array(b, dtype=dtype), rcond=1e-10)

    xs = x.tolist()
    assert rank == 2
    assert tuple(residuals.shape) == (0,)
    assert abs(s.tolist()[2]) < 1e-12 * s.tolist()[0]
    # Least squares: the residual is orthogonal to the columns of a...
    r = [b[i] - sum(a[i][j] * xs[j] for j in range(3)) for i in range(5)]
    for j in range(3):
        assert abs(sum(a[i][j].conjugate() * r[i] for i in range(5))) < 1e-10
    # ...and minimum norm: x is orthogonal to the null space.
    assert abs(xs[0] + xs[1] - xs[2]) < 1e-10


def test_lstsq_rcond_cuts_small_singular_values():
    a = vorkal.array([[1.0, 0.0], [0.0, 1e-10], [0.0, 0.0]])
    b = vorkal.array([1.0, 1.0, 0.0])
    x, _, rank, _ = linalg.lstsq(a, b)
    assert rank == 2 and abs(x.tolist()[1] - 1e10) < 1e-2
    x, residuals, rank, _ = linalg.lstsq(a, b, rcond=1e-5)
    assert rank == 1
    _close(x.tolist(), [1.0, 0.0], 1e-12)
    assert tuple(residuals.shape) == (0,)


@pytest.mark.parametrize("rcond, rank", [
    (2.0, 0), (1.0, 0), (float("inf"), 0), (0.5, 1), (2e-3, 1), (5e-4, 2), (0.0, 2),
    (-1.0, 2), (None, 2),
])
@pytest.mark.parametrize("dtype", ["float64", "complex128"])
def test_lstsq_rcond_keeps_its_documented_meaning(rcond, rank, dtype):
    # Singular values 1 and 1e-3; those at or below rcond * 1 count as zero.
    a = vorkal.array([[1.0, 0.0], [0.0, 1e-3], [0.0, 0.0]], dtype)
    x, residuals, got, s = linalg.lstsq(a, [1.0, 1.0, 1.0], rcond=rcond)
    assert got == rank
    assert [round(v, 12) for v in s.tolist()] == [1.0, 1e-3]
    want = [[0.0, 0.0], [1.0, 0.0], [1.0, 1000.0]][rank]
    assert [round(abs(v), 6) for v in x.tolist()] == want
    assert residuals.tolist() == ([1.0] if rank == 2 else [])


def test_lstsq_single_precision_in_gives_single_precision_out():
    a = vorkal.array([[1.0, 0.0], [1.0, 1.0], [1.0, 2.0]], dtype="float32")
    b = vorkal.array([1.0, 2.0, 4.0], dtype="float32")
    x, residuals, rank, s = linalg.lstsq(a, b)
    assert x.dtype == residuals.dtype == s.dtype == vorkal.dtype("float32")
    _close(x.tolist(), [5 / 6, 1.5], 1e-6)
    _close(residuals.tolist(), [1 / 6], 1e-6)
    x, residuals, rank, s = linalg.lstsq(a.astype("complex64"), b)
    assert x.dtype == vorkal.dtype("complex64")
    assert s.dtype == vorkal.dtype("float32")


@pytest.mark.parametrize("a_shape, b_shape, x_shape, res, rank", [
    ((0, 3), (0,), (3,), [], 0),
    ((3, 0), (3,), (0,), [14.0], 0),
    ((3, 2), (3, 0), (2, 0), [], 2),
])
def test_lstsq_with_empty_operands(a_shape, b_shape, x_shape, res, rank):
    a = vorkal.array([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]) if a_shape == (3, 2) \
        else vorkal.zeros(a_shape)
    b = vorkal.array([1.0, 2.0, 3.0]) if b_shape == (3,) else vorkal.zeros(b_shape)
    x, residuals, got_rank, s = linalg.lstsq(a, b)
    assert tuple(x.shape) == x_shape
    assert all(v == 0 for v in x.reshape(x.size).tolist())
    assert residuals.tolist() == res
    assert got_rank == rank
    assert tuple(s.shape) == (min(a_shape),)


# ---------------------------------------------------------------------------
# Errors

@pytest.mark.parametrize("call, exc, message", [
    (lambda: linalg.qr([1.0, 2.0]), ValueError,
     "qr: x must have at least two dimensions, got 1"),
    (lambda: linalg.qr([[1.0]], mode="full"), ValueError,
     "qr: invalid mode 'full'; expected one of \"reduced\", \"complete\" or \"r\""),
    (lambda: linalg.qr(vorkal.zeros((2, 2), dtype="longdouble")), TypeError,
     "qr: extended precision (longdouble) is not supported; convert to float64 "
     "or complex128"),
    (lambda: linalg.inv(vorkal.ones((2, 2), dtype="float16")), TypeError,
     "inv: half precision (float16) is not supported; convert to float32 or float64"),
    (lambda: linalg.solve(vorkal.ones((2, 2), dtype="bfloat16"), [1.0, 1.0]), TypeError,
     "solve: half precision (bfloat16) is not supported; convert to float32 or float64"),
    (lambda: linalg.lstsq([1.0, 2.0], [1.0, 2.0]), ValueError,
     "lstsq: a must be two-dimensional, got 1 dimensions"),
    (lambda: linalg.lstsq([[1.0]], vorkal.zeros((1, 1, 1))), ValueError,
     "lstsq: b must be one- or two-dimensional, got 3 dimensions"),
    (lambda: linalg.lstsq([[1.0], [2.0]], [1.0, 2.0, 3.0]), ValueError,
     "lstsq: a has 2 rows but b has 3; they must be equal"),
    (lambda: linalg.lstsq([[1.0]], [1.0], rcond=float("nan")), ValueError,
     "lstsq: rcond must be a number, not NaN"),
])
def test_bad_arguments_raise_clear_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


INF, NAN = float("inf"), float("nan")


@pytest.mark.parametrize("func, args, kwargs", [
    ("lstsq", ([[NAN, 1.0], [1.0, 2.0], [3.0, 4.0]], [1.0, 2.0, 3.0]), {}),
    ("lstsq", ([[1.0, 0.0], [0.0, 1.0]], [INF, 1.0]), {}),
    ("lstsq", ([[complex(0.0, NAN)], [1j]], [1.0, 2.0]), {}),
    ("lstsq", (vorkal.zeros((2, 0)), [NAN, 1.0]), {}),
    ("qr", ([[INF, 1.0], [1.0, 2.0]],), {}),
    ("qr", ([[1.0, 2.0], [3.0, -INF]],), {"mode": "r"}),
    ("qr", ([[complex(1.0, INF)], [1j]],), {"mode": "complete"}),
    ("qr", (vorkal.array([[[1.0, 2.0]], [[NAN, 3.0]]], dtype="float32"),), {}),
])
def test_non_finite_input_is_refused_by_every_solver(func, args, kwargs):
    with pytest.raises(ValueError) as info:
        getattr(linalg, func)(*args, **kwargs)
    # A stack's message also names the first matrix holding one.
    message = str(info.value)
    assert message.startswith(f"{func}: ")
    assert message.endswith("the input must not contain infinity or NaN")


@pytest.mark.parametrize("name, shape, info, index, message", [
    ("lstsq", (), 3, None,
     "lstsq: the matrix did not converge in its singular value decomposition (3 "
     "off-diagonal elements of an intermediate bidiagonal form did not reach zero; "
     "LAPACK gelsd info=3)"),
    ("svd_full", (3,), 1, 1, "svd: matrix 1 of the stack did not converge"),
    ("eigh", (), 2, None, "eigh: the matrix did not converge"),
    ("qr_r", (2, 3), 5, (1, 0), "qr: matrix (1, 0) of the stack could not be factored"),
    ("eig", (4,), -1, 2,
     "eig: matrix 2 of the stack holds infinity or NaN; the input must not contain "
     "infinity or NaN"),
])
def test_lapack_failures_raise_linalgerror(name, shape, info, index, message):
    # LAPACK's non-convergence cannot be provoked on purpose: the status
    # output is forged and handed to the check every call runs.
    from vorkal.linalg import _stacked
    status = vorkal.zeros(shape, dtype="int32")
    status[() if index is None else index] = info
    last = tuple(d - 1 for d in shape)
    if shape and last != (index if isinstance(index, tuple) else (index,)):
        status[last] = 7    # a later failure: only the first is named
    with pytest.raises(LinAlgError) as caught:
        _stacked.check(getattr(_stacked, name), status)
    assert str(caught.value) == message
    assert isinstance(caught.value, ValueError)
    _stacked.check(getattr(_stacked, name), vorkal.zeros(shape, dtype="int32"))


def test_native_modules_are_loaded_on_first_use_only():
    code = (
        "import sys, vorkal\n"
        "vorkal.linalg\n"
        "assert 'vorkal.linalg._stacked' not in sys.modules\n"
        "vorkal.linalg.qr([[1.0]])\n"
        "assert 'vorkal.linalg._stacked' in sys.modules\n"
        "vorkal.linalg.lstsq([[1.0]], [1.0])\n"
        "assert 'vorkal.linalg.linsolve' not in sys.modules\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ.copy())
