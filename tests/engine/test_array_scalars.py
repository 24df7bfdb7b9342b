"""An array's one element as a Python scalar: bool(), int(), float(), complex(),
operator.index(); and the attributes of the array API standard's array object."""

import math
import operator

import pytest

import vorkal

INT_EDGES = [
    ("int32", [842084657, -(2**31), 2**31 - 1, 0, -1]),
    ("int64", [-(2**63), 2**63 - 1, 1234567890123]),
    ("uint64", [2**64 - 1, 2**63, 0]),
]


@pytest.mark.parametrize("dtype, values", INT_EDGES)
@pytest.mark.parametrize("convert", [int, operator.index])
def test_integers_convert_exactly(dtype, values, convert):
    for v in values:
        got = convert(vorkal.array(v, dtype))
        assert type(got) is int and got == v


@pytest.mark.parametrize("dtype", ["float32", "float64", "longdouble"])
@pytest.mark.parametrize("value", [2.75, -2.75, 0.5, -0.0, 8388607.5, -(2.0**40)])
def test_int_truncates_floats_toward_zero(dtype, value):
    got = int(vorkal.array(value, dtype))
    assert type(got) is int and got == math.trunc(value)


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("value, exc", [(math.inf, OverflowError), (-math.inf, OverflowError),
                                        (math.nan, ValueError)])
def test_int_of_non_finite_floats_raises(dtype, value, exc):
    with pytest.raises(exc):
        int(vorkal.array(value, dtype))


@pytest.mark.parametrize("value, want", [
    (0.0, False), (-0.0, False), (math.nan, True), (math.inf, True), (-2.5, True),
    (0j, False), (complex(0.0, -0.0), False), (1j, True), (complex(math.nan, 0), True),
    (0, False), (-7, True),
])
def test_bool_follows_python_truth(value, want):
    assert bool(vorkal.array(value)) is want


@pytest.mark.parametrize("value, dtype", [(3, "int32"), (2**64 - 1, "uint64"), (-1.5, "float32"),
                                          (math.inf, "float64")])
def test_float_and_complex_of_real_values(value, dtype):
    a = vorkal.array(value, dtype)
    f = float(a)
    assert type(f) is float and f == float(value)
    c = complex(a)
    assert type(c) is complex and c == complex(float(value), 0.0)


def test_complex_of_complex_keeps_both_parts():
    c = complex(vorkal.array(complex(1.5, -2.25), "complex64"))
    assert c == complex(1.5, -2.25)
    n = complex(vorkal.array(complex(math.nan, math.inf)))
    assert math.isnan(n.real) and n.imag == math.inf


@pytest.mark.parametrize("convert", [int, float])
@pytest.mark.parametrize("dtype", ["complex64", "complex128"])
def test_complex_refuses_int_and_float(convert, dtype):
    with pytest.raises(TypeError, match="imaginary"):
        convert(vorkal.array(1 + 0j, dtype))


@pytest.mark.parametrize("dtype", ["float32", "float64", "complex128"])
def test_index_refuses_non_integers(dtype):
    with pytest.raises(TypeError):
        operator.index(vorkal.array(1, dtype))


def test_index_refuses_arrays_with_axes():
    a = vorkal.array([1])
    with pytest.raises(TypeError):
        operator.index(a)
    with pytest.raises(TypeError):
        [10, 20][a]
    assert int(a) == 1  # int() takes any single element


def test_zero_d_integer_arrays_index_python_sequences():
    i = vorkal.array(2, "int32")
    assert [10, 20, 30][i] == 30
    assert "abcdef"[vorkal.array(1):vorkal.array(-1)] == "bcde"
    assert range(10)[vorkal.array(-3, "int64")] == 7


@pytest.mark.parametrize("convert", [bool, int, float, complex])
@pytest.mark.parametrize("shape", [(2,), (0,), (2, 3)])
def test_conversions_need_one_element(convert, shape):
    with pytest.raises((TypeError, ValueError)):
        convert(vorkal.zeros(shape))


@pytest.mark.parametrize("convert", [bool, int, float, complex])
def test_conversions_take_any_single_element(convert):
    a = vorkal.array([[3]], "int32")
    assert convert(a) == convert(3)


@pytest.mark.parametrize("convert", [bool, int, float, complex, operator.index])
def test_records_refuse_conversion(convert):
    with pytest.raises(TypeError):
        convert(vorkal.array((1,), [("a", "i4")]))


def test_arrays_are_unhashable():
    a = vorkal.zeros(3)
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        {a}
    assert vorkal.ndarray.__hash__ is None


# ---- the standard's attributes --------------------------------------------------

def test_array_namespace_is_the_package():
    a = vorkal.zeros(2)
    assert a.__array_namespace__() is vorkal
    for version in [None, "2021.12", "2022.12", "2023.12", "2024.12", "2025.12"]:
        assert a.__array_namespace__(api_version=version) is vorkal


@pytest.mark.parametrize("version, exc", [("2020.10", ValueError), ("2026.12", ValueError),
                                          ("latest", ValueError), (2024.12, TypeError)])
def test_array_namespace_refuses_unknown_versions(version, exc):
    with pytest.raises(exc):
        vorkal.zeros(2).__array_namespace__(api_version=version)


def test_array_namespace_takes_no_positional_version():
    with pytest.raises(TypeError):
        vorkal.zeros(2).__array_namespace__("2025.12")


def test_device_and_to_device():
    a = vorkal.zeros(2)
    assert a.to_device(a.device) is a
    assert a.to_device("cpu") is a
    with pytest.raises(ValueError):
        a.to_device("gpu")
    with pytest.raises(ValueError):
        a.to_device(a.device, stream=1)
    with pytest.raises(TypeError):
        a.to_device(device=a.device)


def grid(*shape):
    n = math.prod(shape)
    return vorkal.array(list(range(n))).reshape(shape)


@pytest.mark.parametrize("shape", [(2, 3), (4, 2, 3), (1, 2, 3, 5)])
def test_mT_swaps_the_last_two_axes(shape):
    a = grid(*shape)
    t = a.mT
    assert t.shape == shape[:-2] + (shape[-1], shape[-2])
    nested, tnested = a.tolist(), t.tolist()

    def element(lists, idx):
        for i in idx:
            lists = lists[i]
        return lists

    for idx in [(0,) * len(shape), tuple(n - 1 for n in shape)]:
        assert element(tnested, idx[:-2] + (idx[-1], idx[-2])) == element(nested, idx)
    t[(0,) * len(shape)] = -1  # a view
    assert a.tolist() != nested


def test_T_of_a_matrix_is_its_transpose():
    a = grid(2, 3)
    assert a.T.tolist() == [[0, 3], [1, 4], [2, 5]]


@pytest.mark.parametrize("shape", [(), (3,), (2, 2, 2)])
def test_T_needs_two_dimensions(shape):
    with pytest.raises(ValueError):
        vorkal.zeros(shape).T


@pytest.mark.parametrize("shape", [(), (3,)])
def test_mT_needs_two_dimensions(shape):
    with pytest.raises(ValueError):
        vorkal.zeros(shape).mT


def test_shape_size_ndim_dtype():
    a = vorkal.zeros((2, 0, 3), "int32")
    assert a.shape == (2, 0, 3) and type(a.shape) is tuple
    assert a.size == 0 and type(a.size) is int
    assert a.ndim == 3 and a.dtype == vorkal.dtype("int32")
    s = vorkal.array(1.0)
    assert s.shape == () and s.size == 1 and s.ndim == 0


# format(): a 0-d array formats as its Python scalar (the oracle: format() of
# that scalar); the empty spec gives str() of any array.
@pytest.mark.parametrize("value, dtype, spec", [
    (3.5, "float64", ".2f"),
    (0.1, "float32", ".3e"),
    (-7, "int16", ">6d"),
    (2**64 - 1, "uint64", ","),
    (1 + 2j, "complex128", ".1f"),
    (True, "bool", "^6"),
])
def test_0d_arrays_format_as_their_python_scalar(value, dtype, spec):
    x = vorkal.asarray(value, dtype=vorkal.dtype(dtype))
    assert format(x, spec) == format(x.item(), spec)
    assert f"{x:{spec}}" == format(x.item(), spec)


def test_sum_formats_with_a_spec():
    assert f"{vorkal.sum(vorkal.asarray([1.0, 2.5])):.2f}" == "3.50"


@pytest.mark.parametrize("shape", [(0,), (2,), (2, 1)])
def test_empty_spec_is_str_and_other_specs_need_a_0d_array(shape):
    x = vorkal.zeros(shape)
    assert format(x, "") == f"{x}" == str(x)
    with pytest.raises(TypeError) as info:
        format(x, ".2f")
    assert str(info.value) == (
        f"format spec '.2f' applies to 0-d arrays only (formatted as their Python scalar), not "
        f"to an array of shape {shape}; format the elements of tolist() instead")


def test_format_of_a_0d_array_keeps_the_scalars_errors():
    with pytest.raises(ValueError, match="Unknown format code 'd'"):
        format(vorkal.asarray(2.5), "d")
