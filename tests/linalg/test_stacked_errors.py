"""Failures users can act on (the function and the first failing matrix of a
stack are named), infinity and NaN input, and the threads of stacked calls:
bit-identical results whatever the thread count, OpenBLAS's thread count
restored after a split call."""

import math
import random

import pytest

import vorkal
from vorkal import linalg
from vorkal.linalg import LinAlgError


def _eye_stack(count, n, dtype="float64"):
    flat = [1.0 if i == j else 0.0 for _ in range(count) for i in range(n) for j in range(n)]
    return vorkal.array(flat, dtype=dtype).reshape(count, n, n)


def _poisoned(count, n, index, value, dtype="float64"):
    """An identity stack whose matrix `index` (a flat position) is replaced
    by `value` (a list matrix)."""
    a = _eye_stack(count, n, dtype)
    a[index] = vorkal.array(value, dtype=dtype)
    return a


SINGULAR = [[1.0, 2.0], [2.0, 4.0]]
INDEFINITE = [[1.0, 2.0], [2.0, 1.0]]


@pytest.mark.parametrize("dtype", ["float32", "float64", "complex64", "complex128"])
@pytest.mark.parametrize("call, value, message", [
    (lambda a: linalg.solve(a, a), SINGULAR, "solve: matrix 3 of the stack is singular"),
    (lambda a: linalg.inv(a), SINGULAR, "inv: matrix 3 of the stack is singular"),
    (lambda a: linalg.cholesky(a), INDEFINITE,
     "cholesky: matrix 3 of the stack is not positive definite"),
    (lambda a: linalg.cholesky(a, upper=True), INDEFINITE,
     "cholesky: matrix 3 of the stack is not positive definite"),
])
def test_a_failing_member_of_a_stack_is_named(call, value, message, dtype):
    with pytest.raises(LinAlgError) as info:
        call(_poisoned(6, 2, 3, value, dtype))
    assert str(info.value) == message


def test_the_index_of_a_failing_matrix_covers_every_batch_axis():
    a = _eye_stack(6, 2).reshape(2, 3, 2, 2)
    a[1, 2] = vorkal.array(SINGULAR)
    with pytest.raises(LinAlgError, match=r"^inv: matrix \(1, 2\) of the stack is singular$"):
        linalg.inv(a)
    with pytest.raises(LinAlgError, match=r"^inv: the matrix is singular$"):
        linalg.inv(SINGULAR)


NAN, INF = math.nan, math.inf


@pytest.mark.parametrize("func", [
    linalg.qr, linalg.eig, linalg.eigvals, linalg.eigh, linalg.eigvalsh, linalg.svd,
    linalg.svdvals, linalg.pinv, linalg.matrix_rank,
    lambda a: linalg.qr(a, mode="r"), lambda a: linalg.qr(a, mode="complete"),
])
@pytest.mark.parametrize("bad", [NAN, INF, -INF])
def test_iterative_decompositions_refuse_infinity_and_nan(func, bad):
    a = _poisoned(4, 2, 2, [[1.0, bad], [0.0, 1.0]])
    with pytest.raises(LinAlgError, match="matrix 2 of the stack holds infinity or NaN"):
        func(a)
    with pytest.raises(LinAlgError, match="the input must not contain infinity or NaN"):
        func([[bad, 1.0], [1.0, 1.0]])


def test_qr_and_lstsq_refuse_infinity_with_one_message():
    for call, name in [(lambda: linalg.qr([[INF, 0.0], [0.0, 1.0]]), "qr"),
                       (lambda: linalg.lstsq([[INF, 0.0], [0.0, 1.0]], [1.0, 1.0]), "lstsq")]:
        with pytest.raises(LinAlgError) as info:
            call()
        assert str(info.value) == f"{name}: the input must not contain infinity or NaN"


def test_direct_solvers_propagate_nan_as_documented():
    a = vorkal.array([[NAN, 0.0], [0.0, 1.0]])
    assert math.isnan(linalg.det(a).tolist())
    assert all(math.isnan(v) for v in linalg.solve(a, [1.0, 1.0]).tolist()[:1])
    # cholesky: infinity or NaN in the lower triangle gives a NaN factor;
    # the upper triangle is not read.
    for bad in ([[NAN, 0.0], [0.0, 1.0]], [[1.0, 0.0], [INF, 1.0]]):
        f = linalg.cholesky(vorkal.array([bad, [[4.0, 0.0], [0.0, 1.0]]]))
        assert all(math.isnan(v) for row in f.tolist()[0] for v in row)
        assert f.tolist()[1] == [[2.0, 0.0], [0.0, 1.0]]
    assert linalg.cholesky([[4.0, NAN], [0.0, 1.0]]).tolist() == [[2.0, 0.0], [0.0, 1.0]]
    # Norms: NaN stays NaN, infinity gives infinity.
    assert math.isnan(linalg.matrix_norm(a, ord=2).tolist())
    assert linalg.matrix_norm([[INF, 0.0], [0.0, 1.0]], ord="nuc").tolist() == INF


@pytest.mark.parametrize("shape", [(0, 3, 3), (2, 0, 0), (0, 0, 0, 0)])
@pytest.mark.parametrize("func", ["inv", "cholesky", "eigh", "eigvalsh", "eig", "eigvals", "det",
                                  "svdvals", "pinv", "matrix_rank", "matrix_norm"])
def test_empty_stacks_and_matrices_have_no_failures(func, shape):
    # No matrix can fail: the status check must not trip over an empty stack.
    result = getattr(linalg, func)(vorkal.zeros(shape))
    for part in result if isinstance(result, tuple) else (result,):
        assert part.size == 0 or shape[-1] == 0


def test_a_singular_det_is_zero_not_an_error():
    assert linalg.det([[1.0, 2.0], [2.0, 4.0]]).tolist() == 0.0


@pytest.mark.parametrize("func, args", [
    (linalg.solve, ([[1.0]], [[1.0]])),
    (linalg.svd, ([[1.0]],)),
    (linalg.qr, ([[1.0]],)),
])
def test_extended_precision_is_refused_by_name(func, args):
    with pytest.raises(TypeError, match="extended precision"):
        func(*(vorkal.array(a, dtype="longdouble") for a in args))


# ---------------------------------------------------------------------------
# Threads

def _random_stack(count, n, seed, dtype="float64"):
    rng = random.Random(seed)
    flat = [rng.uniform(-1, 1) + (n if i % (n + 1) == 0 else 0)
            for _ in range(count) for i in range(n * n)]
    return vorkal.array(flat, dtype=dtype).reshape(count, n, n)


@pytest.fixture
def restore_threads():
    before = vorkal.get_num_threads()
    yield
    vorkal.set_num_threads(before)


CALLS = {
    "solve": lambda a: linalg.solve(a, a[:, :, :1]),
    "inv": linalg.inv,
    "eigh": lambda a: linalg.eigh(a).eigenvectors,
    "svd": lambda a: linalg.svd(a).U,
    "qr": lambda a: linalg.qr(a).R,
    "matmul": lambda a: vorkal.matmul(a, a),
    "det": linalg.det,
}


@pytest.mark.parametrize("name", CALLS)
def test_stack_results_are_bit_identical_across_thread_counts(name, restore_threads):
    a = _random_stack(1000, 16, seed=1)       # large enough to be split
    results = []
    for threads in (1, 2, 3):
        vorkal.set_num_threads(threads)
        results.append(bytes(memoryview(CALLS[name](a))))
    assert results[0] == results[1] == results[2]


def test_openblas_thread_count_is_restored_after_split_calls(restore_threads):
    from vorkal.linalg import _stacked

    before = _stacked.blas_threads()
    vorkal.set_num_threads(2)
    a = _random_stack(1000, 16, seed=2)
    linalg.solve(a, a)
    assert _stacked.blas_threads() == before
    # Also when the split call fails.
    a[700] = vorkal.zeros((16, 16))
    with pytest.raises(LinAlgError, match="matrix 700 of the stack is singular"):
        linalg.inv(a)
    assert _stacked.blas_threads() == before


def test_openblas_thread_count_is_restored_after_overlapping_calls(restore_threads):
    # Split runs from several Python threads at once hold OpenBLAS at one
    # thread in turns that overlap; the count comes back only after the last.
    import threading

    from vorkal.linalg import _stacked

    before = _stacked.blas_threads()
    vorkal.set_num_threads(2)
    a = _random_stack(1000, 16, seed=3)
    expected = bytes(memoryview(linalg.inv(a)))
    results = []

    def work():
        for _ in range(3):
            results.append(bytes(memoryview(linalg.inv(a))) == expected)

    workers = [threading.Thread(target=work) for _ in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert results == [True] * 12
    assert _stacked.blas_threads() == before
