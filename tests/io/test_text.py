"""Text tables: loadtxt against Python's csv module and float() on files
with every quirk it takes; errors naming line and column; savetxt formats
and the bit-exact round trip of fmt=None."""

import csv
import io
import random
import struct
import zlib

import pytest

import vorkal as xp


def oracle(text, delimiter=None, comments="#", skiprows=0, usecols=None, max_rows=None):
    """What the table holds, read with csv and float()."""
    lines = text.splitlines()[skiprows:]
    rows = []
    for line in lines:
        if comments is not None:
            line = line.split(comments)[0]
        if not line.strip():
            continue
        if delimiter is None:
            fields = line.split()
        else:
            (fields,) = csv.reader([line], delimiter=delimiter, skipinitialspace=True)
        rows.append([float(f.strip()) for f in fields])
        if max_rows is not None and len(rows) == max_rows:
            break
    if usecols is not None:
        rows = [[r[c] for c in usecols] for r in rows]
    return rows


def generated(seed, delimiter):
    rng = random.Random(seed)
    out = ["# a generated table", ""]
    for _ in range(200):
        vals = []
        for _ in range(4):
            kind = rng.randrange(6)
            if kind == 0:
                vals.append(repr(rng.uniform(-1e6, 1e6)))
            elif kind == 1:
                vals.append(f"{rng.uniform(-1, 1):.3e}")
            elif kind == 2:
                vals.append(str(rng.randrange(-10**6, 10**6)))
            elif kind == 3:
                vals.append("+" + repr(rng.random()))
            elif kind == 4:
                vals.append(repr(struct.unpack("<d", struct.pack("<Q", rng.getrandbits(62)))[0]))
            else:
                vals.append(rng.choice(["inf", "-inf", "1e-320", "-0.0"]))
        sep = delimiter if delimiter is not None else rng.choice([" ", "\t", "  "])
        line = sep.join(vals)
        if delimiter == ",":
            line = ", ".join(f'"{v}"' if rng.random() < 0.2 else v for v in vals)
        if rng.random() < 0.1:
            line += "  # trailing comment"
        out.append(line)
        if rng.random() < 0.05:
            out.append("   ")
    return "\n".join(out) + "\n"


@pytest.mark.parametrize("delimiter", [None, ",", ";"])
@pytest.mark.parametrize(
    "options",
    [{}, {"skiprows": 3}, {"usecols": [3, 0]}, {"usecols": [-1]}, {"max_rows": 17}],
    ids=["plain", "skiprows", "usecols", "negative-usecols", "max_rows"],
)
def test_generated_tables_match_csv_and_float(delimiter, options):
    text = generated(zlib.crc32(repr((delimiter, options)).encode()), delimiter)
    got = xp.loadtxt(io.StringIO(text), delimiter=delimiter, ndmin=2, **options)
    want = oracle(text, delimiter, usecols=[c % 4 for c in options.get("usecols", [])] or None,
                  skiprows=options.get("skiprows", 0), max_rows=options.get("max_rows"))
    assert got.tolist() == want


def test_crlf_bom_encoding_and_paths(tmp_path):
    p = tmp_path / "t.csv"
    p.write_bytes(b"\xef\xbb\xbf1,2\r\n3,4\r\n")
    assert xp.loadtxt(p, delimiter=",").tolist() == [[1.0, 2.0], [3.0, 4.0]]
    p.write_bytes("# température\n1;2\n".encode("latin-1"))
    assert xp.loadtxt(p, delimiter=";", encoding="latin-1").tolist() == [1.0, 2.0]
    assert xp.loadtxt(io.BytesIO(b"5 6\n")).tolist() == [5.0, 6.0]


@pytest.mark.parametrize(
    "text, ndmin, shape",
    [("1 2 3\n", 0, (3,)), ("1\n2\n", 0, (2,)), ("7\n", 0, ()), ("7\n", 1, (1,)), ("7\n", 2, (1, 1)),
     ("1 2\n3 4\n", 0, (2, 2)), ("", 0, (0,)), ("# only a comment\n", 2, (0, 0))],
)
def test_shapes(text, ndmin, shape):
    assert xp.loadtxt(io.StringIO(text), ndmin=ndmin).shape == shape


@pytest.mark.parametrize(
    "dtype, text, want",
    [
        (xp.int64, "9223372036854775807 -9223372036854775808", [2**63 - 1, -(2**63)]),
        (xp.uint64, "18446744073709551615 0", [2**64 - 1, 0]),
        (xp.int8, "-128 127", [-128, 127]),
        (xp.float32, "0.1 3.4028235e38", [struct.unpack("<f", struct.pack("<f", 0.1))[0], 3.4028234663852886e38]),
        (xp.bool, "1 0", [True, False]),
    ],
)
def test_dtypes(dtype, text, want):
    got = xp.loadtxt(io.StringIO(text), dtype=dtype)
    assert got.dtype == xp.dtype(dtype) and got.tolist() == want


@pytest.mark.parametrize(
    "text, kwargs, message",
    [
        ("1 2\n3 x\n", {}, "line 2, column 2: could not convert 'x' to float64"),
        ("# h\n\n1 2\n3\n", {}, "line 4 has 1 column, expected 2"),
        ("1,2\n1,2,3\n", {"delimiter": ","}, "line 2 has 3 columns, expected 2"),
        ("1.5\n", {"dtype": xp.int32}, "line 1, column 1: could not convert '1.5' to int64"),
        ("300\n", {"dtype": xp.uint8}, "value 300 does not fit uint8"),
        ("-1\n", {"dtype": xp.uint32}, "could not convert '-1' to uint64"),
        ("2\n", {"dtype": xp.bool}, "only 0 and 1"),
        ("1 2\n", {"usecols": [5]}, "usecols index 5 is out of range for 2 columns"),
        ("1 2\n", {"ndmin": 3}, "ndmin must be 0, 1 or 2"),
        ("1 2\n", {"skiprows": -1}, "skiprows must be a non-negative int"),
        ("1\n", {"delimiter": ""}, "delimiter must not be empty"),
        ("1e99999999999999999999\n", {"dtype": xp.int64}, "could not convert"),
        ("1 2\n", {"dtype": xp.complex128}, "cannot read complex128"),
    ],
)
def test_errors_name_the_line_and_column(text, kwargs, message):
    with pytest.raises((ValueError, TypeError), match=message.replace("(", r"\(").replace(")", r"\)")):
        xp.loadtxt(io.StringIO(text), **kwargs)


def test_float64_round_trips_bit_for_bit_with_fmt_none(tmp_path):
    rng = random.Random(5)
    bits = [rng.getrandbits(64) for _ in range(3000)] + [0, 1, 0x8000000000000000, 0x7FEFFFFFFFFFFFFF, 0x000FFFFFFFFFFFFF]
    vals = [struct.unpack("<d", struct.pack("<Q", b))[0] for b in bits]
    vals = [v for v in vals if v == v]  # NaN payloads are not text
    x = xp.asarray(vals).reshape((-1, 1))
    p = tmp_path / "r.txt"
    xp.savetxt(p, x, fmt=None)
    back = xp.loadtxt(p, ndmin=2)
    assert [struct.pack("<d", v) for v in back[:, 0].tolist()] == [struct.pack("<d", v) for v in vals]


@pytest.mark.parametrize(
    "fmt, expected",
    [
        ("%.2f", "1.00 2.50\n-3.00 0.00\n"),
        (["%d", "%.1e"], "1 2.5e+00\n-3 0.0e+00\n"),
        ("%g|%g", "1|2.5\n-3|0\n"),
        ("%.18e", "1.000000000000000000e+00 2.500000000000000000e+00\n-3.000000000000000000e+00 0.000000000000000000e+00\n"),
        (None, "1.0 2.5\n-3.0 0.0\n"),
    ],
)
def test_savetxt_formats(fmt, expected):
    out = io.StringIO()
    xp.savetxt(out, xp.asarray([[1.0, 2.5], [-3.0, 0.0]]), fmt=fmt)
    assert out.getvalue() == expected


def test_savetxt_header_footer_and_1d(tmp_path):
    p = tmp_path / "h.txt"
    xp.savetxt(p, xp.asarray([1, 2]), fmt="%d", header="a\nb", footer="end", delimiter=",")
    assert p.read_text() == "# a\n# b\n1\n2\n# end\n"
    assert xp.loadtxt(p, dtype=xp.int64).tolist() == [1, 2]
    with pytest.raises(ValueError, match="1-d or 2-d"):
        xp.savetxt(p, xp.zeros((1, 1, 1)))
    with pytest.raises(ValueError, match="2 conversions for 3 columns"):
        xp.savetxt(p, xp.zeros((1, 3)), fmt="%f %f")


def test_fromfile_and_tofile(tmp_path):
    p = tmp_path / "raw.bin"
    x = xp.arange(12, dtype=xp.int32).reshape((3, 4)).mT
    xp.tofile(x, p)
    assert p.read_bytes() == struct.pack("<12i", *[r * 4 + c for c in range(4) for r in range(3)])
    assert xp.fromfile(p, xp.int32, count=3, offset=8).tolist() == [8, 1, 5]
    with open(p, "rb") as f:
        assert xp.fromfile(f, xp.int16).shape == (24,)
    assert xp.fromfile(io.BytesIO(b"\x01\x00"), xp.uint16).tolist() == [1]
    with pytest.raises(ValueError, match="not a whole number"):
        xp.fromfile(p, xp.dtype("<c32"))
    with pytest.raises(ValueError, match="need 56 bytes"):
        xp.fromfile(p, xp.float64, count=7)
    with pytest.raises(ValueError, match="count must be"):
        xp.fromfile(p, xp.float64, count=-2)
