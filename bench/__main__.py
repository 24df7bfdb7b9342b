"""Run every benchmark of the project: each bench/bench_*.py module's main()."""
import importlib
import pathlib
import sys


def main() -> int:
    here = pathlib.Path(__file__).resolve().parent
    status = 0
    for path in sorted(here.glob("bench_*.py")):
        print(f"== {path.stem}", flush=True)
        status |= importlib.import_module(f"bench.{path.stem}").main()
    return status


if __name__ == "__main__":
    sys.exit(main())
