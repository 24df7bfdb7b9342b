"""What _ufunc_probes publishes: attributes, docstrings, loop rows, exported symbols."""
import shutil
import subprocess

import pytest
from build_paths import build_dir

import vorkal
import vorkal._core._ufunc_probes as probes

BUILD_DIR = build_dir()

UFUNCS = {
    # attribute: (name, nin, nout, identity, signature, types, docstring)
    "always_error": (
        "always_error", 2, 1, None, None,
        ["float64,float64->float64"],
        "simply, broken, ufunc that sets an error (but releases the GIL).",
    ),
    "always_error_unary": (
        "always_error_unary", 1, 1, None, None,
        ["float64->float64"],
        "simply, broken, ufunc that sets an error (but releases the GIL).",
    ),
    "always_error_gufunc": (
        "always_error_gufunc", 2, 1, None, "(i),()->()",
        ["float64,float64->float64"],
        "simply, broken, gufunc that sets an error (but releases the GIL).",
    ),
    "inner1d": (
        "inner1d", 2, 1, None, "(i),(i)->()",
        ["int64,int64->int64", "float64,float64->float64"],
        'inner on the last dimension and broadcast on the rest \n     "(i),(i)->()" \n',
    ),
    "innerwt": (
        "innerwt", 3, 1, None, "(i),(i),(i)->()",
        ["int64,int64,int64->int64", "float64,float64,float64->float64"],
        'inner1d with a weight argument \n     "(i),(i),(i)->()" \n',
    ),
    "matrix_multiply": (
        "matrix_multiply", 2, 1, None, "(m,n),(n,p)->(m,p)",
        ["int64,int64->int64", "float32,float32->float32", "float64,float64->float64"],
        'matrix multiplication on last two dimensions \n     "(m,n),(n,p)->(m,p)" \n',
    ),
    "matmul": (
        "matmul", 2, 1, None, "(m?,n),(n,p?)->(m?,p?)",
        ["int64,int64->int64", "float32,float32->float32", "float64,float64->float64"],
        "matmul on last two dimensions, with some being optional\n"
        '     "(m?,n),(n,p?)->(m?,p?)" \n',
    ),
    "euclidean_pdist": (
        "euclidean_pdist", 1, 1, None, "(n,d)->(p)",
        ["float32->float32", "float64->float64"],
        'pairwise euclidean distance on last two dimensions \n     "(n,d)->(p)" \n',
    ),
    "cumsum": (
        "cumsum", 1, 1, None, "(i)->(i)",
        ["int64->int64", "float64->float64"],
        "Cumulative sum of the input (n)->(n)\n",
    ),
    "inner1d_no_doc": (
        "inner1d_no_doc", 2, 1, None, "(i),(i)->()",
        ["int64,int64->int64", "float64,float64->float64"],
        None,
    ),
    "cross1d": (
        "cross1d", 2, 1, None, "(3),(3)->(3)",
        ["int64,int64->int64", "float64,float64->float64"],
        "cross product on the last dimension and broadcast on the rest \n"
        '     "(3),(3)->(3)" \n',
    ),
    "_pickleable_module_global_ufunc": (
        "_pickleable_module_global.ufunc", 0, 0, None, None, [],
        "A dotted name for pickle testing, does nothing.",
    ),
    "conv1d_full": (
        "conv1d_full", 2, 1, None, "(m),(n)->(p)",
        ["float64,float64->float64"],
        "convolution of x and y ('full' mode)",
    ),
}

FUNCTION_DOCS = {
    "test_signature": "Test signature parsing of ufunc. \nArguments: nin nout signature \n"
    "If fails, it returns NULL. Otherwise it returns a tuple of ufunc internals. \n",
    "test_dispatch": None,
    "replace_loop": "Replace the float64 loop of a ufunc with one that outputs 42.0.\n"
    "Returns a capsule holding the old loop for restore_loop().\n",
    "restore_loop": "Restore a ufunc loop previously replaced by replace_loop().\n"
    "Arguments: ufunc, capsule\n",
}

STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_module_attributes():
    published = set(dir(probes)) - STANDARD
    assert published == {"__version__", "indexed_negative", *UFUNCS, *FUNCTION_DOCS}
    assert probes.__version__ == "0.1"
    assert probes.__doc__ is None


@pytest.mark.parametrize("attribute", list(UFUNCS))
def test_ufunc_registration(attribute):
    name, nin, nout, identity, signature, types, doc = UFUNCS[attribute]
    u = getattr(probes, attribute)
    assert isinstance(u, vorkal.ufunc)
    assert (u.__name__, u.nin, u.nout, u.nargs) == (name, nin, nout, nin + nout)
    assert (u.identity, u.signature, u.types, u.ntypes) == (
        identity, signature, types, len(types),
    )
    assert u.__doc__ == doc


def test_indexed_negative_registration():
    u = probes.indexed_negative
    assert (u.__name__, u.nin, u.nout, u.identity, u.signature, u.__doc__) == (
        "indexed_negative", 1, 1, 0, None, None,
    )
    # Its only loop comes from the loop specification, over 32-bit integers.
    assert probes.indexed_negative(vorkal.array([7, -8], dtype="int32")).tolist() == [-7, 8]
    with pytest.raises(TypeError):
        probes.indexed_negative(vorkal.array([1.5]))


@pytest.mark.parametrize("name", list(FUNCTION_DOCS))
def test_function_docstrings(name):
    assert getattr(probes, name).__doc__ == FUNCTION_DOCS[name]


def test_only_the_entry_point_and_dispatch_symbols_are_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    found = sorted(BUILD_DIR.glob("_ufunc_probes*.so"))     # declared at the build root
    assert found, f"_ufunc_probes is not built in {BUILD_DIR}"
    listing = subprocess.run(
        [nm, "-D", "--defined-only", str(found[0])],
        capture_output=True, text=True, check=True,
    ).stdout
    symbols = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    # Sanitizer builds add their runtime's own hooks.
    ours = {s for s in symbols if not s.lstrip("_").startswith(("asan", "odr_asan", "ubsan", "sanitizer"))}
    assert ours == {
        "PyInit__ufunc_probes",
        "_ufunc_probes_dispatch_func",
        "_ufunc_probes_dispatch_func_X86_V3",
        "_ufunc_probes_dispatch_var",
        "_ufunc_probes_dispatch_var_X86_V3",
        "_ufunc_probes_dispatch_attach",
        "_ufunc_probes_dispatch_attach_X86_V3",
    }
