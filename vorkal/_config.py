"""vorkal/_config.py: show_config, what a user reports with a bug.

Imported by :func:`vorkal.show_config` on its first call, never by
``import vorkal``.  It loads the FFT and elementwise modules (to learn which
loops they chose),
the LAPACK module (to find the BLAS library it was linked with) and the small
CPU report module, but never the probe modules.
"""

from __future__ import annotations

import ctypes
import importlib
import os
import platform
import sys

import vorkal

_MODES = ("stdout", "dicts")
_ENV_VARS = ("VKL_ENABLE_CPU_FEATURES", "VKL_DISABLE_CPU_FEATURES")
# The modules whose loops are built for several targets, one chosen at load.
_LOOP_SET_MODULES = ("vorkal._core._elementwise", "vorkal.fft._spectra",
                     "vorkal._core._sorting")
# Exported by OpenBLAS; other BLAS libraries have no such queries.
_OPENBLAS_PARALLEL = {0: "sequential", 1: "pthreads", 2: "openmp"}


def show_config(mode: str = "stdout"):
    """Print (or return) the build and run-time configuration of vorkal.

    Parameters
    ----------
    mode : {"stdout", "dicts"}
        "stdout" prints a report and returns None; "dicts" returns the same
        information as a dict of dicts instead.

    Sections: ``vorkal`` (version), ``Python``, ``CPU`` (baseline, dispatch
    targets in use and not used, detected features, the environment
    settings that narrow them, the ``loop sets`` that the modules built for
    several targets chose: "X86_V4", "X86_V3" or "baseline"), ``FFT`` (the
    loop set in use: "X86_V3" or "baseline"), ``Threads``, ``Memory`` (huge pages; the cache of freed
    large blocks) and ``BLAS`` (library, version, configuration).  A part that cannot be read says why instead.

    Examples
    --------
    >>> import vorkal
    >>> config = vorkal.show_config(mode="dicts")
    >>> config["vorkal"]["version"] == vorkal.__version__
    True
    >>> config["FFT"]["loops"] in ("X86_V3", "baseline")
    True
    """
    if mode not in _MODES:
        raise ValueError(f"mode must be 'stdout' or 'dicts', got {mode!r}")
    config = {
        "vorkal": {"version": vorkal.__version__},
        "Python": {
            "version": sys.version.split()[0],
            "implementation": platform.python_implementation(),
            "platform": platform.platform(),
        },
    }
    # The FFT module records the loop set it chose when it loads: load it first.
    try:
        from vorkal.fft import _spectra  # noqa: F401
        fft_error = None
    except ImportError as exc:
        fft_error = f"ImportError: {exc}"
    for module in ("vorkal._core._elementwise", "vorkal._core._sorting"):
        try:
            importlib.import_module(module)
        except ImportError:
            pass  # the loop sets then leave it out
    cpu, builds = _cpu_section()
    if "error" not in cpu:
        cpu["loop sets"] = {m: builds[m] for m in _LOOP_SET_MODULES if m in builds}
    config["CPU"] = cpu
    config["FFT"] = {"loops": builds.get("vorkal.fft._spectra")}
    if fft_error is not None:
        config["FFT"]["error"] = fft_error
    config["Threads"] = {"count": _thread_count()}
    config["Memory"] = {"huge pages": _huge_pages(), "block cache": _block_cache()}
    config["BLAS"] = _blas_section()
    if mode == "dicts":
        return config
    print(_format(config), end="")
    return None


def _thread_count() -> int:
    """Threads the transforms may use: vorkal.get_num_threads() where the
    package has a worker pool, else 1 (every call runs on its caller's
    thread)."""
    get = getattr(vorkal, "get_num_threads", None)
    return int(get()) if get is not None else 1


def _huge_pages():
    """The huge-page setting for large arrays, as the core reports it: the
    kernel's transparent-huge-page mode, whether large arrays are advised for
    huge pages (and why not), and the size from which they are."""
    try:
        from vorkal._core import _engine

        return _engine._memory_config()
    except (ImportError, AttributeError) as exc:
        return {"error": f"{type(exc).__name__}: {exc}"}


def _block_cache():
    """The cache of freed large blocks that empty() and fresh results reuse:
    its bound and ceiling, what it holds now, how long an unused block is kept,
    and why it is off (None when on; VORKAL_BLOCK_CACHE lowers the bound)."""
    try:
        from vorkal._core import _engine

        info = _engine._block_cache_info()
        info["off_reason"] = _engine._memory_config()["block_cache_off_reason"]
        return info
    except (ImportError, AttributeError) as exc:
        return {"error": f"{type(exc).__name__}: {exc}"}


def _cpu_section():
    try:
        from vorkal._core import _cpuinfo
        report = _cpuinfo.report()
    except (ImportError, AttributeError, RuntimeError) as exc:
        return {"error": f"{type(exc).__name__}: {exc}"}, {}
    section = {
        "baseline": report["baseline"],
        "targets in use": report["found"],
        "targets not used": report["not_found"],
        "features": [name for name, on in report["features"].items() if on],
        "environment": {name: os.environ[name] for name in _ENV_VARS if name in os.environ},
    }
    if report["environment_error"] is not None:
        section["environment error"] = report["environment_error"]
    return section, report["builds"]


def _loaded_libraries():
    """Paths of the shared libraries mapped into this process (Linux)."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            paths = {line.split(None, 5)[5].strip() for line in maps
                     if len(line.split(None, 5)) == 6}
    except OSError:
        return []
    return sorted(p for p in paths if p.startswith("/") and ".so" in os.path.basename(p))


def _openblas(path):
    """The OpenBLAS queries of the library at path (already loaded), or None."""
    try:
        lib = ctypes.CDLL(path, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)
        get_config = lib.openblas_get_config
    except (OSError, AttributeError):
        return None
    get_config.restype = ctypes.c_char_p
    config = get_config().decode(errors="replace").strip()
    words = config.split()
    info = {"version": words[1] if len(words) > 1 and words[0] == "OpenBLAS" else None,
            "config": config}
    for key, symbol, restype in (("core", "openblas_get_corename", ctypes.c_char_p),
                                 ("threads", "openblas_get_num_threads", ctypes.c_int),
                                 ("parallel", "openblas_get_parallel", ctypes.c_int)):
        fn = getattr(lib, symbol, None)
        if fn is not None:
            fn.restype = restype
            value = fn()
            info[key] = value.decode(errors="replace") if isinstance(value, bytes) else value
    if "parallel" in info:
        info["parallel"] = _OPENBLAS_PARALLEL.get(info["parallel"], info["parallel"])
    return info


def _blas_section() -> dict:
    # The BLAS is whatever the linalg modules were linked with: load them, then
    # find the library among the mapped ones.
    try:
        from vorkal.linalg._run import stacked

        threads = stacked().blas_threads()
    except ImportError as exc:
        return {"name": None, "error": f"ImportError: {exc}"}
    candidates = [p for p in _loaded_libraries()
                  if any(k in os.path.basename(p) for k in ("blas", "lapack"))]
    for path in candidates:
        info = _openblas(path)
        if info is not None:
            # The count calls big enough for threads get, started at the
            # first (linalg/blas_load.h); until then OpenBLAS runs one.
            if "threads" in info:
                info["threads"] = threads
            return {"name": "OpenBLAS", **info, "library": path}
    return {"name": "unknown", "libraries": candidates}


def _format(config) -> str:
    lines = []
    for section, values in config.items():
        lines.append(f"{section}:")
        for key, value in values.items():
            if isinstance(value, dict):
                value = ", ".join(f"{k}={v}" for k, v in value.items()) or "(none)"
            elif isinstance(value, list):
                value = " ".join(value) or "(none)"
            elif value is None:
                value = "not available"
            lines.append(f"  {key}: {value}")
    return "\n".join(lines) + "\n"
