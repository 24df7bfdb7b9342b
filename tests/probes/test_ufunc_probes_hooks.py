"""Core-dimension hooks: conv1d_full derives p = m + n - 1, euclidean_pdist p = n(n-1)/2."""
import math
import re

import pytest

import vorkal
import vorkal._core._ufunc_probes as probes

BOTH_EMPTY = (
    "conv1d_full: both inputs have core dimension 0; the function requires that at "
    "least one input has positive size."
)


def conv_message(m, n, p):
    return (
        "conv1d_full: the core dimension p of the out parameter does not equal m + n - 1, "
        "where m and n are the core dimensions of the inputs x and y; got "
        f"m={m} and n={n} so p must be {m + n - 1}, but got p={p}."
    )


def conv_oracle(x, y):
    """Full convolution by the definition: out[k] = sum over i + j = k of x[i] y[j]."""
    out = [0.0] * (len(x) + len(y) - 1)
    for k in range(len(out)):
        for i in range(len(x)):
            if 0 <= k - i < len(y):
                out[k] += x[i] * y[k - i]
    return out


@pytest.mark.parametrize("x, y, expected", [
    ([1.0, 2.0, 3.0], [0.0, 1.0, 0.5], [0.0, 1.0, 2.5, 4.0, 1.5]),
    ([3.0], [-2.5], [-7.5]),
    ([1.0, -1.0], [2.0, 3.0, 5.0, 7.0], [2.0, 1.0, 2.0, 2.0, -7.0]),
    ([], [1.0, 2.0, 3.0], [0.0, 0.0]),
    ([4.0, 5.0], [], [0.0]),
])
def test_conv1d_full_derives_p(x, y, expected):
    got = probes.conv1d_full(vorkal.array(x, dtype="float64"), vorkal.array(y, dtype="float64"))
    assert got.shape == (len(expected),)
    values = got.tolist()
    assert values == expected == conv_oracle(x, y)
    # Empty ranges store +0.0, never -0.0.
    assert all(math.copysign(1.0, v) == 1.0 for v in values if v == 0.0)


def test_conv1d_full_accepts_the_right_output_and_fills_it():
    out = vorkal.array([9.0] * 5)
    got = probes.conv1d_full(vorkal.array([1.0, 2.0, 3.0]), vorkal.array([0.0, 1.0, 0.5]),
                             out=out)
    assert got is out
    assert out.tolist() == [0.0, 1.0, 2.5, 4.0, 1.5]


def test_conv1d_full_strided_output():
    base = vorkal.array([9.0] * 10)
    probes.conv1d_full(vorkal.array([1.0, 2.0, 3.0]), vorkal.array([1.0, 1.0, 1.0]),
                       out=base[::2])
    assert base.tolist() == [1.0, 9.0, 3.0, 9.0, 6.0, 9.0, 5.0, 9.0, 3.0, 9.0]


@pytest.mark.parametrize("p", [4, 6, 0])
def test_conv1d_full_refuses_a_wrong_output(p):
    out = vorkal.array([7.0] * p, dtype="float64")
    with pytest.raises(ValueError) as info:
        probes.conv1d_full(vorkal.array([1.0, 2.0, 3.0]), vorkal.array([1.0, 2.0, 3.0]),
                           out=out)
    assert str(info.value) == conv_message(3, 3, p)
    assert out.tolist() == [7.0] * p


def test_conv1d_full_refuses_two_empty_inputs():
    with pytest.raises(ValueError) as info:
        probes.conv1d_full(vorkal.zeros((0,)), vorkal.zeros((0,)))
    assert str(info.value) == BOTH_EMPTY
    with pytest.raises(ValueError, match=re.escape(BOTH_EMPTY)):
        probes.conv1d_full(vorkal.zeros((2, 0)), vorkal.zeros((0,)), out=vorkal.zeros((2, 0)))


def test_conv1d_full_broadcasts_outer_dimensions():
    xs = [[1.0, 2.0], [0.5, -1.0], [3.0, 0.25]]
    ys = [[1.0, 10.0, 100.0]]
    got = probes.conv1d_full(vorkal.array(xs), vorkal.array(ys))
    assert got.shape == (3, 4)
    assert got.tolist() == [conv_oracle(x, ys[0]) for x in xs]
    pairs = probes.conv1d_full(vorkal.array(xs).reshape(3, 1, 2), vorkal.array([[1.0], [2.0]]))
    assert pairs.tolist() == [[conv_oracle(x, [1.0]), conv_oracle(x, [2.0])] for x in xs]


# euclidean_pdist writes n(n-1)/2 distances; its hook keeps the output that long.

def pdist_message(n, p):
    return (
        "euclidean_pdist: the core dimension p of the out parameter does not equal "
        "n*(n - 1)/2, where n is the number of points of the input; "
        f"got n={n} so p must be {n * (n - 1) // 2}, but got p={p}."
    )


@pytest.mark.parametrize("n", [0, 1, 2, 5])
def test_euclidean_pdist_derives_the_number_of_pairs(n):
    got = probes.euclidean_pdist(vorkal.zeros((2, n, 3)))
    assert got.shape == (2, n * (n - 1) // 2)


@pytest.mark.parametrize("n, p", [(4, 5), (4, 7), (3, 0), (1, 1), (0, 2)])
def test_euclidean_pdist_refuses_an_output_of_another_length(n, p):
    # A short output would otherwise be written past its end.
    base = vorkal.array([-1.0] * (p + 4))
    with pytest.raises(ValueError) as info:
        probes.euclidean_pdist(vorkal.zeros((n, 2)), out=base[:p])
    assert str(info.value) == pdist_message(n, p)
    assert base.tolist() == [-1.0] * (p + 4)


def test_euclidean_pdist_accepts_an_output_of_the_right_length():
    out = vorkal.array([-1.0] * 3, dtype="float32")
    points = vorkal.array([[0.0, 0.0], [0.0, 2.0], [1.5, 2.0]], dtype="float32")
    assert probes.euclidean_pdist(points, out=out) is out
    assert out.tolist() == [2.0, 2.5, 1.5]


def test_euclidean_pdist_refuses_a_pair_count_beyond_the_index_range():
    # Zero coordinates make such a point set cost no memory.
    points = vorkal.zeros((2**32 + 1, 0))
    with pytest.raises(ValueError, match=r"^euclidean_pdist: n=4294967297 points have too many "
                                         r"pairs to store\.$"):
        probes.euclidean_pdist(points)
    with pytest.raises(ValueError, match="p must be 9223372034707292160, but got p=0"):
        probes.euclidean_pdist(vorkal.zeros((2**32, 0)), out=vorkal.zeros((0,)))
