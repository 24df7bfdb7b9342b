"""One value written over a region (a[...] = v, full, ones): every dtype,
byte order and layout gets the value in every element and nothing outside."""

import pytest

import vorkal as xp

CASES = [
    ("|u1", 7), ("|b1", True), ("<i2", -2), (">i2", 0x0102), ("<u4", 2**32 - 1), (">f4", 1.5),
    ("<f8", -0.0), (">f8", 2.5), ("<i8", -(2**63)), ("<c8", 1 - 2j), (">c16", 3 + 4j),
    ("<f16", 1.25), ("<c32", -1 + 0.5j), ("<f8", 0.0), ("|u1", 0),
]
RECORD = [("a", "<i4"), ("b", ">f8"), ("c", "|u1")]
WIDE = [(f"f{i}", "<f8") for i in range(10)]  # 80 bytes: wider than the fast path's buffer


@pytest.mark.parametrize("dt, value", CASES + [(RECORD, (-3, 2.5, 9)), (WIDE, tuple(range(10)))], ids=str)
@pytest.mark.parametrize(
    "view",
    [lambda a: a, lambda a: a[:, ::3], lambda a: a[::-1, 1:], lambda a: a.mT, lambda a: a[2:3, 4:5]],
    ids=["whole", "strided", "reversed", "transposed", "one"],
)
def test_every_element_and_nothing_else(dt, value, view):
    d = xp.dtype(dt)
    base = xp.zeros((5, 13), dtype=d)
    before = base.tolist()
    region = view(base)
    region[...] = value
    want = xp.asarray([value], dtype=d).tolist()[0]
    assert all(v == want for row in region.tolist() for v in row)
    # Everything outside the view keeps its old value: compare with the view's positions.
    probe = xp.reshape(xp.arange(65), (5, 13))
    inside = {v for row in view(probe).tolist() for v in row}
    for i, row in enumerate(base.tolist()):
        for j, v in enumerate(row):
            assert v == (want if 13 * i + j in inside else before[i][j])


@pytest.mark.parametrize("make", [xp.ones, lambda s, dtype: xp.full(s, 3, dtype=dtype)])
@pytest.mark.parametrize("dtype", [xp.uint8, xp.int16, xp.float64, xp.complex64, xp.bool])
def test_ones_and_full_of_big_blocks(make, dtype):
    n = (5 << 20) + 3  # past the size from which blocks are mapped and cached
    for _ in range(2):  # the second one reuses the first one's block
        a = make(n, dtype=dtype)
        want = a[0].item()
        assert want in (1, 3, True)
        assert bool(xp.all(a == want)) and a[-1].item() == want


def test_a_value_from_the_destination_itself():
    a = xp.arange(10.0)
    a[...] = a[3]
    assert a.tolist() == [3.0] * 10
