"""Benchmarks: run with `make bench`."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def module_command(module: str, *args: str) -> list[str]:
    """The command that runs bench module `module` as a script in a child
    process against the installed vorkal, as `make bench` does: with -P, the
    source folder vorkal/ at the root would hide the installed package."""
    code = (f"import runpy, sys; sys.path.append({str(ROOT)!r}); "
            f"runpy.run_module({module!r}, run_name='__main__')")
    return [sys.executable, "-P", "-c", code, *args]
