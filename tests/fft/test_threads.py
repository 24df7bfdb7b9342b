"""Transforms on several Python threads at once; loop errors off the main thread."""
import random
import threading

import pytest

import vorkal
from naive_dft import dft, relative_error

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


def test_many_lengths_on_threads_at_once(spectra, prec):
    """Four threads cycle through 40 lengths each, in their own orders, each
    call building its own plans; every result against the naive transform."""
    rows = 9   # groups side by side in any build, and rows left over
    inputs = {n: prec.complex_rows(rows, n, seed=n) for n in range(1, 41)}
    expected = {n: [dft(row, n, -1) for row in x.tolist()] for n, x in inputs.items()}
    failures = []

    def worker(t):
        order = list(inputs)
        random.Random(t).shuffle(order)

        def run():
            for n in order * 3:
                got = spectra.fft(inputs[n], 1.0, out=vorkal.empty((rows, n), prec.cplx)).tolist()
                if any(relative_error(g, w) > prec.tol(n) for g, w in zip(got, expected[n])):
                    failures.append((t, n))
        return run

    run_threads([worker(t) for t in range(4)])
    assert failures == []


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


# ---- one transform split over the core's threads -----------------------------------

@pytest.fixture
def num_threads():
    before = vorkal.get_num_threads()
    yield vorkal.set_num_threads
    vorkal.set_num_threads(before)


def big_jobs(spectra, prec):
    """Every FFT ufunc on a batch past the split threshold, with a row count
    that is not a multiple of 8; the batched path and the per-row one."""
    rows = 203
    return [
        (spectra.fft, prec.complex_rows(rows, 512, seed=1), 1.0, (rows, 512), prec.cplx),
        (spectra.ifft, prec.complex_rows(rows, 500, seed=2), 0.25, (rows, 512), prec.cplx),
        (spectra.fft, prec.complex_rows(rows, 384, seed=3), prec.factors(rows), (rows, 384),
         prec.cplx),
        (spectra.rfft_n_even, prec.real_rows(rows, 1024, seed=4), 1.0, (rows, 513), prec.cplx),
        (spectra.rfft_n_odd, prec.real_rows(rows, 1009, seed=5), 1.0, (rows, 505), prec.cplx),
        (spectra.irfft, prec.complex_rows(rows, 513, seed=6), 0.5, (rows, 1024), prec.real),
    ]


def test_split_transforms_give_the_same_bits_for_any_thread_count(spectra, prec, num_threads):
    for u, x, f, shape, dt in big_jobs(spectra, prec):
        results = []
        for threads in (1, 2, 3, 8):
            num_threads(threads)
            results.append(bytes(memoryview(u(x, f, out=vorkal.empty(shape, dt)))))
        assert results[1:] == results[:1] * 3, (u.__name__, shape)


def test_failing_transform_on_a_large_batch_raises_once(spectra, prec, num_threads):
    # Every chunk fails (zero-length output on the per-row path); one error
    # arrives, and the pool stays usable.
    num_threads(3)
    x, factors = prec.complex_rows(4096, 64, seed=7), prec.factors(4096)
    for _ in range(10):
        with pytest.raises(RuntimeError, match="^zero-length FFT requested$"):
            spectra.fft(x, factors, out=vorkal.empty((4096, 0), prec.cplx))
    u, x, f, shape, dt = big_jobs(spectra, prec)[0]
    num_threads(1)
    expected = bytes(memoryview(u(x, f, out=vorkal.empty(shape, dt))))
    num_threads(3)
    assert bytes(memoryview(u(x, f, out=vorkal.empty(shape, dt)))) == expected


def test_python_threads_splitting_at_once(spectra, prec, num_threads):
    work = big_jobs(spectra, prec)[:4]
    num_threads(1)
    expected = [bytes(memoryview(u(x, f, out=vorkal.empty(s, d)))) for u, x, f, s, d in work]
    num_threads(2)
    results = {}

    def worker(t):
        def run():
            for j, (u, x, f, s, d) in enumerate(work):
                results[t, j] = bytes(memoryview(u(x, f, out=vorkal.empty(s, d))))
        return run

    run_threads([worker(t) for t in range(3)])
    assert all(results[t, j] == expected[j] for t in range(3) for j in range(len(work)))


@pytest.mark.parametrize("func", ["fft", "ifft", "rfft", "irfft"])
def test_workers_argument_sets_the_threads_of_one_call(func, num_threads):
    from vorkal import fft
    transform = getattr(fft, func)
    x = vorkal.array([[float((i * 7 + j * 3) % 11) for j in range(1024)] for i in range(301)])
    if func in ("ifft", "irfft"):
        x = fft.rfft(x) if func == "irfft" else fft.fft(x)
    num_threads(1)
    expected = bytes(memoryview(transform(x)))
    for workers in (1, 2, 5, -1):
        assert bytes(memoryview(transform(x, workers=workers))) == expected
    assert vorkal.get_num_threads() == 1


@pytest.mark.parametrize(
    "workers, error, match",
    [(0, ValueError, "workers must be a positive count"),
     (-10_000, ValueError, "fewer than one worker"),
     (257, ValueError, "above the limit of 256"),
     (1.5, TypeError, "workers must be an integer or None"),
     ("2", TypeError, "workers must be an integer or None"),
     (True, TypeError, "workers must be an integer or None, not bool"),
     (False, TypeError, "workers must be an integer or None, not bool")],
)
@pytest.mark.parametrize("func", ["fft", "rfft", "fftn", "rfft2", "hfft", "ihfft"])
def test_workers_argument_is_checked(workers, error, match, func):
    from vorkal import fft
    with pytest.raises(error, match=f"^{func}: .*{match}"):
        getattr(fft, func)([[1.0, 2.0, 3.0]] * 2, workers=workers)
