"""Files benchmark: the targets IO1..IO5 of vorkal.io.

  IO1  vorkal.save of a 1 GiB float64 array to a file in the page cache /
       writing the same bytes with an os.write loop (fsync left out of both:
       save's fsync is switched off for the run)
  IO2  vorkal.load of that file, no mmap / reading its bytes with readinto
       into a preallocated buffer
  IO3  vorkal.load(..., mmap="r") of that file / load of a 1 KiB file: the
       mapped load costs the same whatever the size
  IO4  vorkal.loadtxt of 1M rows x 3 float columns / Python's csv module and
       float() into a list of rows
  IO5  vorkal.io.load_safetensors of the all-MiniLM-L6-v2 weights (mapped) /
       safetensors.deserialize of the same file (skipped without the hub)

Runs are interleaved, rotating their order; reported are medians.  Run with
`make bench` on an otherwise idle machine.
"""
from __future__ import annotations

import csv
import io
import os
import pathlib
import sys
import tempfile

import vorkal
from vorkal.io import _files

from bench.report import format_time, interleaved, table

GIB_ELEMENTS = (1 << 30) // 8


def _big(folder: pathlib.Path) -> tuple[pathlib.Path, float, float, float, float]:
    x = vorkal.linspace(0.0, 1.0, GIB_ELEMENTS)
    path = folder / "big.vkl"
    raw = folder / "big.raw"
    small = folder / "small.vkl"
    vorkal.save(small, vorkal.zeros(128))
    data = memoryview(x).cast("B")

    def write_raw():
        fd = os.open(raw, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            done = 0
            while done < len(data):
                done += os.write(fd, data[done:])
        finally:
            os.close(fd)

    buf = bytearray(len(data))

    def read_raw():
        with open(raw, "rb", buffering=0) as f:
            view = memoryview(buf)
            done = 0
            while done < len(view):
                done += f.readinto(view[done:])

    fsync = _files.os.fsync
    _files.os.fsync = lambda fd: None  # type: ignore[assignment]
    try:
        w = interleaved({"save": lambda: vorkal.save(path, x), "write": write_raw}, samples=5)
    finally:
        _files.os.fsync = fsync
    r = interleaved({"load": lambda: vorkal.load(path), "readinto": read_raw}, samples=5)
    m = interleaved({"mapped": lambda: vorkal.load(path, mmap="r"), "small": lambda: vorkal.load(small)}, samples=15, reps=20)
    raw.unlink()
    return path, w["save"] / w["write"], r["load"] / r["readinto"], m["mapped"] / m["small"], w["save"]


def _text() -> float:
    rows = "\n".join(f"{i * 0.001:.6f},{-i / 7:.10g},{i * 1e-9:.3e}" for i in range(1_000_000)) + "\n"
    data = rows.encode()

    def with_csv():
        return [[float(v) for v in r] for r in csv.reader(io.StringIO(rows))]

    t = interleaved({"loadtxt": lambda: vorkal.loadtxt(io.BytesIO(data), delimiter=","), "csv": with_csv}, samples=5)
    return t["loadtxt"] / t["csv"]


def _weights() -> float | None:
    try:
        import safetensors
        from huggingface_hub import hf_hub_download

        path = hf_hub_download("sentence-transformers/all-MiniLM-L6-v2", "model.safetensors")
    except Exception:
        return None

    def deserialize():
        with open(path, "rb") as f:
            return safetensors.deserialize(f.read())

    t = interleaved({"vorkal": lambda: vorkal.io.load_safetensors(path), "package": deserialize}, samples=9)
    return t["vorkal"] / t["package"]


def main() -> int:
    vorkal.set_num_threads(1)
    with tempfile.TemporaryDirectory(dir=os.environ.get("VORKAL_BENCH_TMP")) as d:
        _, io1, io2, io3, save_ns = _big(pathlib.Path(d))
    io4 = _text()
    io5 = _weights()
    table(
        ["id", "ratio", "goal"],
        [
            ["IO1 save 1 GiB / os.write loop", f"{io1:.2f} ({format_time(save_ns)})", "<= 1.15"],
            ["IO2 load 1 GiB / readinto", f"{io2:.2f}", "<= 1.15"],
            ["IO3 load mmap='r' 1 GiB / load 1 KiB", f"{io3:.2f}", "<= 3"],
            ["IO4 loadtxt 1M x 3 / csv + float()", f"{io4:.3f}", "<= 0.1"],
            ["IO5 load_safetensors (mapped) / safetensors.deserialize",
             "skipped: no hub" if io5 is None else f"{io5:.3f}", "<= 0.5"],
        ],
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
