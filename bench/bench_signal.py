"""Signal benchmark: vorkal.signal and vorkal.pad against the pieces they are made of.

  SG1  signal.convolve of 1M and 1k float64 (method="auto") / the better of
       method="direct" and method="fft" for that case, each timed alone
  SG2  signal.convolve of a 1024 x 1024 image with a 31 x 31 kernel
       (method="fft") / rfft2 + product + irfft2 written by hand at the same
       padded size
  SG3  sliding_window_view of 1M elements with a 1024 window / x[0:1024]
  SG4  signal.stft of 5 s at 44.1 kHz, nperseg 1024, hop 256 / fft.rfft of
       the same windowed frames already stacked
  SG5  pad(x, 16, mode="reflect") of 4096 x 4096 float64 / concat of the same
       parts
  SGc  the crossover of method="auto": the direct and FFT times of a 1M
       signal against kernels around the length where auto switches

Runs are interleaved, rotating their order; the median per call of each is
reported with the ratio.  Run with `make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import sys

import vorkal as xp
from vorkal import fft, signal

from bench.report import format_time, interleaved, table


def _ramp(n, scale=1.0):
    return xp.sin(xp.arange(n, dtype=xp.float64) * (0.001 * scale)) + 0.25


def sg1():
    a = _ramp(1 << 20)
    b = _ramp(1000, 7.0)
    t = interleaved({
        "auto": lambda: signal.convolve(a, b, method="auto"),
        "direct": lambda: signal.convolve(a, b, method="direct"),
        "fft": lambda: signal.convolve(a, b, method="fft"),
    }, samples=7)
    best = min(t["direct"], t["fft"])
    return ("SG1", "convolve 1M * 1k, auto", format_time(t["auto"]),
            f"best of direct {format_time(t['direct'])} / fft {format_time(t['fft'])}",
            format_time(best), f"{t['auto'] / best:.2f}", "<= 1.1")


def sg2():
    img = xp.reshape(_ramp(1024 * 1024), (1024, 1024))
    ker = xp.reshape(_ramp(31 * 31, 3.0), (31, 31))
    s = tuple(fft.next_fast_len(1024 + 31 - 1, real=True) for _ in range(2))

    def by_hand():
        spec = fft.rfft2(img, s=s)
        spec *= fft.rfft2(ker, s=s)
        return fft.irfft2(spec, s=s)[:1054, :1054]

    t = interleaved({"convolve": lambda: signal.convolve(img, ker, method="fft"),
                     "hand": by_hand}, samples=9)
    return ("SG2", "convolve 1024^2 * 31^2, fft", format_time(t["convolve"]),
            "rfft2 + product + irfft2 by hand", format_time(t["hand"]),
            f"{t['convolve'] / t['hand']:.2f}", "<= 1.15")


def sg3():
    x = xp.zeros(1 << 20)
    t = interleaved({"windows": lambda: xp.sliding_window_view(x, 1024),
                     "slice": lambda: x[0:1024]}, samples=15, reps=2000)
    return ("SG3", "sliding_window_view 1M, 1024", format_time(t["windows"]), "x[0:1024]",
            format_time(t["slice"]), f"{t['windows'] / t['slice']:.2f}", "<= 3")


def sg4():
    n = 5 * 44100
    x = _ramp(n, 40.0)
    win = signal.windows.hann(1024, sym=False)
    padded = xp.pad(x, 512)
    count = (padded.shape[0] - 1024) // 256 + 1
    frames = xp.sliding_window_view(padded, 1024, step=256)[:count] * (win / xp.sum(win))
    t = interleaved({"stft": lambda: signal.stft(x, fs=44100, nperseg=1024, noverlap=768),
                     "rfft": lambda: fft.rfft(frames, axis=-1)}, samples=11)
    return ("SG4", "stft 5 s at 44.1 kHz, 1024/256", format_time(t["stft"]),
            "rfft of the stacked frames", format_time(t["rfft"]),
            f"{t['stft'] / t['rfft']:.2f}", "<= 1.3")


def sg5():
    x = xp.reshape(_ramp(4096 * 4096), (4096, 4096))

    def by_concat():
        rows = xp.concat([xp.flip(x[1:17], axis=0), x, xp.flip(x[-17:-1], axis=0)], axis=0)
        return xp.concat([xp.flip(rows[:, 1:17], axis=1), rows,
                          xp.flip(rows[:, -17:-1], axis=1)], axis=1)

    t = interleaved({"pad": lambda: xp.pad(x, 16, mode="reflect"), "concat": by_concat},
                    samples=9)
    return ("SG5", "pad 4096^2 by 16, reflect", format_time(t["pad"]),
            "concat of the same parts", format_time(t["concat"]),
            f"{t['pad'] / t['concat']:.2f}", "<= 1.2")


def crossover():
    a = _ramp(1 << 20)
    rows = []
    for m in (16, 32, 64, 128, 256):
        b = _ramp(m, 7.0)
        t = interleaved({"direct": lambda: signal.convolve(a, b, method="direct"),
                         "fft": lambda: signal.convolve(a, b, method="fft")}, samples=5)
        rows.append(("SGc", f"1M * {m}: direct / fft", format_time(t["direct"]), "fft",
                     format_time(t["fft"]), f"{t['direct'] / t['fft']:.2f}",
                     f"auto: {signal.choose_conv_method(a, b)}"))
    return rows


def main() -> int:
    rows = []
    for case in (sg1, sg2, sg3, sg4, sg5):
        print(f"running {case.__name__} ...", file=sys.stderr, flush=True)
        rows.append(case())
    print("running the crossover ...", file=sys.stderr, flush=True)
    rows += crossover()
    print(f"vorkal.signal and pad, {xp.get_num_threads()} threads; median per call")
    table(("id", "case", "time", "against", "time", "ratio", "target"), rows)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
