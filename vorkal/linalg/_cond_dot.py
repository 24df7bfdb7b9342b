"""linalg.cond (the condition number) and linalg.multi_dot (a chain of
products in the cheapest order), beyond the standard."""

from __future__ import annotations

import math

import vorkal as _xp

from ._lapack import LinAlgError

__all__ = ["cond", "multi_dot"]


def cond(x, /, p=None):
    """The condition number of each matrix of a stack in the norm ``p``.

    ``None`` or 2: largest over smallest singular value (-2: the inverse);
    ``"fro"``, ``"nuc"``, 1, -1, inf, -inf: ``norm(x, p) * norm(inv(x), p)``
    for square matrices, inf for a singular one.  Singular values give any
    shape; the others need square matrices.

    >>> from vorkal import linalg
    >>> linalg.cond([[1.0, 0.0], [0.0, 4.0]]).tolist()
    4.0
    >>> round(linalg.cond([[1.0, 2.0], [3.0, 4.0]], p=1).tolist(), 12)
    21.0
    >>> linalg.cond([[1.0, 1.0], [1.0, 1.0]], p="fro").tolist()
    inf
    """
    a = _xp.asarray(x)
    if a.ndim < 2:
        raise ValueError(f"cond: x must have at least two dimensions, got shape {a.shape}")
    if p is None or p == 2 or p == -2:
        s = _xp.linalg.svdvals(a)
        big, small = s[..., 0], s[..., -1]
        with_zero = small == 0
        ratio = big / _xp.where(with_zero, _xp.ones_like(small), small)
        ratio = _xp.where(with_zero, _xp.full_like(ratio, math.inf), ratio)
        if p == -2:
            return _xp.where(with_zero, _xp.zeros_like(ratio), small / big)
        return ratio
    if a.shape[-1] != a.shape[-2]:
        raise ValueError(f"cond: p={p!r} needs square matrices, got shape {a.shape}")
    norm = _xp.linalg.matrix_norm(a, ord=p)
    try:
        return norm * _xp.linalg.matrix_norm(_xp.linalg.inv(a), ord=p)
    except LinAlgError:
        pass
    # Some matrix of the stack is singular: one at a time, inf for those.
    flat = _xp.reshape(a, (-1,) + a.shape[-2:])
    values = []
    for k in range(flat.shape[0]):
        try:
            inv = _xp.linalg.inv(flat[k])
            values.append(float(_xp.linalg.matrix_norm(flat[k], ord=p)
                                * _xp.linalg.matrix_norm(inv, ord=p)))
        except LinAlgError:
            values.append(math.inf)
    return _xp.reshape(_xp.asarray(values, dtype=norm.dtype), norm.shape)


def _chain_order(dims: list[int]):
    """The split points of the cheapest parenthesisation of matrices
    dims[i] x dims[i + 1] (the textbook dynamic programme, O(n^3))."""
    n = len(dims) - 1
    cost = [[0] * n for _ in range(n)]
    split = [[0] * n for _ in range(n)]
    for length in range(1, n):
        for i in range(n - length):
            j = i + length
            cost[i][j] = math.inf
            for k in range(i, j):
                c = cost[i][k] + cost[k + 1][j] + dims[i] * dims[k + 1] * dims[j + 1]
                if c < cost[i][j]:
                    cost[i][j], split[i][j] = c, k
    return split


def multi_dot(arrays, /):
    """The product ``arrays[0] @ arrays[1] @ ...`` of 2-d arrays, multiplied
    in the order with the fewest operations.

    The first array may be 1-d (a row vector) and the last 1-d (a column
    vector); the result then loses that dimension, as with matmul.

    >>> from vorkal import linalg
    >>> import vorkal
    >>> a, b, c = vorkal.ones((10, 2)), vorkal.ones((2, 10)), vorkal.ones((10, 3))
    >>> linalg.multi_dot([a, b, c]).shape
    (10, 3)
    >>> linalg.multi_dot([[1.0, 2.0], [[1.0], [1.0]]]).tolist()
    [3.0]
    """
    mats = [_xp.asarray(m) for m in arrays]
    if len(mats) < 2:
        raise ValueError(f"multi_dot: needs at least two arrays, got {len(mats)}")
    row = mats[0].ndim == 1
    col = mats[-1].ndim == 1
    if row:
        mats[0] = mats[0][None, :]
    if col:
        mats[-1] = mats[-1][:, None]
    for k, m in enumerate(mats):
        if m.ndim != 2:
            raise ValueError(f"multi_dot: array {k} must be 2-d"
                             f"{' (or 1-d at an end)' if k in (0, len(mats) - 1) else ''}, "
                             f"got shape {m.shape}")
    for k in range(len(mats) - 1):
        if mats[k].shape[1] != mats[k + 1].shape[0]:
            raise ValueError(f"multi_dot: array {k} of shape {mats[k].shape} does not chain "
                             f"with array {k + 1} of shape {mats[k + 1].shape}")
    dims = [mats[0].shape[0]] + [m.shape[1] for m in mats]
    split = _chain_order(dims)

    def product(i: int, j: int):
        if i == j:
            return mats[i]
        k = split[i][j]
        return _xp.matmul(product(i, k), product(k + 1, j))

    result = product(0, len(mats) - 1)
    if row and col:
        return result[0, 0]
    if row:
        return result[0]
    if col:
        return result[:, 0]
    return result
