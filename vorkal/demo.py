"""The main job: vorkal at work on built-in synthetic data.

    python -m vorkal.demo [--size N] [--seed S] [--plot FILE.svg]

1. Tones in noise: a signal of a few sine tones plus Gaussian noise is
   windowed and transformed with ``vorkal.fft.rfft``; the tones are found as
   peaks of the spectrum and compared with the ones that were hidden there.
2. Polynomial fit: noisy samples of a cubic are fitted by least squares with
   ``vorkal.linalg.lstsq`` and cross-checked with ``vorkal.linalg.qr``.
3. The CPU dispatch target chosen on this machine, and the configuration
   report of ``vorkal.show_config()``.

Everything is generated from the seed, so a run is reproducible.
"""

import argparse
import contextlib
import io
import math
import os
import random
import statistics
import sys

import vorkal
from vorkal import fft, linalg

SAMPLE_RATE = 8000.0        # Hz
NOISE_SIGMA = 0.5           # of the signal's noise
TONE_COUNT = 3
FIT_DEGREE = 3
FIT_NOISE_SIGMA = 0.05
CHART_BANDS = 24
CHART_WIDTH = 40
MIN_SIZE = 1024
MAX_SIZE = 1 << 22


def _size(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a whole number, got {text!r}") from None
    if not MIN_SIZE <= value <= MAX_SIZE:
        raise argparse.ArgumentTypeError(
            f"must be between {MIN_SIZE} and {MAX_SIZE}, got {value}"
        )
    return value


def parse_args(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m vorkal.demo",
        description=(
            "Demonstrate vorkal on synthetic data: find the tones hidden in "
            "a noisy signal (vorkal.fft), fit a polynomial by least squares "
            "(vorkal.linalg) and report the CPU dispatch target."
        ),
    )
    parser.add_argument(
        "--size", type=_size, default=4096, metavar="N",
        help=f"number of signal samples, {MIN_SIZE} to {MAX_SIZE} (default: "
             "%(default)s); the polynomial fit uses N/16 points (at least 32)",
    )
    parser.add_argument(
        "--seed", type=int, default=7, metavar="S",
        help="seed of the random tones, noise and polynomial (default: %(default)s)",
    )
    parser.add_argument(
        "--plot", metavar="FILE.svg",
        help="also draw the signal and its spectrum, with the detected tones "
             "marked, into this SVG file",
    )
    return parser.parse_args(argv)


# ---------------------------------------------------------------------------
# 1. Tones in noise

def make_tones(rng, size):
    """Tone frequencies at least 12 bins apart, away from both ends."""
    bin_hz = SAMPLE_RATE / size
    low, high = 0.05 * SAMPLE_RATE, 0.45 * SAMPLE_RATE
    tones = []
    while len(tones) < TONE_COUNT:
        freq = round(rng.uniform(low, high), 1)
        if all(abs(freq - f) > 12 * bin_hz for f, _ in tones):
            tones.append((freq, round(rng.uniform(0.5, 2.0), 2)))
    return sorted(tones)


def make_signal(rng, size, tones):
    signal = []
    for j in range(size):
        t = j / SAMPLE_RATE
        value = sum(a * math.sin(2.0 * math.pi * f * t) for f, a in tones)
        signal.append(value + rng.gauss(0.0, NOISE_SIGMA))
    return signal


def hann(size):
    return [0.5 - 0.5 * math.cos(2.0 * math.pi * j / size) for j in range(size)]


def amplitude_spectrum(signal):
    """Single-sided amplitude spectrum of the Hann-windowed signal."""
    size = len(signal)
    window = hann(size)
    windowed = vorkal.array([s * w for s, w in zip(signal, window)])
    spectrum = fft.rfft(windowed)
    scale = 2.0 / math.fsum(window)   # a tone of amplitude A peaks at A
    return [abs(c) * scale for c in spectrum.tolist()]


def find_peaks(mags):
    """Local maxima well above the noise floor, refined between bins.

    For a Hann window the ratio of the two largest bins around a tone gives
    its offset from the peak bin, and the window's known response at that
    offset gives back the amplitude.
    """
    floor = statistics.median(mags)
    top = max(mags)
    threshold = max(5.0 * floor, 0.05 * top)
    peaks = []
    for k in range(1, len(mags) - 1):
        b = mags[k]
        if b < threshold or b < mags[k - 1] or b < mags[k + 1]:
            continue
        a, c = mags[k - 1], mags[k + 1]
        delta = (2.0 * c - b) / (b + c) if c > a else -(2.0 * a - b) / (a + b)
        delta = max(-0.5, min(0.5, delta))
        if delta == 0.0:
            gain = 1.0
        else:
            gain = abs(math.sin(math.pi * delta) / (math.pi * delta) / (1.0 - delta * delta))
        peaks.append((k + delta, b / gain))
    return peaks


def bar_chart(mags, freqs, found):
    bands = min(CHART_BANDS, len(mags))
    per_band = len(mags) / bands
    rows = []
    for i in range(bands):
        lo, hi = int(i * per_band), int((i + 1) * per_band)
        rows.append((freqs[lo], freqs[hi - 1], max(mags[lo:hi])))
    top = max(r[2] for r in rows) or 1.0
    lines = []
    for lo, hi, peak in rows:
        bar = "#" * round(CHART_WIDTH * peak / top)
        mark = ""
        hits = [f for f, _ in found if lo <= f <= hi]
        if hits:
            mark = "  <- " + ", ".join(f"{f:.1f} Hz" for f in hits)
        lines.append(f"  {lo:7.0f}-{hi:5.0f} Hz |{bar:<{CHART_WIDTH}}| {peak:5.2f}{mark}")
    return lines


def tones_section(rng, size):
    tones = make_tones(rng, size)
    signal = make_signal(rng, size, tones)
    mags = amplitude_spectrum(signal)
    freqs = fft.rfftfreq(size, d=1.0 / SAMPLE_RATE).tolist()
    bin_hz = SAMPLE_RATE / size
    found = [(k * bin_hz, amp) for k, amp in find_peaks(mags)]

    print(f"1. Tones in noise: {size} samples at {SAMPLE_RATE:.0f} Hz, "
          f"{TONE_COUNT} tones, Gaussian noise of sigma {NOISE_SIGMA}")
    print("   (Hann window, vorkal.fft.rfft, peaks refined between bins)")
    print()
    print("   hidden tone             found                    error")
    print("   freq (Hz)  amplitude    freq (Hz)    amplitude   freq (Hz)  amplitude")
    unmatched = list(found)
    for freq, amp in tones:
        best = min(unmatched, key=lambda p: abs(p[0] - freq), default=None)
        if best is None or abs(best[0] - freq) > 2 * bin_hz:
            print(f"   {freq:9.1f}  {amp:9.2f}    not found")
            continue
        unmatched.remove(best)
        print(f"   {freq:9.1f}  {amp:9.2f}    {best[0]:9.2f}  {best[1]:9.3f}"
              f"    {best[0] - freq:+9.2f}  {best[1] - amp:+9.3f}")
    for freq, amp in unmatched:
        print(f"   {'-':>9}  {'-':>9}    {freq:9.2f}  {amp:9.3f}    (spurious peak)")
    print(f"   frequency resolution (one bin): {bin_hz:.3f} Hz")
    print()
    print("   Amplitude spectrum, largest value per band:")
    for line in bar_chart(mags, freqs, found):
        print(line)

    back = fft.irfft(fft.rfft(signal), n=size).tolist()
    worst = max(abs(x - y) for x, y in zip(back, signal))
    print(f"   Round trip irfft(rfft(signal)): largest deviation {worst:.1e}")
    print()
    return signal, freqs, mags, found


def write_plot(path, size, seed, tones_data):
    from vorkal._spectrum_svg import spectrum_svg

    signal, freqs, mags, found = tones_data
    svg = spectrum_svg(signal, SAMPLE_RATE, freqs, mags, found,
                       f"{size} samples at {SAMPLE_RATE:.0f} Hz, seed {seed}: "
                       f"{len(found)} tones found")
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg)
    print(f"Spectrum plot written to {os.path.abspath(path)}")


# ---------------------------------------------------------------------------
# 2. Polynomial fit

def back_substitute(r, y):
    """Solve the upper-triangular system r x = y (lists)."""
    n = len(y)
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (y[i] - math.fsum(r[i][j] * x[j] for j in range(i + 1, n))) / r[i][i]
    return x


def fit_section(rng, size):
    points = max(32, size // 16)
    coeffs = [round(rng.uniform(-2.0, 2.0), 2) for _ in range(FIT_DEGREE + 1)]
    ts = [-1.0 + 2.0 * i / (points - 1) for i in range(points)]
    rows = [[t ** p for p in range(FIT_DEGREE + 1)] for t in ts]
    ys = [math.fsum(c * v for c, v in zip(coeffs, row)) + rng.gauss(0.0, FIT_NOISE_SIGMA)
          for row in rows]

    x, residuals, rank, s = linalg.lstsq(rows, ys)
    fitted = x.tolist()
    rss = residuals.tolist()[0]
    sv = s.tolist()

    q, r = linalg.qr(rows)
    qty = [math.fsum(q_row[i] * y for q_row, y in zip(q.tolist(), ys))
           for i in range(FIT_DEGREE + 1)]
    via_qr = back_substitute(r.tolist(), qty)
    agree = max(abs(a - b) for a, b in zip(via_qr, fitted))

    print(f"2. Polynomial fit: degree {FIT_DEGREE} through {points} noisy points "
          f"on [-1, 1] (noise sigma {FIT_NOISE_SIGMA}), vorkal.linalg.lstsq")
    print()
    print("   term     true     fitted    error")
    for p, (c, f) in enumerate(zip(coeffs, fitted)):
        term = "1" if p == 0 else ("t" if p == 1 else f"t^{p}")
        print(f"   {term:<4} {c:8.3f}  {f:9.4f}  {f - c:+8.4f}")
    print(f"   residual sum of squares {rss:.4f} "
          f"(RMS {math.sqrt(rss / points):.4f}, noise sigma {FIT_NOISE_SIGMA})")
    print(f"   rank {rank}, condition number {sv[0] / sv[-1]:.1f}")
    print(f"   Same fit through vorkal.linalg.qr (R x = Q^T y): "
          f"largest difference {agree:.1e}")
    print()


# ---------------------------------------------------------------------------
# 3. CPU dispatch

def dispatch_section():
    """The dispatch target and FFT loops in use, then the whole report that
    vorkal.show_config() prints."""
    config = vorkal.show_config(mode="dicts")
    cpu = config["CPU"]
    if "error" in cpu:
        print(f"3. CPU dispatch target: unavailable ({cpu['error']})")
    else:
        # Targets are listed from the least to the most demanding.
        target = cpu["targets in use"][-1] if cpu["targets in use"] else "baseline (X86_V2)"
        print(f"3. CPU dispatch target: {target}")
    print(f"   FFT loops in use: {config['FFT']['loops'] or 'unavailable'}")
    print("   vorkal.show_config():")
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        vorkal.show_config()
    for line in buffer.getvalue().splitlines():
        print(f"     {line}")


def main(argv=None):
    args = parse_args(argv)
    rng = random.Random(args.seed)
    print(f"vorkal {vorkal.__version__} demonstration (size {args.size}, seed {args.seed})")
    print()
    tones_data = tones_section(rng, args.size)
    fit_section(rng, args.size)
    dispatch_section()
    if args.plot:
        print()
        write_plot(args.plot, args.size, args.seed, tones_data)
    return 0


if __name__ == "__main__":
    try:
        status = main()
    except BrokenPipeError:
        # The reader left early (`... | head`): stop quietly, and keep the
        # interpreter from complaining when it flushes stdout at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    raise SystemExit(status)
