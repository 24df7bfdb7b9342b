"""vorkal.linalg's decompositions and solvers against backward-error oracles
computed in plain Python (A = QR, AX = B, AV = V diag(w), A = U S Vh, ...),
on random and ill-conditioned stacks, real and complex, single and double.

Bounds are backward errors in units of the precision's epsilon, scaled by
the matrix size, with generous room (LAPACK's are a small multiple of n):
nothing here depends on how a CPU's kernels round."""

import cmath
import math
import random

import pytest

import vorkal
from vorkal import linalg

EPS = {"float32": 2.0**-23, "float64": 2.0**-52,
       "complex64": 2.0**-23, "complex128": 2.0**-52}
REAL = {"float32": "float32", "float64": "float64",
        "complex64": "float32", "complex128": "float64"}
DTYPES = list(EPS)
# Backward errors must stay below this many epsilons times the order.
SLACK = 50


# ---------------------------------------------------------------------------
# Plain-Python matrices (lists of rows of complex numbers).

def _entry(rng, is_complex):
    re = rng.uniform(-1, 1)
    return complex(re, rng.uniform(-1, 1)) if is_complex else re


def _random(rng, m, n, is_complex):
    return [[_entry(rng, is_complex) for _ in range(n)] for _ in range(m)]


def _ill_conditioned(rng, n, is_complex, cond=1e6):
    """Q1 diag(1 .. 1/cond) Q2 with Householder reflections Q1, Q2."""
    def householder():
        v = [_entry(rng, is_complex) for _ in range(n)]
        norm2 = sum(abs(x) ** 2 for x in v)
        return [[(1 if i == j else 0) - 2 * v[i] * v[j].conjugate() / norm2
                 if isinstance(v[j], complex) else
                 (1 if i == j else 0) - 2 * v[i] * v[j] / norm2
                 for j in range(n)] for i in range(n)]
    d = [cond ** (-i / max(1, n - 1)) for i in range(n)]
    q1, q2 = householder(), householder()
    return _mm([[q1[i][j] * d[j] for j in range(n)] for i in range(n)], q2)


def _mm(a, b):
    return [[sum(a[i][p] * b[p][j] for p in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def _h(a):
    return [[complex(a[i][j]).conjugate() for i in range(len(a))] for j in range(len(a[0]))]


def _sub(a, b):
    return [[x - y for x, y in zip(ra, rb)] for ra, rb in zip(a, b)]


def _fro(a):
    return math.sqrt(sum(abs(x) ** 2 for row in a for x in row))


def _eye(n):
    return [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]


def _stack(mats, dtype, lead):
    flat = [x for mat in mats for row in mat for x in row]
    m, n = len(mats[0]), len(mats[0][0])
    if not dtype.startswith("complex"):
        flat = [x.real if isinstance(x, complex) else x for x in flat]
    return vorkal.array(flat, dtype=dtype).reshape(*lead, m, n)


def _unstack(arr):
    """The matrices of a stack (ndim >= 2) as lists of rows."""
    m, n = arr.shape[-2:]
    count = arr.size // (m * n) if m * n else 0
    return [[[complex(x) for x in row] for row in mat]
            for mat in arr.reshape(count, m, n).tolist()]


def _unstack_vectors(arr):
    k = arr.shape[-1]
    return [[complex(x) for x in v] for v in arr.reshape(arr.size // k, k).tolist()]


def _cases(dtype, lead, m, n, seed, ill=False):
    rng = random.Random(seed)
    is_complex = dtype.startswith("complex")
    count = math.prod(lead)
    if ill:
        mats = [_ill_conditioned(rng, m, is_complex) for _ in range(count)]
    else:
        mats = [_random(rng, m, n, is_complex) for _ in range(count)]
    return mats, _stack(mats, dtype, lead)


def _assert_small(residual, scale, dtype, n, what):
    bound = SLACK * max(n, 1) * EPS[dtype]
    assert residual <= bound * scale, f"{what}: {residual / scale:.3g} > {bound:.3g}"


STACKS = [((), 4, 4), ((3,), 5, 5), ((2, 3), 3, 3), ((1,), 1, 1), ((4,), 8, 8)]


# ---------------------------------------------------------------------------
# solve and inv

# Condition 1e6 only in double precision: single precision's is near 1e7.
@pytest.mark.parametrize("dtype, ill", [(d, False) for d in DTYPES]
                         + [("float64", True), ("complex128", True)])
@pytest.mark.parametrize("lead, n, _", STACKS)
def test_solve_has_a_small_backward_error(dtype, lead, n, _, ill):
    mats, a = _cases(dtype, lead, n, n, seed=n, ill=ill)
    rhs, b = _cases(dtype, lead, n, 2, seed=n + 100)
    x = linalg.solve(a, b)
    assert tuple(x.shape) == tuple(lead) + (n, 2)
    assert x.dtype == vorkal.dtype(dtype)
    for am, bm, xm in zip(mats, rhs, _unstack(x), strict=True):
        res = _fro(_sub(_mm(am, xm), bm))
        _assert_small(res, _fro(am) * _fro(xm), dtype, n, "||AX - B|| / (||A|| ||X||)")


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, n, _", STACKS)
def test_inv_has_a_small_backward_error(dtype, lead, n, _):
    mats, a = _cases(dtype, lead, n, n, seed=2 * n)
    inv = linalg.inv(a)
    for am, im in zip(mats, _unstack(inv), strict=True):
        res = _fro(_sub(_mm(am, im), _eye(n)))
        _assert_small(res, _fro(am) * _fro(im), dtype, n, "||A inv(A) - I||")


def test_solve_takes_a_vector_and_broadcasts_stacks():
    a = vorkal.array([[[2.0, 0.0], [0.0, 4.0]], [[1.0, 1.0], [0.0, 1.0]]])
    x = linalg.solve(a, [2.0, 4.0])
    assert tuple(x.shape) == (2, 2)
    assert x.tolist() == [[1.0, 1.0], [-2.0, 4.0]]
    # A (2, 1, M, M) stack against (3, M, K) right-hand sides.
    x = linalg.solve(a.reshape(2, 1, 2, 2), vorkal.zeros((3, 2, 1)))
    assert tuple(x.shape) == (2, 3, 2, 1)


# ---------------------------------------------------------------------------
# qr

QR_SHAPES = [((), 5, 3), ((), 3, 5), ((2,), 4, 4), ((2, 2), 6, 2), ((3,), 1, 4)]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, m, n", QR_SHAPES)
@pytest.mark.parametrize("mode", ["reduced", "complete"])
def test_qr_reconstructs_with_orthonormal_q(dtype, lead, m, n, mode):
    mats, a = _cases(dtype, lead, m, n, seed=m * 7 + n)
    q, r = linalg.qr(a, mode=mode)
    k = m if mode == "complete" else min(m, n)
    assert tuple(q.shape) == tuple(lead) + (m, k)
    assert tuple(r.shape) == tuple(lead) + (k, n)
    for am, qm, rm in zip(mats, _unstack(q), _unstack(r), strict=True):
        assert all(rm[i][j] == 0 for i in range(k) for j in range(min(i, n)))
        _assert_small(_fro(_sub(_mm(qm, rm), am)), _fro(am), dtype, max(m, n), "||A - QR||")
        _assert_small(_fro(_sub(_mm(_h(qm), qm), _eye(k))), 1.0, dtype, m, "||Q^H Q - I||")


# ---------------------------------------------------------------------------
# eigh, eig

def _hermitian(mat, is_complex):
    n = len(mat)
    out = [[(mat[i][j] + complex(mat[j][i]).conjugate()) / 2 for j in range(n)]
           for i in range(n)]
    if not is_complex:
        out = [[x.real if isinstance(x, complex) else x for x in row] for row in out]
    return out


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, n, _", STACKS)
def test_eigh_pairs_satisfy_av_equals_v_lambda(dtype, lead, n, _):
    is_complex = dtype.startswith("complex")
    rng = random.Random(n)
    mats = [_hermitian(_random(rng, n, n, is_complex), is_complex)
            for _ in range(math.prod(lead))]
    a = _stack(mats, dtype, lead)
    w, v = linalg.eigh(a)
    assert w.dtype == vorkal.dtype(REAL[dtype])
    assert linalg.eigvalsh(a).dtype == vorkal.dtype(REAL[dtype])
    for am, wv, vm, w2 in zip(mats, _unstack_vectors(w), _unstack(v),
                              _unstack_vectors(linalg.eigvalsh(a)), strict=True):
        assert [x.real for x in wv] == sorted(x.real for x in wv)
        av = _mm(am, vm)
        vl = [[vm[i][j] * wv[j] for j in range(n)] for i in range(n)]
        _assert_small(_fro(_sub(av, vl)), _fro(am), dtype, n, "||AV - V diag(w)||")
        _assert_small(_fro(_sub(_mm(_h(vm), vm), _eye(n))), 1.0, dtype, n, "||V^H V - I||")
        for x, y in zip(wv, w2, strict=True):
            _assert_small(abs(x - y), _fro(am), dtype, n, "eigvalsh against eigh")


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, n, _", STACKS)
def test_eig_pairs_satisfy_av_equals_v_lambda(dtype, lead, n, _):
    mats, a = _cases(dtype, lead, n, n, seed=3 * n)
    w, v = linalg.eig(a)
    want = "complex64" if REAL[dtype] == "float32" else "complex128"
    assert w.dtype == v.dtype == vorkal.dtype(want)
    vals = linalg.eigvals(a)
    for am, wv, vm, w2 in zip(mats, _unstack_vectors(w), _unstack(v),
                              _unstack_vectors(vals), strict=True):
        av = _mm(am, vm)
        vl = [[vm[i][j] * wv[j] for j in range(n)] for i in range(n)]
        _assert_small(_fro(_sub(av, vl)), _fro(am), dtype, n, "||AV - V diag(w)||")
        for j in range(n):
            norm = math.sqrt(sum(abs(vm[i][j]) ** 2 for i in range(n)))
            assert abs(norm - 1) < 1e-3
        # eigvals gives the same spectrum (in any order).
        for x in w2:
            assert min(abs(x - y) for y in wv) <= 1e-3 * max(1.0, abs(x))


def test_eig_of_a_rotation_gives_a_conjugate_pair():
    w, v = linalg.eig([[0.0, -1.0], [1.0, 0.0]])
    assert sorted(w.tolist(), key=lambda z: z.imag) == [-1j, 1j]
    for j, lam in enumerate(w.tolist()):
        col = [row[j] for row in v.tolist()]
        av = [-col[1], col[0]]
        assert all(abs(x - lam * y) < 1e-12 for x, y in zip(av, col))


# ---------------------------------------------------------------------------
# svd, svdvals, pinv, matrix_rank

SVD_SHAPES = [((), 5, 3), ((), 3, 5), ((2,), 4, 4), ((2, 2), 6, 2), ((), 1, 1)]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, m, n", SVD_SHAPES)
@pytest.mark.parametrize("full", [True, False])
def test_svd_reconstructs_with_orthonormal_factors(dtype, lead, m, n, full):
    mats, a = _cases(dtype, lead, m, n, seed=m * 5 + n)
    u, s, vh = linalg.svd(a, full_matrices=full)
    k = min(m, n)
    ucols, vrows = (m, n) if full else (k, k)
    assert tuple(u.shape) == tuple(lead) + (m, ucols)
    assert tuple(s.shape) == tuple(lead) + (k,)
    assert tuple(vh.shape) == tuple(lead) + (vrows, n)
    assert s.dtype == vorkal.dtype(REAL[dtype])
    for am, um, sv, vm, s2 in zip(mats, _unstack(u), _unstack_vectors(s), _unstack(vh),
                                  _unstack_vectors(linalg.svdvals(a)), strict=True):
        sv = [x.real for x in sv]
        assert sv == sorted(sv, reverse=True) and sv[-1] >= 0
        usv = _mm([[um[i][j] * sv[j] for j in range(k)] for i in range(m)],
                  [row for row in vm[:k]])
        _assert_small(_fro(_sub(usv, am)), _fro(am), dtype, max(m, n), "||A - U S Vh||")
        _assert_small(_fro(_sub(_mm(_h(um), um), _eye(ucols))), 1.0, dtype, m, "U")
        _assert_small(_fro(_sub(_mm(vm, _h(vm)), _eye(vrows))), 1.0, dtype, n, "Vh")
        for x, y in zip(sv, s2, strict=True):
            _assert_small(abs(x - y), _fro(am), dtype, max(m, n), "svdvals against svd")


@pytest.mark.parametrize("dtype", ["float64", "complex128"])
@pytest.mark.parametrize("m, n", [(5, 3), (3, 5), (4, 4)])
def test_pinv_satisfies_the_penrose_conditions(dtype, m, n):
    mats, a = _cases(dtype, (2,), m, n, seed=m + n)
    # A rank-deficient member: its last column repeats the first.
    mats[1] = [row[:-1] + [row[0]] for row in mats[1]]
    a = _stack(mats, dtype, (2,))
    p = linalg.pinv(a, rtol=1e-8)
    assert tuple(p.shape) == (2, n, m)
    for am, pm in zip(mats, _unstack(p), strict=True):
        fa, fp = _fro(am), _fro(pm)
        size = 10 * max(m, n)
        _assert_small(_fro(_sub(_mm(_mm(am, pm), am), am)), fa * fp * fa, dtype, size,
                      "A P A = A")
        _assert_small(_fro(_sub(_mm(_mm(pm, am), pm), pm)), fp * fa * fp, dtype, size,
                      "P A P = P")
        ap, pa = _mm(am, pm), _mm(pm, am)
        _assert_small(_fro(_sub(ap, _h(ap))), fa * fp, dtype, size, "(AP)^H = AP")
        _assert_small(_fro(_sub(pa, _h(pa))), fa * fp, dtype, size, "(PA)^H = PA")


@pytest.mark.parametrize("dtype", ["float32", "float64", "complex64", "complex128"])
def test_matrix_rank_of_exactly_rank_deficient_stacks(dtype):
    # Small integers: the rank is exact, and rtol=1e-3 sits far from the
    # rounding noise (1e-7 relative at worst) and far below the smallest
    # non-zero singular value.
    mats = [
        [[1, 2, 3], [2, 4, 6], [1, 0, 1]],      # rank 2
        [[1, 1, 1], [1, 1, 1], [1, 1, 1]],      # rank 1
        [[2, 0, 0], [0, 3, 0], [0, 0, 5]],      # rank 3
        [[0, 0, 0], [0, 0, 0], [0, 0, 0]],      # rank 0
    ]
    a = _stack([[[float(x) for x in row] for row in m] for m in mats], dtype, (4,))
    rank = linalg.matrix_rank(a, rtol=1e-3)
    assert rank.dtype == vorkal.dtype("int64")
    assert rank.tolist() == [2, 1, 3, 0]
    # rtol broadcasts against the stack.
    per = linalg.matrix_rank(a[2], rtol=vorkal.array([0.1, 0.5, 0.9]))
    assert per.tolist() == [3, 2, 1]


# ---------------------------------------------------------------------------
# cholesky, det, slogdet

@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("lead, n, _", STACKS)
@pytest.mark.parametrize("upper", [False, True])
def test_cholesky_reconstructs(dtype, lead, n, _, upper):
    is_complex = dtype.startswith("complex")
    rng = random.Random(n + 50)
    mats = []
    for _ in range(math.prod(lead)):
        b = _random(rng, n, n, is_complex)
        spd = _mm(b, _h(b))
        spd = [[spd[i][j] + (n if i == j else 0) for j in range(n)] for i in range(n)]
        if not is_complex:
            spd = [[x.real for x in row] for row in spd]
        mats.append(spd)
    a = _stack(mats, dtype, lead)
    f = linalg.cholesky(a, upper=upper)
    for am, fm in zip(mats, _unstack(f), strict=True):
        if upper:
            assert all(fm[i][j] == 0 for i in range(n) for j in range(i))
            rec = _mm(_h(fm), fm)
        else:
            assert all(fm[i][j] == 0 for i in range(n) for j in range(i + 1, n))
            rec = _mm(fm, _h(fm))
        assert all(fm[i][i].real > 0 and fm[i][i].imag == 0 for i in range(n))
        _assert_small(_fro(_sub(rec, am)), _fro(am), dtype, n, "||A - L L^H||")


def _exact_det(mat):
    from fractions import Fraction
    a = [[Fraction(x) for x in row] for row in mat]
    n, det = len(a), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if a[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            a[c], a[p] = a[p], a[c]
            det = -det
        det *= a[c][c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return det


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_det_and_slogdet_of_integer_matrices(dtype):
    rng = random.Random(9)
    mats = [[[rng.randint(-4, 4) for _ in range(4)] for _ in range(4)] for _ in range(6)]
    mats.append([[1, 2, 3, 4], [2, 4, 6, 8], [0, 1, 0, 1], [1, 0, 0, 2]])  # singular
    a = _stack([[[float(x) for x in row] for row in m] for m in mats], dtype, (7,))
    det = linalg.det(a).tolist()
    sign, logabs = linalg.slogdet(a)
    rel = 1e-4 if dtype == "float32" else 1e-12
    for got, s, la, m in zip(det, sign.tolist(), logabs.tolist(), mats, strict=True):
        want = _exact_det(m)
        assert abs(got - float(want)) <= rel * max(1.0, abs(float(want))) * 50
        if want == 0:
            # The exactly singular member: LU meets an exact zero pivot only
            # if elimination is exact, which small integers make it.
            assert s == 0 and la == -math.inf
        else:
            assert s == (1.0 if want > 0 else -1.0)
            assert abs(la - math.log(abs(want))) <= rel * 50


def test_slogdet_does_not_overflow_where_det_does():
    a = vorkal.array([[1e200, 0.0], [0.0, 1e200]])
    assert linalg.det(a).tolist() == math.inf
    sign, logabs = linalg.slogdet(a)
    assert sign.tolist() == 1.0
    assert abs(logabs.tolist() - 400 * math.log(10)) < 1e-10


def test_complex_slogdet_sign_has_unit_modulus():
    a = vorkal.array([[2j, 0.0], [0.0, 3.0]])
    sign, logabs = linalg.slogdet(a)
    assert abs(sign.tolist() - 1j) < 1e-15
    assert abs(logabs.tolist() - math.log(6)) < 1e-15
    assert cmath.isclose(linalg.det(a).tolist(), 6j)
