"""The ufunc object: attributes, creation through the table, core signatures."""
import gc
import inspect
import weakref

import pytest

from vorkal._core import _engine as vk


# What the namespace's ufuncs' docstrings add to their own text.
CALL_DOC = ("A ufunc: the inputs broadcast together; out= is an array to write the result "
            "into, threads= how many threads a large call may split over (None: the "
            "configured count; the result does not depend on it), and")
AT_DOC = (" {}.at(a, indices{}) applies it in place at a[indices], unbuffered: a repeated "
          "index applies once per occurrence.")


@pytest.mark.parametrize("name, nin", [("add", 2), ("sin", 1), ("logical_not", 1),
                                       ("bitwise_left_shift", 2)])
def test_namespace_ufuncs_show_out_threads_and_at(name, nin):
    import inspect

    import vorkal

    u = getattr(vorkal, name)
    inputs = "x1, x2" if nin == 2 else "x"
    assert str(inspect.signature(u)) == f"({inputs}, /, *, out=None, threads=None)"
    assert u.__doc__.endswith("\n\n" + CALL_DOC + AT_DOC.format(name, ", b" if nin == 2 else ""))


def test_attributes_of_an_elementwise_ufunc(tm):
    u = tm.add
    assert isinstance(u, vk.ufunc)
    assert (u.__name__, u.__doc__, repr(u)) == ("add", "add(x, y): x + y", "<ufunc 'add'>")
    assert (u.nin, u.nout, u.nargs, u.identity, u.signature) == (2, 1, 3, 0, None)
    assert u.types == [
        "int64,int64->int64",
        "float64,float64->float64",
        "float32,float32->float32",
        "complex128,complex128->complex128",
        "complex64,complex64->complex64",
    ]
    assert u.ntypes == 5


@pytest.mark.parametrize(
    "name, nin, nout, signature, types",
    [
        ("inner1d", 2, 1, "(i),(i)->()", ["int64,int64->int64", "float64,float64->float64"]),
        ("matmul", 2, 1, "(m?,n),(n,p?)->(m?,p?)", ["float64,float64->float64"]),
        ("head", 1, 1, "(n)->(p)", ["float64->float64"]),
        ("negate", 1, 1, None, ["int32->int32"]),
        ("add_triplet", 2, 1, None, []),
        ("inplace_add", 2, 0, None, ["int64,int64->"]),
    ],
)
def test_attributes_of_registered_ufuncs(tm, name, nin, nout, signature, types):
    u = getattr(tm, name)
    assert (u.__name__, u.nin, u.nout, u.nargs) == (name, nin, nout, nin + nout)
    assert u.signature == signature
    assert u.types == types and u.ntypes == len(types)
    assert u.__doc__ is None


def test_instances_take_attributes_such_as_a_signature(tm):
    u = tm.create(2, 1, -1, b"", "pair", None)
    sig = inspect.Signature([inspect.Parameter(n, inspect.Parameter.POSITIONAL_ONLY)
                             for n in ("x1", "x2")])
    u.__signature__ = sig
    assert inspect.signature(u) == sig
    assert vars(u) == {"__signature__": sig}
    with pytest.raises(AttributeError):
        u.nin = 3  # the type's own attributes stay read-only


def test_an_instance_dict_in_a_cycle_is_collected(tm):
    u = tm.create(1, 1, -1, b"", "single", None)
    u.me = u

    class Marker:
        pass

    u.marker = Marker()
    alive = weakref.ref(u.marker)  # ufuncs take no weak references themselves
    del u
    gc.collect()
    assert alive() is None


def test_identity_codes(tm):
    assert tm.negate.identity == 0
    assert tm.inner1d.identity is None


def test_ufuncs_are_not_made_from_python():
    with pytest.raises(TypeError):
        vk.ufunc()


FIXED, OPTIONAL = 0x1, 0x2


@pytest.mark.parametrize(
    "nin, nout, signature, parsed",
    [
        (2, 1, "(i),(i)->()", (1, (1, 1, 0), (0, 0), (0,), (-1,))),
        (2, 1, "(m?,n),(n,p?)->(m?,p?)",
         (1, (2, 2, 2), (0, 1, 1, 2, 0, 2), (OPTIONAL, 0, OPTIONAL), (-1, -1, -1))),
        (2, 1, "(3),(3)->(3)", (1, (1, 1, 1), (0, 0, 0), (FIXED,), (3,))),
        (1, 1, " ( i , j ) -> ( i ) ", (1, (2, 1), (0, 1, 0), (0, 0), (-1, -1))),
        (1, 1, "(n,d)->(p)", (1, (2, 1), (0, 1, 2), (0, 0, 0), (-1, -1, -1))),
        (2, 1, "(n,2),(0)->(n)", (1, (2, 1, 1), (0, 1, 2, 0), (0, FIXED, FIXED), (-1, 2, 0))),
        (1, 1, "()->()", (1, (0, 0), (), (), ())),
        (2, 0, "(i),(i)->", (1, (1, 1), (0, 0), (0,), (-1,))),
        (2, 1, None, (0, None, None, None, None)),
    ],
)
def test_signature_parse_is_published(tm, nin, nout, signature, parsed):
    assert tm.test_signature(nin, nout, signature) == parsed


@pytest.mark.parametrize(
    "nin, nout, signature, fault",
    [
        (1, 1, "(i", "expected ',' or ')'"),
        (2, 1, "(i)(j)->()", "expected '->'"),
        (1, 1, "(i)->(j", "expected ',' or ')'"),
        (2, 1, "(i),->()", "expected '('"),
        (1, 1, "(i j)->()", "expected ',' or ')'"),
        (1, 1, "(1a)->()", "must not start with a digit"),
        (1, 1, "(3?)->()", "only a dimension name may be optional"),
        (2, 1, "(i?),(i)->()", "optional in one place only"),
        (1, 1, "i->j", "expected '->'"),
        (1, 1, "(i)-()", "expected '->'"),
        (1, 1, "", "expected '->'"),
        (1, 1, "(i)->()x", "unexpected text"),
        (1, 1, "(-1)->()", "expected a dimension name or size"),
        (1, 1, "(99999999999999999999)->()", "too large"),
        (2, 1, "(i)->()", "1 input(s) and 1 output(s), but the ufunc has 2 and 1"),
        (1, 1, "(i)->(),()", "1 input(s) and 2 output(s), but the ufunc has 1 and 1"),
    ],
)
def test_malformed_signatures_name_the_fault(tm, nin, nout, signature, fault):
    with pytest.raises(ValueError, match="core signature") as info:
        tm.test_signature(nin, nout, signature)
    assert fault in str(info.value)


F8 = bytes([12])


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, 1, -1, bytes([12, 99]), "u", None), "unknown type number 99"),
        ((1, 1, 7, F8 * 2, "u", None), "unknown identity code 7"),
        ((-1, 1, -1, b"", "u", None), "not supported"),
        ((40, 40, -1, b"", "u", None), "not supported"),
        ((1, 1, -1, F8 * 2, None, None), "needs a name"),
        ((1, 1, -1, F8 * 2, "u", "(i),(j)->()"), "core signature"),
    ],
)
def test_creation_refuses_bad_arguments(tm, args, message):
    with pytest.raises(ValueError, match=message):
        tm.create(*args)


def test_creation_keeps_the_given_rows(tm):
    u = tm.create(2, 1, -1, bytes([5, 12, 15, 11, 11, 14]), "mixed", None)
    assert u.types == ["int32,float64->complex128", "float32,float32->complex64"]
    assert u.identity is None and u.signature is None
