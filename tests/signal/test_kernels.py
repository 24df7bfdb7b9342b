"""The native kernels of vorkal.signal._kernels called directly: the windowed
real FFT against the naive DFT (every length parity, zero-padding, strided
and misaligned operands), and the refusals of both kernels' size checks."""

import pytest

import vorkal as vk
from naive_dft import rdft
from vorkal.signal import _kernels


def _segments(rows, n, seed):
    return [[((seed + 7 * r + 3 * j * j) % 13) / 4 - 1.5 for j in range(n)] for r in range(rows)]


@pytest.mark.parametrize("dtype, tol", [("float64", 1e-12), ("float32", 2e-5)])
@pytest.mark.parametrize("n, npts", [(1, 1), (2, 2), (5, 5), (8, 8), (9, 9), (5, 8), (6, 9),
                                     (31, 32), (33, 40)])
@pytest.mark.parametrize("rows", [1, 3, 17, 40])
def test_windowed_rfft_against_dft(dtype, tol, n, npts, rows):
    x = _segments(rows, n, 1)
    w = [0.5 + 0.25 * ((j * 5) % 7) for j in range(n)]
    m = npts // 2 + 1
    ufunc = _kernels.windowed_rfft_odd if npts % 2 else _kernels.windowed_rfft_even
    xa = vk.asarray(x, dtype=dtype)
    wa = vk.asarray(w, dtype=dtype)
    want = [rdft([a * b for a, b in zip(row, w)], npts) for row in x]
    cdt = "complex64" if dtype == "float32" else "complex128"
    outs = []
    if npts == n:
        outs.append(ufunc(xa, wa))  # sized by the kernel's hook
    outs.append(ufunc(xa, wa, out=vk.empty((rows, m), dtype=cdt)))
    # A strided output (the scratch path) and a reversed input view.
    big = vk.zeros((rows, 2 * m), dtype=cdt)
    ufunc(vk.flip(vk.flip(xa, axis=1), axis=1), wa, out=big[:, ::2])
    outs.append(big[:, ::2])
    for got in outs:
        assert got.shape == (rows, m) and got.dtype == vk.dtype(cdt)
        for grow, wrow in zip(got.tolist(), want):
            scale = max(1.0, max(abs(v) for v in wrow))
            assert max(abs(g - v) for g, v in zip(grow, wrow)) <= tol * scale * n


def test_windowed_rfft_misaligned_and_per_row_windows():
    n, rows = 12, 5
    x = _segments(rows, n, 2)
    w = _segments(rows, n, 3)
    buf = bytearray(rows * 7 * 16 + 8)
    out = vk.frombuffer(memoryview(buf)[8:], "complex128").reshape(rows, 7)
    raw = bytearray(rows * n * 8 + 3)
    xs = vk.frombuffer(memoryview(raw)[3:], "float64").reshape(rows, n)  # misaligned rows
    xs[...] = vk.asarray(x)
    _kernels.windowed_rfft_even(xs, vk.asarray(w), out=out)
    for grow, xr, wr in zip(out.tolist(), x, w):
        want = rdft([a * b for a, b in zip(xr, wr)], n)
        assert max(abs(g - v) for g, v in zip(grow, want)) < 1e-12


@pytest.mark.parametrize("call", [
    lambda: _kernels.windowed_rfft_even(vk.ones((2, 9)), vk.ones(9),
                                        out=vk.empty((2, 3), dtype="complex128")),
    lambda: _kernels.windowed_rfft_odd(vk.ones((2, 4)), vk.ones(4),
                                       out=vk.empty((2, 0), dtype="complex128")),
    lambda: _kernels.correlate_blocks(vk.ones((1, 3)), vk.ones((1, 5))),
    lambda: _kernels.correlate_blocks(vk.ones((1, 6)), vk.ones((1, 2)), out=vk.empty(3)),
])
def test_kernels_refuse_bad_sizes(call):
    with pytest.raises(ValueError):
        call()
