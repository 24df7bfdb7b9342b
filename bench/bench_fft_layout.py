"""How much data the multi-axis FFT functions move.

N1: ``vorkal.fft.fftn`` of a 64 x 512 x 512 complex128 array, one thread,
against FFTW's 3-d plan (FFTW_MEASURE, one thread), on the same data.
N2: ``vorkal.fft.fftshift`` of a 4096 x 4096 complex128 array against
``memcpy`` of the same bytes (a shift must move every element once).
Medians of interleaved runs, from ``make bench``.
"""
from __future__ import annotations

import pathlib
import sys
import tempfile

import vorkal
from vorkal import fft

from bench.bench_fft import Native
from bench.report import format_time, medians, table, timer

FFTN_SHAPE = (64, 512, 512)
SHIFT_SHAPE = (4096, 4096)
SAMPLES = 7


def fftn_case(workdir: pathlib.Path):
    datafile = workdir / "fftn.bin"
    native = Native("fftn", *FFTN_SHAPE, datafile, program="fft_layout_native")
    try:
        x = vorkal.frombuffer(bytearray(datafile.read_bytes()), "complex128").reshape(FFTN_SHAPE)
        out = vorkal.empty(FFTN_SHAPE, "complex128")
        t = medians({"vorkal": timer(lambda: fft.fftn(x, out=out)),
                     "fftw": lambda: int(native.ask("fftw 1"))}, SAMPLES)
        dump = workdir / "fftw.bin"
        native.ask(f"dump {dump}")
        theirs = vorkal.frombuffer(bytearray(dump.read_bytes()), "complex128").reshape(FFTN_SHAPE)
        a, b = out[0, 0].tolist(), theirs[0, 0].tolist()
        scale = max(abs(v) for v in b)
        if max(abs(p - q) for p, q in zip(a, b)) > 1e-10 * scale:
            raise RuntimeError("fftn and FFTW disagree")
        return t
    finally:
        native.close()


def shift_case():
    x = vorkal.zeros(SHIFT_SHAPE, "complex128")
    native = Native("memcpy", SHIFT_SHAPE[0] * SHIFT_SHAPE[1] * 16, program="fft_layout_native")
    try:
        return medians({"vorkal": timer(lambda: fft.fftshift(x)),
                        "memcpy": lambda: int(native.ask("memcpy 1"))}, SAMPLES)
    finally:
        native.close()


def main() -> int:
    threads = vorkal.get_num_threads()
    vorkal.set_num_threads(1)
    try:
        with tempfile.TemporaryDirectory(prefix="vorkal-bench-") as tmp:
            print("running fftn ...", file=sys.stderr, flush=True)
            n1 = fftn_case(pathlib.Path(tmp))
            print("running fftshift ...", file=sys.stderr, flush=True)
            n2 = shift_case()
    finally:
        vorkal.set_num_threads(threads)
    print("Multi-axis transforms and shifts, complex128, one thread; median time per call")
    table(("id", "case", "vorkal", "peer", "ratio"), [
        ("N1", "fftn 64x512x512 / FFTW 3-d plan", format_time(n1["vorkal"]),
         format_time(n1["fftw"]), f"{n1['vorkal'] / n1['fftw']:.2f}"),
        ("N2", "fftshift 4096x4096 / memcpy", format_time(n2["vorkal"]),
         format_time(n2["memcpy"]), f"{n2['vorkal'] / n2['memcpy']:.2f}"),
    ])
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
