"""tests/support/build_tree.py: vorkal as the build directory has it, for the tests.

The tests, and the Python processes they start, import vorkal from the source
tree and the build directory rather than from what the environment has
installed: a directory of links laid out as an install would be (from meson's
install plan), found first by an import hook.  Children get the hook from the
directory's sitecustomize module, through PYTHONPATH: a plain path entry would
lose to the current directory (`python -c` run from the repository root sees
the source package, which lacks the compiled modules).  Edits to Python
sources show at once, C++ edits after a rebuild (`make test` or
`meson compile -C <build dir>`).
"""
import json
import os
import pathlib
import shutil
import sys
import tempfile

_PREFIXES = ("{py_platlib}/", "{py_purelib}/")

# The hook, for this process and (as sitecustomize) for its children.
_HOOK = """
import importlib.machinery
import os
import sys


class _BuildTree:
    root = os.path.dirname(os.path.abspath(__file__))

    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if name != "vorkal":
            return None
        return importlib.machinery.PathFinder.find_spec(name, [cls.root], target)


if not any(getattr(f, "__name__", "") == "_BuildTree" for f in sys.meta_path):
    sys.meta_path.insert(0, _BuildTree)
"""


def link_tree(build: pathlib.Path) -> pathlib.Path | None:
    """A fresh directory of links to the package's files, or None when the
    build directory holds no install plan (not configured)."""
    try:
        plan = json.loads((build / "meson-info" / "intro-install_plan.json").read_text())
    except FileNotFoundError:
        return None
    root = pathlib.Path(tempfile.mkdtemp(prefix="vorkal-tests-"))
    for section in plan.values():
        for source, info in section.items():
            dest = info.get("destination", "")
            prefix = next((p for p in _PREFIXES if dest.startswith(p)), None)
            if prefix is None:
                continue
            link = root / dest[len(prefix):]
            link.parent.mkdir(parents=True, exist_ok=True)
            link.symlink_to(source)
    (root / "sitecustomize.py").write_text(_HOOK)
    return root


def use(build: pathlib.Path) -> pathlib.Path | None:
    """Puts the link tree of `build` first on this process's path and on its
    children's (PYTHONPATH); returns it, or None when there is none.  The
    directory is removed when the process that made it exits."""
    import atexit

    root = link_tree(build)
    if root is None:
        return None
    pid = os.getpid()
    # Forked children exit through here too: only the maker removes it.
    atexit.register(lambda: os.getpid() == pid and shutil.rmtree(root, ignore_errors=True))
    hook = str(root / "sitecustomize.py")
    exec(compile(_HOOK, hook, "exec"), {"__file__": hook, "__name__": "vorkal_build_tree"})
    paths = [str(root)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    os.environ["PYTHONPATH"] = os.pathsep.join(paths)
    return root
