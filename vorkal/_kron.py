"""The Kronecker product (beyond the standard)."""

from __future__ import annotations

import vorkal as _xp

__all__ = ["kron"]


def kron(a, b, /):
    """The Kronecker product: blocks ``a[i, j, ...] * b``.

    The operand with fewer dimensions gains leading axes of length 1; the
    result's shape is the elementwise product of the two shapes.

    >>> import vorkal
    >>> vorkal.kron([1, 10], [1, 2, 3]).tolist()
    [1, 2, 3, 10, 20, 30]
    >>> vorkal.kron([[1, 0], [0, 1]], [[1, 2], [3, 4]]).tolist()
    [[1, 2, 0, 0], [3, 4, 0, 0], [0, 0, 1, 2], [0, 0, 3, 4]]
    """
    a, b = _xp.asarray(a), _xp.asarray(b)
    nd = max(a.ndim, b.ndim)
    sa = (1,) * (nd - a.ndim) + a.shape
    sb = (1,) * (nd - b.ndim) + b.shape
    # a's axes interleaved with b's: (a0, 1, a1, 1, ...) * (1, b0, 1, b1, ...).
    wa = tuple(v for n in sa for v in (n, 1))
    wb = tuple(v for n in sb for v in (1, n))
    prod = _xp.reshape(a, wa) * _xp.reshape(b, wb)
    return _xp.reshape(prod, tuple(m * n for m, n in zip(sa, sb)))
