"""tests/support/einsum_model.py: Einstein summation as explicit index sums
over flat Python lists, the oracle of the einsum tests and fuzz target.

``einsum_model(subscripts, operands)`` takes operands as (flat C-order
values, shape) and returns (flat values, shape), or raises Bad for input
that einsum must refuse.
"""

from __future__ import annotations

import itertools
import math


class Bad(Exception):
    """einsum must refuse these arguments."""


def _terms(subscripts: str):
    # '...' is one token: spaces may not split it.
    if "." in subscripts.replace("...", ""):
        raise Bad("a '.' outside '...'")
    if any(ch in subscripts.replace("->", "") for ch in "->"):
        raise Bad("a '-' or '>' outside '->'")
    s = subscripts.replace(" ", "")
    if s.count("->") > 1:
        raise Bad("two arrows")
    lhs, arrow, rhs = s.partition("->")
    parts = lhs.split(",")
    for text in [*parts, rhs]:
        rest = text.replace("...", "", 1)
        if not all(ch.isascii() and ch.isalpha() for ch in rest):
            raise Bad(f"bad term {text!r}")
    return parts, (rhs if arrow else None)


def einsum_model(subscripts: str, operands):
    parts, rhs = _terms(subscripts)
    if len(parts) != len(operands):
        raise Bad("operand count")
    ell = 0
    for text, (_, shape) in zip(parts, operands):
        letters = len(text.replace("...", ""))
        if "..." in text:
            if letters > len(shape):
                raise Bad("too many labels")
            ell = max(ell, len(shape) - letters)
        elif letters != len(shape):
            raise Bad("label count")
    dims = []  # per operand: the label of each axis
    for text, (_, shape) in zip(parts, operands):
        head, dots, tail = text.partition("...")
        width = len(shape) - len(head) - len(tail)
        dims.append(list(head) + [f"#{k}" for k in range(ell - width, ell)] * bool(dots)
                    + list(tail))
    size: dict = {}
    for labels, (_, shape) in zip(dims, operands):
        for lab, n in zip(labels, shape):
            old = size.get(lab)
            if old is None or old == 1 and lab.startswith("#"):
                size[lab] = n
            elif old != n and not (lab.startswith("#") and n == 1):
                raise Bad(f"size of {lab}")
    ellipsis_labels = [f"#{k}" for k in range(ell)]
    if rhs is None:
        counts: dict = {}
        for labels in dims:
            for lab in labels:
                counts[lab] = counts.get(lab, 0) + 1
        out = ellipsis_labels + sorted(l for l, c in counts.items() if c == 1 and l[0] != "#")
    else:
        head, dots, tail = rhs.partition("...")
        out = list(head) + ellipsis_labels * bool(dots) + list(tail)
        if len(set(out)) != len(out) or any(lab not in size for lab in out):
            raise Bad("output labels")
    summed = [lab for lab in size if lab not in out]
    out_shape = tuple(size[lab] for lab in out)
    result = []
    for oi in itertools.product(*(range(size[lab]) for lab in out)):
        at = dict(zip(out, oi))
        total = 0
        for si in itertools.product(*(range(size[lab]) for lab in summed)):
            at.update(zip(summed, si))
            term = 1
            for labels, (flat, shape) in zip(dims, operands):
                pos = 0
                for lab, n in zip(labels, shape):
                    pos = pos * n + (at[lab] if n > 1 else 0)
                term = term * flat[pos]
            total = total + term
        result.append(total)
    return result, out_shape


def shape_size(shape) -> int:
    return math.prod(shape)
