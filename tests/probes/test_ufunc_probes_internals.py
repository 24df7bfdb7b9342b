"""test_signature, replace_loop and restore_loop: the probes into the core's ufunc object."""
import ctypes

import pytest

import vorkal
import vorkal._core._ufunc_probes as probes

# Flag bits of core_name_flags, as the core documents them.
FIXED = 0x1
OPTIONAL = 0x2


@pytest.mark.parametrize("nin, nout, signature, expected", [
    (2, 1, "(i),(i)->()", (1, (1, 1, 0), (0, 0), (0,), (-1,))),
    (2, 1, "(m,n),(n,p)->(m,p)", (1, (2, 2, 2), (0, 1, 1, 2, 0, 2), (0, 0, 0), (-1, -1, -1))),
    (2, 1, "(m?,n),(n,p?)->(m?,p?)",
     (1, (2, 2, 2), (0, 1, 1, 2, 0, 2), (OPTIONAL, 0, OPTIONAL), (-1, -1, -1))),
    (1, 1, "(n,d)->(p)", (1, (2, 1), (0, 1, 2), (0, 0, 0), (-1, -1, -1))),
    (2, 1, "( i ),( i ) -> ( )", (1, (1, 1, 0), (0, 0), (0,), (-1,))),
    (1, 2, "(i)->(),(j)", (1, (1, 0, 1), (0, 1), (0, 0), (-1, -1))),
])
def test_signature_parse(nin, nout, signature, expected):
    assert probes.test_signature(nin, nout, signature) == expected
    assert probes.test_signature(nin, nout, signature.encode()) == expected


def test_signature_fixed_sizes():
    flag, counts, names, flags, sizes = probes.test_signature(2, 1, "(3),(3)->(3)")
    assert (flag, counts) == (1, (1, 1, 1))
    # Every name is fixed at 3, whether or not the core merges equal sizes.
    assert len(flags) == len(sizes) == max(names) + 1
    assert all(f & FIXED for f in flags) and set(sizes) == {3}
    assert probes.test_signature(1, 1, "(2,k)->(k,5)")[3:] == ((FIXED, 0, FIXED), (2, -1, 5))


def test_signature_bytes_and_str_subclasses():
    class S(str):
        pass

    class B(bytes):
        pass

    expected = probes.test_signature(2, 1, "(i),(i)->()")
    assert probes.test_signature(2, 1, S("(i),(i)->()")) == expected
    assert probes.test_signature(2, 1, B(b"(i),(i)->()")) == expected


@pytest.mark.parametrize("signature", [5, None, 1.5, ["(i)->()"], bytearray(b"(i)->()")])
def test_signature_must_be_text(signature):
    with pytest.raises(ValueError, match="^signature should be a string$"):
        probes.test_signature(2, 1, signature)


@pytest.mark.parametrize("nin, nout, signature", [
    (2, 1, "(i),(i)->"),
    (2, 1, "(i"),
    (2, 1, "(i),(i),(i)->()"),  # operand count differs from nin/nout
    (1, 1, "(i)->(1x)"),
])
def test_signature_refused_by_the_core(nin, nout, signature):
    with pytest.raises(ValueError):
        probes.test_signature(nin, nout, signature)


def test_signature_encoding_error_passes_through():
    with pytest.raises(UnicodeEncodeError):
        probes.test_signature(1, 1, "(\ud800)->()")


@pytest.mark.parametrize("args", [(), (1, 1), (1, "x", "(i)->()"), (1, 1, "(i)->()", 4)])
def test_signature_argument_errors(args):
    with pytest.raises(TypeError):
        probes.test_signature(*args)


# --- replace_loop / restore_loop -------------------------------------------------

@pytest.fixture
def replaced():
    """always_error_unary with its float64 loop replaced; restored afterwards."""
    capsule = probes.replace_loop(probes.always_error_unary)
    try:
        yield capsule
    finally:
        probes.restore_loop(probes.always_error_unary, capsule)


@pytest.mark.parametrize("shape", [(0,), (1,), (7,), (3, 4)])
def test_replaced_loop_writes_42(replaced, shape):
    got = probes.always_error_unary(vorkal.zeros(shape))
    assert got.shape == shape
    assert got.tolist() == vorkal.array([42.0] * got.size).reshape(*shape).tolist()


@pytest.mark.parametrize("call", [
    lambda b: probes.always_error(vorkal.array([1.0, 2.0]), b),
    lambda b: probes.always_error_gufunc(vorkal.array([[1.0, 2.0]] * 2), b),
], ids=["binary", "gufunc"])
def test_replacing_a_loop_leaves_ufuncs_sharing_its_array_alone(replaced, call):
    # The three always_error ufuncs are created from one functions array; the
    # core keeps a copy per ufunc, so only always_error_unary writes 42.
    frozen = vorkal.frombuffer(bytes(16))
    for b in (vorkal.array([3.0, 4.0]), frozen):
        with pytest.raises(RuntimeError, match="How unexpected"):
            call(b)
    assert frozen.tolist() == [0.0, 0.0]


def test_replace_then_restore_round_trip():
    u = probes.always_error_unary
    capsule = probes.replace_loop(u)
    try:
        assert type(capsule).__name__ == "PyCapsule"
        assert "oldfunc" in repr(capsule)
        out = vorkal.array([1.0, 2.0])
        u(vorkal.array([5.0, 6.0]), out=out)
        assert out.tolist() == [42.0, 42.0]
    finally:
        assert probes.restore_loop(u, capsule) is None
    with pytest.raises(RuntimeError, match="How unexpected"):
        u(vorkal.array([1.0]))


@pytest.mark.parametrize("attribute", ["euclidean_pdist", "cumsum"])
def test_replace_and_restore_refuse_a_core_signature(attribute):
    # The element loop would write 42.0 past an empty output core, as in
    # euclidean_pdist of single points (p = 0).
    u = getattr(probes, attribute)
    with pytest.raises(ValueError, match="^replace_loop does not support ufuncs with a "
                                         "core signature$"):
        probes.replace_loop(u)
    capsule = probes.replace_loop(probes.always_error_unary)
    try:
        with pytest.raises(ValueError, match="^restore_loop does not support ufuncs with a "
                                             "core signature$"):
            probes.restore_loop(u, capsule)
    finally:
        probes.restore_loop(probes.always_error_unary, capsule)
    assert probes.euclidean_pdist(vorkal.zeros((4, 1, 2))).shape == (4, 0)
    points = vorkal.array([[0.0, 0.0], [3.0, 4.0]])
    assert probes.euclidean_pdist(points).tolist() == [5.0]
    assert probes.cumsum(vorkal.array([1.0, 2.0])).tolist() == [1.0, 3.0]


@pytest.mark.parametrize("attribute", ["inner1d", "innerwt", "always_error",
                                       "_pickleable_module_global_ufunc"])
def test_replace_and_restore_only_take_unary_ufuncs(attribute):
    u = getattr(probes, attribute)
    with pytest.raises(ValueError, match="^replace_loop only supports unary ufuncs$"):
        probes.replace_loop(u)
    # restore_loop refuses them too, before looking at the capsule.
    capsule = probes.replace_loop(probes.always_error_unary)
    try:
        with pytest.raises(ValueError, match="^restore_loop only supports unary ufuncs$"):
            probes.restore_loop(u, capsule)
    finally:
        probes.restore_loop(probes.always_error_unary, capsule)


def test_replace_loop_without_a_float64_loop():
    with pytest.raises(RuntimeError, match="^failed to find a float64 loop$"):
        probes.replace_loop(probes.indexed_negative)


_capsule_names = []  # a capsule keeps only a pointer to its name


def make_capsule(name):
    new = ctypes.pythonapi.PyCapsule_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    if name is not None:
        _capsule_names.append(ctypes.create_string_buffer(name))
        name = ctypes.addressof(_capsule_names[-1])
    return new(ctypes.c_void_p(8), name, None)


@pytest.mark.parametrize("capsule", [make_capsule(b"otherfunc"), make_capsule(None), 42],
                         ids=["other-name", "no-name", "not-a-capsule"])
def test_restore_loop_refuses_other_capsules(capsule):
    with pytest.raises(ValueError, match="PyCapsule_GetPointer"):
        probes.restore_loop(probes.always_error_unary, capsule)
    # Nothing changed: the original loop still runs.
    with pytest.raises(RuntimeError, match="How unexpected"):
        probes.always_error_unary(vorkal.array([1.0]))


@pytest.mark.parametrize("call", [
    lambda: probes.replace_loop(),
    lambda: probes.replace_loop(abs),
    lambda: probes.replace_loop(probes.cumsum, 1),
    lambda: probes.restore_loop(probes.cumsum),
    lambda: probes.restore_loop("cumsum", None),
])
def test_loop_argument_errors(call):
    with pytest.raises(TypeError):
        call()
