"""Transforms on several Python threads at once; loop errors off the main thread."""
import threading

import pytest

import vorkal

JOIN_SECONDS = 120


def run_threads(targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_SECONDS)
    assert not any(t.is_alive() for t in threads), "threads did not finish"


def jobs(spectra, prec):
    """(ufunc, input, factor, output shape and dtype) covering every loop and
    both paths."""
    rows = 8
    return [
        (spectra.fft, prec.complex_rows(rows, 256, seed=1), 1.0, (rows, 256), prec.cplx),
        (spectra.ifft, prec.complex_rows(rows, 100, seed=2), prec.factors(rows), (rows, 128), prec.cplx),
        (spectra.rfft_n_even, prec.real_rows(rows, 256, seed=3), 1.0, (rows, 129), prec.cplx),
        (spectra.rfft_n_odd, prec.real_rows(rows, 99, seed=4), prec.factors(rows), (rows, 50), prec.cplx),
        (spectra.irfft, prec.complex_rows(rows, 129, seed=5), 1.0, (rows, 256), prec.real),
        (spectra.irfft, prec.complex_rows(rows, 20, seed=6), prec.factors(rows), (rows, 99), prec.real),
    ]


def test_threads_at_once_give_the_single_thread_results(spectra, prec):
    work = jobs(spectra, prec)
    expected = [u(x, f, out=vorkal.empty(shape, dt)).tolist() for u, x, f, shape, dt in work]
    results = {}

    def worker(t):
        def run():
            for rep in range(5):
                for j, (u, x, f, shape, dt) in enumerate(work):
                    results[t, rep, j] = u(x, f, out=vorkal.empty(shape, dt)).tolist()
        return run

    run_threads([worker(t) for t in range(4)])
    assert len(results) == 4 * 5 * len(work)
    for (t, rep, j), got in results.items():
        assert got == expected[j], (t, rep, j)


def test_loop_errors_on_worker_threads_arrive(spectra, prec):
    failures, successes = [], []
    x = prec.complex_rows(1, 8, seed=1)

    def failing():
        for _ in range(20):
            with pytest.raises(RuntimeError) as info:
                spectra.fft(x, 1.0, out=vorkal.empty((1, 0), prec.cplx))
            failures.append(str(info.value))

    def succeeding():
        for _ in range(20):
            successes.append(spectra.fft(x, 1.0, out=vorkal.empty((1, 8), prec.cplx)).tolist())

    run_threads([failing, succeeding, failing, succeeding])
    assert failures == ["zero-length FFT requested"] * 40
    assert successes == [successes[0]] * 40
