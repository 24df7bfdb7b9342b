"""Calling elementwise ufuncs: broadcasting, strides, coalescing, loop
selection, weak scalars, conversions, out= and errors from loops."""
import sys

import pytest

from vorkal._core import _engine as vk


def arange(n, dtype="float64"):
    return vk.array([float(i) for i in range(n)], dtype=dtype)


def grid(rows, cols, dtype="float64"):
    return vk.array([[float(r * cols + c) for c in range(cols)] for r in range(rows)], dtype=dtype)


def shape_of(v):
    return (len(v),) + shape_of(v[0]) if isinstance(v, list) and v else ((0,) if v == [] else ())


def py_add(x, y):
    """Oracle: x + y on nested lists, broadcast by the right-aligned rule."""
    sx, sy = shape_of(x), shape_of(y)
    nd = max(len(sx), len(sy))
    shape = tuple(
        max(a, b)
        for a, b in zip((1,) * (nd - len(sx)) + sx, (1,) * (nd - len(sy)) + sy)
    )

    def item(v, s, index):
        for i, n in zip(index[nd - len(s):], s):
            v = v[0 if n == 1 else i]
        return v

    def build(index):
        if len(index) == nd:
            return item(x, sx, index) + item(y, sy, index)
        return [build(index + (i,)) for i in range(shape[len(index)])]

    return build(())


# ---- broadcasting and strides ------------------------------------------------------

@pytest.mark.parametrize(
    "make_x, make_y",
    [
        (lambda: grid(2, 3), lambda: arange(3)),
        (lambda: grid(2, 1), lambda: grid(1, 3)),
        (lambda: vk.array(5.0), lambda: grid(2, 3)),
        (lambda: grid(3, 4)[:, ::-1], lambda: grid(3, 4)[::-1, :]),
        (lambda: grid(3, 4).T, lambda: arange(3)),
        (lambda: arange(10)[::3], lambda: arange(8)[::-2]),
        (lambda: grid(4, 6)[1:3, ::2], lambda: grid(3, 1)[1:]),
    ],
    ids=["row", "outer", "scalar", "negative", "transposed", "stepped", "mixed"],
)
def test_broadcast_and_strided_operands(tm, make_x, make_y):
    x, y = make_x(), make_y()
    expected = py_add(x.tolist(), y.tolist())
    result = tm.add(x, y)
    assert result.tolist() == expected
    assert result.dtype == vk.dtype("float64") and result.flags.c_contiguous


def test_loop_sees_negative_and_zero_strides(tm, calls):
    x = arange(4)[::-1]
    tm.add(x, 1.0)
    assert calls() == [("add_float64", (4,), (-8, 0, 8), False)]


def test_incompatible_shapes_are_refused(tm):
    with pytest.raises(ValueError, match=r"'add'.*could not be broadcast.*\(2,3\) \(4,\)"):
        tm.add(grid(2, 3), arange(4))


# ---- coalescing -----------------------------------------------------------------------

@pytest.mark.parametrize("n", [1, 3, 7])
def test_contiguous_batch_is_one_call(tm, calls, n):
    x = vk.zeros((4, 5, n))
    assert tm.add(x, x).shape == (4, 5, n)
    assert calls() == [("add_float64", (20 * n,), (8, 8, 8), False)]


def test_runs_are_split_only_where_strides_differ(tm, calls):
    x = grid(3, 60)[:, :40]          # rows are 480 bytes apart, 40 elements each
    assert tm.add(x, 1.0).tolist() == py_add(x.tolist(), 1.0)
    assert calls() == [("add_float64", (40,), (8, 0, 8), False)] * 3


def test_short_runs_reach_the_loop_gathered(tm, calls):
    x = grid(3, 4)[:, :2]            # rows are 32 bytes apart, 2 elements each
    assert tm.add(x, 1.0).tolist() == py_add(x.tolist(), 1.0)
    # x is gathered into one contiguous run; the scalar and the fresh output
    # are passed as they are.
    assert calls() == [("add_float64", (6,), (8, 0, 8), False)]


def test_broadcast_rows_coalesce_with_zero_strides(tm, calls):
    tm.add(vk.zeros((6, 1)), vk.array(1.0))
    assert calls() == [("add_float64", (6,), (8, 0, 8), False)]


@pytest.mark.parametrize("shape", [(0,), (3, 0), (0, 4, 2)])
def test_empty_loop_shape_calls_once_with_zero(tm, calls, shape):
    result = tm.add(vk.zeros(shape), 1.0)
    assert result.shape == shape
    log = calls()
    assert len(log) == 1 and log[0][1] == (0,)


def test_loops_run_without_the_interpreter_lock(tm, calls):
    tm.add(grid(3, 3), grid(3, 3))
    tm.add(vk.zeros((0,)), 1.0)
    assert [entry[3] for entry in calls()] == [False, False]


# ---- overlapping operands ------------------------------------------------------------

def test_output_may_be_an_input(tm):
    x = arange(5)
    assert tm.add(x, x, out=x) is x
    assert x.tolist() == [0.0, 2.0, 4.0, 6.0, 8.0]


@pytest.mark.parametrize("src, dst", [
    (slice(0, 5), slice(1, 6)),              # output ahead of the input
    (slice(1, 6), slice(0, 5)),              # output behind the input
    (slice(5, None, -1), slice(0, 6)),       # reversed onto itself
    (slice(0, 6, 2), slice(1, 4)),           # strided, interleaved
])
def test_partially_overlapping_input_is_read_before_written(tm, src, dst):
    values = [float(i * i) for i in range(6)]
    x = vk.array(values)
    tm.add(x[src], x[src], out=x[dst])
    expected = list(values)
    expected[dst] = [2 * v for v in values[src]]
    assert x.tolist() == expected


def misaligned(values, dtype):
    """A writeable array of `values` whose data starts one byte off alignment."""
    itemsize = vk.dtype(dtype).itemsize
    a = vk.frombuffer(memoryview(bytearray(len(values) * itemsize + 1))[1:], dtype)
    a[...] = vk.array(values, dtype)
    assert not a.flags.aligned
    return a


@pytest.mark.parametrize("dtype", ["int64", "float32", "float64", "complex64", "complex128"])
def test_misaligned_operands_reach_loops_aligned(tm, dtype):
    values = [1, 2, 3, 5, 8]
    twice = vk.array([2 * v for v in values], dtype).tolist()
    x, out = misaligned(values, dtype), misaligned([0] * 5, dtype)
    assert tm.add(x, x, out=out) is out
    assert out.tolist() == twice and x.tolist() == vk.array(values, dtype).tolist()
    assert tm.add(x, x).tolist() == twice
    assert tm.add(x, x, out=x) is x  # in place
    assert x.tolist() == twice
    grid_out = misaligned([0] * 6, dtype).reshape(2, 3)[::-1]
    tm.add(vk.array([1, 2, 3], dtype), vk.array([[10], [20]], dtype), out=grid_out)
    assert grid_out.tolist() == vk.array([[11, 12, 13], [21, 22, 23]], dtype).tolist()


@pytest.mark.parametrize("in_shape, out_shape", [
    ((0,), (1,)), ((0, 4), (1, 4)), ((3,), (1,)), ((2, 3), (3,)), ((2, 3), (1, 3)),
    ((4, 0), (4, 1)),
])
def test_outputs_are_never_broadcast(tm, in_shape, out_shape):
    out = vk.zeros(out_shape)
    out[...] = 9.0
    with pytest.raises(ValueError, match="output 0 has loop shape"):
        tm.add(vk.zeros(in_shape), 1.0, out=out)
    assert set(out.reshape(-1).tolist()) <= {9.0}


# ---- loop selection -------------------------------------------------------------------

# The rows of tm.add: float32, float64, complex64, complex128, int64 (the
# loop each input pair reaches, and its result dtype).
ARRAY_CHOICES = [
    (("float32", "float32"), "add_float32", "float32"),
    (("complex64", "complex64"), "add_complex64", "complex64"),
    (("complex128", "complex64"), "add_complex128", "complex128"),
    (("int32", "int32"), "add_int64", "int64"),
    (("float32", "int32"), "add_float64", "float64"),
    (("int64", "float64"), "add_float64", "float64"),
    (("float32", "complex64"), "add_complex128", "complex128"),
]


@pytest.mark.parametrize("dtypes, loop, result_dtype", ARRAY_CHOICES)
def test_exact_row_first_then_first_safe_cast(tm, calls, dtypes, loop, result_dtype):
    x = vk.array([1, 2, 3], dtype=dtypes[0])
    y = vk.array([10, 20, 30], dtype=dtypes[1])
    result = tm.add(x, y)
    assert result.dtype == vk.dtype(result_dtype)
    assert [complex(v) for v in result.tolist()] == [11, 22, 33]
    assert [entry[0] for entry in calls()] == [loop]


def test_repeated_calls_keep_choosing_by_their_own_types(tm, calls):
    # More type combinations than a ufunc remembers, in turn, several times:
    # each call still reaches the loop its own types select.
    cases = [((vk.array([1, 2, 3], dtype=a), vk.array([10, 20, 30], dtype=b)), loop, dtype)
             for (a, b), loop, dtype in ARRAY_CHOICES]
    x32, x64 = vk.array([1, 2, 3], dtype="float32"), vk.array([1, 2, 3], dtype="int64")
    cases += [((x32, 1), "add_float32", "float32"), ((1, x32), "add_float32", "float32"),
              ((x64, 1), "add_int64", "int64"), ((x64, 1.5), "add_float64", "float64"),
              ((1.5, x64), "add_float64", "float64"), ((x32, 1j), "add_complex128", "complex128"),
              ((1, 2), "add_int64", "int64"), ((1.0, 2), "add_float64", "float64")]
    assert len(cases) > 8
    for _ in range(3):
        for args, loop, dtype in cases:
            assert tm.add(*args).dtype == vk.dtype(dtype)
            assert [entry[0] for entry in calls()] == [loop], (args, loop)


def test_a_loop_added_later_serves_the_types_it_takes_exactly(tm):
    # int32 first reaches the int64 row by a safe cast; a loop specification
    # for int32 added afterwards takes int32 exactly, which comes first.
    u = tm.create(1, 1, -1, bytes([7, 7]), "later", None, "copy_int64")
    x = vk.array([1, 2, -3], dtype="int32")
    for _ in range(2):
        got = u(x)
        assert got.dtype == vk.dtype("int64") and got.tolist() == [1, 2, -3]
    tm.bad_spec(u, "none")  # int32 -> int32, negating
    for _ in range(2):
        got = u(x)
        assert got.dtype == vk.dtype("int32") and got.tolist() == [-1, -2, 3]
    assert u(vk.array([5], dtype="int64")).tolist() == [5]


def test_repeated_calls_hold_no_references_to_their_dtypes(tm):
    x = vk.array([1, 2, 3], dtype="int32")
    dtypes = [vk.dtype(name) for name in ("int32", "int64", "float64")]
    tm.add(x, x), tm.add(x, 1.5)
    before = [sys.getrefcount(d) for d in dtypes]
    for _ in range(200):
        tm.add(x, x), tm.add(x, 1.5)
    assert [sys.getrefcount(d) for d in dtypes] == before


def test_no_safe_row_is_a_type_error_naming_ufunc_and_types(tm):
    x = vk.array([1j, 2j])
    with pytest.raises(TypeError, match=r"'inner1d'.*\(complex128, complex128\)"):
        tm.inner1d(x, x)
    with pytest.raises(TypeError, match=r"'negate'.*\(float64\)"):
        tm.negate(vk.array([1.0]))


@pytest.mark.parametrize(
    "dtype, scalar, loop, result_dtype, expected",
    [
        ("complex64", 1.0, "add_complex64", "complex64", [(2 + 1j), (3 + 0j)]),
        ("complex64", 1, "add_complex64", "complex64", [(2 + 1j), (3 + 0j)]),
        ("complex64", 0.5j, "add_complex64", "complex64", [(1 + 1.5j), (2 + 0.5j)]),
        ("float32", 1.5, "add_float32", "float32", [2.5, 3.5]),
        ("float32", 1, "add_float32", "float32", [2.0, 3.0]),
        ("int64", 1, "add_int64", "int64", [2, 3]),
        ("int64", 1.5, "add_float64", "float64", [2.5, 3.5]),
        ("int32", 2, "add_int64", "int64", [3, 4]),
        ("float32", 1j, "add_complex128", "complex128", [(1 + 1j), (2 + 1j)]),
    ],
)
def test_python_scalars_are_weak(tm, calls, dtype, scalar, loop, result_dtype, expected):
    values = [1 + 1j, 2] if dtype.startswith("complex") else [1, 2]
    x = vk.array(values, dtype=dtype)
    for args in ((x, scalar), (scalar, x)):
        result = tm.add(*args)
        assert result.dtype == vk.dtype(result_dtype)
        assert result.tolist() == expected
    assert [entry[0] for entry in calls()] == [loop, loop]


@pytest.mark.parametrize(
    "x, y, result_dtype, value",
    [(1.0, 2.0, "float64", 3.0), (1, 2, "int64", 3), (1j, 1, "complex128", 1 + 1j)],
)
def test_only_scalars_take_their_default_dtypes(tm, x, y, result_dtype, value):
    result = tm.add(x, y)
    assert result.shape == () and result.dtype == vk.dtype(result_dtype)
    assert result.item() == value


def test_weak_scalar_that_does_not_fit_is_an_overflow_error(tm):
    with pytest.raises(OverflowError):
        tm.add(vk.array([1]), 2**70)


def test_big_endian_inputs_are_converted(tm, calls):
    x = vk.array([1.5, -2.0, 3.25], dtype=">f8")
    y = vk.array([1, 2, 3], dtype=">i8")
    result = tm.add(x, x)
    assert result.dtype == vk.dtype("float64") and result.tolist() == [3.0, -4.0, 6.5]
    assert tm.add(y, y).tolist() == [2, 4, 6]
    assert [entry[0] for entry in calls()] == ["add_float64", "add_int64"]


def test_unaligned_inputs_are_copied(tm):
    raw = bytearray(8 * 3 + 1)
    x = vk.frombuffer(memoryview(raw)[1:], dtype="float64")
    x[...] = vk.array([1.0, 2.0, 3.0])
    assert tm.add(x, 1.0).tolist() == [2.0, 3.0, 4.0]


# ---- outputs ----------------------------------------------------------------------------

def test_output_forms(tm):
    x = arange(3)
    for call in (
        lambda out: tm.add(x, x, out),
        lambda out: tm.add(x, x, out=out),
        lambda out: tm.add(x, x, out=(out,)),
    ):
        out = vk.zeros((3,))
        assert call(out) is out
        assert out.tolist() == [0.0, 2.0, 4.0]
    for out in (None, (None,)):
        assert tm.add(x, x, out=out).tolist() == [0.0, 2.0, 4.0]
    assert tm.add(x, x, None).tolist() == [0.0, 2.0, 4.0]


def test_inputs_broadcast_to_a_given_output(tm):
    out = vk.zeros((2, 3))
    tm.add(1.0, arange(3), out=out)
    assert out.tolist() == [[1.0, 2.0, 3.0]] * 2


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"out": vk.zeros((3,), dtype="float32")}, TypeError, "output 0 has dtype float32"),
        # Byte-swapped of the loop's own type is written through a stand-in.
        ({"out": vk.zeros((3,), dtype=">f4")}, TypeError, "output 0 has dtype >f4"),
        ({"out": vk.zeros((2,))}, ValueError, "could not be broadcast"),
        ({"out": vk.zeros((1,))}, ValueError, "output 0 has loop shape"),
        ({"out": vk.zeros((2, 3))[:, 0]}, ValueError, "could not be broadcast"),
        ({"out": vk.frombuffer(bytes(24))}, ValueError, "output 0 is read-only"),
        ({"out": [0.0, 0.0, 0.0]}, TypeError, "must be an array or None, not 'list'"),
        ({"out": (None, None)}, ValueError, "has 1 output"),
        ({"out": ()}, ValueError, "has 1 output"),
        ({"where": True}, TypeError, "unexpected keyword argument 'where'"),
    ],
)
def test_bad_outputs_are_refused(tm, kwargs, error, message):
    with pytest.raises(error, match=message):
        tm.add(arange(3), arange(3), **kwargs)


def test_argument_count_errors(tm):
    x = arange(3)
    with pytest.raises(TypeError, match="takes from 2 to 3 positional arguments but 1"):
        tm.add(x)
    with pytest.raises(TypeError, match="takes from 2 to 3 positional arguments but 4"):
        tm.add(x, x, x, x)
    with pytest.raises(TypeError, match="both as positional arguments and as out="):
        tm.add(x, x, vk.zeros((3,)), out=vk.zeros((3,)))
    with pytest.raises(TypeError, match="takes 2 positional argument"):
        tm.inplace_add(x)


@pytest.mark.parametrize(
    "bad, error",
    [
        (object(), TypeError),
        (None, TypeError),
        ("abc", TypeError),
        ({1: 2}, TypeError),
        ([1.0, [2.0]], ValueError),
    ],
)
def test_non_array_inputs_give_clear_errors(tm, bad, error):
    with pytest.raises(error):
        tm.add(bad, 1.0)
    with pytest.raises(error):
        tm.inner1d(arange(2), bad)


def test_sequences_are_converted(tm):
    assert tm.add([1, 2, 3], [[10], [20]]).tolist() == [[11, 12, 13], [21, 22, 23]]


# ---- errors raised by loops ----------------------------------------------------------------

@pytest.mark.parametrize("shape", [(5,), (2, 3), (0,)])
def test_error_set_by_a_loop_without_the_lock_is_raised(tm, calls, shape):
    out = vk.zeros(shape)
    with pytest.raises(RuntimeError, match="loop failed on purpose"):
        tm.always_error(vk.zeros(shape), 1.0)
    with pytest.raises(RuntimeError, match="loop failed on purpose"):
        tm.always_error(vk.zeros(shape), 1.0, out=out)
    log = calls()
    assert len(log) == 2 and not any(entry[3] for entry in log)
    # The ufunc stays usable and the error indicator is clean afterwards.
    assert tm.add(vk.zeros(shape), 1.0).shape == shape
