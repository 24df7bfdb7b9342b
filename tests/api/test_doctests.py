"""The examples in the docstrings of the public API run as written."""

import doctest
import importlib

import pytest

MODULES = [
    "vorkal.fft",
    "vorkal.fft._transforms",
    "vorkal.fft._helpers",
    "vorkal.fft._ndim",
    "vorkal.linalg",
    "vorkal.linalg._decomp",
    "vorkal.linalg._lstsq",
    "vorkal._config",
    "vorkal.io._vkl",
    "vorkal.io._safetensors",
    "vorkal.io._text_files",
    "vorkal.io._raw",
    "vorkal._dtypes",
    "vorkal._order_statistics",
    "vorkal._nan_reductions",
    "vorkal._histograms",
    "vorkal._moments",
    "vorkal._einsum",
    "vorkal._numerics",
    "vorkal._polynomials",
    "vorkal._kron",
    "vorkal.linalg._cond_dot",
    "vorkal.special",
    "vorkal.special._logsumexp",
    "vorkal._padding",
    "vorkal._window_view",
    "vorkal.signal",
    "vorkal.signal._convolve",
    "vorkal.signal._spectral",
    "vorkal.signal.windows",
    "vorkal.random",
    "vorkal.random._blocks",
    "vorkal.random._generator",
    "vorkal.random._distributions",
]


@pytest.mark.parametrize("name", MODULES)
def test_docstring_examples(name):
    module = importlib.import_module(name)
    finder = doctest.DocTestFinder(exclude_empty=True)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    tests = [t for t in finder.find(module) if t.examples]
    assert tests, f"{name} has no examples"
    for test in tests:
        runner.run(test)
    failed, _ = runner.summarize(verbose=False)
    assert failed == 0
