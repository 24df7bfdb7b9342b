from typing import Any, Literal, SupportsIndex

from vorkal._core._engine import ndarray
from vorkal.signal import windows as windows

__all__ = [
    "check_COLA", "check_NOLA", "choose_conv_method", "convolve", "correlate", "fftconvolve",
    "istft", "oaconvolve", "spectrogram", "stft", "welch", "windows",
]

_Mode = Literal["full", "same", "valid"]
_Method = Literal["auto", "direct", "fft"]
_Axes = SupportsIndex | tuple[SupportsIndex, ...] | list[SupportsIndex] | None
_Window = str | tuple[Any, ...] | ndarray | Any

def convolve(a: ndarray | Any, b: ndarray | Any, /, *, mode: _Mode = "full",
             method: _Method = "auto", axes: _Axes = None) -> ndarray:
    """The N-dimensional discrete convolution of a and b."""
def correlate(a: ndarray | Any, b: ndarray | Any, /, *, mode: _Mode = "full",
              method: _Method = "auto", axes: _Axes = None) -> ndarray:
    """The N-dimensional cross-correlation of a and b (b conjugated)."""
def fftconvolve(a: ndarray | Any, b: ndarray | Any, /, *, mode: _Mode = "full",
                axes: _Axes = None) -> ndarray:
    """convolve(a, b, method="fft")."""
def oaconvolve(a: ndarray | Any, b: ndarray | Any, /, *, mode: _Mode = "full",
               axes: _Axes = None) -> ndarray:
    """The convolution of a long operand with a short one by overlap-add."""
def choose_conv_method(a: ndarray | Any, b: ndarray | Any, /, *, mode: _Mode = "full",
                       axes: _Axes = None) -> Literal["direct", "fft"]:
    """The method convolve(..., method="auto") uses."""
def stft(x: ndarray | Any, fs: float = 1.0, *, window: _Window = "hann",
         nperseg: SupportsIndex = 256, noverlap: SupportsIndex | None = None,
         nfft: SupportsIndex | None = None,
         axis: SupportsIndex = -1) -> tuple[ndarray, ndarray, ndarray]:
    """The short-time Fourier transform: (freqs, times, Z)."""
def istft(Z: ndarray | Any, fs: float = 1.0, *, window: _Window = "hann",
          nperseg: SupportsIndex | None = None, noverlap: SupportsIndex | None = None,
          nfft: SupportsIndex | None = None,
          input_onesided: bool = True) -> tuple[ndarray, ndarray]:
    """The inverse of stft: (times, x)."""
def spectrogram(x: ndarray | Any, fs: float = 1.0, *, window: _Window = "hann",
                nperseg: SupportsIndex = 256, noverlap: SupportsIndex | None = None,
                nfft: SupportsIndex | None = None,
                scaling: Literal["density", "spectrum"] = "density",
                axis: SupportsIndex = -1) -> tuple[ndarray, ndarray, ndarray]:
    """Short-time power spectra: (freqs, times, Sxx)."""
def welch(x: ndarray | Any, fs: float = 1.0, *, window: _Window = "hann",
          nperseg: SupportsIndex = 256, noverlap: SupportsIndex | None = None,
          nfft: SupportsIndex | None = None,
          scaling: Literal["density", "spectrum"] = "density",
          average: Literal["mean", "median"] = "mean",
          axis: SupportsIndex = -1) -> tuple[ndarray, ndarray]:
    """Welch's averaged power spectral density: (freqs, Pxx)."""
def check_COLA(window: _Window, nperseg: SupportsIndex, noverlap: SupportsIndex,
               tol: float = 1e-10) -> bool:
    """Whether the window's shifts add up to a constant."""
def check_NOLA(window: _Window, nperseg: SupportsIndex, noverlap: SupportsIndex,
               tol: float = 1e-10) -> bool:
    """Whether the squared window's shifts add up to a sum nowhere zero."""
