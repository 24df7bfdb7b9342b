"""_spectra as loaded through the real core: what it publishes, loaded once."""
import subprocess
import sys

import vorkal

UFUNCS = {
    # name: (core signature, docstring, loop rows)
    "fft": ("(n),()->(m)", "complex forward FFT\n",
            ["complex128,float64->complex128", "complex64,float32->complex64",
             "clongdouble,longdouble->clongdouble"]),
    "ifft": ("(m),()->(n)", "complex backward FFT\n",
             ["complex128,float64->complex128", "complex64,float32->complex64",
              "clongdouble,longdouble->clongdouble"]),
    "rfft_n_even": ("(n),()->(m)", "real forward FFT for even n\n",
                    ["float64,float64->complex128", "float32,float32->complex64",
                     "longdouble,longdouble->clongdouble"]),
    "rfft_n_odd": ("(n),()->(m)", "real forward FFT for odd n\n",
                   ["float64,float64->complex128", "float32,float32->complex64",
                    "longdouble,longdouble->clongdouble"]),
    "irfft": ("(m),()->(n)", "real backward FFT\n",
              ["complex128,float64->float64", "complex64,float32->float32",
               "clongdouble,longdouble->longdouble"]),
}


def test_publishes_exactly_the_five_ufuncs(spectra):
    public = {name for name in vars(spectra) if not name.startswith("__")}
    assert public == set(UFUNCS)
    for name, (signature, doc, types) in UFUNCS.items():
        u = getattr(spectra, name)
        assert isinstance(u, vorkal.ufunc)
        assert (u.__name__, u.signature, u.__doc__, u.types) == (name, signature, doc, types)
        assert (u.nin, u.nout, u.nargs, u.ntypes, u.identity) == (2, 1, 3, 3, None)


def test_loop_rows_are_chosen_by_precision(spectra):
    x = vorkal.array([[1, 2, 3, 4]], dtype="complex64")
    assert spectra.fft(x, 1.0, out=vorkal.empty((1, 4), "complex64")).dtype.name == "complex64"
    y = vorkal.array([[1, 2]], dtype="complex64")
    assert spectra.irfft(y, 1.0, out=vorkal.empty((1, 2), "float32")).dtype.name == "float32"


def test_second_load_after_removal_from_the_module_cache_is_refused():
    code = """
import sys
import vorkal.fft._spectra
del sys.modules["vorkal.fft._spectra"]
try:
    import vorkal.fft._spectra
except ImportError as exc:
    print(exc)
"""
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert (proc.returncode, proc.stdout, proc.stderr) == (
        0, "cannot load module more than once per process\n", "")
