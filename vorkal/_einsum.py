"""Einstein summation: ``einsum`` and ``einsum_path`` (beyond the standard).

A subscript string names the axes of every operand with letters; the
operands are reduced to one array by pairwise contractions, each one a
``matmul`` (so BLAS does the work) after the axes are arranged as
(batch, kept, summed).  The order of the contractions for three or more
operands comes from ``opt_einsum``'s path optimiser, imported on first use.

The language:

- ``"ij,jk->ik"``: explicit output after ``->``; labels missing from it are
  summed.
- ``"ij,jk"``: implicit output, the labels that occur once, in ASCII order
  (upper case before lower case), after any ``...`` dimensions.
- ``"...ij,...jk->...ik"``: ``...`` stands for the leading dimensions, which
  broadcast across operands as elementwise functions do.
- ``"ii->i"``, ``"ii"``: a label repeated within an operand takes a diagonal
  (and, not in the output, sums it: the trace).
- Spaces are ignored.  Every other label must be a letter; an error names
  the offending label and its position.
"""

from __future__ import annotations

import functools
import math
from typing import NamedTuple

import vorkal as _xp

__all__ = ["einsum", "einsum_path"]

_LETTERS = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")


def _fail(subscripts: str, pos: int, why: str) -> ValueError:
    return ValueError(f"einsum: {why} at position {pos} of {subscripts!r}")


def _scan_term(subscripts: str, start: int, stop: int) -> list:
    """The labels of one term; an ellipsis is the label Ellipsis."""
    labels: list = []
    pos = start
    while pos < stop:
        ch = subscripts[pos]
        if ch == " ":
            pos += 1
        elif ch == ".":
            if subscripts[pos:pos + 3] != "..." or pos + 3 > stop:
                raise _fail(subscripts, pos, "a '.' that is not part of '...'")
            if Ellipsis in labels:
                raise _fail(subscripts, pos, "a second '...' in one term")
            labels.append(Ellipsis)
            pos += 3
        elif ch in _LETTERS:
            labels.append(ch)
            pos += 1
        else:
            raise _fail(subscripts, pos, f"invalid label {ch!r} (labels are letters)")
    return labels


def _parse(subscripts, ndims: list[int]):
    """Terms (label lists with '...' expanded to ints 0..E-1) and output."""
    if not isinstance(subscripts, str):
        raise TypeError(f"einsum: subscripts must be a str, got {type(subscripts).__name__}")
    arrow = subscripts.find("->")
    if arrow >= 0 and subscripts.find("->", arrow + 2) >= 0:
        raise _fail(subscripts, subscripts.find("->", arrow + 2), "a second '->'")
    for pos, ch in enumerate(subscripts):
        if ch in "->" and not (arrow >= 0 and arrow <= pos < arrow + 2):
            raise _fail(subscripts, pos, f"a stray {ch!r}")
    lhs_end = arrow if arrow >= 0 else len(subscripts)
    bounds, start = [], 0
    for pos in range(lhs_end + 1):
        if pos == lhs_end or subscripts[pos] == ",":
            bounds.append((start, pos))
            start = pos + 1
    if len(bounds) != len(ndims):
        raise ValueError(
            f"einsum: {subscripts!r} has {len(bounds)} operand term(s) "
            f"but {len(ndims)} operand(s) were given"
        )
    raw = [_scan_term(subscripts, a, b) for a, b in bounds]

    # '...' covers what the letters leave of each operand's dimensions; the
    # covered dimensions align at the right across operands.
    ell = 0
    for k, (labels, nd) in enumerate(zip(raw, ndims)):
        letters = sum(1 for lab in labels if lab is not Ellipsis)
        if Ellipsis in labels:
            if letters > nd:
                raise ValueError(
                    f"einsum: term {k} ({subscripts[bounds[k][0]:bounds[k][1]]!r}) "
                    f"has {letters} labels but operand {k} has {nd} dimensions"
                )
            ell = max(ell, nd - letters)
        elif letters != nd:
            raise ValueError(
                f"einsum: term {k} ({subscripts[bounds[k][0]:bounds[k][1]]!r}) "
                f"has {letters} labels but operand {k} has {nd} dimensions"
            )
    terms = []
    for labels, nd in zip(raw, ndims):
        if Ellipsis not in labels:
            terms.append(labels)
            continue
        i = labels.index(Ellipsis)
        width = nd - (len(labels) - 1)
        terms.append(labels[:i] + list(range(ell - width, ell)) + labels[i + 1:])

    if arrow >= 0:
        out_raw = _scan_term(subscripts, arrow + 2, len(subscripts))
        seen: set = set()
        present = {lab for t in terms for lab in t}
        out: list = []
        pos = arrow + 2
        for lab in out_raw:
            # Positions for the messages: the label's place in the string.
            pos = subscripts.index("..." if lab is Ellipsis else lab, pos)
            if lab is Ellipsis:
                out.extend(range(ell))
                pos += 3
                continue
            if lab in seen:
                raise _fail(subscripts, pos, f"output label {lab!r} repeated")
            if lab not in present:
                raise _fail(subscripts, pos, f"output label {lab!r} is in no operand")
            seen.add(lab)
            out.append(lab)
            pos += 1
    else:
        counts: dict = {}
        for t in terms:
            for lab in t:
                if not isinstance(lab, int):
                    counts[lab] = counts.get(lab, 0) + 1
        out = list(range(ell)) + sorted(lab for lab, c in counts.items() if c == 1)
    return terms, out


def _sizes(subscripts: str, terms, shapes) -> dict:
    """The size of every label; '...' dimensions broadcast, letters must agree."""
    sizes: dict = {}
    where: dict = {}
    for k, (labels, shape) in enumerate(zip(terms, shapes)):
        for lab, n in zip(labels, shape):
            if lab not in sizes:
                sizes[lab], where[lab] = n, k
            elif isinstance(lab, int):
                if n != sizes[lab] and 1 not in (n, sizes[lab]):
                    raise ValueError(
                        f"einsum: the '...' dimensions of operand {where[lab]} and "
                        f"operand {k} do not broadcast ({sizes[lab]} against {n})"
                    )
                if n != 1:
                    sizes[lab], where[lab] = n, k
            elif n != sizes[lab]:
                raise ValueError(
                    f"einsum: label {lab!r} has size {sizes[lab]} in operand "
                    f"{where[lab]} and size {n} in operand {k} of {subscripts!r}"
                )
    return sizes


# A plan is what einsum does to its operands, worked out from the labels and
# shapes alone, so that a repeated call (same subscripts, shapes, dtypes and
# strategy) skips the parsing and the path search.  Steps, on a list of
# arrays (the operands first):
#   ("astype", k, dtype)         ("diagonal", k, perm)     ("reshape", k, shape)
#   ("sum", k, axes)             ("permute", k, perm)
#   ("matmul", i, j)             removes arrays i and j, appends i @ j
_PLAN_CACHE_SIZE = 256


class _Operand(NamedTuple):
    """What a plan depends on of an operand."""

    shape: tuple
    dtype: object

    @property
    def ndim(self) -> int:
        return len(self.shape)


class _Planner:
    def __init__(self, sizes: dict):
        self.sizes = sizes
        self.steps: list = []

    def shape(self, labels) -> tuple:
        return tuple(self.sizes[lab] for lab in labels)

    def diagonals(self, k: int, labels: list) -> list:
        labels = list(labels)
        while len(set(labels)) != len(labels):
            seen: dict = {}
            for q, lab in enumerate(labels):
                if lab in seen:
                    p = seen[lab]
                    break
                seen[lab] = q
            rest = [i for i in range(len(labels)) if i not in (p, q)]
            self.steps.append(("diagonal", k, tuple(rest + [p, q])))
            labels = [labels[i] for i in rest] + [lab]
        return labels

    def sum(self, k: int, labels: list, drop) -> list:
        axes = tuple(i for i, lab in enumerate(labels) if lab in drop)
        if axes:
            self.steps.append(("sum", k, axes))
        return [lab for lab in labels if lab not in drop]

    def arrange(self, k: int, labels: list, order: list, shape: tuple, now: tuple) -> None:
        perm = tuple(labels.index(lab) for lab in order)
        if perm != tuple(range(len(perm))):
            self.steps.append(("permute", k, perm))
        if shape != now:
            self.steps.append(("reshape", k, shape))

    def contract(self, i: int, la: list, j: int, lb: list, keep: set, last: int) -> list:
        """Operands i and j contracted over their shared labels outside keep;
        the result is array `last` (the end of the list) afterwards."""
        la = self.sum(i, la, {lab for lab in la if lab not in keep and lab not in lb})
        lb = self.sum(j, lb, {lab for lab in lb if lab not in keep and lab not in la})
        batch = [lab for lab in la if lab in lb and lab in keep]
        summed = [lab for lab in la if lab in lb and lab not in keep]
        a_only = [lab for lab in la if lab not in lb]
        b_only = [lab for lab in lb if lab not in la]
        size = lambda labs: math.prod(self.sizes[lab] for lab in labs)  # noqa: E731
        nb, m, k, n = size(batch), size(a_only), size(summed), size(b_only)
        lead = (nb,) if batch else ()
        self.arrange(i, la, batch + a_only + summed, lead + (m, k),
                     self.shape(batch + a_only + summed))
        self.arrange(j, lb, batch + summed + b_only, lead + (k, n),
                     self.shape(batch + summed + b_only))
        self.steps.append(("matmul", i, j))
        labels = batch + a_only + b_only
        if lead + (m, n) != self.shape(labels):
            self.steps.append(("reshape", last, self.shape(labels)))
        return labels


def _plan(subscripts, arrays, optimize):
    """The steps of einsum on operands of these shapes and dtypes, and the
    contraction path with opt_einsum's report (None when not searched)."""
    if not arrays:
        raise ValueError("einsum: at least one operand is needed")
    for k, a in enumerate(arrays):
        if a.dtype == _xp.bool:
            raise TypeError(f"einsum: operand {k} must be numeric, got dtype {a.dtype.str}")
    terms, out = _parse(subscripts, [a.ndim for a in arrays])
    sizes = _sizes(subscripts, terms, [a.shape for a in arrays])
    dtype = _xp.result_type(*[a.dtype for a in arrays])
    planner = _Planner(sizes)
    ops = []
    counts: dict = {}
    for k, (a, labels) in enumerate(zip(arrays, terms)):
        if a.dtype != dtype:
            planner.steps.append(("astype", k, dtype))
        labels = planner.diagonals(k, labels)
        # A broadcast '...' dimension of size 1 does not change the values:
        # dropping it leaves the label to the operands that have it whole.
        kept = [lab for lab in labels if not (isinstance(lab, int) and sizes[lab] != 1
                                               and a.shape[_axis_of(terms[k], lab)] == 1)]
        if len(kept) != len(labels):
            planner.steps.append(("reshape", k, planner.shape(kept)))
        ops.append(kept)
        for lab in set(kept):
            counts[lab] = counts.get(lab, 0) + 1
    outset = set(out)
    for k in range(len(ops)):
        ops[k] = planner.sum(k, ops[k], {lab for lab in ops[k]
                                         if counts[lab] == 1 and lab not in outset})
    path, info = _path([planner.shape(t) for t in ops], ops, out, optimize)
    # The arrays' positions: operands first, then each contraction's result.
    slots = list(range(len(ops)))
    count = len(ops)
    for step in path:
        picked = [ops[i] for i in step]
        where = [slots[i] for i in step]
        ops = [op for i, op in enumerate(ops) if i not in step]
        slots = [sl for i, sl in enumerate(slots) if i not in step]
        la, ia = picked[0], where[0]
        for r in range(1, len(picked)):
            rest = [lab for op in ops + picked[r + 1:] for lab in op]
            la = planner.contract(ia, la, where[r], picked[r], outset | set(rest), count)
            ia = count
            count += 1
        ops.append(la)
        slots.append(ia)
    (labels,) = ops
    labels = planner.sum(slots[0], labels, {lab for lab in labels if lab not in outset})
    order = tuple(labels.index(lab) for lab in out)
    if order != tuple(range(len(order))):
        planner.steps.append(("permute", slots[0], order))
    return (tuple(planner.steps), slots[0], dtype, planner.shape(out)), path, info


def _axis_of(term: list, lab) -> int:
    return term.index(lab)


def _run(plan, arrays):
    steps, result, dtype, _ = plan
    arrs = list(arrays)
    for step in steps:
        kind, k = step[0], step[1]
        if kind == "matmul":
            arrs.append(_xp.matmul(arrs[k], arrs[step[2]]))
            arrs[k] = arrs[step[2]] = None  # free the operands' temporaries early
        elif kind == "reshape":
            arrs[k] = _xp.reshape(arrs[k], step[2])
        elif kind == "permute":
            arrs[k] = _xp.permute_dims(arrs[k], step[2])
        elif kind == "sum":
            arrs[k] = _xp.sum(arrs[k], axis=step[2], dtype=arrs[k].dtype)
        elif kind == "diagonal":
            arrs[k] = _xp.linalg.diagonal(_xp.permute_dims(arrs[k], step[2]))
        else:  # astype
            arrs[k] = arrs[k].astype(step[2])
    r = arrs[result]
    return r if r.dtype == dtype else r.astype(dtype)


def _symbols(terms, out) -> str:
    """The contraction in opt_einsum's alphabet, one symbol per label."""
    import opt_einsum

    index: dict = {}
    for t in [*terms, out]:
        for lab in t:
            index.setdefault(lab, opt_einsum.get_symbol(len(index)))
    return ",".join("".join(index[lab] for lab in t) for t in terms) + "->" + "".join(
        index[lab] for lab in out)


def _check_path(path, n: int) -> list:
    steps = list(path)
    if steps and steps[0] == "einsum_path":
        steps = steps[1:]
    count = n
    result = []
    for step in steps:
        try:
            idx = tuple(int(i) for i in step)
        except TypeError:
            raise ValueError(f"einsum: path step {step!r} is not a tuple of operand positions")
        if not idx or len(set(idx)) != len(idx) or any(i < 0 or i >= count for i in idx):
            raise ValueError(f"einsum: path step {step!r} does not name distinct operands "
                             f"among the {count} left")
        count -= len(idx) - 1
        result.append(idx)
    if count != 1 and n > 0:
        raise ValueError(f"einsum: the path leaves {count} operands, not one")
    return result


def _path(shapes, ops, out, optimize):
    n = len(ops)
    if optimize is False or optimize is None:
        return [(0, 1)] * (n - 1), None
    if not isinstance(optimize, (bool, str)):
        return _check_path(optimize, n), None
    if n < 2:
        return [], None
    if n == 2 and optimize is True:
        return [(0, 1)], None
    strategy = "greedy" if optimize is True else optimize
    import opt_einsum

    try:
        path, info = opt_einsum.contract_path(
            _symbols(ops, out), *shapes, shapes=True, optimize=strategy)
    except (KeyError, TypeError) as exc:
        raise ValueError(f"einsum: unknown optimize strategy {optimize!r}") from exc
    return [tuple(p) for p in path], info


@functools.lru_cache(maxsize=_PLAN_CACHE_SIZE)
def _kept_plan(subscripts: str, optimize, operands: tuple):
    return _plan(subscripts, operands, optimize)[0]


def _cached_plan(subscripts, arrays, optimize):
    if isinstance(optimize, (bool, str)) and isinstance(subscripts, str):
        return _kept_plan(subscripts, optimize,
                          tuple(_Operand(tuple(a.shape), a.dtype) for a in arrays))
    return _plan(subscripts, arrays, optimize)[0]


def einsum(subscripts, /, *operands, optimize=True, out=None):
    """Evaluate the Einstein summation `subscripts` over `operands`.

    Each pairwise step is a ``matmul``; ``optimize`` chooses their order:
    True or ``"greedy"`` (the default, opt_einsum's greedy search),
    ``"optimal"`` (exhaustive), False (left to right), or an explicit path
    as :func:`einsum_path` returns it.  The plan for a call's subscripts,
    shapes and dtypes is kept (up to 256 of them), so repeated calls skip
    the parsing and the search.  The result has the operands' promoted
    dtype; ``out`` (of the result's shape) receives it.

    >>> import vorkal
    >>> a = vorkal.asarray([[1.0, 2.0], [3.0, 4.0]])
    >>> vorkal.einsum("ij,jk->ik", a, a).tolist()
    [[7.0, 10.0], [15.0, 22.0]]
    >>> vorkal.einsum("ii", a).tolist()
    5.0
    >>> vorkal.einsum("i,j->ij", [1, 2], [10, 20]).tolist()
    [[10, 20], [20, 40]]
    >>> vorkal.einsum("...i,...i->...", a, a).tolist()
    [5.0, 25.0]
    """
    arrays = [_xp.asarray(op) for op in operands]
    plan = _cached_plan(subscripts, arrays, optimize)
    if out is not None:
        dtype, shape = plan[2], plan[3]
        if not isinstance(out, _xp.ndarray):
            raise TypeError("einsum: out must be an array")
        if tuple(out.shape) != shape:
            raise ValueError(f"einsum: out has shape {tuple(out.shape)}, the result {shape}")
        if not _xp.can_cast(dtype, out.dtype):
            raise TypeError(f"einsum: cannot write a {dtype.str} result to out of dtype "
                            f"{out.dtype.str}")
    result = _run(plan, arrays)
    if out is None:
        return result
    out[...] = result
    return out


def einsum_path(subscripts, /, *operands, optimize="greedy"):
    """The contraction order :func:`einsum` would take, and a report of its cost.

    Returns ``(path, report)``: ``path`` is ``["einsum_path", (i, j), ...]``
    (each step contracts the operands at those positions of the list left,
    appending the result; it can be passed as ``einsum(..., optimize=path)``),
    ``report`` opt_einsum's text on the naive and optimised FLOP counts and
    the largest intermediate.

    >>> import vorkal
    >>> a, b, c = vorkal.ones((50, 2)), vorkal.ones((2, 50)), vorkal.ones((50, 2))
    >>> path, report = vorkal.einsum_path("ij,jk,kl->il", a, b, c)
    >>> path
    ['einsum_path', (1, 2), (0, 1)]
    >>> "Optimized FLOP count" in report
    True
    """
    arrays = [_xp.asarray(op) for op in operands]
    if optimize is True:
        optimize = "greedy"
    _, path, info = _plan(subscripts, arrays, optimize)
    return ["einsum_path", *path], (str(info) if info is not None else
                                    f"  Complete contraction:  {subscripts}\n  (no search)")
