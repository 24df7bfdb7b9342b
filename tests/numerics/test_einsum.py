"""einsum and einsum_path against explicit index sums (tests/support/einsum_model.py)."""

import math
import sys

import pytest

import vorkal
from einsum_model import Bad, einsum_model

# (subscripts, operand shapes): every form of the language.
CASES = [
    ("ij,jk->ik", [(3, 4), (4, 5)]),
    ("ij,jk", [(3, 4), (4, 2)]),
    ("ij->ji", [(2, 3)]),
    ("ij", [(2, 3)]),
    ("ji", [(2, 3)]),
    ("ii", [(4, 4)]),
    ("ii->i", [(4, 4)]),
    ("iii->i", [(3, 3, 3)]),
    ("iij->ij", [(3, 3, 2)]),
    ("iji->j", [(2, 3, 2)]),
    ("ij->", [(3, 4)]),
    ("i,i->", [(5,), (5,)]),
    ("i,i", [(5,), (5,)]),
    ("i,j->ij", [(3,), (4,)]),
    ("i,j", [(3,), (4,)]),
    ("ij,j->i", [(3, 4), (4,)]),
    ("i,ij,j->", [(3,), (3, 4), (4,)]),
    ("bij,bjk->bik", [(2, 3, 4), (2, 4, 5)]),
    ("bij,bkj->bik", [(2, 3, 4), (2, 5, 4)]),
    ("bhqd,bhkd->bhqk", [(2, 2, 3, 4), (2, 2, 5, 4)]),
    ("ij,jk,kl->il", [(3, 4), (4, 5), (5, 2)]),
    ("ab,bc,cd,de->ae", [(2, 3), (3, 4), (4, 3), (3, 2)]),
    ("ij,ij->ij", [(3, 4), (3, 4)]),
    ("ij,ji->", [(3, 4), (4, 3)]),
    ("ijk,jkl->il", [(2, 3, 4), (3, 4, 2)]),
    ("ijk->kji", [(2, 3, 4)]),
    ("ijk->", [(2, 3, 4)]),
    ("i,i,i->i", [(4,), (4,), (4,)]),
    ("...ij,...jk->...ik", [(2, 3, 4), (2, 4, 5)]),
    ("...ij,...jk->...ik", [(3, 4), (2, 4, 5)]),
    ("...ij,...jk", [(1, 3, 4), (2, 4, 5)]),
    ("i...,i...->...", [(3, 2), (3, 2)]),
    ("...->", [(2, 3)]),
    ("...i->...", [(2, 3)]),
    ("i...->i", [(3, 2, 2)]),
    ("...,...", [(2, 1), (3,)]),
    ("ij...,jk...->ik...", [(2, 3, 2), (3, 4, 1)]),
    ("Ab,bA->A", [(3, 2), (2, 3)]),
    ("aB,Bc", [(2, 3), (3, 2)]),
    (" i j , j k -> i k ", [(2, 3), (3, 2)]),
    ("ij,jk->ik", [(3, 0), (0, 2)]),
    ("ij,jk->ik", [(0, 3), (3, 2)]),
    ("ii->", [(0, 0)]),
    (",->", [(), ()]),
    ("i,->i", [(3,), ()]),
    ("ijkl,klmn,mn->ij", [(2, 2, 2, 2), (2, 2, 2, 2), (2, 2)]),
    ("abc,cd,dbe->ae", [(2, 3, 2), (2, 3), (3, 3, 2)]),
]


def _operands(shapes, dtype):
    ops = []
    for k, shape in enumerate(shapes):
        n = math.prod(shape)
        flat = [((3 * i + 7 * k) % 11) - 5 for i in range(n)]
        ops.append((flat, shape))
    arrays = [vorkal.reshape(vorkal.asarray(flat, dtype=dtype), shape) for flat, shape in ops]
    return ops, arrays


@pytest.mark.parametrize("optimize", [True, False, "optimal"])
@pytest.mark.parametrize(("subscripts", "shapes"), CASES)
def test_against_index_sums(subscripts, shapes, optimize):
    ops, arrays = _operands(shapes, vorkal.int64)
    want, shape = einsum_model(subscripts, ops)
    got = vorkal.einsum(subscripts, *arrays, optimize=optimize)
    assert got.shape == shape
    assert vorkal.reshape(got, (-1,)).tolist() == want


@pytest.mark.parametrize("dtype", ["float32", "float64", "complex128"])
@pytest.mark.parametrize(("subscripts", "shapes"), [CASES[0], CASES[17], CASES[20], CASES[28]])
def test_floating_dtypes(subscripts, shapes, dtype):
    # Small integers: every product and sum is exact in each dtype.
    ops, arrays = _operands(shapes, dtype)
    want, shape = einsum_model(subscripts, ops)
    got = vorkal.einsum(subscripts, *arrays)
    assert got.dtype == vorkal.dtype(dtype)
    assert vorkal.reshape(got, (-1,)).tolist() == [complex(v) if "complex" in dtype else float(v)
                                                   for v in want]


def test_strided_operands_and_out():
    a = vorkal.reshape(vorkal.arange(24, dtype=vorkal.float64), (4, 6))[::-1, ::2]
    b = vorkal.reshape(vorkal.arange(12, dtype=vorkal.float64), (3, 4)).T
    flat_a = [float(v) for row in a.tolist() for v in row]
    flat_b = [float(v) for row in b.tolist() for v in row]
    want, _ = einsum_model("ij,kj->ik", [(flat_a, (4, 3)), (flat_b, (4, 3))])
    out = vorkal.empty((4, 4))
    assert vorkal.einsum("ij,kj->ik", a, b, out=out) is out
    assert vorkal.reshape(out, (-1,)).tolist() == want


def test_mixed_dtypes_promote():
    got = vorkal.einsum("i,i->", vorkal.asarray([1, 2], dtype=vorkal.float32),
                        vorkal.asarray([0.5, 0.25], dtype=vorkal.float64))
    assert got.dtype == vorkal.float64 and got.tolist() == 1.0
    small = vorkal.asarray([1, 2], dtype=vorkal.int16)
    assert vorkal.einsum("i,i->i", small, small).dtype == vorkal.int16


def test_paths():
    shapes = [(50, 2), (2, 50), (50, 2)]
    arrays = [vorkal.ones(s) for s in shapes]
    path, report = vorkal.einsum_path("ij,jk,kl->il", *arrays)
    # The cheap order contracts the two outer (50, 2) products last.
    assert path == ["einsum_path", (1, 2), (0, 1)]
    assert "FLOP" in report
    for p in (path, [(0, 1), (0, 1)], [(0, 2), (0, 1)], [(0, 1, 2)]):
        assert vorkal.einsum("ij,jk,kl->il", *arrays, optimize=p).tolist() == [[100.0] * 2] * 50


ERRORS = [
    ("ij,jk", [(2, 2)], ValueError, "2 operand term"),
    ("ij", [(2, 2), (2, 2)], ValueError, "1 operand term"),
    ("ij->ik", [(2, 2)], ValueError, "output label 'k' is in no operand at position 5"),
    ("ij->ii", [(2, 2)], ValueError, "output label 'i' repeated at position 5"),
    ("i1", [(2, 2)], ValueError, "invalid label '1' (labels are letters) at position 1"),
    ("i_j", [(2, 2)], ValueError, "invalid label '_' (labels are letters) at position 1"),
    ("ié", [(2, 2)], ValueError, "invalid label 'é'"),
    ("i..j", [(2, 2)], ValueError, "'.' that is not part of '...' at position 1"),
    ("...i...", [(2, 2)], ValueError, "second '...' in one term at position 4"),
    ("ij->i->j", [(2, 2)], ValueError, "second '->' at position 5"),
    ("i-j", [(2, 2)], ValueError, "stray '-' at position 1"),
    ("ij>", [(2, 2)], ValueError, "stray '>' at position 2"),
    ("ijk", [(2, 2)], ValueError, "has 3 labels but operand 0 has 2 dimensions"),
    ("i", [(2, 2)], ValueError, "has 1 labels but operand 0 has 2 dimensions"),
    ("ijk...", [(2, 2)], ValueError, "has 3 labels but operand 0 has 2 dimensions"),
    ("ij,jk", [(2, 3), (4, 2)], ValueError, "label 'j' has size 3 in operand 0 and size 4 in operand 1"),
    ("ii", [(2, 3)], ValueError, "label 'i' has size 2 in operand 0 and size 3 in operand 0"),
    ("...i,...i", [(2, 3), (4, 3)], ValueError, "'...' dimensions of operand 0 and operand 1"),
    ("", [], ValueError, "at least one operand"),
]


@pytest.mark.parametrize(("subscripts", "shapes", "kind", "message"), ERRORS)
def test_errors(subscripts, shapes, kind, message):
    arrays = [vorkal.zeros(s) for s in shapes]
    with pytest.raises(kind) as info:
        vorkal.einsum(subscripts, *arrays)
    assert message in str(info.value)
    if shapes:
        with pytest.raises(Bad):
            einsum_model(subscripts, [([0.0] * math.prod(s), s) for s in shapes])


def test_argument_errors():
    a = vorkal.ones((2, 2))
    with pytest.raises(TypeError, match="subscripts must be a str"):
        vorkal.einsum(["ij"], a)
    with pytest.raises(TypeError, match="must be numeric"):
        vorkal.einsum("ij", vorkal.asarray([[True]]))
    with pytest.raises(ValueError, match="out has shape"):
        vorkal.einsum("ij->i", a, out=vorkal.empty((3,)))
    with pytest.raises(TypeError, match="cannot write"):
        vorkal.einsum("ij->i", a, out=vorkal.empty((2,), dtype=vorkal.int64))
    with pytest.raises(ValueError, match="path leaves 2 operands"):
        vorkal.einsum("i,i,i", a[0], a[0], a[0], optimize=[(0, 1)])
    with pytest.raises(ValueError, match="does not name distinct operands"):
        vorkal.einsum("i,i", a[0], a[0], optimize=[(0, 0)])
    with pytest.raises(ValueError, match="unknown optimize strategy"):
        vorkal.einsum("i,i,i", a[0], a[0], a[0], optimize="fastest-ever")


def test_import_is_lazy(tmp_path):
    import subprocess

    code = ("import sys, vorkal; vorkal.ones(2); assert 'opt_einsum' not in sys.modules; "
            "vorkal.einsum('i,i,i', [1.0], [1.0], [1.0]); assert 'opt_einsum' in sys.modules")
    subprocess.run([sys.executable, "-c", code], check=True, cwd=tmp_path)
