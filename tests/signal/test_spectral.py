"""stft/istft, spectrogram and welch: inversion to rounding, Parseval's
identity for both scalings, a known tone's frequency and amplitude, and the
overlap-add check."""

import math

import pytest

import vorkal as vk
from vorkal import signal


def _noise(n, seed=7):
    # A fixed pseudo-random sequence (a linear congruential generator).
    out, s = [], seed
    for _ in range(n):
        s = (s * 6364136223846793005 + 1442695040888963407) % 2**64
        out.append((s >> 11) / 2**53 - 0.5)
    return out


@pytest.mark.parametrize("nperseg, noverlap, window", [
    (64, None, "hann"), (64, 48, "hann"), (50, 25, "hamming"), (33, 20, ("kaiser", 6.0)),
    (16, 0, "boxcar"), (40, 30, ("tukey", 0.5)), (32, 16, "blackman"),
])
@pytest.mark.parametrize("n", [1, 200, 1001])
def test_istft_inverts_stft(nperseg, noverlap, window, n):
    x = _noise(n)
    f, t, Z = signal.stft(x, fs=10.0, window=window, nperseg=nperseg, noverlap=noverlap)
    assert Z.shape == (nperseg // 2 + 1, t.shape[0])
    times, y = signal.istft(Z, fs=10.0, window=window, nperseg=nperseg, noverlap=noverlap)
    assert y.shape[0] >= n
    assert max(abs(a - b) for a, b in zip(y.tolist(), x)) < 1e-13
    assert max(abs(v) for v in y.tolist()[n:]) < 1e-13 if y.shape[0] > n else True
    assert times[1].item() == pytest.approx(0.1) if times.shape[0] > 1 else True


def test_istft_batches_complex_and_float32():
    x = vk.reshape(vk.asarray(_noise(3 * 300)), (3, 300))
    f, t, Z = signal.stft(x, nperseg=32)
    assert Z.shape[:2] == (3, 17)
    _, y = signal.istft(Z, nperseg=32)
    assert float(vk.max(vk.abs(y[:, :300] - x))) < 1e-13
    z = vk.asarray([complex(a, b) for a, b in zip(_noise(256, 1), _noise(256, 2))])
    f, t, Z = signal.stft(z, nperseg=32)
    assert Z.shape[0] == 32 and f.tolist() == vk.fft.fftfreq(32).tolist()
    _, y = signal.istft(Z, nperseg=32, input_onesided=False)
    assert float(vk.max(vk.abs(y[:256] - z))) < 1e-13
    x32 = vk.asarray(_noise(500), dtype="float32")
    f, t, Z = signal.stft(x32, nperseg=64)
    assert Z.dtype == vk.complex64
    _, y = signal.istft(Z, nperseg=64)
    assert y.dtype == vk.float32
    assert float(vk.max(vk.abs(y[:500] - x32))) < 1e-6


def test_stft_along_an_axis():
    x = vk.reshape(vk.asarray(_noise(2 * 128)), (128, 2))
    _, _, Z = signal.stft(x, nperseg=16, axis=0)
    _, _, Z1 = signal.stft(x[:, 1], nperseg=16)
    assert Z.shape == (2, 9, Z1.shape[-1])
    assert bool(vk.all(Z[1] == Z1))


def test_istft_refuses_without_overlap_add():
    # A Hann window with no overlap has zeros at every segment boundary.
    _, _, Z = signal.stft(_noise(256), nperseg=32, noverlap=0)
    with pytest.raises(ValueError, match="overlap-add"):
        signal.istft(Z, nperseg=32, noverlap=0)
    with pytest.raises(ValueError, match="frequencies"):
        signal.istft(Z, nperseg=32, nfft=64)
    assert signal.check_COLA("hann", 64, 32) and signal.check_COLA("boxcar", 64, 0)
    assert not signal.check_COLA("hann", 64, 20)
    assert signal.check_NOLA("hann", 64, 20) and not signal.check_NOLA("hann", 64, 0)


@pytest.mark.parametrize("nperseg, nfft", [(64, None), (63, None), (64, 100), (50, 75)])
@pytest.mark.parametrize("window", ["hann", ("kaiser", 5.0)])
def test_parseval_for_both_scalings(nperseg, nfft, window):
    fs = 8.0
    x = _noise(700, 3)
    n = nfft or nperseg
    w = signal.windows.get_window(window, nperseg).tolist()
    f, t, S = signal.spectrogram(x, fs=fs, window=window, nperseg=nperseg, nfft=nfft,
                                 scaling="density")
    _, _, P = signal.spectrogram(x, fs=fs, window=window, nperseg=nperseg, nfft=nfft,
                                 scaling="spectrum")
    hop = nperseg - nperseg // 8
    assert S.shape == (n // 2 + 1, (700 - nperseg) // hop + 1)
    for k in range(S.shape[1]):
        seg = [v * ww for v, ww in zip(x[k * hop:k * hop + nperseg], w)]
        energy = math.fsum(v * v for v in seg)
        # Density: the sum over frequencies times the bin width is the
        # windowed energy over the window's energy.
        assert math.fsum(S[:, k].tolist()) * fs / n == pytest.approx(
            energy / math.fsum(v * v for v in w), rel=1e-12)
        # Spectrum: the sum is n times the energy over the squared window sum.
        assert math.fsum(P[:, k].tolist()) == pytest.approx(
            n * energy / math.fsum(w) ** 2, rel=1e-12)
        assert t[k].item() == pytest.approx((k * hop + nperseg / 2) / fs)


@pytest.mark.parametrize("dtype", ["float64", "float32"])
def test_known_tone(dtype):
    fs, f0, amp = 1000.0, 125.0, 2.5
    x = vk.asarray([amp * math.sin(2 * math.pi * f0 * n / fs + 0.3) for n in range(8000)],
                   dtype=dtype)
    for func in ("spectrogram", "welch"):
        out = getattr(signal, func)(x, fs=fs, nperseg=256, scaling="spectrum")
        f, p = out[0], out[-1]
        peak = p[:, 3] if func == "spectrogram" else p
        assert peak.dtype == vk.dtype(dtype)
        k = int(vk.argmax(peak))
        tol = 1e-9 if dtype == "float64" else 1e-4
        assert f[k].item() == f0
        assert math.sqrt(2 * peak[k].item()) == pytest.approx(amp, rel=tol)
    f, P = signal.welch(x, fs=fs, nperseg=256)
    # The density integrates to the mean square amp^2 / 2.
    assert math.fsum(P.tolist()) * fs / 256 == pytest.approx(amp * amp / 2, rel=1e-3)
    _, Pm = signal.welch(x, fs=fs, nperseg=256, average="median")
    assert float(Pm[32]) == pytest.approx(float(P[32]), rel=1e-3)


@pytest.mark.parametrize("call", [
    lambda: signal.stft([1.0, 2.0], nperseg=0),
    lambda: signal.stft([1.0, 2.0], nperseg=4, noverlap=4),
    lambda: signal.stft([1.0, 2.0], nperseg=4, nfft=2),
    lambda: signal.stft([1.0, 2.0], nperseg=4, window=[1.0, 1.0]),
    lambda: signal.stft(1.0),
    lambda: signal.spectrogram([1.0] * 10, nperseg=16),
    lambda: signal.spectrogram([1.0] * 10, nperseg=4, scaling="power"),
    lambda: signal.welch([1.0] * 10, nperseg=4, average="mode"),
    lambda: signal.istft([1.0, 2.0]),
])
def test_refuses(call):
    with pytest.raises(ValueError):
        call()
