"""rfft_n_even, rfft_n_odd and irfft in the three precisions."""
import pytest

import vorkal
from fftw_oracle import Fftw, exact
from naive_dft import hermitian_inverse, rdft, relative_error

EMPTY_OUTPUT = "^rfft output row is empty: at least one element is needed$"
EMPTY_INPUT = "^irfft input row is empty: at least one element is needed$"


def forward(spectra, npts):
    return spectra.rfft_n_odd if npts % 2 else spectra.rfft_n_even


def factor_list(factor, rows):
    return [factor] * rows if isinstance(factor, float) else factor.tolist()


def check_forward(prec, x, out, factor, npts):
    for row_in, row_out, f in zip(x.tolist(), out.tolist(), factor_list(factor, len(out))):
        want = [f * v for v in rdft(row_in, npts)]
        assert relative_error(row_out, want) <= prec.tol(npts), npts
        # the self-conjugate terms are real, exactly
        assert row_out[0].imag == 0.0
        if npts % 2 == 0:
            assert row_out[-1].imag == 0.0


def check_backward(prec, x, out, factor, n):
    for row_in, row_out, f in zip(x.tolist(), out.tolist(), factor_list(factor, len(out))):
        want = [f * v for v in hermitian_inverse(row_in, n)]
        assert relative_error(row_out, want) <= prec.tol(n), n


@pytest.mark.parametrize("rows", [1, 2, 4, 5])
def test_forward_small_lengths_on_both_paths(spectra, prec, rows):
    for npts in list(range(1, 18)) + [32]:
        m = npts // 2 + 1
        x = prec.real_rows(rows, npts, seed=npts)
        for factor in (0.5, prec.factors(rows)):
            out = forward(spectra, npts)(x, factor, out=vorkal.empty((rows, m), prec.cplx))
            check_forward(prec, x, out, factor, npts)


@pytest.mark.parametrize("npts", [9, 10])
@pytest.mark.parametrize("nin", [0, 1, 3, 9, 10, 15])
def test_forward_truncation_and_zero_padding(spectra, prec, npts, nin):
    for rows in (1, 5):
        x = prec.real_rows(rows, nin, seed=nin)
        out = forward(spectra, npts)(x, 2.0, out=vorkal.empty((rows, npts // 2 + 1), prec.cplx))
        check_forward(prec, x, out, 2.0, npts)
        if nin == 0:
            assert out.tolist() == [[0j] * (npts // 2 + 1)] * rows


@pytest.mark.parametrize("npts", [9, 10])
@pytest.mark.parametrize("rows", [1, 5])
def test_forward_strided_rows(spectra, prec, npts, rows):
    m = npts // 2 + 1
    x = prec.real_rows(rows, 2 * npts, seed=2)[:, ::2]
    target = prec.filled((rows, 3 * m), 9 + 9j)
    forward(spectra, npts)(x, 1.0, out=target[:, ::3])
    contiguous = forward(spectra, npts)(x.copy(), 1.0, out=vorkal.empty((rows, m), prec.cplx))
    assert target[:, ::3].tolist() == contiguous.tolist()
    check_forward(prec, x, contiguous, 1.0, npts)
    gaps = [v for row in target.tolist() for k, v in enumerate(row) if k % 3]
    assert gaps == [9 + 9j] * len(gaps)


def test_two_point_transforms(spectra, prec):
    x = vorkal.array([[3.0, -5.0]], dtype=prec.real)
    out = spectra.rfft_n_even(x, 0.5, out=vorkal.empty((1, 2), prec.cplx))
    assert out.tolist() == [[-1 + 0j, 4 + 0j]]
    back = spectra.irfft(vorkal.array([[3 + 9j, -5 + 9j]], dtype=prec.cplx), 0.5,
                         out=vorkal.empty((1, 2), prec.real))
    assert back.tolist() == [[-1.0, 4.0]]
    one = spectra.irfft(vorkal.array([[3 + 9j]], dtype=prec.cplx), 0.5,
                        out=vorkal.empty((1, 2), prec.real))
    assert one.tolist() == [[1.5, 1.5]]


def test_even_transform_of_zero_points(spectra, prec):
    """m = 1 asks rfft_n_even for 0 points."""
    if prec.vector_rows is not None:
        out = prec.filled((prec.vector_rows, 1), 9 + 9j)
        spectra.rfft_n_even(prec.real_rows(prec.vector_rows, 2, seed=1), 1.0, out=out)
        assert out.tolist() == [[9 + 9j]] * prec.vector_rows   # untouched
    for rows, factor in [(1, 1.0), (0, 1.0), (4, vorkal.array([1.0] * 4, dtype=prec.real))]:
        if prec.vector_rows is not None and rows >= prec.vector_rows and isinstance(factor, float):
            continue
        with pytest.raises(RuntimeError, match="^zero-length FFT requested$"):
            spectra.rfft_n_even(prec.real_rows(rows, 2, seed=1), factor,
                                out=vorkal.empty((rows, 1), prec.cplx))


@pytest.mark.parametrize("name", ["rfft_n_even", "rfft_n_odd"])
@pytest.mark.parametrize("rows", [0, 1, 4])
@pytest.mark.parametrize("per_row", [False, True])
def test_forward_with_an_empty_output_row_is_refused(spectra, prec, name, rows, per_row):
    factor = prec.factors(rows) if per_row else 1.0
    with pytest.raises(RuntimeError, match=EMPTY_OUTPUT):
        getattr(spectra, name)(prec.real_rows(rows, 6, seed=1), factor,
                               out=vorkal.empty((rows, 0), prec.cplx))


# The random spectra carry imaginary parts in the self-conjugate terms, which
# the oracle ignores: so must irfft.
@pytest.mark.parametrize("rows", [1, 2, 4, 5])
def test_backward_small_lengths_on_both_paths(spectra, prec, rows):
    for n in list(range(1, 18)) + [32]:
        x = prec.complex_rows(rows, n // 2 + 1, seed=n)
        for factor in (0.5, prec.factors(rows)):
            out = spectra.irfft(x, factor, out=vorkal.empty((rows, n), prec.real))
            check_backward(prec, x, out, factor, n)


@pytest.mark.parametrize("n", [9, 10])
@pytest.mark.parametrize("nin", [1, 2, 5, 6, 7, 12])
def test_backward_short_and_long_rows(spectra, prec, n, nin):
    for rows in (1, 5):
        x = prec.complex_rows(rows, nin, seed=nin)
        out = spectra.irfft(x, 1.5, out=vorkal.empty((rows, n), prec.real))
        check_backward(prec, x, out, 1.5, n)


@pytest.mark.parametrize("n", [9, 10])
@pytest.mark.parametrize("rows", [1, 5])
def test_backward_strided_rows(spectra, prec, n, rows):
    x = prec.complex_rows(rows, 2 * (n // 2 + 1), seed=3)[:, ::2]
    target = prec.filled((rows, 3 * n), 9.0, complex_=False)
    spectra.irfft(x, 1.0, out=target[:, ::3])
    contiguous = spectra.irfft(x.copy(), 1.0, out=vorkal.empty((rows, n), prec.real))
    assert target[:, ::3].tolist() == contiguous.tolist()
    check_backward(prec, x, contiguous, 1.0, n)
    gaps = [v for row in target.tolist() for k, v in enumerate(row) if k % 3]
    assert gaps == [9.0] * len(gaps)


def test_backward_of_zero_points(spectra, prec):
    if prec.vector_rows is not None:
        x = prec.complex_rows(prec.vector_rows, 2, seed=1)
        out = spectra.irfft(x, 1.0, out=vorkal.empty((prec.vector_rows, 0), prec.real))
        assert out.shape == (prec.vector_rows, 0)
    for rows, factor in [(1, 1.0), (0, 1.0), (4, vorkal.array([1.0] * 4, dtype=prec.real))]:
        if prec.vector_rows is not None and rows >= prec.vector_rows and isinstance(factor, float):
            continue
        with pytest.raises(RuntimeError, match="^zero-length FFT requested$"):
            spectra.irfft(prec.complex_rows(rows, 2, seed=1), factor,
                          out=vorkal.empty((rows, 0), prec.real))


@pytest.mark.parametrize("rows", [0, 1, 4])
@pytest.mark.parametrize("per_row", [False, True])
def test_backward_with_an_empty_input_row_is_refused(spectra, prec, rows, per_row):
    out = prec.filled((rows, 4), 9.0, complex_=False)
    factor = prec.factors(rows) if per_row else 1.0
    with pytest.raises(RuntimeError, match=EMPTY_INPUT):
        spectra.irfft(vorkal.zeros((rows, 0), prec.cplx), factor, out=out)
    assert out.tolist() == [[9.0] * 4] * rows


def test_round_trip(spectra, prec):
    for npts in (1, 2, 7, 8, 15, 64, 101):
        x = prec.real_rows(5, npts, seed=npts)
        spectrum = forward(spectra, npts)(x, 1.0, out=vorkal.empty((5, npts // 2 + 1), prec.cplx))
        back = spectra.irfft(spectrum, 1.0 / npts, out=vorkal.empty((5, npts), prec.real))
        assert relative_error(sum(back.tolist(), []), sum(x.tolist(), [])) <= prec.tol(npts)


def exact_error(got, want) -> float:
    def parts(values):
        return [p for v in values for p in (v if isinstance(v, tuple) else (v,))]
    g, w = parts(exact(got)), parts(exact(want))
    scale = max(abs(v) for v in w)
    return float(max(abs(a - b) for a, b in zip(g, w)) / scale)


@pytest.mark.parametrize("npts", [1009, 4096])
def test_large_and_prime_lengths_match_fftw(spectra, prec, npts):
    rows, m = 4, npts // 2 + 1
    fftw = Fftw(prec.name)
    x = prec.real_rows(rows, npts, seed=npts)
    spectrum = forward(spectra, npts)(x, 1.0, out=vorkal.empty((rows, m), prec.cplx))
    for r in range(rows):
        want = vorkal.empty(m, prec.cplx)
        fftw.r2c(x[r].copy(), want)
        assert exact_error(spectrum[r], want) <= prec.fftw_tol(npts), r
    # FFTW takes the self-conjugate terms as real: give it what irfft uses
    half = prec.complex_rows(rows, m, seed=npts + 1)
    for r in range(rows):
        half[r, 0] = half[r, 0].item().real
        if npts % 2 == 0:
            half[r, m - 1] = half[r, m - 1].item().real
    signal = spectra.irfft(half, 1.0, out=vorkal.empty((rows, npts), prec.real))
    for r in range(rows):
        want = vorkal.empty(npts, prec.real)
        fftw.c2r(half[r].copy(), want)
        assert exact_error(signal[r], want) <= prec.fftw_tol(npts), r
