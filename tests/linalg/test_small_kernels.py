"""The kernels of order 1 to 8 (solve, inv, det, slogdet, cholesky, matmul)
that call no library: their accuracy beside LAPACK's on ill-conditioned
matrices, exact answers on small integer matrices, results bit-identical
whatever the thread count, and LAPACK's failure behaviour.

LAPACK's own result for an order-n matrix A comes from the same function on
diag(A, I) of order n + 9, which is past the small kernels: partial pivoting
never takes a row of the identity block for A's columns, so its leading
block is LAPACK's factorisation of A.  Residuals are computed in mpmath at
200 bits from the float results, so they measure the results, not the
arithmetic of the check."""

import cmath
import math
import random
from fractions import Fraction

import mpmath
import pytest

import vorkal
from vorkal import linalg
from vorkal.linalg import LinAlgError

DTYPES = ["float32", "float64", "complex64", "complex128"]
# Unit roundoff of each type.
U = {"float32": 2.0**-24, "float64": 2.0**-53, "complex64": 2.0**-24, "complex128": 2.0**-53}
# Ours may be this many times LAPACK's backward error (or n u, whichever is
# more): the rounding of the two differs, their size does not.
RATIO = 4
ORDERS = range(1, 9)
PAD = 9


@pytest.fixture(autouse=True)
def high_precision():
    with mpmath.workprec(200):
        yield


# ---------------------------------------------------------------------------
# Ill-conditioned matrices, as lists of rows.

def _phase(i, j):
    # A fixed phase per entry, so that complex cases are not real ones.
    return cmath.exp(1j * (0.7 * i + 1.3 * j + 0.1 * i * j))


def hilbert(n):
    return [[1.0 / (i + j + 1) for j in range(n)] for i in range(n)]


def near_singular(n, dtype):
    # Rank one plus sqrt(u) on the diagonal (exact in both precisions).
    delta = 2.0**-10 if U[dtype] > 1e-10 else 2.0**-26
    return [[float((i + 1) * (j + 1)) + (delta if i == j else 0.0) for j in range(n)]
            for i in range(n)]


def graded(n):
    # Entries from 1 down to 2^-56 along the diagonals.
    rng = random.Random(n)
    return [[rng.uniform(0.5, 1.0) * 2.0**(-4 * (i + j)) for j in range(n)] for i in range(n)]


def tiny_pivots(n):
    # A tiny diagonal: without row interchanges the elimination would blow up.
    rng = random.Random(100 + n)
    return [[2.0**-60 if i == j else rng.uniform(-1, 1) for j in range(n)] for i in range(n)]


def growth(n):
    # The matrix with the largest growth under partial pivoting, 2^(n-1).
    return [[1.0 if i == j or j == n - 1 else (-1.0 if i > j else 0.0) for j in range(n)]
            for i in range(n)]


SQUARE_CASES = {"hilbert": lambda n, dt: hilbert(n), "near_singular": near_singular,
                "graded": lambda n, dt: graded(n), "tiny_pivots": lambda n, dt: tiny_pivots(n),
                "growth": lambda n, dt: growth(n)}


def _gram(n, dtype):
    # v v^T + sqrt(u) I: positive definite, condition about n^3 / sqrt(u).
    return near_singular(n, dtype)


def _graded_spd(n):
    # D K D with D = diag(2^-3i) and K the matrix 0.5^|i - j|: normwise
    # condition up to 2^42, well conditioned once scaled.
    return [[2.0**(-3 * (i + j)) * 0.5 ** abs(i - j) for j in range(n)] for i in range(n)]


def _spd_hilbert(n, dtype):
    # Positive definite with room in single precision only up to order 5
    # (condition 5e5); beyond it rounding decides.
    return hilbert(n) if n <= 5 or U[dtype] < 1e-10 else None


SPD_CASES = {"hilbert": _spd_hilbert, "gram": _gram,
             "graded": lambda n, dt: _graded_spd(n)}


def typed(rows, dtype, hermitian=False):
    """rows in dtype; complex types get a phase per entry (D A D^H for a
    Hermitian case, which keeps it Hermitian positive definite)."""
    n = len(rows)
    if dtype.startswith("complex"):
        if hermitian:
            d = [cmath.exp(0.9j * i) for i in range(n)]
            rows = [[d[i] * rows[i][j] * d[j].conjugate() for j in range(n)] for i in range(n)]
        else:
            rows = [[v * _phase(i, j) for j, v in enumerate(row)] for i, row in enumerate(rows)]
    return vorkal.array(rows, dtype=dtype)


def padded(a):
    """diag(a, I_PAD), in a's type."""
    n = a.shape[-1]
    out = vorkal.zeros((n + PAD, n + PAD), dtype=a.dtype)
    out[:n, :n] = a
    for i in range(n, n + PAD):
        out[i, i] = 1
    return out


def mp(a):
    """A vorkal matrix or vector as an mpmath matrix of its exact values."""
    values = a.tolist()
    if a.ndim == 1:
        values = [[v] for v in values]
    return mpmath.matrix([[mpmath.mpmathify(v) for v in row] for row in values])


def inf_norm(m):
    return max(sum(abs(m[i, j]) for j in range(m.cols)) for i in range(m.rows))


# ---------------------------------------------------------------------------
# Accuracy beside LAPACK's

def backward_error_solve(a, x, b):
    A, X, B = mp(a), mp(x), mp(b)
    return inf_norm(B - A * X) / (inf_norm(A) * inf_norm(X) + inf_norm(B))


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("case", SQUARE_CASES)
def test_solve_backward_error_is_lapacks(case, dtype):
    for n in ORDERS:
        a = typed(SQUARE_CASES[case](n, dtype), dtype)
        b = typed([[1.0 + i, (-1.0) ** i] for i in range(n)], dtype)
        ours = backward_error_solve(a, linalg.solve(a, b), b)
        bp = vorkal.zeros((n + PAD, 2), dtype=dtype)
        bp[:n] = b
        lapack = backward_error_solve(a, linalg.solve(padded(a), bp)[:n], b)
        assert ours <= RATIO * max(lapack, n * U[dtype]), (n, float(ours), float(lapack))


def inverse_residual(a, x):
    A, X = mp(a), mp(x)
    return inf_norm(A * X - mpmath.eye(A.rows)) / (inf_norm(A) * inf_norm(X))


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("case", SQUARE_CASES)
def test_inverse_residual_is_lapacks(case, dtype):
    for n in ORDERS:
        a = typed(SQUARE_CASES[case](n, dtype), dtype)
        ours = inverse_residual(a, linalg.inv(a))
        lapack = inverse_residual(a, linalg.inv(padded(a))[:n, :n])
        assert ours <= RATIO * max(lapack, n * U[dtype]), (n, float(ours), float(lapack))


def determinant_error(a, det):
    exact = mpmath.det(mp(a))
    return abs(mpmath.mpmathify(det.tolist()) - exact) / abs(exact)


def condition(a):
    A = mp(a)
    return inf_norm(A) * inf_norm(A**-1)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("case", SQUARE_CASES)
def test_determinant_error_is_within_lapacks_bound(case, dtype):
    # A determinant's error follows the condition: each of ours and LAPACK's
    # stays under n u cond(A), and ours under a few times LAPACK's where
    # LAPACK's is larger than that.
    for n in ORDERS:
        a = typed(SQUARE_CASES[case](n, dtype), dtype)
        ours = determinant_error(a, linalg.det(a))
        lapack = determinant_error(a, linalg.det(padded(a)))
        bound = n * U[dtype] * condition(a)
        assert ours <= RATIO * max(lapack, bound), (n, float(ours), float(lapack), float(bound))
        sign, logabs = linalg.slogdet(a)
        exact = mpmath.det(mp(a))
        assert abs(mpmath.mpmathify(logabs.tolist()) - mpmath.log(abs(exact))) <= RATIO * max(
            bound, 16 * U[dtype])
        assert abs(mpmath.mpmathify(sign.tolist()) - exact / abs(exact)) <= RATIO * max(
            bound, 16 * U[dtype])


def cholesky_residual(a, lower):
    A, L = mp(a), mp(lower)
    return inf_norm(L * L.H - A) / inf_norm(A)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("case", SPD_CASES)
def test_cholesky_residual_is_lapacks(case, dtype):
    for n in ORDERS:
        rows = SPD_CASES[case](n, dtype)
        if rows is None:
            continue
        a = typed(rows, dtype, hermitian=True)
        lapack_factor = linalg.cholesky(padded(a))[:n, :n]
        lower = linalg.cholesky(a)
        ours = cholesky_residual(a, lower)
        lapack = cholesky_residual(a, lapack_factor)
        assert ours <= RATIO * max(lapack, n * U[dtype]), (n, float(ours), float(lapack))
        assert all(v == 0 for i, row in enumerate(lower.tolist()) for v in row[i + 1:])
        upper = linalg.cholesky(a, upper=True)
        assert upper.tolist() == [[complex(v).conjugate() if dtype.startswith("complex") else v
                                   for v in col] for col in zip(*lower.tolist())]


# ---------------------------------------------------------------------------
# Exact answers on integer matrices

def exact_solve(a, b):
    """Gauss-Jordan elimination in fractions: a^-1 b, or None if singular."""
    n = len(a)
    rows = [[Fraction(v) for v in ra] + [Fraction(v) for v in rb] for ra, rb in zip(a, b)]
    for col in range(n):
        pivot = next((r for r in range(col, n) if rows[r][col] != 0), None)
        if pivot is None:
            return None
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(n):
            if r != col and rows[r][col] != 0:
                f = rows[r][col] / rows[col][col]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[col])]
    return [[x / rows[i][i] for x in rows[i][n:]] for i in range(n)]


def exact_det(a):
    n = len(a)
    rows = [[Fraction(v) for v in r] for r in a]
    det = Fraction(1)
    for col in range(n):
        pivot = next((r for r in range(col, n) if rows[r][col] != 0), None)
        if pivot is None:
            return Fraction(0)
        if pivot != col:
            rows[col], rows[pivot] = rows[pivot], rows[col]
            det = -det
        det *= rows[col][col]
        for r in range(col + 1, n):
            f = rows[r][col] / rows[col][col]
            rows[r] = [x - f * y for x, y in zip(rows[r], rows[col])]
    return det


def integer_matrices(n, count, seed):
    rng = random.Random(seed)
    return [[[rng.randint(-4, 4) for _ in range(n)] for _ in range(n)] for _ in range(count)]


def hadamard(m):
    """Hadamard's bound on |det m|: the product of the row lengths."""
    return math.prod(math.sqrt(sum(abs(v) ** 2 for v in row)) for row in m)


@pytest.mark.parametrize("dtype", ["float64", "complex128"])
@pytest.mark.parametrize("n", ORDERS)
def test_integer_stacks_against_fractions(n, dtype):
    mats = integer_matrices(n, 12, seed=n)
    # Rank one with powers of two: the elimination is exact, so its second
    # pivot is exactly zero and the matrix is reported singular.
    mats[3] = [[2.0 ** (i + j) for j in range(n)] for i in range(n)]
    dets = [exact_det(m) for m in mats]
    got = linalg.det(vorkal.array(mats, dtype=dtype)).tolist()
    for m, g, e in zip(mats, got, dets):
        assert abs(g - float(e)) <= n * 1e-14 * hadamard(m)
    rhs = [[float(1 - i % 2)] for i in range(n)]
    for index, (m, d) in enumerate(zip(mats, dets)):
        a = vorkal.array(m, dtype=dtype)
        if index == 3 and n > 1:
            assert got[3] == 0
            for call in (lambda: linalg.solve(a, rhs), lambda: linalg.inv(a)):
                with pytest.raises(LinAlgError, match="^(solve|inv): the matrix is singular$"):
                    call()
            continue
        if d == 0:
            continue  # rounding decides whether a pivot is exactly zero
        want = exact_solve(m, rhs)
        x = linalg.solve(a, vorkal.array(rhs, dtype=dtype)).tolist()
        scale = max(abs(float(v)) for row in want for v in row)
        assert all(abs(complex(g) - float(w)) <= 1e-10 * scale
                   for gr, wr in zip(x, want) for g, w in zip(gr, wr))
        inverse = linalg.inv(a).tolist()
        for j in range(n):
            column = exact_solve(m, [[float(i == j)] for i in range(n)])
            col_scale = max(abs(float(r[0])) for r in column)
            assert all(abs(complex(inverse[i][j]) - float(column[i][0])) <= 1e-10 * col_scale
                       for i in range(n))


# ---------------------------------------------------------------------------
# Threads, strides and failures

@pytest.fixture
def restore_threads():
    before = vorkal.get_num_threads()
    yield
    vorkal.set_num_threads(before)


def random_stack(count, n, dtype, seed, spd=False):
    g = vorkal.random.Generator(seed)
    shape = (count, n, n)
    a = g.uniform(-1, 1, size=shape)
    if dtype.startswith("complex"):
        a = a + 1j * g.uniform(-1, 1, size=shape)
    if spd:
        a = vorkal.matmul(a, vorkal.conj(a.mT))
    a = a + n * vorkal.eye(n)
    return a.astype(dtype)


CALLS = {
    "solve": lambda a: linalg.solve(a, a[..., :2]),
    "inv": linalg.inv,
    "det": linalg.det,
    "slogdet": lambda a: linalg.slogdet(a).logabsdet,
    "cholesky": linalg.cholesky,
    "cholesky_upper": lambda a: linalg.cholesky(a, upper=True),
    "matmul": lambda a: vorkal.matmul(a, a),
}


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("n", [2, 5, 8])
@pytest.mark.parametrize("name", CALLS)
def test_small_stacks_are_bit_identical_across_thread_counts(name, n, dtype, restore_threads):
    # 2 MiB of matrices: the core splits the stack over its threads.
    count = 2**21 // (n * n * vorkal.dtype(dtype).itemsize)
    a = random_stack(count, n, dtype, seed=n, spd=name.startswith("cholesky"))
    results = []
    for threads in (1, 2, 3):
        vorkal.set_num_threads(threads)
        results.append(bytes(memoryview(CALLS[name](a))))
    assert results[0] == results[1] == results[2]


def test_the_first_failing_matrix_of_a_split_stack_is_named(restore_threads):
    vorkal.set_num_threads(3)
    a = random_stack(30_000, 4, "float64", seed=1)
    a[29_000] = 0.0
    a[7_001] = vorkal.array([[1.0, 2.0, 0.0, 0.0], [2.0, 4.0, 0.0, 0.0],
                             [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]])
    for call, name in ((lambda: linalg.solve(a, a[..., :1]), "solve"),
                       (lambda: linalg.inv(a), "inv")):
        with pytest.raises(LinAlgError) as info:
            call()
        assert str(info.value) == f"{name}: matrix 7001 of the stack is singular"
    d = linalg.det(a)
    assert d[7_001].tolist() == 0.0 and d[29_000].tolist() == 0.0
    sign, logabs = linalg.slogdet(a)
    assert sign[7_001].tolist() == 0.0 and logabs[7_001].tolist() == -math.inf
    s = vorkal.zeros((30_000, 4, 4)) + vorkal.eye(4)
    s[12_345, 3, 3] = -1.0
    s[20_000, 0, 0] = 0.0
    with pytest.raises(LinAlgError) as info:
        linalg.cholesky(s)
    assert str(info.value) == "cholesky: matrix 12345 of the stack is not positive definite"


@pytest.mark.parametrize("dtype", DTYPES)
def test_strided_operands_give_the_contiguous_answer(dtype):
    # Transposed and every-other-element views: the kernels read by strides.
    a = random_stack(6, 5, dtype, seed=3)
    big = vorkal.zeros((6, 10, 10), dtype=dtype)
    big[:, ::2, ::2] = a.mT
    view = big[:, ::2, ::2].mT
    exact = a.copy()
    for f in (linalg.inv, linalg.det, lambda x: linalg.solve(x, x[..., 1:3])):
        assert bytes(memoryview(f(view))) == bytes(memoryview(f(exact)))
    assert bytes(memoryview(vorkal.matmul(view, view))) == bytes(
        memoryview(vorkal.matmul(exact, exact)))


@pytest.mark.parametrize("dtype", DTYPES)
def test_nan_and_infinity_propagate_without_an_error(dtype):
    nan, inf = math.nan, math.inf
    for bad in (nan, inf):
        a = vorkal.array([[4.0, 1.0, 0.0], [1.0, bad, 1.0], [0.0, 1.0, 4.0]], dtype=dtype)
        x = linalg.solve(a, vorkal.ones((3,), dtype=dtype)).tolist()
        inverse = linalg.inv(a).tolist()
        d = complex(linalg.det(a).tolist())
        if bad != bad:
            assert all(cmath.isnan(complex(v)) for v in x)
            assert all(cmath.isnan(complex(v)) for row in inverse for v in row)
            assert cmath.isnan(d)
        else:
            # The infinite pivot's row and column drop out: x = (1/4, 0, 1/4).
            assert [complex(v) for v in x] == [0.25, 0.0, 0.25]
            assert cmath.isinf(d)
        # cholesky: a NaN factor with status 0, as for larger matrices.
        f = linalg.cholesky(a).tolist()
        assert all(cmath.isnan(complex(v)) for row in f for v in row)
    # A NaN below a zero pivot is not taken as the pivot (LAPACK's reference
    # pivot search keeps the first largest): singular there.
    with pytest.raises(LinAlgError, match="^solve: the matrix is singular$"):
        linalg.solve(vorkal.array([[0.0, 1.0], [nan, 1.0]], dtype=dtype), [1.0, 1.0])


@pytest.mark.parametrize("dtype", DTYPES + ["int64"])
def test_small_products_against_a_naive_loop(dtype):
    rng = random.Random(5)
    for m, n, p in [(1, 1, 1), (8, 8, 8), (3, 0, 2), (2, 7, 5), (8, 1, 8), (1, 8, 1), (0, 3, 3)]:
        a = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(m)]
        b = [[rng.randint(-9, 9) for _ in range(p)] for _ in range(n)]
        want = [[sum(a[i][l] * b[l][j] for l in range(n)) for j in range(p)] for i in range(m)]
        va = vorkal.array(a, dtype=dtype).reshape(m, n)
        vb = vorkal.array(b, dtype=dtype).reshape(n, p)
        got = vorkal.matmul(vorkal.stack([va, va]), vorkal.stack([vb, vb])).tolist()
        assert got == [want, want]
        if m and p:
            assert vorkal.matmul(va[0], vb).tolist() == want[0]
            assert vorkal.matmul(va, vb[:, 0]).tolist() == [r[0] for r in want]


@pytest.mark.parametrize("dtype", DTYPES)
def test_square_and_rectangular_products_agree_to_the_bit(dtype):
    # Square products are unrolled at compile time, others not: an entry
    # sums the same products in the same order either way.
    # (Real products of order 8 and complex ones from 5 are OpenBLAS's.)
    n = 3 if dtype.startswith("complex") else 6
    a = random_stack(50, n, dtype, seed=8) * 0.37
    b = random_stack(50, n, dtype, seed=9) * 1.91
    wide = vorkal.zeros((50, n, n + 1), dtype=dtype)
    wide[..., :n] = b
    square = vorkal.matmul(a, b)
    assert bytes(memoryview(vorkal.matmul(a, wide)[..., :n].copy())) == bytes(memoryview(square))


def test_order_nine_takes_the_lapack_path_with_the_same_answers():
    # On either side of the boundary, the answers agree with the oracle.
    for n in (8, 9):
        a = vorkal.array([[float(i == j) * 2 + (j == i + 1) for j in range(n)] for i in range(n)])
        x = linalg.solve(a, vorkal.ones((n,))).tolist()
        want = exact_solve(a.tolist(), [[1.0]] * n)
        assert all(abs(g - float(w[0])) <= 1e-14 for g, w in zip(x, want))
