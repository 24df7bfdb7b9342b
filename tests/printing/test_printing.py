"""repr and str: rows by axis, summaries of large arrays, round-tripping floats,
print options for a block and for the process."""

import re
import threading

import pytest

import vorkal as vk

NUMBER = re.compile(r"-?(?:\d+\.?\d*(?:e[+-]?\d+)?|inf|nan)")


def numbers(text):
    body = text.split("dtype=")[0]
    return [float(t) for t in NUMBER.findall(body.replace("array(", ""))]


def test_large_array_is_summarised():
    x = vk.zeros(100_000)
    for text in (repr(x), str(x)):
        assert len(text) < 200 and "..." in text


def test_summary_keeps_the_edges_of_every_axis():
    x = vk.arange(50 * 40).reshape((50, 40))
    text = str(x)
    rows = text.splitlines()
    assert "..." in rows[3]  # the elided rows
    kept = [row for row in rows if row.strip() not in ("...", "...,")]
    assert len(kept) == 6  # edgeitems rows from each end
    first = [int(v) for v in re.findall(r"\d+", kept[0])]
    assert first == [0, 1, 2, 37, 38, 39]
    last = [int(v) for v in re.findall(r"\d+", kept[-1])]
    assert last == [1960, 1961, 1962, 1997, 1998, 1999]


@pytest.mark.parametrize(
    "values",
    [[0.1, 0.2, 0.30000000000000004], [1e-300, 2.5e300, -3.0], [1 / 3, 2 / 3, 123456.789]],
)
def test_floats_round_trip_without_a_precision_limit(values):
    x = vk.asarray(values)
    with vk.printoptions(precision=None):
        assert numbers(repr(x)) == values
        assert numbers(str(x)) == values


def test_rows_break_by_axis():
    x = vk.arange(24).reshape((2, 3, 4))
    lines = str(x).splitlines()
    assert len(lines) == 2 * 3 + 1  # a blank line between the two blocks
    assert lines[3] == ""
    assert [int(v) for v in re.findall(r"\d+", str(x))] == list(range(24))
    r = repr(vk.asarray([[1, 2], [3, 4]]))
    assert r == "array([[1, 2],\n       [3, 4]])"


@pytest.mark.parametrize(
    "x, shows_dtype",
    [
        (lambda: vk.asarray([1.5]), False),
        (lambda: vk.asarray([1]), False),
        (lambda: vk.asarray([1j]), False),
        (lambda: vk.asarray([1.5], dtype="float32"), True),
        (lambda: vk.asarray([1], dtype="int32"), True),
    ],
)
def test_repr_names_non_default_dtypes(x, shows_dtype):
    a = x()
    assert ("dtype=" in repr(a)) == shows_dtype
    assert "dtype" not in str(a)


def test_options_for_a_block_and_for_the_process():
    x = vk.arange(20)
    assert "..." not in str(x)
    with vk.printoptions(threshold=10, edgeitems=2):
        assert str(x).replace(" ", "") == "[01...1819]"
        assert vk.get_printoptions()["threshold"] == 10
    assert "..." not in str(x)
    before = vk.get_printoptions()
    try:
        vk.set_printoptions(precision=3)
        assert numbers(str(vk.asarray([1 / 3]))) == [0.333]
    finally:
        vk.set_printoptions(**before)
    assert numbers(str(vk.asarray([1 / 3]))) == [0.33333333]


def test_block_options_stay_in_their_thread():
    seen = []
    with vk.printoptions(threshold=5):
        t = threading.Thread(target=lambda: seen.append(vk.get_printoptions()["threshold"]))
        t.start()
        t.join()
    assert seen == [1000]


@pytest.mark.parametrize(
    "options, error",
    [({"threshold": -1}, ValueError), ({"precision": "3"}, TypeError), ({"colour": 1}, TypeError)],
)
def test_bad_options(options, error):
    with pytest.raises(error):
        vk.set_printoptions(**options)


@pytest.mark.usefixtures("small_dtypes")
def test_special_values_and_kinds():
    assert str(vk.asarray([True, False])) == "[ True False]"
    assert str(vk.asarray([float("nan"), float("-inf")])) == "[ nan -inf]"
    assert repr(vk.zeros((2, 0))) == "array([], shape=(2, 0))"
    assert repr(vk.asarray(2.5)) == "array(2.5)"


# One formatter: each float its shortest text at its own precision, capped at
# `precision` significant digits (8 by default), lined up on the point; the
# same in summaries.  Known answers, written out by hand.
FORMATS = [
    (lambda: vk.asarray([0.1], dtype="float32"), None, "array([0.1], dtype=float32)"),
    (lambda: vk.asarray(0.1, dtype="float32"), None, "array(0.1, dtype=float32)"),
    (lambda: vk.asarray([0.1, 0.2, 0.30000000000000004]), None, "array([0.1, 0.2, 0.3])"),
    (lambda: vk.asarray([1.5, 10.25, 100.0]), None, "array([  1.5 ,  10.25, 100.0 ])"),
    (lambda: vk.asarray([1 / 3, -2.0]), None, "array([ 0.33333333, -2.0       ])"),
    (lambda: vk.asarray([1 / 3, -2.0]), 3, "array([ 0.333, -2.0  ])"),
    (lambda: vk.asarray([0.30000000000000004]), None, "array([0.3])"),
    (lambda: vk.asarray([0.30000000000000004]), "none", "array([0.30000000000000004])"),
    (lambda: vk.asarray([16777216.0, 0.1], dtype="float32"), None,
     "array([16777216.0,        0.1], dtype=float32)"),
    (lambda: vk.asarray([1e16, 1.0]), None, "array([1.0e+16, 1.0e+00])"),
    (lambda: vk.asarray([1e-300, 2.5, -3.0]), None, "array([ 1.0e-300,  2.5e+000, -3.0e+000])"),
    (lambda: vk.asarray([float("nan"), float("-inf"), 1.5]), None, "array([ nan, -inf,  1.5])"),
    (lambda: vk.asarray([-0.0, 0.0]), None, "array([-0.0,  0.0])"),
    (lambda: vk.asarray([1 + 2j, -0.5 - 1.25j], dtype="complex64"), None,
     "array([  1.0+2.0j, -0.5-1.25j], dtype=complex64)"),
    (lambda: vk.asarray([[1.0, -2.5], [3.25, 4.0]]), None,
     "array([[ 1.0 , -2.5 ],\n       [ 3.25,  4.0 ]])"),
    (lambda: vk.arange(2000, dtype="float32") / 7, None,
     "array([  0.0       ,   0.14285715,   0.2857143 ,          ...,\n"
     "       285.2857    , 285.42856   , 285.57144   ], dtype=float32)"),
]


@pytest.mark.parametrize("make, precision, text", FORMATS)
def test_floats_print_shortest_at_their_precision_lined_up(make, precision, text):
    options = {"precision": None} if precision == "none" else (
        {} if precision is None else {"precision": precision})
    with vk.printoptions(**options):
        assert repr(make()) == text


@pytest.mark.parametrize("dtype, digits", [("float32", 9), ("float64", 17)])
def test_each_printed_float_is_the_shortest_text_of_its_value(dtype, digits):
    # The oracle: the element read back at its own precision (struct for
    # float32), and no text with one digit fewer reading back as it.
    import random
    import struct

    rng = random.Random(28)
    fmt = "<f" if dtype == "float32" else "<d"
    raw = [struct.unpack(fmt, struct.pack(fmt, rng.uniform(-1, 1) * 10.0 ** rng.randint(-3, 12)))[0]
           for _ in range(200)]
    x = vk.asarray(raw, dtype=dtype)
    with vk.printoptions(precision=None, threshold=10_000):
        texts = str(x)[1:-1].split()
    assert len(texts) == len(raw)
    for text, v in zip(texts, raw):
        assert struct.pack(fmt, float(text)) == struct.pack(fmt, v)
        mantissa = text.split("e")[0].lstrip("-").replace(".", "")
        significant = len(mantissa.strip("0")) or 1
        assert significant <= digits
        if significant > 1:
            shorter = f"{v:.{significant - 2}e}"
            assert struct.pack(fmt, float(shorter)) != struct.pack(fmt, v), (text, shorter)


@pytest.mark.parametrize("shape", [(2**62, 4, 0), (2**62, 2**62, 0), (0, 2**62)])
def test_empty_arrays_with_huge_axes_print(shape):
    # The walk over the shown rows used to allocate one entry per row.
    x = vk.reshape(vk.zeros(0), shape)
    assert repr(x) == f"array([], shape={shape})"
    assert str(x) == "[]"
