"""Which lines of tests/conformance/skips.txt name tests that pass now.

    .venv/bin/python tools/conformance_skips.py [BUILD_DIR] [pytest args...]

Runs the conformance suite (through tools/conformance.sh) with no skips file,
then reads each line of tests/conformance/skips.txt against the outcomes: a
line whose tests all pass is stale and should go; a line some of whose tests
pass is listed with its counts, to be split.  Exit status 1 when a line is
stale.  Without test files (array_api_tests/test_X.py) the whole suite runs
unskipped, which takes long while many areas fail: name the files of an area.
"""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SKIPS = ROOT / "tests" / "conformance" / "skips.txt"


def matches(test_id: str, pattern: str) -> bool:
    # The suite's own rule for a skips file line.
    return (test_id == pattern
            or test_id.startswith(pattern.removesuffix("/") + "/")
            or (pattern.endswith(".py") and test_id.startswith(pattern))
            or test_id.split("::", maxsplit=2)[0] == pattern
            or test_id.split("[", maxsplit=2)[0] == pattern)


def main(argv: list[str]) -> int:
    build_dir = argv[0] if argv else (ROOT / "tools" / "default_build_dir").read_text().strip()
    with tempfile.TemporaryDirectory() as tmp:
        empty, report = Path(tmp) / "none.txt", Path(tmp) / "report.json"
        empty.write_text("")
        env = {**os.environ, "CONFORMANCE_SKIPS_FILE": str(empty)}
        subprocess.run([str(ROOT / "tools" / "conformance.sh"), sys.prefix, build_dir,
                        "-q", "--json-report", f"--json-report-file={report}", *argv[1:]],
                       cwd=ROOT, env=env, stdout=subprocess.DEVNULL, check=False)
        outcomes = {t["nodeid"]: t["outcome"] for t in json.loads(report.read_text())["tests"]}
    stale = 0
    for line in SKIPS.read_text().splitlines():
        if not line.startswith("array_api_tests"):
            continue
        hit = [o for test_id, o in outcomes.items() if matches(test_id, line)]
        passed = hit.count("passed")
        if hit and passed == len(hit):
            print(f"stale: {line}")
            stale += 1
        elif passed:
            print(f"partly passing ({passed} of {len(hit)}): {line}")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
