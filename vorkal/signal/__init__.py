"""Signal processing on vorkal's FFTs: convolution, windows, short-time spectra.

Functions
---------
convolve, correlate
    N-dimensional convolution and cross-correlation (modes "full", "same",
    "valid"; method "direct", "fft" or "auto").
fftconvolve, oaconvolve
    Convolution by FFTs of the whole operands, or by overlap-add of blocks
    (one long operand and one short).
choose_conv_method
    The method convolve's "auto" picks, from a measured cost model.
stft, istft
    The short-time Fourier transform and its inverse.
spectrogram, welch
    Short-time power spectra, and Welch's averaged power spectral density.
check_COLA, check_NOLA
    Whether a window and overlap add up to a constant, or to a sum that is
    nowhere zero (the condition istft needs).
windows
    Window functions: hann, hamming, blackman, bartlett, kaiser, tukey,
    gaussian and get_window.

float32 and complex64 input keeps single precision; integers compute in
float64.  Big convolutions and batches of segments run on vorkal's threads.
The native direct-convolution kernel loads on first use.

Examples
--------
>>> from vorkal import signal
>>> signal.convolve([1.0, 2.0, 3.0], [1.0, 1.0]).tolist()
[1.0, 3.0, 5.0, 3.0]
>>> signal.windows.hann(3).tolist()
[0.0, 1.0, 0.0]
"""

from vorkal.signal import windows
from vorkal.signal._convolve import (
    choose_conv_method,
    convolve,
    correlate,
    fftconvolve,
    oaconvolve,
)
from vorkal.signal._spectral import check_COLA, check_NOLA, istft, spectrogram, stft, welch

__all__ = [
    "check_COLA",
    "check_NOLA",
    "choose_conv_method",
    "convolve",
    "correlate",
    "fftconvolve",
    "istft",
    "oaconvolve",
    "spectrogram",
    "stft",
    "welch",
    "windows",
]
