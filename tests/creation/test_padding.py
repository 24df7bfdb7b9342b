"""pad and sliding_window_view against the Python models of
tests/support/pad_model.py (every mode, widths 0, 1 and wider than the axis,
several axes), and the safety of the window views."""

import math

import pytest

import vorkal as vk
from pad_model import pad_1d, pad_nd, windows

MODES = ["constant", "edge", "linear_ramp", "maximum", "mean", "median", "minimum",
         "reflect", "symmetric", "wrap"]


def _flat(a):
    def walk(v):
        return [y for x in v for y in walk(x)] if isinstance(v, list) else [v]
    return walk(a.tolist())


def _same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        if isinstance(w, float) and math.isnan(w):
            assert math.isnan(g)
        elif isinstance(w, float):
            assert math.isclose(g, w, rel_tol=1e-12, abs_tol=1e-12), (got, want)
        else:
            assert g == w, (got, want)


@pytest.mark.parametrize("mode, odd", [(m, False) for m in MODES]
                         + [("reflect", True), ("symmetric", True)])
@pytest.mark.parametrize("n", [1, 2, 3, 5])
@pytest.mark.parametrize("widths", [(0, 0), (1, 0), (0, 1), (1, 1), (4, 7), (13, 2)])
def test_one_axis_every_mode(mode, n, widths, odd):
    v = [3, -1, 4, 1, 5][:n]
    for dtype, data in (("int64", v), ("float64", [x + 0.5 for x in v])):
        kw = dict(cval=(7, -2), end=(10, -6), odd=odd, integer=dtype == "int64")
        want = pad_1d(data, *widths, mode, **kw)
        got = vk.pad(vk.asarray(data, dtype=dtype), widths, mode=mode, constant_values=(7, -2),
                      end_values=(10, -6), reflect_type="odd" if odd else "even")
        assert got.dtype == vk.dtype(dtype) and got.shape == (len(want),)
        _same(got.tolist(), want)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("widths", [((2, 0), (1, 3)), ((5, 4), (0, 0)), ((1, 1), (6, 9)),
                                    ((0, 1), (2, 2), (3, 0))])
def test_several_axes(mode, widths):
    shape = (3, 2) if len(widths) == 2 else (2, 3, 2)
    flat = [(7 * i) % 11 - 4 for i in range(math.prod(shape))]
    x = vk.reshape(vk.asarray(flat, dtype="float64"), shape)
    kw = dict(cval=[(1, 2), (3, 4), (5, 6)][:len(shape)], end=[(-1, 9), (2, 0), (4, 4)][:len(shape)])
    want, want_shape = pad_nd(flat, shape, widths, mode, **kw)
    got = vk.pad(x, widths, mode=mode, constant_values=kw["cval"], end_values=kw["end"])
    assert got.shape == want_shape
    _same(_flat(got), want)


@pytest.mark.parametrize("mode", ["maximum", "mean", "median", "minimum"])
def test_stat_length_and_integer_rounding(mode):
    v = [1, 2, 8, 9, 4]
    for sl in (1, 2, 4, 9):
        want = pad_1d(v, 3, 2, mode, stat=(sl, sl), integer=True)
        _same(vk.pad(vk.asarray(v), (3, 2), mode=mode, stat_length=sl).tolist(), want)
    nan = vk.pad(vk.asarray([1.0, math.nan, 2.0]), 1, mode=mode)
    if mode != "maximum" and mode != "minimum":
        assert math.isnan(nan.tolist()[0])


def test_pad_width_forms_and_dtypes():
    x = vk.reshape(vk.arange(6, dtype="float32"), (2, 3))
    for form in (1, (1,), (1, 1), ((1, 1),), ((1, 1), (1, 1)), [[1, 1], [1, 1]]):
        assert vk.pad(x, form).shape == (4, 5)
    assert vk.pad(x, (0, 2)).shape == (4, 5)
    assert vk.pad(x, ((0, 0), (3, 0))).shape == (2, 6)
    for dtype in ("float32", "complex64", "complex128", "int8", "uint16", "bool"):
        y = vk.pad(vk.asarray([1, 0, 1], dtype=dtype), 2, mode="wrap")
        assert y.dtype == vk.dtype(dtype)
        assert _flat(y) == [vk.asarray(v, dtype=dtype).item() for v in (0, 1, 1, 0, 1, 1, 0)]
    z = vk.pad(vk.asarray([1 + 2j, 3 - 1j]), 3, mode="reflect", reflect_type="odd")
    assert z.tolist() == pad_1d([1 + 2j, 3 - 1j], 3, 3, "reflect", odd=True)
    e = vk.pad(x, 2, mode="empty")
    assert e.shape == (6, 7) and _flat(e[2:4, 2:5]) == _flat(x)
    assert vk.pad(vk.zeros((0, 2)), 1).shape == (2, 4)
    assert vk.pad(vk.asarray(5.0), ()).tolist() == 5.0


@pytest.mark.parametrize("call, error", [
    (lambda x: vk.pad(x, -1), ValueError),
    (lambda x: vk.pad(x, ((1, 2), (1, 2), (1, 2))), ValueError),
    (lambda x: vk.pad(x, (1, 2, 3)), ValueError),
    (lambda x: vk.pad(x, 1.5), TypeError),
    (lambda x: vk.pad(x, True), TypeError),
    (lambda x: vk.pad(x, 1, mode="nearest"), ValueError),
    (lambda x: vk.pad(x, 1, mode="reflect", reflect_type="pointwise"), ValueError),
    (lambda x: vk.pad(x, 1, mode="mean", stat_length=0), ValueError),
    (lambda x: vk.pad(x[:, :0], 1, mode="edge"), ValueError),
    (lambda x: vk.pad(x[:, :0], 1, mode="wrap"), ValueError),
    (lambda x: vk.pad(x, 1, constant_values="a"), TypeError),
])
def test_pad_refuses(call, error):
    with pytest.raises(error):
        call(vk.zeros((2, 3)))


@pytest.mark.parametrize("shape, window, axis, step", [
    ((10,), 3, None, 1), ((10,), 10, None, 3), ((10,), 0, None, 1), ((10,), (4,), 0, 4),
    ((4, 5), (2, 3), None, 1), ((4, 5), (2, 3), None, (2, 1)), ((4, 5), 2, 1, 2),
    ((4, 5), (2, 2), (1, 1), 1), ((4, 5), (3,), -2, 1), ((3, 4, 5), (2, 1, 3), (2, 0, 1), 1),
    ((0, 3), (0,), 0, 1),
])
def test_windows_against_model(shape, window, axis, step):
    flat = list(range(math.prod(shape)))
    x = vk.reshape(vk.arange(len(flat)), shape)
    win = window if isinstance(window, tuple) else (window,)
    axes = (tuple(range(len(shape))) if axis is None
            else axis if isinstance(axis, tuple) else (axis,))
    axes = tuple(a % len(shape) for a in axes)
    steps = step if isinstance(step, tuple) else (step,) * len(win)
    want, want_shape = windows(flat, shape, win, axes, steps)
    # Both paths: plain arguments (native) and lists (checked in Python).
    for args in ((window, axis, step), (list(win), None if axis is None else list(axes),
                                        list(steps))):
        got = vk.sliding_window_view(x, args[0], axis=args[1], step=args[2])
        assert got.shape == want_shape
        assert _flat(got) == want
        assert not got.flags.writeable


def test_windows_share_memory_and_stay_read_only():
    base = vk.arange(12.0)
    x = base[::-2]  # negative strides
    v = vk.sliding_window_view(x, 3, step=2)
    assert v.tolist() == [[11.0, 9.0, 7.0], [7.0, 5.0, 3.0]]
    base[7] = -1.0
    assert v[0, 2].item() == -1.0 and v[1, 0].item() == -1.0
    with pytest.raises(ValueError):
        v[0, 0] = 1.0
    with pytest.raises(ValueError):
        v.flags.writeable = True
    del base, x
    assert v.tolist()[1][0] == -1.0  # the view holds its memory


@pytest.mark.parametrize("window, axis, step, error", [
    (11, None, 1, ValueError), (-1, None, 1, ValueError), ((2, 2), None, 1, ValueError),
    (2, 1, 1, IndexError), (2, None, 0, ValueError), (2, None, (1, 1), ValueError),
    (2.0, None, 1, TypeError), (True, None, 1, TypeError), (2**70, None, 1, (ValueError, OverflowError)),
    (2, None, 2**70, (ValueError, OverflowError)),
])
def test_windows_refuse(window, axis, step, error):
    with pytest.raises(error):
        vk.sliding_window_view(vk.arange(10.0), window, axis=axis, step=step)


@pytest.mark.parametrize("shape, strides, offset", [
    ((11,), (8,), 0), ((2,), (8,), 72), ((2,), (-8,), 0), ((2,), (8,), -8),
    ((3,), (2**62,), 0), ((2, 2), (2**62, 2**62), 0), ((1,), (0,), 2**62), ((5,), (16,), 8),
])
def test_strided_view_stays_inside(shape, strides, offset):
    from vorkal._core import _engine

    x = vk.arange(10.0)[1:]  # a view: the check is against x, not its base
    with pytest.raises((ValueError, OverflowError)):
        _engine._strided_view(x, shape, strides, offset)
    assert _engine._strided_view(x, (0,), (8,), 10**6).shape == (0,)
    assert _engine._strided_view(x, (3, 2), (16, 8), 8).tolist() == [[2.0, 3.0], [4.0, 5.0],
                                                                    [6.0, 7.0]]
