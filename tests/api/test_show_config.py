"""vorkal.show_config: the report a bug wants, loaded lazily, probe modules untouched."""
import os
import pathlib
import platform
import re
import subprocess
import sys
import textwrap

import pytest

import loop_sets
import vorkal

SECTIONS = ["vorkal", "Python", "CPU", "FFT", "Threads", "Memory", "BLAS"]


def child(code, **env_changes):
    env = {k: v for k, v in os.environ.items()
           if k not in ("VKL_ENABLE_CPU_FEATURES", "VKL_DISABLE_CPU_FEATURES")}
    env.update(env_changes)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    return done


def test_import_and_call_leave_the_probe_modules_unloaded():
    done = child(
        """
        import sys
        import vorkal
        before = sorted(m for m in sys.modules if m.startswith("vorkal."))
        vorkal.show_config(mode="dicts")
        after = [m for m in sys.modules if "probes" in m]
        print(before, after)
        """
    )
    # Only the generated name table (plain Python) is loaded with the package.
    assert done.stdout.strip() == "['vorkal._names'] []"


def test_dicts_report_every_section():
    config = vorkal.show_config(mode="dicts")
    assert list(config) == SECTIONS
    assert config["vorkal"] == {"version": vorkal.__version__}
    assert config["Python"]["version"] == platform.python_version()

    cpu = config["CPU"]
    assert cpu["baseline"] == ["X86_V2"]
    assert sorted(cpu["targets in use"] + cpu["targets not used"]) == sorted(
        ["X86_V3", "X86_V4", "AVX512_ICL", "AVX512_SPR"])
    assert "X86_V2" in cpu["features"] and "SSE42" in cpu["features"]
    # The FFT runs the x86-64-v3 loops exactly when that target is found.
    expected = "X86_V3" if "X86_V3" in cpu["targets in use"] else "baseline"
    if os.environ.get("VKL_DISABLE_CPU_FEATURES"):
        pytest.skip("the control variables are set for this run")
    assert config["FFT"] == {"loops": expected}
    # Elementwise goes as wide as the processor goes (/proc/cpuinfo's view).
    assert cpu["loop sets"] == {"vorkal._core._elementwise": loop_sets.widest(),
                                "vorkal.fft._spectra": expected,
                                "vorkal._core._sorting": loop_sets.widest()}

    get = getattr(vorkal, "get_num_threads", None)
    assert config["Threads"] == {"count": get() if get else 1}
    assert "huge pages" in config["Memory"]
    cache = config["Memory"]["block cache"]
    assert 0 <= cache["held"] <= cache["limit"] <= cache["ceiling"] <= 1 << 30
    assert (cache["limit"] > 0) == (cache["off_reason"] is None)


def test_blas_is_described_by_the_library_itself():
    blas = vorkal.show_config(mode="dicts")["BLAS"]
    if blas["name"] != "OpenBLAS":
        pytest.skip(f"not OpenBLAS: {blas}")
    assert pathlib.Path(blas["library"]).is_file()
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?\S*", blas["version"])
    assert blas["config"].startswith("OpenBLAS " + blas["version"])
    assert isinstance(blas["threads"], int) and blas["threads"] >= 1


def test_stdout_prints_the_same_report(capsys):
    config = vorkal.show_config(mode="dicts")
    assert vorkal.show_config() is None
    text = capsys.readouterr().out
    headers = [line[:-1] for line in text.splitlines() if not line.startswith(" ")]
    assert headers == SECTIONS
    assert f"  version: {vorkal.__version__}\n" in text
    assert f"  loops: {config['FFT']['loops']}\n" in text
    assert f"  targets in use: {' '.join(config['CPU']['targets in use']) or '(none)'}\n" in text


def test_reports_the_baseline_loops_when_the_environment_asks():
    done = child(
        """
        import vorkal
        vorkal.show_config()
        """,
        VKL_DISABLE_CPU_FEATURES="X86_V3",
    )
    assert "  loops: baseline\n" in done.stdout
    assert "  targets in use: " in done.stdout and "X86_V3" not in done.stdout.split("targets in use: ")[1].split("\n")[0]
    assert "environment: VKL_DISABLE_CPU_FEATURES=X86_V3" in done.stdout
    assert done.stderr == ""


def test_reports_a_refused_environment_setting():
    done = child(
        """
        import vorkal
        config = vorkal.show_config(mode="dicts")
        print(config["FFT"]["loops"])
        print(config["CPU"]["environment error"])
        """,
        VKL_DISABLE_CPU_FEATURES="X86_V3", VKL_ENABLE_CPU_FEATURES="X86_V3",
    )
    assert done.stdout.splitlines()[0] == "baseline"
    assert "cannot be set simultaneously" in done.stdout


def test_unknown_mode_is_refused():
    with pytest.raises(ValueError, match="mode must be 'stdout' or 'dicts', got 'json'"):
        vorkal.show_config(mode="json")
