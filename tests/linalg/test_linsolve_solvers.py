"""The six LAPACK routines on real problems, checked against plain-Python
oracles, and the dictionaries they return."""
import random

import pytest

import vorkal

TOL = 1e-10


# ---------------------------------------------------------------------------
# Plain-Python matrices: lists of rows.

def random_matrix(rows, cols, complex_, seed):
    rng = random.Random(seed)
    if complex_:
        return [[complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(cols)]
                for _ in range(rows)]
    return [[rng.uniform(-1, 1) for _ in range(cols)] for _ in range(rows)]


def conj(x):
    return x.conjugate() if isinstance(x, complex) else x


def adjoint(a):
    return [[conj(x) for x in column] for column in zip(*a)]


def matmul(a, b):
    return [[sum(x * y for x, y in zip(row, column)) for column in zip(*b)] for row in a]


def solve(a, b):
    """Gaussian elimination with partial pivoting: a x = b (square a)."""
    n = len(a)
    rows = [list(ra) + list(rb) for ra, rb in zip(a, b)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(rows[r][col]))
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(n):
            if r != col:
                f = rows[r][col] / rows[col][col]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[col])]
    return [[x / rows[i][i] for x in rows[i][n:]] for i in range(n)]


def assert_close(got, want, tol=TOL):
    assert len(got) == len(want)
    for gr, wr in zip(got, want):
        assert len(gr) == len(wr)
        for g, w in zip(gr, wr):
            assert abs(g - w) <= tol * max(1.0, abs(w)), (got, want)


def identity(n):
    return [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]


# ---------------------------------------------------------------------------
# Column-major buffers for LAPACK.

def fortran(rows, dtype, ld=None):
    """The matrix in column-major order, each column padded to `ld` entries:
    a C-contiguous (columns, ld) array."""
    ld = ld or len(rows)
    columns = [list(c) + [0] * (ld - len(rows)) for c in zip(*rows)]
    return vorkal.array(columns, dtype=dtype)


def from_fortran(array, rows):
    """The leading `rows` rows of a column-major (columns, ld) array."""
    return [list(r) for r in zip(*(c[:rows] for c in array.tolist()))]


def query(function, args, work_at):
    """Runs a workspace query; LAPACK's optimal LWORK."""
    result = function(*args)
    assert result["info"] == 0
    return int(args[work_at].tolist()[0].real)


# ---------------------------------------------------------------------------
# QR.

@pytest.mark.parametrize("shape", [(6, 4), (4, 4), (3, 5), (1, 1)])
@pytest.mark.parametrize("kind", ["real", "complex"])
def test_qr_reconstructs_and_q_is_orthonormal(linsolve, shape, kind):
    m, n = shape
    k = min(m, n)
    complex_ = kind == "complex"
    dtype = "complex128" if complex_ else "float64"
    geqrf, orgqr = ((linsolve.zgeqrf, linsolve.zungqr) if complex_
                    else (linsolve.dgeqrf, linsolve.dorgqr))
    rows = random_matrix(m, n, complex_, seed=m * 10 + n)

    a = fortran(rows, dtype)
    tau = vorkal.zeros(k, dtype)
    work = vorkal.zeros(1, dtype)
    lwork = query(geqrf, [m, n, a, m, tau, work, -1, 0], 5)
    work = vorkal.zeros(max(lwork, n), dtype)
    assert geqrf(m, n, a, m, tau, work, len(work), 0)["info"] == 0

    factored = from_fortran(a, m)
    r = [[factored[i][j] if j >= i else 0.0 for j in range(n)] for i in range(k)]

    # Q: the first k columns, from the k reflectors left in a.
    q_buffer = vorkal.array(a.tolist()[:k], dtype=dtype)
    work = vorkal.zeros(1, dtype)
    lwork = query(orgqr, [m, k, k, q_buffer, m, tau, work, -1, 0], 6)
    work = vorkal.zeros(max(lwork, k), dtype)
    assert orgqr(m, k, k, q_buffer, m, tau, work, len(work), 0)["info"] == 0
    q = from_fortran(q_buffer, m)

    assert_close(matmul(q, r), rows)
    assert_close(matmul(adjoint(q), q), identity(k))


# ---------------------------------------------------------------------------
# Least squares.

def gelsd(linsolve, rows, rhs, complex_, rcond=-1.0):
    """Minimum-norm least squares through dgelsd/zgelsd: (x, result, s)."""
    m, n, nrhs = len(rows), len(rows[0]), len(rhs[0])
    ldb = max(m, n)
    dtype = "complex128" if complex_ else "float64"
    a = fortran(rows, dtype)
    b = fortran(rhs, dtype, ld=ldb)
    s = vorkal.zeros(min(m, n))
    work = vorkal.zeros(1, dtype)
    iwork = vorkal.zeros(1, "int32")
    if complex_:
        rwork = vorkal.zeros(1)
        args = [m, n, nrhs, a, m, b, ldb, s, rcond, 0, work, -1, rwork, iwork, 0]
        assert linsolve.zgelsd(*args)["info"] == 0
        rwork = vorkal.zeros(int(rwork.tolist()[0]))
    else:
        args = [m, n, nrhs, a, m, b, ldb, s, rcond, 0, work, -1, iwork, 0]
        assert linsolve.dgelsd(*args)["info"] == 0
    lwork = int(work.tolist()[0].real)
    work = vorkal.zeros(lwork, dtype)
    iwork = vorkal.zeros(iwork.tolist()[0], "int32")
    if complex_:
        result = linsolve.zgelsd(m, n, nrhs, a, m, b, ldb, s, rcond, 0, work, lwork,
                                 rwork, iwork, 0)
    else:
        result = linsolve.dgelsd(m, n, nrhs, a, m, b, ldb, s, rcond, 0, work, lwork,
                                 iwork, 0)
    assert result["info"] == 0
    return from_fortran(b, n), result, s.tolist()


def frobenius2(rows):
    return sum(abs(x) ** 2 for row in rows for x in row)


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_consistent_overdetermined_system_is_solved_exactly(linsolve, complex_):
    rows = random_matrix(7, 3, complex_, seed=1)
    x_true = random_matrix(3, 2, complex_, seed=2)
    x, result, s = gelsd(linsolve, rows, matmul(rows, x_true), complex_)
    assert_close(x, x_true, 1e-9)
    assert result["rank"] == 3
    # The singular values carry the whole Frobenius norm.
    assert abs(sum(v * v for v in s) - frobenius2(rows)) < 1e-9


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_inconsistent_system_matches_normal_equations(linsolve, complex_):
    rows = random_matrix(8, 4, complex_, seed=3)
    rhs = random_matrix(8, 1, complex_, seed=4)
    x, result, _ = gelsd(linsolve, rows, rhs, complex_)
    ah = adjoint(rows)
    assert_close(x, solve(matmul(ah, rows), matmul(ah, rhs)), 1e-9)
    assert result["rank"] == 4


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_underdetermined_system_gets_minimum_norm_solution(linsolve, complex_):
    rows = random_matrix(3, 6, complex_, seed=5)
    rhs = random_matrix(3, 2, complex_, seed=6)
    x, result, _ = gelsd(linsolve, rows, rhs, complex_)
    ah = adjoint(rows)
    assert_close(x, matmul(ah, solve(matmul(rows, ah), rhs)), 1e-9)
    assert_close(matmul(rows, x), rhs, 1e-9)
    assert result["rank"] == 3


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_rank_deficient_system_reports_its_rank(linsolve, complex_):
    # Columns c, c, d: rank 2.  The minimum-norm solution splits the weight
    # of c evenly: solve with [c, d] for (y, z), then x = (y/2, y/2, z).
    base = random_matrix(6, 2, complex_, seed=7)
    rows = [[c, c, d] for c, d in base]
    rhs = random_matrix(6, 1, complex_, seed=8)
    # The zero singular value comes out near machine epsilon, above or below
    # it by the BLAS kernel's rounding: cut well above that knife edge.
    x, result, s = gelsd(linsolve, rows, rhs, complex_, rcond=1e-10)
    bh = adjoint(base)
    (y,), (z,) = solve(matmul(bh, base), matmul(bh, rhs))
    assert_close(x, [[y / 2], [y / 2], [z]], 1e-9)
    assert result["rank"] == 2
    assert abs(s[2]) < 1e-12 * s[0]


def test_rcond_cuts_small_singular_values(linsolve):
    rows = [[1.0, 0.0], [0.0, 1e-6], [0.0, 0.0]]
    x, result, _ = gelsd(linsolve, rows, [[1.0], [1.0], [1.0]], False, rcond=1e-3)
    assert result["rank"] == 1
    assert_close(x, [[1.0], [0.0]])


# ---------------------------------------------------------------------------
# Result dictionaries.

def test_result_dictionaries(linsolve):
    a = fortran(random_matrix(4, 2, False, 9), "float64")
    za = fortran(random_matrix(4, 2, True, 9), "complex128")
    tau, ztau = vorkal.zeros(2), vorkal.zeros(2, "complex128")
    work, zwork = vorkal.zeros(64), vorkal.zeros(64, "complex128")
    results = {
        "dgeqrf": linsolve.dgeqrf(4, 2, a, 4, tau, work, 64, 77),
        "zgeqrf": linsolve.zgeqrf(4, 2, za, 4, ztau, zwork, 64, 77),
        "dorgqr": linsolve.dorgqr(4, 2, 2, a, 4, tau, work, 64, 77),
        "zungqr": linsolve.zungqr(4, 2, 2, za, 4, ztau, zwork, 64, 77),
    }
    b = vorkal.array([[1.0, 2.0, 3.0, 4.0]])
    zb = vorkal.array([[1j, 2.0, 3.0, 4.0]])
    s = vorkal.zeros(2)
    a = fortran(random_matrix(4, 2, False, 10), "float64")
    za = fortran(random_matrix(4, 2, True, 10), "complex128")
    work, zwork = vorkal.zeros(2000), vorkal.zeros(2000, "complex128")
    iwork, rwork = vorkal.zeros(100, "int32"), vorkal.zeros(2000)
    # rank and info are LAPACK's outputs: whatever is passed in is overwritten.
    results["dgelsd"] = linsolve.dgelsd(4, 2, 1, a, 4, b, 4, s, 0.25, -9, work, 2000,
                                        iwork, 77)
    results["zgelsd"] = linsolve.zgelsd(4, 2, 1, za, 4, zb, 4, s, 1, -9, zwork, 2000,
                                        rwork, iwork, 77)

    head = ["m", "n", "lda", "lwork", "info"]
    gelsd = ["m", "n", "nrhs", "lda", "ldb", "rcond", "rank", "lwork", "info"]
    expected_keys = {
        "dgeqrf": ["dgeqrf_"] + head,
        "zgeqrf": ["zgeqrf_"] + head,
        "dorgqr": ["dorgqr_", "info"],
        "zungqr": ["zungqr_", "info"],
        "dgelsd": ["dgelsd_"] + gelsd,
        "zgelsd": ["zgelsd_"] + [k for k in gelsd if k != "rcond"],
    }
    for name, result in results.items():
        assert list(result) == expected_keys[name], name
        for key, value in result.items():
            assert type(value) is (float if key == "rcond" else int), (name, key)
        assert result["info"] == 0, name
    assert results["dgeqrf"] == dict(results["dgeqrf"], m=4, n=2, lda=4, lwork=64)
    assert results["dgelsd"]["rcond"] == 0.25
    assert results["dgelsd"]["rank"] == results["zgelsd"]["rank"] == 2
    assert (results["zgelsd"]["nrhs"], results["zgelsd"]["ldb"]) == (1, 4)


def test_reloading_is_refused(linsolve):
    import importlib
    import sys

    name = linsolve.__name__
    del sys.modules[name]
    try:
        with pytest.raises(ImportError, match="^cannot load module more than once per process$"):
            importlib.import_module(name)
    finally:
        sys.modules[name] = linsolve
