"""Fixtures for the FFT tests: the module, and one object per precision."""
import math
import random
from dataclasses import dataclass

import pytest

import vorkal


@pytest.fixture(scope="session")
def spectra():
    """vorkal.fft._spectra, loaded through the real core."""
    from vorkal.fft import _spectra
    return _spectra


@dataclass(frozen=True)
class Precision:
    name: str               # as in fftw_oracle.PRECISIONS
    real: str               # dtype names
    cplx: str
    eps: float              # unit roundoff of the real type
    vector_rows: int | None  # rows from which one multi-row call may serve

    def tol(self, n: int) -> float:
        """Tolerance against the double-precision naive transforms."""
        return max(self.eps, 2.0 ** -50) * 16 * max(1.0, math.log2(n))

    def fftw_tol(self, n: int) -> float:
        """Tolerance against FFTW in the same precision."""
        return self.eps * 16 * max(1.0, math.log2(n))

    def complex_rows(self, rows: int, n: int, seed: int):
        rng = random.Random(seed)
        if n == 0:
            return vorkal.zeros((rows, 0), self.cplx)
        return vorkal.array([[complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(n)]
                             for _ in range(rows)], dtype=self.cplx)

    def real_rows(self, rows: int, n: int, seed: int):
        rng = random.Random(seed)
        if n == 0:
            return vorkal.zeros((rows, 0), self.real)
        return vorkal.array([[rng.uniform(-1, 1) for _ in range(n)] for _ in range(rows)],
                            dtype=self.real)

    def factors(self, rows: int):
        """One factor per row (the per-row path)."""
        return vorkal.array([0.5 - 0.75 * r for r in range(rows)], dtype=self.real)

    def filled(self, shape, value, complex_=True):
        out = vorkal.empty(shape, self.cplx if complex_ else self.real)
        out[...] = value
        return out


PRECISIONS = {
    "single": Precision("single", "float32", "complex64", 2.0 ** -24, 4),
    "double": Precision("double", "float64", "complex128", 2.0 ** -53, 2),
    "extended": Precision("extended", "longdouble", "clongdouble", 2.0 ** -64, None),
}


@pytest.fixture(params=list(PRECISIONS))
def prec(request) -> Precision:
    return PRECISIONS[request.param]
