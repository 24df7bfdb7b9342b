# tests/fuzz/fuzz_known.py: faults already reported and being mended, recognised so fuzzing finds new ones.
"""Known faults, each with a probe that tells whether this build still has it.

A target that is about to build a case tripping a known fault calls
`avoid(name, condition)`; only while the probe shows the fault present is the
case skipped.  Once the fault is mended the probe passes and the targets run
every case unchanged, so nothing here hides a fault for good.  Remove an
entry once its mend is on main.
"""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

from fuzzlib import Reject

# Each probe exits 0 when the build behaves soundly; a non-zero exit or a
# crash means the fault is still present.  Probes run in a child process
# because some faults crash.
PROBES: dict[str, str] = {
    "frombuffer-slice-base": """
        import vorkal
        released = []
        class Sub(vorkal.ndarray):
            def __buffer__(self, flags):
                return memoryview(bytearray(800))
            def __release_buffer__(self, view):
                released.append(1)
        v = vorkal.frombuffer(Sub((1,)))[1:]
        import gc; gc.collect()
        raise SystemExit(1 if released else 0)
    """,
    "dtype-deep-nesting": """
        import vorkal
        desc = "f8"
        for _ in range(40):
            desc = [("a", desc)]
        try:
            vorkal.dtype(desc)
        except ValueError:
            raise SystemExit(0)
        raise SystemExit(1)
    """,
    "misaligned-out": """
        import vorkal
        from vorkal.fft import _spectra
        for t, r in (("complex128", "float64"), ("clongdouble", "longdouble")):
            size = vorkal.dtype(t).itemsize
            out = vorkal.frombuffer(memoryview(bytearray(8 * size + 1))[1:], t)
            x = vorkal.array([1.0] * 8, dtype=t)
            _spectra.fft(x, vorkal.array(1.0, dtype=r), out=out)
            assert out.tolist() == [8] + [0] * 7, out.tolist()
    """,
    "size-overflow": """
        import vorkal
        for key in (slice(None, None, 2**62), slice(None, None, 2**63 - 1)):
            try:
                r = vorkal.zeros(10)[key]
            except (ValueError, IndexError, OverflowError):
                continue
            assert r.tolist() == [0.0] and min(r.strides) >= 0, r.strides
        try:
            vorkal.zeros((0, 2**62))[:, 2**62 - 1]
        except (ValueError, IndexError, OverflowError, MemoryError):
            pass
        else:
            raise SystemExit(1)
    """,
    "partial-overlap-out": """
        import vorkal
        from vorkal import fft
        b = vorkal.array([1 + 0j, 2, 3, 4, 0])
        fft.fft(b[:4], out=b[1:])
        assert b.tolist()[1:] == [10, -2 + 2j, -2, -2 - 2j], b.tolist()
    """,
    "broadcast-out": """
        import vorkal
        from vorkal.fft import _spectra
        try:
            _spectra.fft(vorkal.zeros((0, 4), "complex128"), 1.0,
                         out=vorkal.array([[9, 9, 9, 9]], dtype="complex128"))
        except ValueError:
            pass
        else:
            raise SystemExit(1)
    """,
    "float32-top-rounding": """
        import vorkal
        assert vorkal.array([3.4028235e38]).astype("float32").tolist() == [3.4028234663852886e38]
        assert vorkal.array([3.4028235e38], dtype="float32").tolist() == [3.4028234663852886e38]
        assert vorkal.array([3.4028235e38 + 0j], dtype="complex64").tolist()[0].real == 3.4028234663852886e38
    """,
    "longdouble-padding": """
        import vorkal
        from vorkal import fft
        for a in (vorkal.array([1.5, 2.5] * 8, dtype="longdouble"),
                  fft.rfft(vorkal.array([1.5] * 16, dtype="longdouble"))):
            raw = bytes(memoryview(a))
            assert all(raw[i + 10:i + 16] == bytes(6) for i in range(0, len(raw), 16)), raw
    """,
    "lstsq-rcond": """
        import math
        from vorkal import linalg
        ok = False
        try:
            ok = linalg.lstsq([[1, 0], [0, 1e-3]], [1, 1], rcond=2.0)[2] == 0
        except ValueError:
            ok = True
        try:
            linalg.lstsq([[1.0]], [1.0], rcond=math.nan)
            ok = False
        except ValueError:
            pass
        raise SystemExit(0 if ok else 1)
    """,
}

_ENV = "VORKAL_FUZZ_KNOWN_PRESENT"
_present: frozenset[str] | None = None


class KnownFault(Reject):
    """The case would trip a fault that is reported and not yet mended here."""


def probe_all() -> frozenset[str]:
    """Runs every probe (in parallel child processes); the names still failing."""
    procs = {
        name: subprocess.Popen(
            [sys.executable, "-c", textwrap.dedent(code)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        for name, code in PROBES.items()
    }
    return frozenset(name for name, p in procs.items() if p.wait() != 0)


def present() -> frozenset[str]:
    global _present
    if _present is None:
        cached = os.environ.get(_ENV)
        if cached is not None:
            _present = frozenset(filter(None, cached.split(",")))
        else:
            _present = probe_all()
            # Child processes (fuzz workers, probes) reuse the answer.
            os.environ[_ENV] = ",".join(sorted(_present))
    return _present


def avoid(name: str, condition: bool) -> None:
    """Skips the case when it would trip the known fault `name` and the fault is present."""
    assert name in PROBES, name
    if condition and name in present():
        raise KnownFault(name)
