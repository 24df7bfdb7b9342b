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


def _diagonals(a, labels: list):
    """Take the diagonal of every label repeated within one operand."""
    labels = list(labels)
    while len(set(labels)) != len(labels):
        seen: dict = {}
        for q, lab in enumerate(labels):
            if lab in seen:
                p = seen[lab]
                break
            seen[lab] = q
        rest = [i for i in range(len(labels)) if i not in (p, q)]
        a = _xp.linalg.diagonal(_xp.permute_dims(a, tuple(rest + [p, q])))
        labels = [labels[i] for i in rest] + [lab]
    return a, labels


def _sum(a, labels: list, drop) -> tuple:
    axes = tuple(i for i, lab in enumerate(labels) if lab in drop)
    if not axes:
        return a, labels
    a = _xp.sum(a, axis=axes, dtype=a.dtype)
    return a, [lab for lab in labels if lab not in drop]


def _contract(a, la: list, b, lb: list, keep: set, sizes: dict):
    """a and b contracted over their shared labels outside `keep`, by matmul."""
    a, la = _sum(a, la, {lab for lab in la if lab not in keep and lab not in lb})
    b, lb = _sum(b, lb, {lab for lab in lb if lab not in keep and lab not in la})
    batch = [lab for lab in la if lab in lb and lab in keep]
    summed = [lab for lab in la if lab in lb and lab not in keep]
    a_only = [lab for lab in la if lab not in lb]
    b_only = [lab for lab in lb if lab not in la]

    def prod(labs):
        n = 1
        for lab in labs:
            n *= sizes[lab]
        return n

    nb, m, k, n = prod(batch), prod(a_only), prod(summed), prod(b_only)
    lead = (nb,) if batch else ()
    a = _xp.reshape(_xp.permute_dims(a, tuple(la.index(lab) for lab in batch + a_only + summed)),
                    lead + (m, k))
    b = _xp.reshape(_xp.permute_dims(b, tuple(lb.index(lab) for lab in batch + summed + b_only)),
                    lead + (k, n))
    c = _xp.matmul(a, b)
    labels = batch + a_only + b_only
    return _xp.reshape(c, tuple(sizes[lab] for lab in labels)), labels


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


def _prepare(subscripts, operands):
    arrays = [_xp.asarray(op) for op in operands]
    if not arrays:
        raise ValueError("einsum: at least one operand is needed")
    for k, a in enumerate(arrays):
        if a.dtype == _xp.bool:
            raise TypeError(f"einsum: operand {k} must be numeric, got dtype {a.dtype.str}")
    terms, out = _parse(subscripts, [a.ndim for a in arrays])
    sizes = _sizes(subscripts, terms, [a.shape for a in arrays])
    dtype = _xp.result_type(*arrays)
    ops = []
    counts: dict = {}
    for a, labels in zip(arrays, terms):
        a, labels = _diagonals(a.astype(dtype) if a.dtype != dtype else a, labels)
        # A broadcast '...' dimension of size 1 does not change the values:
        # dropping it leaves the label to the operands that have it whole.
        ones = [i for i, lab in enumerate(labels) if a.shape[i] == 1 and sizes[lab] != 1]
        if ones:
            a = _xp.reshape(a, tuple(n for i, n in enumerate(a.shape) if i not in ones))
            labels = [lab for i, lab in enumerate(labels) if i not in ones]
        ops.append([a, labels])
        for lab in set(labels):
            counts[lab] = counts.get(lab, 0) + 1
    outset = set(out)
    for op in ops:
        op[0], op[1] = _sum(op[0], op[1], {lab for lab in op[1]
                                           if counts[lab] == 1 and lab not in outset})
    return ops, out, sizes, dtype


def _path(ops, out, optimize):
    n = len(ops)
    if optimize is False or optimize is None:
        return [(0, 1)] * (n - 1), None
    if not isinstance(optimize, (bool, str)):
        return _check_path(optimize, n), None
    if n < 2:
        return [], None
    strategy = "greedy" if optimize is True else optimize
    import opt_einsum

    try:
        path, info = opt_einsum.contract_path(
            _symbols([op[1] for op in ops], out), *[op[0].shape for op in ops],
            shapes=True, optimize=strategy)
    except (KeyError, TypeError) as exc:
        raise ValueError(f"einsum: unknown optimize strategy {optimize!r}") from exc
    return [tuple(p) for p in path], info


def einsum(subscripts, /, *operands, optimize=True, out=None):
    """Evaluate the Einstein summation `subscripts` over `operands`.

    Each pairwise step is a ``matmul``; ``optimize`` chooses their order:
    True or ``"greedy"`` (the default, opt_einsum's greedy search),
    ``"optimal"`` (exhaustive), False (left to right), or an explicit path
    as :func:`einsum_path` returns it.  The result has the operands'
    promoted dtype; ``out`` (of the result's shape) receives it.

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
    ops, outl, sizes, dtype = _prepare(subscripts, operands)
    path, _ = _path(ops, outl, optimize)
    outset = set(outl)
    for step in path:
        picked = [ops[i] for i in step]
        ops = [op for i, op in enumerate(ops) if i not in step]
        a, la = picked[0]
        for j in range(1, len(picked)):
            rest = [lab for op in ops + picked[j + 1:] for lab in op[1]]
            keep = outset | set(rest)
            a, la = _contract(a, la, picked[j][0], picked[j][1], keep, sizes)
        ops.append([a, la])
    (result, labels), = ops
    result, labels = _sum(result, labels, {lab for lab in labels if lab not in outset})
    order = tuple(labels.index(lab) for lab in outl)
    if order != tuple(range(len(order))):
        result = _xp.permute_dims(result, order)
    if result.dtype != dtype:
        result = result.astype(dtype)
    if out is None:
        return result
    if not isinstance(out, _xp.ndarray):
        raise TypeError("einsum: out must be an array")
    if tuple(out.shape) != tuple(result.shape):
        raise ValueError(f"einsum: out has shape {tuple(out.shape)}, the result {tuple(result.shape)}")
    if not _xp.can_cast(dtype, out.dtype):
        raise TypeError(f"einsum: cannot write a {dtype.str} result to out of dtype {out.dtype.str}")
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
    ops, outl, _, _ = _prepare(subscripts, operands)
    if optimize is True or optimize is False or optimize is None:
        optimize = "greedy" if optimize is True else optimize
    path, info = _path(ops, outl, optimize)
    return ["einsum_path", *path], (str(info) if info is not None else
                                    f"  Complete contraction:  {subscripts}\n  (no optimisation)")
