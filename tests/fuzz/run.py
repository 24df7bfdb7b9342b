# tests/fuzz/run.py: runs the fuzz targets (`make fuzz`) and replays single inputs.
"""Fuzz driver.

    python tests/fuzz/run.py [--seconds S] [TARGET ...]   fuzz each target S seconds
    python tests/fuzz/run.py --replay TARGET FILE          rerun one input, printing its steps

Each target runs in its own process under atheris (libFuzzer) with coverage
of vorkal's Python layer and of the target's own decisions, seeded from the
kept corpus in tests/fuzz/corpus/<target>/.  New interesting inputs go to
build/fuzz/<target>/corpus; a failing input is saved under build/fuzz/<target>/,
replayed with its steps printed, and the run exits non-zero.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))


def _worker(target: str, libfuzzer_args: list[str]) -> None:
    import atheris

    with atheris.instrument_imports(include=["vorkal", "fuzz_targets", "fuzz_einsum", "fuzz_reductions", "fuzz_elementwise", "fuzz_index_arrays", "fuzz_manipulation", "fuzz_io", "fuzz_statistics", "fuzz_padding", "fuzz_random", "fuzzlib"]):
        import fuzz_targets as targets
        from fuzzlib import Reject

    def one(data: bytes) -> None:
        try:
            targets.run(target, data)
        except Reject:
            pass

    atheris.Setup([sys.argv[0], *libfuzzer_args], one)
    atheris.Fuzz()


def _replay(target: str, path: str) -> int:
    import fuzz_targets as targets
    from fuzzlib import Reject

    data = Path(path).read_bytes()
    print(f"replaying {path} ({len(data)} bytes) on target {target!r}; steps:", flush=True)
    try:
        targets.run(target, data, verbose=True)
    except Reject as exc:
        print(f"  (no case: {exc})")
        return 0
    print("  passed")
    return 0


def _fuzz(target: str, seconds: int) -> bool:
    work = ROOT / "build" / "fuzz" / target
    (work / "corpus").mkdir(parents=True, exist_ok=True)
    kept = HERE / "corpus" / target
    kept.mkdir(parents=True, exist_ok=True)
    for old in work.glob("crash-*"):
        old.unlink()
    log = work / "log.txt"
    args = [
        sys.executable, str(HERE / "run.py"), "--worker", target, "--",
        f"-max_total_time={seconds}", f"-artifact_prefix={work}/", "-timeout=30",
        "-rss_limit_mb=4096", "-max_len=512", "-print_final_stats=1",
        str(work / "corpus"), str(kept),
    ]
    start = time.monotonic()
    with open(log, "wb") as fh:
        rc = subprocess.call(args, stdout=fh, stderr=subprocess.STDOUT, cwd=ROOT)
    took = time.monotonic() - start
    runs = [ln for ln in log.read_text(errors="replace").splitlines() if "stat::number_of_executed_units" in ln]
    count = runs[-1].split(":")[-1].strip() if runs else "?"
    if rc == 0:
        print(f"fuzz {target}: clean, {count} inputs in {took:.0f} s")
        return True
    crashes = sorted(work.glob("crash-*")) + sorted(work.glob("timeout-*")) + sorted(work.glob("oom-*"))
    print(f"fuzz {target}: FINDING (exit {rc}); log {log}")
    tail = log.read_text(errors="replace").splitlines()[-40:]
    print("\n".join("  | " + ln for ln in tail))
    for crash in crashes[:1]:
        print(f"reproducer: {crash}  (bytes {crash.read_bytes()!r})")
        print(f"  rerun with: python tests/fuzz/run.py --replay {target} {crash}")
        print(f"  keep it with: cp {crash} tests/fuzz/corpus/{target}/")
        try:
            subprocess.call([sys.executable, str(HERE / "run.py"), "--replay", target, str(crash)],
                            cwd=ROOT, timeout=60)
        except subprocess.TimeoutExpired:
            print("  (the replay did not finish within 60 s)")
    return False


def main() -> int:
    if "--worker" in sys.argv:
        i = sys.argv.index("--worker")
        rest = sys.argv[i + 2 :]
        _worker(sys.argv[i + 1], rest[1:] if rest[:1] == ["--"] else rest)
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("FUZZ_SECONDS", "60")))
    parser.add_argument("--replay", nargs=2, metavar=("TARGET", "FILE"))
    parser.add_argument("targets", nargs="*")
    opts = parser.parse_args()
    if opts.replay:
        return _replay(*opts.replay)

    import fuzz_targets as targets

    names = opts.targets or list(targets.TARGETS)
    unknown = [n for n in names if n not in targets.TARGETS]
    if unknown:
        parser.error(f"no such target: {', '.join(unknown)} (have {', '.join(targets.TARGETS)})")
    ok = True
    for name in names:
        ok = _fuzz(name, opts.seconds) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
