"""The main job runs and shows what it promises."""

import os
import re
import subprocess
import sys

import pytest

# hidden freq, amplitude | found freq, amplitude | errors
_TONE_ROW = re.compile(
    r"^\s+(\d+\.\d)\s+(\d+\.\d\d)\s+(\d+\.\d\d)\s+(\d+\.\d{3})"
    r"\s+([+-]\d+\.\d\d)\s+([+-]\d+\.\d{3})$"
)
_FIT_ROW = re.compile(r"^\s+(1|t|t\^\d)\s+(-?\d+\.\d{3})\s+(-?\d+\.\d{4})\s+([+-]\d+\.\d{4})$")


def _demo(*args):
    return subprocess.run(
        [sys.executable, "-m", "vorkal.demo", *args],
        capture_output=True, text=True, env=os.environ.copy(), timeout=300,
    )


@pytest.mark.parametrize("size, seed", [(1024, 1), (4096, 7), (3000, 12)])
def test_demo_finds_the_tones_and_fits_the_polynomial(size, seed):
    run = _demo("--size", str(size), "--seed", str(seed))
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    lines = run.stdout.splitlines()
    text = run.stdout

    assert f"size {size}, seed {seed}" in lines[0]
    assert "not found" not in text and "spurious" not in text
    bin_hz = 8000.0 / size
    tones = [_TONE_ROW.match(line) for line in lines]
    tones = [m for m in tones if m]
    assert len(tones) == 3
    for m in tones:
        freq, amp = float(m[1]), float(m[2])
        assert abs(float(m[3]) - freq) < 0.25 * bin_hz
        assert abs(float(m[4]) - amp) < 0.1 * amp

    chart = [line for line in lines if re.search(r"Hz \|[# ]*\|", line)]
    assert len(chart) == 24
    assert sum("<-" in line for line in chart) >= 1

    round_trip = re.search(r"largest deviation (\S+)", text)
    assert round_trip and float(round_trip[1]) < 1e-12

    fit = [m for m in map(_FIT_ROW.match, lines) if m]
    assert [m[1] for m in fit] == ["1", "t", "t^2", "t^3"]
    assert all(abs(float(m[4])) < 0.05 for m in fit)
    assert re.search(r"residual sum of squares \d+\.\d{4}", text)
    agree = re.search(r"qr \(R x = Q\^T y\): largest difference (\S+)", text)
    assert agree and float(agree[1]) < 1e-9

    assert re.search(r"^3\. CPU dispatch target: \S", text, re.M)


def test_demo_help_lists_the_options():
    run = _demo("--help")
    assert run.returncode == 0
    assert "--size N" in run.stdout and "--seed S" in run.stdout


@pytest.mark.parametrize("args, message", [
    (["--size", "10"], "must be between 1024 and 4194304, got 10"),
    (["--size", "many"], "expected a whole number, got 'many'"),
    (["--seed", "x"], "invalid int value: 'x'"),
])
def test_demo_rejects_bad_options(args, message):
    run = _demo(*args)
    assert run.returncode == 2
    assert message in run.stderr


def test_demo_plot_marks_the_hidden_tones(tmp_path):
    import xml.etree.ElementTree as ET

    path = tmp_path / "spectrum.svg"
    run = _demo("--size", "4096", "--seed", "7", "--plot", str(path))
    assert run.returncode == 0, run.stderr
    assert f"Spectrum plot written to {path}" in run.stdout
    hidden = [float(m[1]) for m in map(_TONE_ROW.match, run.stdout.splitlines()) if m]
    assert len(hidden) == 3

    ns = {"svg": "http://www.w3.org/2000/svg"}
    root = ET.parse(path).getroot()
    spectrum = root.find(".//svg:polyline[@class='spectrum']", ns)
    vertices = [tuple(map(float, p.split(","))) for p in spectrum.get("points").split()]
    peaks = root.findall(".//svg:g[@class='peak']", ns)
    bin_hz = 8000.0 / 4096
    assert sorted(
        min(hidden, key=lambda f: abs(f - float(g.get("data-frequency")))) for g in peaks
    ) == hidden
    for g in peaks:
        freq = float(g.get("data-frequency"))
        assert min(abs(freq - f) for f in hidden) < 0.5 * bin_hz
        assert g.find("svg:text", ns).text == f"{freq:.1f} Hz"
        # The mark sits on a peak of the drawn spectrum: no vertex nearby is higher
        # (smaller y) than the one under the mark.
        circle = g.find("svg:circle", ns)
        cx = float(circle.get("cx"))
        under = min(vertices, key=lambda v: abs(v[0] - cx))
        assert abs(under[0] - cx) < 3
        assert under[1] <= min(y for x, y in vertices if abs(x - cx) < 10) + 1
