"""astype: values against Python's own conversions, the copy keyword, devices
and the refusal to drop imaginary parts."""

import math

import pytest

import vorkal

# (from, to, values, python conversion giving the expected values)
CASES = [
    ("float64", "int32", [1.5, -2.5, 0.0, 2.0**31 - 1], math.trunc),
    ("float32", "int64", [-7.75, 3.25, 1e9], math.trunc),
    ("int64", "float64", [-3, 2**53, 0], float),
    ("int32", "complex128", [5, -6], complex),
    ("float64", "complex64", [0.5, -1.25], complex),
    ("uint64", "float64", [2**64 - 2**11], float),
]


@pytest.mark.parametrize(("src", "dst", "values", "convert"), CASES)
def test_values_convert_as_python_converts_them(src, dst, values, convert):
    x = vorkal.asarray(values, dtype=vorkal.dtype(src))
    out = vorkal.astype(x, vorkal.dtype(dst))
    assert out.dtype == vorkal.dtype(dst) and out.shape == x.shape
    assert out.tolist() == [convert(v) for v in x.tolist()]


BOOL_CASES = [
    ("float64", [0.0, -0.0, 0.5, math.inf, math.nan]),
    ("int8", [0, -1, 1]),
    ("complex128", [0j, 1j, complex(0, -0.0), 2 + 0j]),
]


@pytest.mark.parametrize(("src", "values"), BOOL_CASES)
def test_to_bool_is_nonzero_and_back_is_one_and_zero(src, values):
    x = vorkal.asarray(values, dtype=vorkal.dtype(src))
    b = vorkal.astype(x, vorkal.bool)
    assert b.tolist() == [bool(v) for v in x.tolist()]
    back = vorkal.astype(b, vorkal.dtype(src))
    assert back.tolist() == [1 if v else 0 for v in b.tolist()]


@pytest.mark.parametrize("dst", ["float64", "float32", "int64", "uint8"])
def test_complex_to_real_is_refused(dst):
    x = vorkal.asarray([1 + 2j])
    with pytest.raises(TypeError, match="real or imaginary part"):
        vorkal.astype(x, vorkal.dtype(dst))


def test_copy_keyword():
    x = vorkal.asarray([1.0, 2.0])
    assert vorkal.astype(x, vorkal.float64, copy=False) is x
    y = vorkal.astype(x, vorkal.float64)
    assert y is not x and y.tolist() == x.tolist()
    y[0] = 5.0
    assert x.tolist() == [1.0, 2.0]
    # A different dtype needs a new array whatever copy says.
    z = vorkal.astype(x, vorkal.float32, copy=False)
    assert z is not x and z.dtype == vorkal.float32
    # Byte order counts: a swapped array is converted to the native dtype.
    swapped = vorkal.asarray([1.0, 2.0], dtype=">f8")
    native = vorkal.astype(swapped, vorkal.float64, copy=False)
    assert native is not swapped and native.dtype == vorkal.float64
    assert native.tolist() == [1.0, 2.0]


def test_device():
    x = vorkal.asarray([1, 2])
    assert vorkal.astype(x, vorkal.float64, device="cpu").tolist() == [1.0, 2.0]
    with pytest.raises(ValueError, match="device"):
        vorkal.astype(x, vorkal.float64, device="gpu")


@pytest.mark.parametrize("bad", [[1.0, 2.0], 3.0, None])
def test_non_arrays_are_refused(bad):
    with pytest.raises(TypeError, match="array"):
        vorkal.astype(bad, vorkal.float64)
