"""One axis rule for the namespace (the core's reductions too), vorkal.fft and
vorkal.linalg: an axis out of range raises AxisError, which callers may catch
as ValueError or as IndexError; a non-integer axis raises TypeError."""

import pytest

import vorkal
from vorkal import fft, linalg
from vorkal._arguments import AxisError

X = vorkal.ones((2, 3))

CALLS = {
    "sort": lambda axis: vorkal.sort(X, axis=axis),
    "sum": lambda axis: vorkal.sum(X, axis=axis),
    "max": lambda axis: vorkal.max(X, axis=(0, axis)),
    "cumulative_sum": lambda axis: vorkal.cumulative_sum(X, axis=axis),
    "expand_dims": lambda axis: vorkal.expand_dims(X, axis=axis),
    "take": lambda axis: vorkal.take(X, vorkal.asarray([0]), axis=axis),
    "fft": lambda axis: fft.fft(X, axis=axis),
    "fftn": lambda axis: fft.fftn(X, axes=(axis,)),
    "vecdot": lambda axis: vorkal.vecdot(X, X, axis=axis),
    "vector_norm": lambda axis: linalg.vector_norm(X, axis=axis),
    "tensordot": lambda axis: vorkal.tensordot(X, X.T, axes=([axis], [0])),
}


def test_axis_error_is_one_class_both_value_and_index_error():
    from vorkal._core import _engine
    assert AxisError is _engine.AxisError
    assert issubclass(AxisError, ValueError) and issubclass(AxisError, IndexError)


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("axis", [5, -9])
def test_an_axis_out_of_range_raises_axis_error(name, axis):
    with pytest.raises(AxisError, match=f"axis {axis} is out of"):
        CALLS[name](axis)


@pytest.mark.parametrize("name", [n for n in CALLS if n != "tensordot"])
@pytest.mark.parametrize("axis", [1.0, True, "0"])
def test_a_non_integer_axis_raises_type_error(name, axis):
    with pytest.raises(TypeError):
        CALLS[name](axis)


def test_vecdot_and_cross_take_negative_axes_only():
    with pytest.raises(AxisError, match=r"must be in \[-2, -1\]"):
        vorkal.vecdot(X, X, axis=0)
    assert vorkal.vecdot(X, X, axis=-2).tolist() == [2.0, 2.0, 2.0]
