"""Convolution and correlation: ``convolve``, ``correlate``, ``fftconvolve``,
``oaconvolve`` and ``choose_conv_method``.

Both methods compute the same sums.  ``"direct"`` runs the generalized ufunc
``vorkal.signal._kernels.correlate_blocks`` over window views of the
zero-padded operand: one row of the ufunc is one block of outputs, so the
core splits big calls over its threads.  ``"fft"`` multiplies real (or
complex) FFTs at ``fft.next_fast_len`` sizes.

The cost model of ``method="auto"`` (the ``_DIRECT_*`` and ``_FFT_*``
constants) was measured with ``bench/bench_signal.py`` (rows SGc) and
calibration runs on a 15-core x86-64 machine, float64, at the default
thread count.  The direct method costs about 8 ns per output (padding and
gathering) plus 0.035 ns per multiply-add once its rows split over the
threads (0.5 ns on one thread, for calls under about 2^20 multiply-adds);
the FFT method about 1.0 ns per ``N log2 N`` of its padded size when its
transforms have many rows to split (2-d and batched), 1.8 ns for one long
1-d transform, plus about 10 us more fixed cost than the direct method.
Crossovers this gives: a 1-d signal of 1M points against a kernel of about
800 points (direct below); a 1024 x 1024 image against a k x k kernel near
k = 19; a 64 x 64 image near k = 12.
"""

from __future__ import annotations

import math
from typing import Any

import vorkal as xp
from vorkal import fft as _fft

__all__ = ["choose_conv_method", "convolve", "correlate", "fftconvolve", "oaconvolve"]

ndarray = xp.ndarray

_MODES = ("full", "same", "valid")
_METHODS = ("auto", "direct", "fft")

# The cost model of method="auto" (see the module docstring), in ns.
_DIRECT_NS_OUT = 8.0  # per output
_DIRECT_NS = 0.035  # per multiply-add, rows split over the threads
_DIRECT_NS_ONE = 0.5  # per multiply-add, one thread (calls too small to split)
_FFT_NS = 1.0  # per N log2 N of the padded size, transforms of many rows
_FFT_NS_ONE_ROW = 1.8  # the same for one long 1-d transform
_FFT_NS_FIXED = 10_000.0  # beyond the direct method's fixed cost
_SPLIT_MACS = 1 << 21  # about where the direct kernel's rows start to split
# Outputs per row of the direct kernel: long enough to amortise a row's
# gathers, short enough that the accumulators stay in L1.
_BLOCK = 256


def _direct_module() -> Any:
    # The native kernel loads on first use, not with vorkal.signal.
    from vorkal.signal import _kernels

    return _kernels


def _as_float_array(x: Any, what: str) -> ndarray:
    if not isinstance(x, ndarray):
        x = xp.asarray(x)
    if x.dtype.kind not in "fciub":
        raise TypeError(f"{what} must hold numbers, not {x.dtype}")
    return x


def _common_dtype(a: ndarray, b: ndarray) -> Any:
    """The promoted dtype, in floating point (integers and bools in float64)."""
    dt = xp.result_type(a.dtype, b.dtype)
    if dt.kind in "fc":
        return dt
    return xp.float64


def _check_mode(mode: str, method: str) -> None:
    if mode not in _MODES:
        raise ValueError(f"mode must be 'full', 'same' or 'valid', got {mode!r}")
    if method not in _METHODS:
        raise ValueError(f"method must be 'auto', 'direct' or 'fft', got {method!r}")


class _Plan:
    """The operands with the convolved axes last, broadcast over the others."""

    def __init__(self, a: Any, b: Any, mode: str, axes: Any, func: str) -> None:
        a = _as_float_array(a, "a")
        b = _as_float_array(b, "b")
        if a.ndim != b.ndim:
            raise ValueError(
                f"{func}: a and b must have the same number of dimensions, "
                f"got {a.ndim} and {b.ndim}"
            )
        nd = a.ndim
        if nd == 0:
            raise ValueError(f"{func}: a and b must have at least one dimension")
        if axes is None:
            conv_axes = tuple(range(nd))
        else:
            seq = axes if isinstance(axes, (tuple, list)) else (axes,)
            conv_axes = tuple(sorted(_norm_axis(ax, nd) for ax in seq))
            if len(set(conv_axes)) != len(conv_axes):
                raise ValueError(f"{func}: repeated axis in axes {axes!r}")
            if not conv_axes:
                raise ValueError(f"{func}: axes must name at least one axis")
        batch_axes = tuple(i for i in range(nd) if i not in conv_axes)
        batch = []
        for i in batch_axes:
            na, nb = a.shape[i], b.shape[i]
            if na != nb and na != 1 and nb != 1:
                raise ValueError(
                    f"{func}: axis {i} is not convolved, so a and b must match or "
                    f"broadcast along it; got {na} and {nb}"
                )
            batch.append(nb if na == 1 else na)
        for i in conv_axes:
            if a.shape[i] == 0 or b.shape[i] == 0:
                raise ValueError(f"{func}: a and b must not be empty along axis {i}")
        self.dtype = _common_dtype(a, b)
        order = batch_axes + conv_axes
        # No copy of operands already in the computing dtype and order.
        a = xp.astype(a, self.dtype, copy=False)
        b = xp.astype(b, self.dtype, copy=False)
        if order != tuple(range(nd)):
            a = xp.permute_dims(a, order)
            b = xp.permute_dims(b, order)
        d = len(conv_axes)
        if batch:
            a = xp.broadcast_to(a, tuple(batch) + a.shape[len(batch):])
            b = xp.broadcast_to(b, tuple(batch) + b.shape[len(batch):])
        n = a.shape[len(batch):]
        m = b.shape[len(batch):]
        if mode == "valid" and not all(x >= y for x, y in zip(n, m)):
            if all(y >= x for x, y in zip(n, m)):
                # Convolution commutes: "valid" takes the operands either way.
                a, b, n, m = b, a, m, n
            else:
                raise ValueError(
                    f"{func}: for mode 'valid' one operand must be at least as large as "
                    f"the other along every convolved axis; got {n} and {m}"
                )
        self.a, self.b, self.n, self.m, self.d = a, b, n, m, d
        self.batch = tuple(batch)
        self.order = order
        self.mode = mode
        # The result is the part [start, start + length) of the full one.
        if mode == "full":
            self.start = tuple(0 for _ in n)
            self.length = tuple(x + y - 1 for x, y in zip(n, m))
        elif mode == "same":
            self.start = tuple((y - 1) // 2 for y in m)
            self.length = tuple(n)
        else:
            self.start = tuple(y - 1 for y in m)
            self.length = tuple(x - y + 1 for x, y in zip(n, m))

    def finish(self, out: ndarray) -> ndarray:
        """The result with the axes back in the caller's order."""
        inverse = [0] * len(self.order)
        for i, ax in enumerate(self.order):
            inverse[ax] = i
        if inverse != list(range(len(inverse))):
            out = xp.permute_dims(out, tuple(inverse))
        return out


def _norm_axis(axis: Any, nd: int) -> int:
    from vorkal import _arguments

    return _arguments.normalize_axis(axis, nd)


def _macs(plan: _Plan) -> int:
    return math.prod(plan.batch) * math.prod(plan.length) * math.prod(plan.m)


def _fft_lengths(plan: _Plan) -> tuple[int, ...]:
    real = plan.dtype.kind == "f"
    return tuple(_fft.next_fast_len(x + y - 1, real=real) for x, y in zip(plan.n, plan.m))


def _fft_cost(plan: _Plan) -> float:
    size = math.prod(_fft_lengths(plan))
    rows = math.prod(plan.batch)
    per = _FFT_NS_ONE_ROW if plan.d == 1 and rows == 1 else _FFT_NS
    return _FFT_NS_FIXED + per * rows * size * math.log2(max(size, 2))


def _direct_cost(plan: _Plan) -> float:
    macs = _macs(plan)
    outputs = math.prod(plan.batch) * math.prod(plan.length)
    return outputs * _DIRECT_NS_OUT + macs * (_DIRECT_NS if macs >= _SPLIT_MACS
                                              else _DIRECT_NS_ONE)


def _region(plan: _Plan, full: ndarray) -> ndarray:
    """The mode's part of an array that begins with the full result."""
    lead = (slice(None),) * len(plan.batch)
    return full[lead + tuple(slice(s, s + n) for s, n in zip(plan.start, plan.length))]


def _by_fft(plan: _Plan) -> ndarray:
    k = len(plan.batch)
    axes = tuple(range(k, k + plan.d))
    lengths = _fft_lengths(plan)
    if plan.dtype.kind == "c":
        fa = _fft.fftn(plan.a, s=lengths, axes=axes)
        fa *= _fft.fftn(plan.b, s=lengths, axes=axes)
        full = _fft.ifftn(fa, s=lengths, axes=axes)
    else:
        fa = _fft.rfftn(plan.a, s=lengths, axes=axes)
        fa *= _fft.rfftn(plan.b, s=lengths, axes=axes)
        full = _fft.irfftn(fa, s=lengths, axes=axes)
    return _region(plan, full)


def _by_direct(plan: _Plan) -> ndarray:
    """Correlation of the zero-padded a with the flipped b, by blocks of outputs."""
    k = len(plan.batch)
    d = plan.d
    m = plan.m
    v = xp.flip(plan.b, axis=tuple(range(k, k + d)))
    blocks = -(-plan.length[-1] // _BLOCK)
    block = -(-plan.length[-1] // blocks)
    # a padded so that output i reads padded[start + i, ...] onward, and the
    # last axis holds whole blocks.
    widths = [(0, 0)] * k
    for i in range(d):
        lo = m[i] - 1 - plan.start[i]
        hi = plan.start[i] + plan.length[i] - plan.n[i]
        if i == d - 1:
            hi += blocks * block - plan.length[i]
        widths.append((lo, hi))
    lead = (slice(None),) * k
    if all(lo >= 0 and hi >= 0 for lo, hi in widths):
        padded = xp.pad(plan.a, widths)
    else:
        # "same" and "valid" may start inside a: pad what is missing, then cut.
        grow = [(max(lo, 0), max(hi, 0)) for lo, hi in widths]
        padded = xp.pad(plan.a, grow)
        cut = tuple(slice(g[0] - w[0], padded.shape[j] - (g[1] - w[1]))
                    for j, (g, w) in enumerate(zip(grow, widths)))
        padded = padded[cut]
    correlate_blocks = _direct_module().correlate_blocks
    w = block + m[-1] - 1
    if d == 1:
        rows = xp.sliding_window_view(padded, w, axis=-1, step=block)
        vb = xp.reshape(v, v.shape[:k] + (1, 1) + v.shape[k:])
        out = correlate_blocks(xp.expand_dims(rows, axis=-2), vb)
        out = xp.reshape(out, plan.batch + (blocks * block,))
        return out[lead + (slice(0, plan.length[0]),)]
    # The last two convolved axes go to the kernel; the ones before them
    # are summed here, one shifted slice per kernel index.
    out = None
    outer = tuple(plan.length[:-2])
    for j in _indices(m[:-2]):
        part = padded[lead + tuple(slice(jj, jj + L) for jj, L in zip(j, outer))]
        rows = xp.sliding_window_view(part, (m[-2], w), axis=(-2, -1), step=(1, block))
        vj = v[lead + tuple(j)]
        vj = xp.reshape(vj, vj.shape[:k] + (1,) * (d - 1) + vj.shape[k:])
        term = correlate_blocks(rows, vj)
        out = term if out is None else xp.add(out, term, out=out)
    out = xp.reshape(out, plan.batch + tuple(plan.length[:-1]) + (blocks * block,))
    return out[(Ellipsis, slice(0, plan.length[-1]))]


def _indices(shape: tuple[int, ...]) -> Any:
    import itertools

    return itertools.product(*map(range, shape))


def _run(a: Any, b: Any, mode: str, method: str, axes: Any, func: str) -> ndarray:
    _check_mode(mode, method)
    plan = _Plan(a, b, mode, axes, func)
    if method == "auto":
        method = "direct" if _direct_cost(plan) <= _fft_cost(plan) else "fft"
    out = _by_direct(plan) if method == "direct" else _by_fft(plan)
    return plan.finish(out)


def choose_conv_method(a: Any, b: Any, /, *, mode: str = "full", axes: Any = None) -> str:
    """The method (``"direct"`` or ``"fft"``) that ``convolve(..., method="auto")`` uses.

    It compares the measured cost of the direct sums (per multiply-add)
    with that of the FFTs (per ``N log2 N`` of the padded size); the
    constants and the crossover they give are in the docstring of
    ``vorkal.signal._convolve``.

    Examples
    --------
    >>> from vorkal import signal
    >>> signal.choose_conv_method([1.0] * 100, [1.0, 2.0, 1.0])
    'direct'
    >>> signal.choose_conv_method([1.0] * 100000, [1.0] * 5000)
    'fft'
    """
    _check_mode(mode, "auto")
    plan = _Plan(a, b, mode, axes, "choose_conv_method")
    return "direct" if _direct_cost(plan) <= _fft_cost(plan) else "fft"


def convolve(
    a: Any, b: Any, /, *, mode: str = "full", method: str = "auto", axes: Any = None
) -> ndarray:
    """The N-dimensional discrete convolution of ``a`` and ``b``.

    ``out[k] = sum_j a[k - j] * b[j]`` over the axes in ``axes`` (default:
    every axis; ``a`` and ``b`` have the same number of dimensions, and
    along the axes not convolved they must match or broadcast).

    ``mode``:

    - ``"full"``: every output where the operands overlap, of length
      ``len(a) + len(b) - 1`` along each axis;
    - ``"same"``: the length of ``a``, centred on the full result (it starts
      at index ``(len(b) - 1) // 2`` of the full one);
    - ``"valid"``: only where the operands overlap completely, of length
      ``len(a) - len(b) + 1``; the operands may come in either order, but one
      must be at least as large as the other along every convolved axis.

    ``method``: ``"direct"`` sums the products (exact to rounding, best for
    a short kernel), ``"fft"`` multiplies FFTs at ``fft.next_fast_len``
    sizes (best for long operands), ``"auto"`` picks the cheaper by a
    measured cost model (see :func:`choose_conv_method`).  Empty operands
    raise ValueError.  float32 and complex64 operands give float32 and
    complex64 results; integers are convolved in float64.

    Examples
    --------
    >>> from vorkal import signal
    >>> signal.convolve([1.0, 2.0, 3.0], [0.0, 1.0, 0.5]).tolist()
    [0.0, 1.0, 2.5, 4.0, 1.5]
    >>> signal.convolve([1.0, 2.0, 3.0], [0.0, 1.0, 0.5], mode="same").tolist()
    [1.0, 2.5, 4.0]
    >>> signal.convolve([1.0, 2.0, 3.0], [1.0, 1.0], mode="valid").tolist()
    [3.0, 5.0]
    >>> import vorkal as xp
    >>> img = xp.reshape(xp.arange(9.0), (3, 3))
    >>> signal.convolve(img, xp.ones((2, 2)), mode="valid", method="direct").tolist()
    [[8.0, 12.0], [20.0, 24.0]]
    """
    return _run(a, b, mode, method, axes, "convolve")


def correlate(
    a: Any, b: Any, /, *, mode: str = "full", method: str = "auto", axes: Any = None
) -> ndarray:
    """The N-dimensional cross-correlation of ``a`` and ``b``.

    ``out[k] = sum_j a[j + k - (len(b) - 1)] * conj(b[j])`` in ``"full"`` mode:
    the convolution of ``a`` with ``b`` reversed and conjugated, with the same
    ``mode``, ``method`` and ``axes`` as :func:`convolve` (``"same"`` is
    centred the same way).

    Examples
    --------
    >>> from vorkal import signal
    >>> signal.correlate([1.0, 2.0, 3.0], [0.0, 1.0, 0.5]).tolist()
    [0.5, 2.0, 3.5, 3.0, 0.0]
    >>> [complex(round(z.real, 12), round(z.imag, 12))
    ...  for z in signal.correlate([1j, 2.0], [1j], method="direct").tolist()]
    [(1+0j), -2j]
    """
    _check_mode(mode, method)
    if not isinstance(b, ndarray):
        b = xp.asarray(b)
    if b.ndim == 0:
        raise ValueError("correlate: a and b must have at least one dimension")
    a_nd = a.ndim if isinstance(a, ndarray) else xp.asarray(a).ndim
    if axes is None:
        flip_axes: Any = tuple(range(b.ndim))
    else:
        seq = axes if isinstance(axes, (tuple, list)) else (axes,)
        flip_axes = tuple(_norm_axis(ax, a_nd) for ax in seq)
    if a_nd != b.ndim:
        raise ValueError(
            f"correlate: a and b must have the same number of dimensions, "
            f"got {a_nd} and {b.ndim}"
        )
    v = xp.flip(b, axis=flip_axes)
    if v.dtype.kind == "c":
        v = xp.conj(v)
    return _run(a, v, mode, method, axes, "correlate")


def fftconvolve(a: Any, b: Any, /, *, mode: str = "full", axes: Any = None) -> ndarray:
    """``convolve(a, b, mode=mode, method="fft", axes=axes)``.

    Examples
    --------
    >>> from vorkal import signal
    >>> [round(v, 12) for v in signal.fftconvolve([1.0, 2.0], [1.0, 1.0, 1.0]).tolist()]
    [1.0, 3.0, 3.0, 2.0]
    """
    return _run(a, b, mode, "fft", axes, "fftconvolve")


def oaconvolve(a: Any, b: Any, /, *, mode: str = "full", axes: Any = None) -> ndarray:
    """The convolution of a long operand with a short one by overlap-add.

    The longer operand is cut into blocks along each convolved axis where
    the other is much shorter; each block is convolved by FFTs of a size
    fitted to the short operand (all blocks in one batched transform) and
    the overlapping tails are added.  Same results and arguments as
    :func:`fftconvolve`; cheaper in memory and time when one operand is
    many times longer than the other.

    Examples
    --------
    >>> from vorkal import signal
    >>> y = signal.oaconvolve([1.0] * 1000, [1.0, -1.0])
    >>> y.shape, [round(v, 12) for v in y[:3].tolist()], round(y[-1].item(), 12)
    ((1001,), [1.0, 0.0, 0.0], -1.0)
    """
    _check_mode(mode, "fft")
    plan = _Plan(a, b, mode, axes, "oaconvolve")
    if math.prod(plan.a.shape) < math.prod(plan.b.shape):
        if mode != "valid":
            plan.a, plan.b, plan.n, plan.m = plan.b, plan.a, plan.m, plan.n
    return plan.finish(_region(plan, _overlap_add(plan)))


def _block_length(n: int, m: int, real: bool) -> tuple[int, int]:
    """Block length and FFT size along one axis (the block is n: no split)."""
    if m * 4 > n or n < 64:
        return n, _fft.next_fast_len(n + m - 1, real=real)
    best = None
    # FFT sizes from about 2m up to 32m; cost per output ~ nfft log nfft / L.
    size = _fft.next_fast_len(2 * m, real=real)
    while size <= 32 * m and size - m + 1 < n:
        length = size - m + 1
        cost = size * math.log2(size) / length
        if best is None or cost < best[0]:
            best = (cost, length, size)
        size = _fft.next_fast_len(size + 1, real=real)
    if best is None:
        return n, _fft.next_fast_len(n + m - 1, real=real)
    return best[1], best[2]


def _overlap_add(plan: _Plan) -> ndarray:
    """The full convolution (with the batch axes first) by overlap-add."""
    k = len(plan.batch)
    d = plan.d
    real = plan.dtype.kind == "f"
    lengths = [_block_length(n, m, real) for n, m in zip(plan.n, plan.m)]
    counts = [-(-n // L) for n, (L, _) in zip(plan.n, lengths)]
    # a cut into blocks: (batch..., count_0, L_0, count_1, L_1, ...), then
    # the block axes first: (batch..., count_0, count_1, ..., L_0, L_1, ...).
    widths = [(0, 0)] * k + [(0, c * L - n) for n, c, (L, _) in zip(plan.n, counts, lengths)]
    a = xp.pad(plan.a, widths) if any(w[1] for w in widths) else plan.a
    split = plan.batch + tuple(x for c, (L, _) in zip(counts, lengths) for x in (c, L))
    a = xp.reshape(a, split)
    order = (tuple(range(k)) + tuple(k + 2 * i for i in range(d))
             + tuple(k + 2 * i + 1 for i in range(d)))
    a = xp.permute_dims(a, order)
    sizes = tuple(s for _, s in lengths)
    axes = tuple(range(k + d, k + 2 * d))
    b = xp.reshape(plan.b, plan.batch + (1,) * d + tuple(plan.m))
    if real:
        spec = _fft.rfftn(a, s=sizes, axes=axes)
        spec *= _fft.rfftn(b, s=sizes, axes=axes)
        y = _fft.irfftn(spec, s=sizes, axes=axes)
    else:
        spec = _fft.fftn(a, s=sizes, axes=axes)
        spec *= _fft.fftn(b, s=sizes, axes=axes)
        y = _fft.ifftn(spec, s=sizes, axes=axes)
    # Add the blocks' results into place, one axis at a time: along axis i,
    # block c starts at c * L_i and reaches s_i - L_i past the next start.
    for i in range(d):
        L, s = lengths[i]
        c = counts[i]
        pos = k + i  # block axis i in y (earlier block axes already merged)
        # Room for every shifted copy; the part past the full result is cut.
        total = (c + -(-s // L) - 1) * L
        head = list(y.shape[:pos])
        # The sample axis of block axis i comes right after the block axes.
        y = xp.moveaxis(y, pos + (d - i), pos + 1)
        rest = list(y.shape[pos + 2:])
        out = xp.zeros(tuple(head) + (total,) + tuple(rest), dtype=y.dtype)
        before = (slice(None),) * pos
        q = 0
        while q * L < s:
            width = min(L, s - q * L)
            dst = xp.reshape(out[before + (slice(q * L, q * L + c * L),)],
                             tuple(head) + (c, L) + tuple(rest))
            dst[before + (slice(None), slice(0, width))] += (
                y[before + (slice(None), slice(q * L, q * L + width))])
            q += 1
        y = out
    full = tuple(x + y_ - 1 for x, y_ in zip(plan.n, plan.m))
    lead = (slice(None),) * k
    return y[lead + tuple(slice(0, f) for f in full)]
