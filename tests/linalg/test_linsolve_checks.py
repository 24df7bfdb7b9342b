"""Array checks of the LAPACK wrappers: messages, their order, and the
sizes, writeability and alignment required before LAPACK runs."""
import random

import pytest

import vorkal

M, N, NRHS = 5, 3, 2
LWORK = 2000  # ample for every routine at this size

PARAMETERS = {
    "dgeqrf": "m n a lda tau work lwork info",
    "zgeqrf": "m n a lda tau work lwork info",
    "dorgqr": "m n k a lda tau work lwork info",
    "zungqr": "m n k a lda tau work lwork info",
    "dgelsd": "m n nrhs a lda b ldb s rcond rank work lwork iwork info",
    "zgelsd": "m n nrhs a lda b ldb s rcond rank work lwork rwork iwork info",
}
ARRAYS = ("a", "b", "s", "tau", "work", "rwork", "iwork")
# Arrays LAPACK only reads.
READ_ONLY = {("dorgqr", "tau"), ("zungqr", "tau")}


def dtype_of(routine, name):
    if name == "iwork":
        return "int32"
    if routine[0] == "z" and name not in ("s", "rwork"):
        return "complex128"
    return "float64"


def filled(count, dtype, seed):
    rng = random.Random(seed)
    if dtype == "complex128":
        values = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(count)]
    elif dtype == "int32":
        values = [0] * count
    else:
        values = [rng.uniform(-1, 1) for _ in range(count)]
    return vorkal.array(values, dtype=dtype) if count else vorkal.zeros(0, dtype)


def scalars(**changes):
    values = dict(m=M, n=N, k=N, nrhs=NRHS, lda=M, ldb=max(M, N), rcond=-1.0, rank=0,
                  lwork=LWORK, info=0)
    values.update(changes)
    return values


def documented_sizes(routine, v):
    """Elements of each data array, from the dimensions LAPACK documents."""
    return {
        "a": v["lda"] * v["n"],
        "b": v["ldb"] * v["nrhs"],
        "s": min(v["m"], v["n"]),
        "tau": v["k"] if routine in ("dorgqr", "zungqr") else min(v["m"], v["n"]),
        "work": max(1, v["lwork"]),
    }


def workspace_minima(linsolve, routine, v):
    """IWORK and RWORK minima as LAPACK's own workspace query reports them."""
    if not routine.endswith("gelsd"):
        return {}
    ones = {"work": 1, "iwork": 1, "rwork": 1}
    args = build(routine, {**v, "lwork": -1},
                 {**documented_sizes(routine, v), **ones})
    assert getattr(linsolve, routine)(*args)["info"] == 0
    named = dict(zip(PARAMETERS[routine].split(), args))
    minima = {"iwork": named["iwork"].tolist()[0]}
    if routine == "zgelsd":
        minima["rwork"] = int(named["rwork"].tolist()[0])
    return minima


def build(routine, v, sizes, replace=None):
    """Arguments of `routine` in LAPACK's order; `replace` swaps in objects."""
    replace = replace or {}
    args = []
    for seed, name in enumerate(PARAMETERS[routine].split()):
        if name in replace:
            args.append(replace[name])
        elif name in ARRAYS:
            args.append(filled(sizes[name], dtype_of(routine, name), seed))
        else:
            args.append(v[name])
    return args


def minimal_call(linsolve, routine, v=None):
    """Scalars and the smallest array sizes that LAPACK accepts."""
    v = v or scalars()
    sizes = documented_sizes(routine, v)
    sizes.update(workspace_minima(linsolve, routine, v))
    return v, sizes


def call(linsolve, routine, replace=None, v=None):
    v, sizes = minimal_call(linsolve, routine, v)
    return getattr(linsolve, routine)(*build(routine, v, sizes, replace))


def lapack_error(linsolve, routine, replace=None, v=None):
    with pytest.raises(linsolve.LapackError) as caught:
        call(linsolve, routine, replace, v)
    return str(caught.value)


def strided(dtype, count=8):
    return vorkal.zeros(2 * count, dtype)[::2]


# ---------------------------------------------------------------------------
# The four layout checks.

@pytest.mark.parametrize(
    "routine, name, make, message",
    [
        ("dgeqrf", "a", lambda: None, "Expected an array for parameter a in linsolve.dgeqrf"),
        ("dgelsd", "b", lambda: [[1.0, 2.0]], "Expected an array for parameter b in linsolve.dgelsd"),
        ("zungqr", "tau", lambda: 1.5, "Expected an array for parameter tau in linsolve.zungqr"),
        ("dorgqr", "work", lambda: strided("float64"),
         "Parameter work is not contiguous in linsolve.dorgqr"),
        ("zgeqrf", "a", lambda: vorkal.zeros(20, "float64"),
         "Parameter a is not of type VKL_CDOUBLE in linsolve.zgeqrf"),
        ("zgelsd", "s", lambda: vorkal.zeros(3, "complex128"),
         "Parameter s is not of type VKL_DOUBLE in linsolve.zgelsd"),
        ("dgelsd", "iwork", lambda: vorkal.zeros(100, "int64"),
         "Parameter iwork is not of type VKL_INT in linsolve.dgelsd"),
        ("zgelsd", "rwork", lambda: vorkal.zeros(2000, ">f8"),
         "Parameter rwork has non-native byte order in linsolve.zgelsd"),
        # Contiguity is tested before the type, the type before the byte order.
        ("dgeqrf", "tau", lambda: strided("float32"),
         "Parameter tau is not contiguous in linsolve.dgeqrf"),
        ("zgeqrf", "work", lambda: vorkal.zeros(LWORK, ">f8"),
         "Parameter work is not of type VKL_CDOUBLE in linsolve.zgeqrf"),
    ],
)
def test_layout_messages(linsolve, routine, name, make, message):
    assert lapack_error(linsolve, routine, {name: make()}) == message


def test_first_failing_array_decides(linsolve):
    both = {"a": vorkal.zeros(15, "float32"), "iwork": vorkal.zeros(100, "int64")}
    assert lapack_error(linsolve, "dgelsd", both) == (
        "Parameter a is not of type VKL_DOUBLE in linsolve.dgelsd")
    # Layout messages keep precedence over the size of an earlier array.
    short_a_wrong_s = {"a": vorkal.zeros(1, "complex128"), "s": vorkal.zeros(3, "complex128")}
    assert lapack_error(linsolve, "zgelsd", short_a_wrong_s) == (
        "Parameter s is not of type VKL_DOUBLE in linsolve.zgelsd")


@pytest.mark.parametrize("order", ["<", "="])
def test_native_byte_orders_pass(linsolve, order):
    work = vorkal.zeros(LWORK, order + "f8")
    assert call(linsolve, "dgeqrf", {"work": work})["info"] == 0


def test_array_subclass_is_accepted(linsolve):
    class Mine(vorkal.ndarray):
        pass

    tau = Mine((N,), "complex128")
    assert call(linsolve, "zgeqrf", {"tau": tau})["info"] == 0


def test_zero_size_arrays_pass_when_nothing_is_addressed(linsolve):
    v = scalars(m=0, n=0, k=0, lda=1, lwork=1)
    empty = vorkal.zeros(0, "float64")
    result = call(linsolve, "dgeqrf", {"a": empty, "tau": empty}, v)
    assert result["info"] == 0
    # Empty arrays whose other dimensions multiply past any integer range.
    for shape in [(2**40, 2**40, 0), (0, 2**62, 2**62)]:
        huge_empty = vorkal.zeros(shape, "float64")
        result = call(linsolve, "dgeqrf", {"a": huge_empty, "tau": huge_empty}, v)
        assert result["info"] == 0
        with pytest.raises(linsolve.LapackError, match="Parameter a is too small"):
            call(linsolve, "dgeqrf", {"a": huge_empty}, scalars(m=1, n=1, lda=1))


# ---------------------------------------------------------------------------
# Sizes: every array must hold what LAPACK addresses, given the arguments.

CASES = [(r, name) for r, params in PARAMETERS.items() for name in params.split()
         if name in ARRAYS]


@pytest.mark.parametrize("routine, name", CASES)
@pytest.mark.parametrize("shape", ["exact", "wider leading dimensions"])
def test_smallest_sufficient_array_passes_one_less_fails(linsolve, routine, name, shape):
    v = scalars(lda=M + 2, ldb=M + 1) if shape != "exact" else scalars()
    v, sizes = minimal_call(linsolve, routine, v)
    needed = sizes[name]
    assert needed > 0
    args = build(routine, v, sizes)
    assert getattr(linsolve, routine)(*args)["info"] == 0

    short = build(routine, v, {**sizes, name: needed - 1})
    with pytest.raises(linsolve.LapackError) as caught:
        getattr(linsolve, routine)(*short)
    assert str(caught.value) == (
        f"Parameter {name} is too small in linsolve.{routine}: it holds "
        f"{needed - 1} elements, the arguments address {needed}")


@pytest.mark.parametrize("routine", ["dgelsd", "zgelsd"])
@pytest.mark.parametrize("m, n, nrhs", [(14, 20, 1), (40, 30, 3), (60, 120, 2), (130, 110, 1)])
def test_least_squares_workspace_minima_at_every_tree_depth(linsolve, routine, m, n, nrhs):
    # Sizes from 14 up give the divide-and-conquer tree one to three levels.
    v = scalars(m=m, n=n, nrhs=nrhs, lda=m, ldb=max(m, n), lwork=-1)
    sizes = {**documented_sizes(routine, v), "work": 1, "iwork": 1, "rwork": 1}
    args = build(routine, v, sizes)
    assert getattr(linsolve, routine)(*args)["info"] == 0
    named = dict(zip(PARAMETERS[routine].split(), args))
    v["lwork"] = int(named["work"].tolist()[0].real)
    sizes = {**documented_sizes(routine, v), "iwork": named["iwork"].tolist()[0]}
    workspaces = ["iwork"]
    if routine == "zgelsd":
        sizes["rwork"] = int(named["rwork"].tolist()[0])
        workspaces.append("rwork")
    assert getattr(linsolve, routine)(*build(routine, v, sizes))["info"] == 0
    for name in workspaces:
        with pytest.raises(linsolve.LapackError, match=f"^Parameter {name} is too small"):
            getattr(linsolve, routine)(*build(routine, v, {**sizes, name: sizes[name] - 1}))


SENTINEL = {"float64": 12345.0, "complex128": complex(12345, -12345), "int32": 12345}


@pytest.mark.parametrize("routine", sorted(PARAMETERS))
@pytest.mark.parametrize("lwork", ["query", "run"])
def test_lapack_stores_nothing_beyond_the_required_sizes(linsolve, routine, lwork):
    v = scalars(lda=M + 1, lwork=-1 if lwork == "query" else LWORK)
    _, sizes = minimal_call(linsolve, routine, v)
    if lwork == "query":
        sizes.update(work=1, iwork=1, rwork=1)
    tail = 8
    args = build(routine, v, sizes)
    padded = []
    for name, arg in zip(PARAMETERS[routine].split(), args):
        if name in ARRAYS:
            dtype = dtype_of(routine, name)
            arg = vorkal.array(arg.tolist() + [SENTINEL[dtype]] * tail, dtype=dtype)
        padded.append(arg)
    assert getattr(linsolve, routine)(*padded)["info"] == 0
    for name, arg in zip(PARAMETERS[routine].split(), padded):
        if name in ARRAYS:
            assert arg.tolist()[sizes[name]:] == [SENTINEL[dtype_of(routine, name)]] * tail, name


def test_size_counts_elements_of_any_shape(linsolve):
    # 5x3 column-major data held as a 3x5 array; a 3x4 one is too small.
    a = vorkal.zeros((N, M))
    assert call(linsolve, "dgeqrf", {"a": a})["info"] == 0
    message = lapack_error(linsolve, "dgeqrf", {"a": vorkal.zeros((N, M - 1))})
    assert message.endswith("it holds 12 elements, the arguments address 15")


@pytest.mark.parametrize(
    "routine, workspace",
    [("dgeqrf", ["work"]), ("zungqr", ["work"]), ("dgelsd", ["work", "iwork"]),
     ("zgelsd", ["work", "rwork", "iwork"])],
)
def test_workspace_query_needs_one_entry_per_workspace(linsolve, routine, workspace):
    v = scalars(lwork=-1)
    _, sizes = minimal_call(linsolve, routine)
    ones = {**sizes, **{w: 1 for w in workspace}}
    args = build(routine, v, ones)
    assert getattr(linsolve, routine)(*args)["info"] == 0
    work = dict(zip(PARAMETERS[routine].split(), args))["work"].tolist()[0]
    assert abs(work) >= 1
    for w in workspace:
        empty = build(routine, v, {**ones, w: 0})
        with pytest.raises(linsolve.LapackError, match=f"Parameter {w} is too small"):
            getattr(linsolve, routine)(*empty)


def test_huge_workspace_length_needs_a_huge_array(linsolve):
    sizes = documented_sizes("dorgqr", scalars())
    args = build("dorgqr", scalars(lwork=2**31 - 1), sizes)
    with pytest.raises(linsolve.LapackError) as caught:
        linsolve.dorgqr(*args)
    assert str(caught.value) == (
        f"Parameter work is too small in linsolve.dorgqr: it holds {LWORK} "
        "elements, the arguments address 2147483647")


# ---------------------------------------------------------------------------
# Writeability and alignment.

def read_only(count, dtype):
    itemsize = vorkal.dtype(dtype).itemsize
    return vorkal.frombuffer(bytes(count * itemsize), dtype)


@pytest.mark.parametrize("routine, name", CASES)
def test_arrays_lapack_writes_must_be_writeable(linsolve, routine, name):
    v, sizes = minimal_call(linsolve, routine)
    frozen = read_only(sizes[name], dtype_of(routine, name))
    assert not frozen.flags.writeable
    args = build(routine, v, sizes, {name: frozen})
    if (routine, name) in READ_ONLY:
        assert getattr(linsolve, routine)(*args)["info"] == 0
        return
    with pytest.raises(linsolve.LapackError) as caught:
        getattr(linsolve, routine)(*args)
    assert str(caught.value) == f"Parameter {name} is not writeable in linsolve.{routine}"


@pytest.mark.parametrize("routine, name", [("dgelsd", "a"), ("zgelsd", "work"),
                                           ("dgelsd", "iwork"), ("zgeqrf", "tau")])
def test_misaligned_data_is_refused(linsolve, routine, name):
    v, sizes = minimal_call(linsolve, routine)
    dtype = dtype_of(routine, name)
    itemsize = vorkal.dtype(dtype).itemsize
    raw = bytearray(sizes[name] * itemsize + 8)
    try:
        view = vorkal.frombuffer(memoryview(raw)[1:1 + sizes[name] * itemsize], dtype)
    except (ValueError, TypeError):
        pytest.skip("the core refuses misaligned buffers")
    args = build(routine, v, sizes, {name: view})
    with pytest.raises(linsolve.LapackError) as caught:
        getattr(linsolve, routine)(*args)
    assert str(caught.value) == f"Parameter {name} is not aligned in linsolve.{routine}"


# ---------------------------------------------------------------------------
# Invalid dimensions are LAPACK's to report, through info.

@pytest.mark.parametrize(
    "routine, changes, info",
    [
        ("dgeqrf", dict(m=-1), -1),
        ("zgeqrf", dict(lda=M - 1), -4),
        ("dorgqr", dict(k=N + 1), -3),
        ("zungqr", dict(n=M + 1, lda=M), -2),
        ("dgelsd", dict(nrhs=-1), -3),
        ("zgelsd", dict(ldb=M - 1), -7),
        ("dgelsd", dict(lwork=1), -12),
    ],
)
def test_invalid_arguments_come_back_in_info(linsolve, routine, changes, info):
    v = scalars()
    _, sizes = minimal_call(linsolve, routine)
    sizes = {name: max(size, 64) for name, size in sizes.items()}
    sizes["a"] = sizes["b"] = 200
    result = getattr(linsolve, routine)(*build(routine, {**v, **changes}, sizes))
    assert result["info"] == info


# ---------------------------------------------------------------------------
# The argument parser runs before any array is looked at.

def parsed_args(routine, **changes):
    """Integers 1, rcond 0.5, arrays None (which the checker would refuse)."""
    values = []
    for name in PARAMETERS[routine].split():
        values.append(changes.get(name, None if name in ARRAYS
                                  else 0.5 if name == "rcond" else 1))
    return values


@pytest.mark.parametrize("routine", sorted(PARAMETERS))
def test_parser_errors_come_before_array_checks(linsolve, routine):
    function = getattr(linsolve, routine)
    count = len(PARAMETERS[routine].split())
    with pytest.raises(TypeError, match=rf"^{routine}\(\) takes exactly {count} arguments \({count - 1} given\)$"):
        function(*parsed_args(routine)[:-1])
    with pytest.raises(TypeError, match=rf"^{routine}\(\) takes no keyword arguments$"):
        function(*parsed_args(routine)[:-1], info=0)
    with pytest.raises(OverflowError):
        function(*parsed_args(routine, m=2**31))
    with pytest.raises(OverflowError):
        function(*parsed_args(routine, info=-(2**31) - 1))
    with pytest.raises(TypeError):
        function(*parsed_args(routine, lda=1.0))
    with pytest.raises(linsolve.LapackError) as caught:
        function(*parsed_args(routine))
    assert str(caught.value) == f"Expected an array for parameter a in linsolve.{routine}"


def test_module_attributes(linsolve):
    assert linsolve._ilp64 is False
    assert linsolve.LapackError.__module__ == "vorkal.linalg.linsolve"
    assert linsolve.LapackError.__bases__ == (Exception,)
    for args in [(), (1, None)]:
        with pytest.raises(ValueError) as caught:
            linsolve.xerbla(*args)
        assert str(caught.value) == "On entry to test parameter number -1 had an illegal value"
