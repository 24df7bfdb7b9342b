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
def test_floats_round_trip_when_not_summarised(values):
    x = vk.asarray(values)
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
    assert numbers(str(vk.asarray([1 / 3]))) == [1 / 3]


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
