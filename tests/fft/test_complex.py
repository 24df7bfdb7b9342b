"""fft and ifft in the three precisions, against naive sums and FFTW."""
import pytest

import vorkal
from fftw_oracle import Fftw, exact
from naive_dft import dft, relative_error

DIRECTIONS = [("fft", -1), ("ifft", +1)]


def check_rows(prec, x, out, factor, sign, n):
    """Each row of `out` is the transform of length n of the row of `x`."""
    for r, (row_in, row_out) in enumerate(zip(x.tolist(), out.tolist())):
        f = factor if isinstance(factor, float) else factor.tolist()[r]
        want = [f * v for v in dft(row_in, n, sign)]
        assert relative_error(row_out, want) <= prec.tol(n), (n, r)


@pytest.mark.parametrize("name, sign", DIRECTIONS)
def test_small_lengths_on_both_paths(spectra, prec, name, sign):
    ufunc = getattr(spectra, name)
    for n in (1, 2, 3, 4, 5, 7, 8, 12, 16, 17):
        for rows in (1, 2, 4, 5):
            x = prec.complex_rows(rows, n, seed=n * 10 + rows)
            shared = ufunc(x, 0.5, out=vorkal.empty((rows, n), prec.cplx))
            check_rows(prec, x, shared, 0.5, sign, n)
            # the same factor given per row takes the per-row path
            per_row = ufunc(x, vorkal.array([0.5] * rows, dtype=prec.real),
                            out=vorkal.empty((rows, n), prec.cplx))
            assert relative_error(sum(per_row.tolist(), []), sum(shared.tolist(), [])) <= prec.tol(n)


def test_factor_per_row_scales_each_row(spectra, prec):
    rows, n = 40, 6
    x = prec.complex_rows(rows, n, seed=1)
    f = prec.factors(rows)
    out = spectra.fft(x, f, out=vorkal.empty((rows, n), prec.cplx))
    check_rows(prec, x, out, f, -1, n)


@pytest.mark.parametrize("nin", [0, 1, 3, 8, 13])
@pytest.mark.parametrize("rows", [1, 5])
def test_truncation_and_zero_padding(spectra, prec, nin, rows):
    x = prec.complex_rows(rows, nin, seed=nin)
    out = spectra.ifft(x, 0.25, out=vorkal.empty((rows, 8), prec.cplx))
    check_rows(prec, x, out, 0.25, +1, 8)
    if nin == 0:
        assert out.tolist() == [[0j] * 8] * rows


@pytest.mark.parametrize("rows", [1, 5])
def test_strided_rows_give_the_contiguous_result(spectra, prec, rows):
    n = 7
    base = prec.complex_rows(rows, 2 * n, seed=3)
    x = base[:, ::2]
    target = prec.filled((rows, 3 * n), 9 + 9j)
    spectra.fft(x, 2.0, out=target[:, ::3])
    contiguous = spectra.fft(x.copy(), 2.0, out=vorkal.empty((rows, n), prec.cplx))
    assert target[:, ::3].tolist() == contiguous.tolist()
    check_rows(prec, x, contiguous, 2.0, -1, n)
    # nothing written between the output elements
    gaps = [v for row in target.tolist() for k, v in enumerate(row) if k % 3]
    assert gaps == [9 + 9j] * len(gaps)


@pytest.mark.parametrize("rows", [1, 5])
def test_in_place(spectra, prec, rows):
    n = 12
    a = prec.complex_rows(rows, n, seed=4)
    before = a.copy()
    result = spectra.fft(a, 1.0, out=a)
    assert result.tolist() == a.tolist()
    check_rows(prec, before, a, 1.0, -1, n)


def test_output_over_its_own_strided_input_gathers_it(spectra, prec):
    rows = 3
    buf = prec.complex_rows(rows, 16, seed=5)
    before = buf.copy()
    spectra.fft(buf[:, ::2], prec.factors(rows), out=buf[:, :8])
    check_rows(prec, before[:, ::2], buf[:, :8], prec.factors(rows), -1, 8)
    assert buf[:, 8:].tolist() == before[:, 8:].tolist()


def test_output_over_its_own_shorter_input_is_zero_padded(spectra, prec):
    rows = 3
    buf = prec.complex_rows(rows, 8, seed=6)
    before = buf.copy()
    spectra.fft(buf[:, :4], 1.0, out=buf)
    check_rows(prec, before[:, :4], buf, 1.0, -1, 8)


def test_batched_call_over_its_own_input_with_other_strides_reads_a_copy(spectra, prec):
    # The core hands the loop a copy of an input that overlaps the output, so
    # the batched path computes from the values as they were.
    rows = prec.vector_rows or 4
    buf = prec.complex_rows(rows, 16, seed=7)
    before = buf.copy()
    spectra.fft(buf[:, ::2], 1.0, out=buf[:, :8])
    check_rows(prec, before[:, ::2], buf[:, :8], 1.0, -1, 8)
    assert buf[:, 8:].tolist() == before[:, 8:].tolist()


def test_round_trip(spectra, prec):
    for n in (1, 2, 5, 16, 45):
        x = prec.complex_rows(3, n, seed=n)
        y = spectra.fft(x, 1.0, out=vorkal.empty((3, n), prec.cplx))
        back = spectra.ifft(y, 1.0 / n, out=vorkal.empty((3, n), prec.cplx))
        assert relative_error(sum(back.tolist(), []), sum(x.tolist(), [])) <= prec.tol(n)


@pytest.mark.parametrize("name", ["fft", "ifft"])
def test_zero_length_output(spectra, prec, name):
    ufunc = getattr(spectra, name)
    if prec.vector_rows is not None:
        # batched: one multi-row call over nothing
        x = prec.complex_rows(prec.vector_rows, 3, seed=8)
        out = ufunc(x, 1.0, out=vorkal.empty((prec.vector_rows, 0), prec.cplx))
        assert out.shape == (prec.vector_rows, 0)
    for rows, factor in [(1, 1.0), (0, 1.0), (4, vorkal.array([1.0] * 4, dtype=prec.real))]:
        x = prec.complex_rows(rows, 3, seed=9)
        if prec.vector_rows is not None and rows >= prec.vector_rows and isinstance(factor, float):
            continue
        with pytest.raises(RuntimeError, match="^zero-length FFT requested$"):
            ufunc(x, factor, out=vorkal.empty((rows, 0), prec.cplx))


@pytest.mark.parametrize("n", [1009, 4096])
@pytest.mark.parametrize("name, sign", DIRECTIONS)
def test_large_and_prime_lengths_match_fftw(spectra, prec, n, name, sign):
    rows = 4
    x = prec.complex_rows(rows, n, seed=n)
    ours = getattr(spectra, name)(x, 1.0, out=vorkal.empty((rows, n), prec.cplx))
    fftw = Fftw(prec.name)
    for r in range(rows):
        want = vorkal.empty(n, prec.cplx)
        fftw.c2c(x[r].copy(), want, sign)
        got_exact, want_exact = exact(ours[r]), exact(want)
        scale = max(max(abs(a), abs(b)) for a, b in want_exact)
        err = max(max(abs(a - c), abs(b - d)) for (a, b), (c, d) in zip(got_exact, want_exact))
        assert float(err / scale) <= prec.fftw_tol(n), (n, r)
