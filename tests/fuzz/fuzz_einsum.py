# tests/fuzz/fuzz_einsum.py: einsum subscripts and shapes against explicit
# index sums (tests/support/einsum_model.py).
"""Target ``einsum`` (registered in fuzz_targets.TARGETS).

Each case builds a subscript string (letters, '...', ',' and '->', now and
then a corrupted character or a wrong operand count), operand shapes that
mostly fit it (a label's size, broadcast '...' dimensions) and small integer
values, so that every sum is exact.  Where the model refuses the case,
einsum must raise ValueError or TypeError; otherwise the shapes and values
must agree, for each of the optimize strategies.
"""

from __future__ import annotations

import math
import pathlib
import sys

import vorkal
from fuzzlib import Data, Reject, check

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from einsum_model import Bad, einsum_model  # noqa: E402

LABELS = "abcdeAB"
NOISE = "1 _.->,é"


def _subscripts(d: Data):
    nops = d.int(1, 4)
    sizes = {lab: d.int(0, 3) if d.rare(8) else d.int(1, 3) for lab in LABELS}
    ell = [d.int(1, 3) for _ in range(d.int(0, 2))]
    terms, shapes = [], []
    for _ in range(nops):
        labels = [d.choice(LABELS) for _ in range(d.int(0, 4))]
        dots = d.rare(3)
        shape = [sizes[lab] for lab in labels]
        text = "".join(labels)
        if dots:
            at = d.int(0, len(labels))
            width = d.int(0, len(ell))
            dims = [1 if d.rare(3) else n for n in ell[len(ell) - width:]]
            text = text[:at] + "..." + text[at:]
            shape = shape[:at] + dims + shape[at:]
        if d.rare(12) and shape:
            shape[d.int(0, len(shape) - 1)] += 1  # a size that disagrees
        if d.rare(16):
            shape.append(2)  # one dimension too many
        terms.append(text)
        shapes.append(tuple(shape))
    s = ",".join(terms)
    if d.bool():
        used = sorted({ch for t in terms for ch in t if ch.isalpha()})
        out = [lab for lab in used if d.bool()]
        if d.rare(6):
            out.append(d.choice(LABELS))  # maybe absent, maybe repeated
        out_text = "".join(out)
        if any("..." in t for t in terms) and d.bool():
            out_text = "..." + out_text
        s += "->" + out_text
    if d.rare(10):
        pos = d.int(0, len(s))
        s = s[:pos] + d.choice(NOISE) + s[pos:]
    if d.rare(16):
        shapes.append((2,))  # one operand too many
    return s, shapes


def target_einsum(d: Data) -> None:
    subscripts, shapes = _subscripts(d)
    if sum(math.prod(s) for s in shapes) > 400:
        raise Reject("large operands")
    ops = []
    for k, shape in enumerate(shapes):
        flat = [d.int(-4, 4) for _ in range(math.prod(shape))]
        ops.append((flat, shape))
    try:
        want = einsum_model(subscripts, ops)
    except Bad:
        want = None
    except (KeyError, ValueError) as exc:
        raise Reject(f"model cannot say: {exc}") from exc
    if want is not None:
        work = math.prod(s for sh in shapes for s in sh)
        if work > 20000 or len(want[0]) > 2000:
            raise Reject("slow model case")
    arrays = [vorkal.reshape(vorkal.asarray(f, dtype=vorkal.int64), s) for f, s in ops]
    optimize = d.choice((True, False, "optimal"))
    d.step(f"einsum({subscripts!r}, shapes {shapes}, optimize={optimize!r})")
    try:
        got = vorkal.einsum(subscripts, *arrays, optimize=optimize)
    except (ValueError, TypeError) as exc:
        check(want is None, f"einsum refused a valid case: {exc!r}")
        return
    check(want is not None, f"einsum accepted an invalid case, giving shape {got.shape}")
    flat, shape = want
    check(got.shape == shape, f"shape {got.shape}, want {shape}")
    check(vorkal.reshape(got, (-1,)).tolist() == flat, f"values {got.tolist()}, want {flat}")
