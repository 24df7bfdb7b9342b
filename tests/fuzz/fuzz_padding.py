# tests/fuzz/fuzz_padding.py: pad and sliding_window_view against the Python
# models of tests/support/pad_model.py.
"""Target ``padding`` (registered in fuzz_targets.TARGETS).

One call of ``pad`` (shapes, widths per axis including wider than the axis,
every mode and reflect type, stat lengths) or of ``sliding_window_view``
(windows, axes, repeated axes, steps, often invalid), or a raw
``_strided_view`` whose reach is computed here: it must be refused exactly
when some element lies outside the array's memory.  Inputs are often views
with gaps, reversed axes or misaligned data (fuzzlib.strided_view).
"""

from __future__ import annotations

import math
import pathlib
import sys

import vorkal
from fuzzlib import Data, check, close, expect_error, flatten, strided_view

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from pad_model import pad_nd, windows  # noqa: E402

MODES = ("constant", "edge", "linear_ramp", "maximum", "mean", "median", "minimum",
         "reflect", "symmetric", "wrap", "empty")


def _same(got: list, want: list, what: str) -> None:
    check(len(got) == len(want), f"{what}: {len(got)} values, model {len(want)}")
    for g, w in zip(got, want):
        if w is None:
            continue  # "empty" leaves the padding unspecified
        if isinstance(w, float):
            check(close(g, w, 1e-9 * max(1.0, abs(w))), f"{what}: {g!r} != model {w!r}")
        else:
            check(g == w, f"{what}: {g!r} != model {w!r}")


def _pad_case(d: Data) -> None:
    nd = d.int(1, 3)
    shape = tuple(d.int(0, 4) for _ in range(nd))
    dtype = d.choice(("int64", "float64", "int32"))
    flat = [d.small_int(-9, 9) for _ in range(math.prod(shape))]
    if dtype == "float64":
        flat = [v / 2 for v in flat]
    x = strided_view(d, shape, dtype, flat)
    mode = d.choice(MODES)
    widths = [(d.int(0, 9) if not d.rare(8) else -1, d.int(0, 9)) for _ in range(nd)]
    form = d.int(0, 2)
    arg = widths if form == 0 else (widths[0] if form == 1 else widths[0][0])
    if form == 1:
        widths = [widths[0]] * nd
    elif form == 2:
        widths = [(widths[0][0], widths[0][0])] * nd
    odd = d.bool() and mode in ("reflect", "symmetric")
    stat = d.int(1, 5) if d.rare(3) and mode in ("maximum", "mean", "median", "minimum") \
        else None
    kwargs = {"mode": mode}
    model_kw: dict = {}
    if mode == "constant":
        kwargs["constant_values"] = (3, -4)
        model_kw["cval"] = (3, -4)
    if mode == "linear_ramp":
        kwargs["end_values"] = (5, -7)
        model_kw["end"] = (5, -7)
    if odd:
        kwargs["reflect_type"] = "odd"
        model_kw["odd"] = True
    if stat is not None:
        kwargs["stat_length"] = stat
        model_kw["stat"] = (stat, stat)
    model_kw["integer"] = dtype != "float64"
    d.step(f"pad(x {shape} {dtype}, {arg!r}, {kwargs})")
    try:
        if any(b < 0 or a < 0 for b, a in widths):
            raise ValueError("negative width")
        want, want_shape = pad_nd(flat, shape, widths, mode, **model_kw)
    except ValueError as exc:
        want = exc
    got, err = expect_error(vorkal.pad, x, arg, **kwargs)
    if isinstance(want, Exception):
        check(err is not None, f"pad accepted {want}: {got!r}")
        return
    check(err is None, f"pad refused: {err!r}")
    check(got.shape == want_shape, f"pad shape {got.shape}, model {want_shape}")
    check(got.dtype == vorkal.dtype(dtype), f"pad dtype {got.dtype}")
    _same(flatten(got.tolist()), want, "pad")


def _window_case(d: Data) -> None:
    nd = d.int(1, 3)
    shape = tuple(d.int(0, 5) for _ in range(nd))
    flat = list(range(math.prod(shape)))
    x = strided_view(d, shape, d.choice(("int64", "int16")), flat)
    k = d.int(1, 3) if d.bool() else nd
    window = tuple(d.int(-1, 6) for _ in range(k))
    axis = None if (k == nd and d.bool()) else tuple(d.int(-nd - 1, nd) for _ in range(k))
    step = d.int(0, 4) if d.bool() else tuple(d.int(1, 3) for _ in range(k))
    plain = d.bool()
    w_arg = window[0] if (k == 1 and plain) else window
    a_arg = axis[0] if (axis is not None and k == 1 and plain) else axis
    d.step(f"sliding_window_view(x {shape}, {w_arg!r}, axis={a_arg!r}, step={step!r})")
    try:
        if axis is None and k != nd:
            raise ValueError("window per axis")
        axes = tuple(range(nd)) if axis is None else axis
        if any(not -nd <= a < nd for a in axes):
            raise ValueError("axis")
        axes = tuple(a % nd for a in axes)
        steps = step if isinstance(step, tuple) else (step,) * k
        want, want_shape = windows(flat, shape, window, axes, steps)
    except ValueError as exc:
        want = exc
    got, err = expect_error(vorkal.sliding_window_view, x, w_arg, axis=a_arg, step=step)
    if isinstance(want, Exception):
        check(err is not None, f"sliding_window_view accepted {want}: {got!r}")
        return
    check(err is None, f"sliding_window_view refused: {err!r}")
    check(got.shape == want_shape, f"window shape {got.shape}, model {want_shape}")
    check(not got.flags.writeable, "a window view is writeable")
    check(flatten(got.tolist()) == want, "window values differ from the model")


def _reach(shape, strides, itemsize):
    if any(n == 0 for n in shape):
        return None
    lo = sum(min(0, (n - 1) * s) for n, s in zip(shape, strides))
    hi = sum(max(0, (n - 1) * s) for n, s in zip(shape, strides)) + itemsize
    return lo, hi


def _strided_case(d: Data) -> None:
    from vorkal._core import _engine

    n = d.int(0, 12)
    base = vorkal.arange(n + 4, dtype="float64")
    x = base[d.int(0, 2):n + d.int(0, 2):d.choice((1, 2, -1))]
    nd = d.int(0, 3)
    shape = tuple(d.int(0, 5) for _ in range(nd))
    strides = tuple(d.choice((0, 8, 16, -8, 24, 4, d.edge_int())) for _ in range(nd))
    offset = d.choice((0, 8, -8, 16, 4, d.edge_int()))
    d.step(f"_strided_view(x {x.shape} {x.strides}, {shape}, {strides}, {offset})")
    if any(not -2**63 <= v < 2**63 for v in strides + (offset,)):
        _, err = expect_error(_engine._strided_view, x, shape, strides, offset)
        check(err is not None, "_strided_view took a stride or offset beyond int64")
        return
    own = _reach(x.shape, x.strides, 8)
    view = _reach(shape, strides, 8)
    inside = view is None or (own is not None and own[0] <= view[0] + offset
                              and view[1] + offset <= own[1])
    got, err = expect_error(_engine._strided_view, x, shape, strides, offset)
    if not inside:
        check(err is not None, f"_strided_view reached outside: {shape} {strides} {offset}")
        return
    if err is not None:
        # Only a view too big to describe may be refused inside the memory.
        check(math.prod(shape) * 8 >= 2**63 or isinstance(err, OverflowError),
              f"_strided_view refused a view inside the memory: {err!r}")
        return
    check(not got.flags.writeable, "a strided view is writeable")
    got.tolist()  # reads every element (the sanitized build checks each)


def target_padding(d: Data) -> None:
    """pad, sliding_window_view or _strided_view with random (often invalid) arguments."""
    case = d.int(0, 2)
    (_pad_case, _window_case, _strided_case)[case](d)

