"""isdtype and the inspection namespace against the standard's kind table,
written out here from its text."""

import pytest

import vorkal

# dtype name -> the kinds the standard puts it in.
KINDS = {
    "bool": {"bool"},
    "int8": {"signed integer", "integral", "numeric"},
    "int16": {"signed integer", "integral", "numeric"},
    "int32": {"signed integer", "integral", "numeric"},
    "int64": {"signed integer", "integral", "numeric"},
    "uint8": {"unsigned integer", "integral", "numeric"},
    "uint16": {"unsigned integer", "integral", "numeric"},
    "uint32": {"unsigned integer", "integral", "numeric"},
    "uint64": {"unsigned integer", "integral", "numeric"},
    "float32": {"real floating", "numeric"},
    "float64": {"real floating", "numeric"},
    "complex64": {"complex floating", "numeric"},
    "complex128": {"complex floating", "numeric"},
}
ALL_KINDS = sorted(set().union(*KINDS.values()))


@pytest.mark.parametrize("name", sorted(KINDS))
@pytest.mark.parametrize("kind", ALL_KINDS)
def test_isdtype_kind_names(name, kind):
    assert vorkal.isdtype(vorkal.dtype(name), kind) is (kind in KINDS[name])


@pytest.mark.parametrize("name", sorted(KINDS))
def test_isdtype_dtypes_and_tuples(name):
    d = vorkal.dtype(name)
    assert vorkal.isdtype(d, d) is True
    assert vorkal.isdtype(d, getattr(vorkal, name)) is True
    others = [vorkal.dtype(n) for n in KINDS if n != name]
    assert vorkal.isdtype(d, tuple(others)) is False
    assert vorkal.isdtype(d, (*others, d)) is True
    outside = [k for k in ALL_KINDS if k not in KINDS[name]]
    assert vorkal.isdtype(d, tuple(outside)) is False
    assert vorkal.isdtype(d, (*outside, *sorted(KINDS[name])[:1])) is True
    assert vorkal.isdtype(d, ()) is False


@pytest.mark.parametrize(
    ("dtype", "kind", "error"),
    [
        ("float64", "real floating", TypeError),   # a name, not a dtype
        (vorkal.dtype("float64"), "floating", ValueError),
        (vorkal.dtype("float64"), ("numeric", "real"), ValueError),
        (vorkal.dtype("float64"), float, TypeError),
        (vorkal.dtype("float64"), ["numeric"], TypeError),
        (vorkal.dtype("float64"), (("numeric",),), TypeError),
    ],
)
def test_isdtype_rejects_bad_arguments(dtype, kind, error):
    with pytest.raises(error):
        vorkal.isdtype(dtype, kind)


def test_info_dtypes_by_kind():
    info = vorkal.__array_namespace_info__()
    assert info.dtypes() == {name: vorkal.dtype(name) for name in KINDS}
    for kind in ALL_KINDS:
        expected = {n for n in KINDS if kind in KINDS[n]}
        assert set(info.dtypes(kind=kind)) == expected
        assert set(info.dtypes(kind=(kind, "bool"), device="cpu")) == expected | {"bool"}
    with pytest.raises(ValueError):
        info.dtypes(kind="floating")


def test_info_devices_defaults_and_capabilities():
    info = vorkal.__array_namespace_info__()
    assert info.devices() == ("cpu",) and info.default_device() == "cpu"
    assert info.default_dtypes() == {
        "real floating": vorkal.float64, "complex floating": vorkal.complex128,
        "integral": vorkal.int64, "indexing": vorkal.int64,
    }
    caps = info.capabilities()
    assert caps["max dimensions"] == 64
    vorkal.zeros((1,) * 64)
    with pytest.raises(ValueError):
        vorkal.zeros((1,) * 65)
    for bad in ("gpu", "CPU", 0):
        with pytest.raises(ValueError, match="device"):
            info.dtypes(device=bad)
        with pytest.raises(ValueError, match="device"):
            info.default_dtypes(device=bad)
