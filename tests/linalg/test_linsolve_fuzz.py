"""Wrong sizes, types and flags thrown at all six routines: never a crash,
always LapackError, an argument-parser error or a clean result."""
import random

from hypothesis import HealthCheck, event, given, settings
from hypothesis import strategies as st

import vorkal

PARAMETERS = {
    "dgeqrf": "m n a lda tau work lwork info",
    "zgeqrf": "m n a lda tau work lwork info",
    "dorgqr": "m n k a lda tau work lwork info",
    "zungqr": "m n k a lda tau work lwork info",
    "dgelsd": "m n nrhs a lda b ldb s rcond rank work lwork iwork info",
    "zgelsd": "m n nrhs a lda b ldb s rcond rank work lwork rwork iwork info",
}
ARRAYS = {"a", "b", "s", "tau", "work", "rwork", "iwork"}
DTYPES = ["float64", "complex128", "int32", "int64", "float32", ">f8", ">c16", ">i4"]


def intended_dtype(routine, name):
    if name == "iwork":
        return "int32"
    if routine[0] == "z" and name not in ("s", "rwork"):
        return "complex128"
    return "float64"


def near(draw, value):
    """A little off, or one of the edge values."""
    return draw(st.one_of(
        st.integers(-2, 2).map(lambda d: value + d),
        st.sampled_from([-1, 0, 1, 2**31 - 1, -(2**31)]),
    ))


@st.composite
def arrays(draw, dtype, size, faulty):
    """An array of `dtype` with at least `size` elements; when `faulty`,
    perhaps of another type, size or layout."""
    layout = "plain"
    if faulty:
        dtype = draw(st.one_of(st.just(dtype), st.sampled_from(DTYPES)))
        size = max(0, draw(st.one_of(st.integers(size - 2, size), st.integers(0, 2 * size + 4))))
        layout = draw(st.sampled_from(["plain", "strided", "read-only"]))
    else:
        size += draw(st.integers(0, 3))
        layout = draw(st.sampled_from(["plain", "2-d"]))
    rng = random.Random(draw(st.integers(0, 2**16)))
    kind = vorkal.dtype(dtype).kind
    if kind == "c":
        values = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(size)]
    elif kind == "f":
        values = [rng.uniform(-1, 1) for _ in range(size)]
    else:
        values = [rng.randrange(-5, 50) for _ in range(size)]
    array = vorkal.array(values, dtype=dtype) if size else vorkal.zeros(0, dtype)
    if layout == "2-d" and size % 2 == 0 and size:
        return array.reshape(2, size // 2)
    if layout == "strided" and size:
        view = vorkal.zeros(2 * size, dtype)[::2]
        view[...] = array
        return view
    if layout == "read-only":
        array.flags.writeable = False
    return array


@st.composite
def calls(draw):
    """A call that LAPACK would accept, with a few of its arguments spoiled."""
    routine = draw(st.sampled_from(sorted(PARAMETERS)))
    names = PARAMETERS[routine].split()
    faults = draw(st.sets(st.sampled_from(names), max_size=3))
    m, n, nrhs = (draw(st.integers(0, 9)) for _ in range(3))
    if routine in ("dorgqr", "zungqr"):
        n = min(n, m)
    k = draw(st.integers(0, n))
    lwork = draw(st.sampled_from([-1, 2500]))
    v = {"m": m, "n": n, "k": k, "nrhs": nrhs, "lda": max(1, m) + draw(st.integers(0, 2)),
         "ldb": max(1, m, n), "rank": draw(st.integers(-5, 5)),
         "info": draw(st.integers(-5, 5)), "rcond": draw(st.sampled_from([-1.0, 0, 1e-8])),
         "lwork": lwork}
    mn = min(m, n)
    sizes = {"a": v["lda"] * n, "b": v["ldb"] * nrhs, "s": mn,
             "tau": k if routine in ("dorgqr", "zungqr") else mn,
             "work": max(1, lwork), "iwork": max(1, 11 * mn), "rwork": 2500}
    for name in faults & set(v):
        v[name] = (draw(st.one_of(st.floats(), st.integers(-3, 3))) if name == "rcond"
                   else near(draw, v[name]))
    args = []
    for name in names:
        if name in ARRAYS:
            args.append(draw(arrays(intended_dtype(routine, name), sizes[name],
                                    name in faults)))
        else:
            args.append(v[name])
    # Now and then something that is not what the parser or checker expects.
    if draw(st.integers(0, 9)) == 0:
        position = draw(st.integers(0, len(args)))
        junk = draw(st.sampled_from([None, [1.0], 1.5, 2**31, "x", vorkal.zeros(3)]))
        if position == len(args):
            args.append(junk)
        else:
            args[position] = junk
    return routine, args


@settings(max_examples=400, deadline=None,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(calls())
def test_never_a_crash(linsolve, call):
    routine, args = call
    try:
        result = getattr(linsolve, routine)(*args)
    except (linsolve.LapackError, TypeError, OverflowError) as exc:
        event(type(exc).__name__)
        return
    event("ran, info " + ("0" if result["info"] == 0 else "< 0" if result["info"] < 0 else "> 0"))
    assert isinstance(result, dict)
    assert list(result)[0] == routine + "_"
    assert isinstance(result["info"], int)
