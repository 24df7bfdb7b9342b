from typing import Any, SupportsIndex

from vorkal._core._engine import ndarray

__all__ = [
    "bartlett", "blackman", "gaussian", "get_window", "hamming", "hann", "kaiser", "tukey",
]

def hann(M: SupportsIndex, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Hann window."""
def hamming(M: SupportsIndex, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Hamming window."""
def blackman(M: SupportsIndex, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Blackman window."""
def bartlett(M: SupportsIndex, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Bartlett (triangular) window."""
def kaiser(M: SupportsIndex, beta: float, sym: bool = True, *, dtype: Any = "float64") -> ndarray:
    """The Kaiser window of shape parameter beta."""
def tukey(M: SupportsIndex, alpha: float = 0.5, sym: bool = True, *,
          dtype: Any = "float64") -> ndarray:
    """The Tukey (tapered cosine) window."""
def gaussian(M: SupportsIndex, std: float, sym: bool = True, *,
             dtype: Any = "float64") -> ndarray:
    """The Gaussian window of standard deviation std."""
def get_window(window: str | tuple[Any, ...], Nx: SupportsIndex, fftbins: bool = True, *,
               dtype: Any = "float64") -> ndarray:
    """A window by name, or by a tuple of a name and its parameter."""
