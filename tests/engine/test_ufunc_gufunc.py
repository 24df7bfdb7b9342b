"""Ufuncs with core signatures: core dimensions, fixed and optional ones,
the core-dimension hook and outputs whose size only out= can give."""
import pytest

from vorkal._core import _engine as vk


def vec(values, dtype="float64"):
    return vk.array([float(v) for v in values], dtype=dtype)


def mat(rows):
    return vk.array([[float(v) for v in row] for row in rows])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def matmul(a, b):
    return [[dot(row, col) for col in zip(*b)] for row in a]


# ---- reduced core dimension -------------------------------------------------------------

def test_inner_product_broadcasts_over_loop_dims(tm):
    a = [[[r * 12 + c * 4 + k for k in range(4)] for c in range(3)] for r in range(2)]
    b = [1.0, -2.0, 0.5, 3.0]
    result = tm.inner1d(vk.array(a, dtype="float64"), vec(b))
    assert result.shape == (2, 3)
    assert result.tolist() == [[dot(row, b) for row in plane] for plane in a]


@pytest.mark.parametrize("n", [0, 1, 5])
def test_contiguous_gufunc_batch_is_one_call(tm, calls, n):
    x = vk.zeros((4, 5, n))
    assert tm.inner1d(x, x).shape == (4, 5)
    (name, dims, steps, _), = calls()
    assert dims == (20, n) and steps[2:] == (8, 8, 8)
    if n:
        assert steps[:2] == (8 * n, 8 * n)


def test_core_strides_follow_the_operands(tm, calls):
    a = vk.array([[float(i * 6 + j) for j in range(6)] for i in range(3)])
    b = a[:, ::-2]                      # core stride -16
    out = tm.inner1d(a[:, :3], b)
    assert out.tolist() == [dot(r[:3], r[::-2]) for r in a.tolist()]
    assert calls() == [("inner1d", (3, 3), (48, 48, 8, 8, -16), False)]


def test_empty_loop_shape_still_calls_once(tm, calls):
    out = tm.inner1d(vk.zeros((0, 3)), vk.zeros((0, 3)))
    assert out.shape == (0,)
    (name, dims, steps, _), = calls()
    assert dims == (0, 3) and steps[3:] == (8, 8)


def test_zero_length_core_gives_zero_sum(tm):
    assert tm.inner1d(vk.zeros((2, 0)), vk.zeros((0,))).tolist() == [0.0, 0.0]


@pytest.mark.parametrize(
    "a, b, message",
    [
        ((3,), (4,), "core dimension 'i' of input 1 has size 4, but other operands give it 3"),
        ((2, 3), (2, 2), "core dimension 'i' of input 1 has size 2"),
        ((), (3,), "input 0 has 0 dimension\\(s\\), but its core signature needs 1"),
        ((2, 3), (4, 3), "could not be broadcast"),
    ],
)
def test_core_and_loop_mismatches_are_value_errors(tm, a, b, message):
    with pytest.raises(ValueError, match=message):
        tm.inner1d(vk.zeros(a), vk.zeros(b))


def test_given_output_must_match_core_and_loop_shape(tm):
    a = vk.zeros((2, 3))
    with pytest.raises(ValueError, match="output 0 has loop shape"):
        tm.inner1d(a, a, out=vk.zeros((1,)))
    with pytest.raises(ValueError):
        tm.inner1d(a, a, out=vk.zeros((3,)))
    out = vk.zeros((2,))
    assert tm.inner1d(a, a, out=out) is out


# ---- fixed core dimension ------------------------------------------------------------------

def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def test_fixed_dimension(tm):
    a = [[1.0, 2.0, 3.0], [-1.0, 0.5, 4.0]]
    b = [0.5, -2.0, 1.0]
    assert tm.cross3(mat(a), vec(b)).tolist() == [cross(r, b) for r in a]
    with pytest.raises(ValueError, match="'cross3'.*size 4, but the signature fixes it at 3"):
        tm.cross3(vk.zeros((4,)), vk.zeros((3,)))
    with pytest.raises(ValueError, match="fixes it at 3"):
        tm.cross3(vk.zeros((3,)), vk.zeros((3,)), out=vk.zeros((2,)))


def test_output_aliasing_an_input_is_not_copied(tm):
    a, b = [1.0, 2.0, 3.0], [4.0, -5.0, 6.0]
    x = vec(a)
    assert tm.cross3(x, vec(b), out=x) is x
    assert x.tolist() == cross(a, b)


# ---- optional core dimensions ---------------------------------------------------------------

A = [[1.0, 2.0], [3.0, 4.0]]
V = [5.0, -6.0]


@pytest.mark.parametrize(
    "a, b, shape, expected, dims",
    [
        (A, A, (2, 2), matmul(A, A), (1, 2, 2, 2)),
        (V, A, (2,), matmul([V], A)[0], (1, 1, 2, 2)),
        (A, V, (2,), [r[0] for r in matmul(A, [[v] for v in V])], (1, 2, 2, 1)),
        (V, V, (), dot(V, V), (1, 1, 2, 1)),
        ([A, A, A], V, (3, 2), [[dot(r, V) for r in A]] * 3, (3, 2, 2, 1)),
    ],
    ids=["matrix", "vector-matrix", "matrix-vector", "vector-vector", "batch"],
)
def test_optional_dimensions_count_as_one_and_are_dropped(tm, calls, a, b, shape, expected, dims):
    result = tm.matmul(vk.array(a), vk.array(b))
    assert result.shape == shape
    assert result.tolist() == expected
    assert calls()[0][1] == dims


def test_absent_optional_dimension_has_stride_zero(tm, calls):
    tm.matmul(vec(V), mat(A))
    (_, _, steps, _), = calls()
    assert steps[3] == 0 and steps[7] == 0     # A along m, out along m


def test_optional_dimension_rules(tm):
    with pytest.raises(ValueError, match="input 0 has 0 dimension"):
        tm.matmul(vk.array(1.0), mat(A))
    with pytest.raises(ValueError, match="core dimension 'n'"):
        tm.matmul(vec([1.0, 2.0, 3.0]), mat(A))
    out = vk.zeros((2,))
    assert tm.matmul(vec(V), mat(A), out=out) is out
    with pytest.raises(ValueError, match="core dimension 'p' of output 0 has size 3"):
        tm.matmul(vec(V), mat(A), out=vk.zeros((3,)))


# ---- core-dimension hook and outputs sized by out= -----------------------------------------

def conv(x, y):
    m, n = len(x), len(y)
    return [sum(x[i] * y[k - i] for i in range(m) if 0 <= k - i < n) for k in range(m + n - 1)]


@pytest.mark.parametrize(
    "x, y",
    [([1, 2, 3], [0, 1, 0.5]), ([2], [3]), ([], [1, 2, 3]), ([1, -1], [1, 2, 3, 4, 5])],
)
def test_hook_derives_an_output_size(tm, x, y):
    assert tm.conv(vec(x), vec(y)).tolist() == conv(x, y)


def test_hook_runs_with_the_lock_and_checks_given_outputs(tm, calls):
    out = vk.zeros((5,))
    assert tm.conv(vec([1, 2, 3]), vec([0, 1, 0.5]), out=out) is out
    assert out.tolist() == conv([1, 2, 3], [0, 1, 0.5])
    with pytest.raises(ValueError, match="conv: out has p=4, expected 5"):
        tm.conv(vec([1, 2, 3]), vec([1, 2, 3]), out=vk.zeros((4,)))
    with pytest.raises(ValueError, match="conv: both inputs are empty"):
        tm.conv(vec([]), vec([]))
    assert [entry[0] for entry in calls()] == ["conv"]


def test_hook_with_broadcast_rows(tm):
    xs = [[1.0, 2.0], [3.0, 4.0], [0.0, -1.0]]
    y = [1.0, 0.0, 2.0]
    assert tm.conv(mat(xs), vec(y)).tolist() == [conv(x, y) for x in xs]


def test_hook_may_not_change_sizes_the_operands_fix(tm):
    with pytest.raises(ValueError, match="hook of ufunc 'grow' set core dimension 'n' to 4"):
        tm.grow(vec([1, 2, 3]))


def test_undetermined_size_asks_for_out(tm):
    with pytest.raises(ValueError, match="core dimension 'p' of output 0.*pass out="):
        tm.head(vec([1, 2, 3]))
    out = vk.zeros((2, 5))
    tm.head(mat([[1, 2, 3], [4, 5, 6]]), out=out)
    assert out.tolist() == [[1, 2, 3, 0, 0], [4, 5, 6, 0, 0]]
    assert tm.head(vec([1, 2, 3]), out=vk.zeros((2,))).tolist() == [1.0, 2.0]
