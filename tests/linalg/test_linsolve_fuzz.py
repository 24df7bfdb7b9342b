"""Wrong sizes, types and flags thrown at all six routines: never a crash,
always LapackError, an argument-parser error or a clean result."""
import random

from hypothesis import HealthCheck, given, settings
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
    """Mostly `value`, sometimes a little off, sometimes anything."""
    return draw(st.one_of(
        st.just(value),
        st.integers(-2, 2).map(lambda d: value + d),
        st.sampled_from([-1, 0, 1, 2**31 - 1, -(2**31)]),
    ))


@st.composite
def arrays(draw, dtype, size):
    dtype = draw(st.one_of(st.just(dtype), st.sampled_from(DTYPES)))
    size = max(0, draw(st.one_of(st.just(size), st.integers(0, 2 * size + 4))))
    layout = draw(st.sampled_from(["plain", "plain", "plain", "2-d", "strided",
                                   "read-only"]))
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
        return vorkal.frombuffer(bytes(array), dtype)
    return array


@st.composite
def calls(draw):
    routine = draw(st.sampled_from(sorted(PARAMETERS)))
    m, n, nrhs = (draw(st.integers(0, 7)) for _ in range(3))
    if routine in ("dorgqr", "zungqr"):
        n = min(n, m)
    k = draw(st.integers(0, n))
    v = {"m": near(draw, m), "n": near(draw, n), "k": near(draw, k),
         "nrhs": near(draw, nrhs), "lda": near(draw, max(1, m)),
         "ldb": near(draw, max(1, m, n)), "rank": draw(st.integers(-5, 5)),
         "info": draw(st.integers(-5, 5)),
         "rcond": draw(st.one_of(st.floats(allow_nan=False), st.integers(-3, 3))),
         "lwork": draw(st.sampled_from([-1, 0, 1, 4, 40, 1000, 2000, 2**31 - 1]))}
    mn = min(m, n)
    sizes = {"a": max(1, m) * n, "b": max(1, m, n) * nrhs, "s": mn,
             "tau": k if routine in ("dorgqr", "zungqr") else mn,
             "work": max(1, v["lwork"]) if v["lwork"] < 5000 else 2000,
             "iwork": 11 * mn + 1, "rwork": 1100 + 30 * nrhs}
    args = []
    for name in PARAMETERS[routine].split():
        if name in ARRAYS:
            args.append(draw(arrays(intended_dtype(routine, name), sizes[name])))
        else:
            args.append(v[name])
    # Now and then something that is not what the parser or checker expects.
    if draw(st.integers(0, 5)) == 0:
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
    except (linsolve.LapackError, TypeError, OverflowError):
        return
    assert isinstance(result, dict)
    assert list(result)[0] == routine + "_"
    assert isinstance(result["info"], int)
