"""Data types and the array API standard's data type functions.

The dtype objects ``bool``, ``int8`` ... ``uint64``, ``float32``,
``float64``, ``complex64`` and ``complex128`` are the core's own dtypes
(``vorkal.float64 == vorkal.dtype("float64")``).

Storage dtypes
--------------
``float16`` (IEEE binary16, typestr ``<f2``, buffer format ``e``) and
``bfloat16`` (the top half of a binary32, typestr ``<bf2``, buffer format
``E``) hold half-precision data, such as model weights or images.  They lie
outside the standard's namespace: ``__array_namespace_info__().dtypes()``
does not list them and no standard dtype promotes to them (combined with
any other dtype they give float32 or wider).  Values convert from every
dtype rounded once to nearest even, and arithmetic computes in float32 and
rounds back:

>>> import vorkal
>>> x = vorkal.asarray([1.0, 2049.0, 1e5]).astype(vorkal.float16)
>>> x.tolist()
[1.0, 2048.0, inf]
>>> (x[:2] + 1).dtype, (x + vorkal.asarray(1.0, dtype="float32")).dtype
(dtype('float16'), dtype('float32'))
>>> vorkal.asarray([1 / 3], dtype=vorkal.bfloat16)
array([0.334], dtype=bfloat16)

Promotion
---------
Every promotion follows from one rule, the rule the ufuncs' loop choice
follows: the result of combining dtypes is the first dtype, in the order

    bool, int8, uint8, int16, uint16, int32, uint32, int64, uint64,
    float32, float64, complex64, complex128

(the order of every elementwise ufunc's loop rows), that all of them cast to
safely.  A dtype casts safely to itself and to:

* bool: every dtype;
* a signed integer: wider signed integers;
* an unsigned integer: wider unsigned integers and signed integers wider
  than it;
* a 8- or 16-bit integer: float32 and up; a 32- or 64-bit integer: float64
  and complex128;
* a real floating dtype: wider real floating dtypes and complex dtypes whose
  parts are at least as wide;
* a complex dtype: wider complex dtypes.

Within a kind this is the standard's promotion table.  Where the standard
leaves the result open it gives:

* bool with any dtype: that dtype;
* int64 or a narrower signed integer with uint64: float64;
* integers with floating dtypes: the first floating dtype of the kind
  involved that holds the integer kind (8- and 16-bit integers fit float32
  and complex64, wider ones need float64 and complex128), so int16 with
  float32 gives float32, int32 with float32 gives float64, int64 with
  complex64 gives complex128.  int64 and uint64 values beyond 2**53 round in
  float64.

Because the result is "the first dtype every input casts to", it does not
depend on the order of the inputs, however many there are.
``can_cast(from_, to)`` answers "does from_ cast safely to to", so it is
true exactly when ``result_type(from_, to) == to``.

Python scalars in :func:`result_type` take the dtype of the arrays and
dtypes beside them when their kind fits (a bool with any dtype, an int with
integer and floating dtypes, a float with floating dtypes, a complex with
complex dtypes); a complex scalar with a real floating dtype gives the
complex dtype of the same precision.  A scalar of a kind above that of every
dtype (an int with bool, a float with integers) counts as the default dtype
of its kind: int64, float64, complex128.
"""

import builtins
import functools
from typing import Any

from vorkal._core import _engine
from vorkal._info import check_device, kind_names, row_order

__all__ = [
    "bool",
    "int8",
    "uint8",
    "int16",
    "uint16",
    "int32",
    "uint32",
    "int64",
    "uint64",
    "float32",
    "float64",
    "complex64",
    "complex128",
    "float16",
    "bfloat16",
    "astype",
    "can_cast",
    "finfo",
    "iinfo",
    "isdtype",
    "result_type",
]

# The dtype objects, by the standard's names.  `bool` shadows the builtin in
# this module: code here says builtins.bool for Python's.
bool = _engine.dtype("bool")
int8 = _engine.dtype("int8")
uint8 = _engine.dtype("uint8")
int16 = _engine.dtype("int16")
uint16 = _engine.dtype("uint16")
int32 = _engine.dtype("int32")
uint32 = _engine.dtype("uint32")
int64 = _engine.dtype("int64")
uint64 = _engine.dtype("uint64")
float32 = _engine.dtype("float32")
float64 = _engine.dtype("float64")
complex64 = _engine.dtype("complex64")
complex128 = _engine.dtype("complex128")
# Storage dtypes beyond the standard: data of them converts, computes (in
# float32, rounded back), sorts and prints, but no standard dtype promotes
# to them and __array_namespace_info__() does not list them.
float16 = _engine.dtype("float16")
bfloat16 = _engine.dtype("bfloat16")

# The dtypes this module names, by name, in the core's promotion order.
_BY_NAME: dict[str, _engine.dtype] = {
    d.name: d for d in _engine.builtin_dtypes() if globals().get(d.name) == d
}
_ROW_ORDER = tuple(_BY_NAME)


def _layout(name: str) -> tuple[str, int]:
    """Kind and bits of a real value or of each part of a complex value."""
    d = _BY_NAME[name]
    return d.kind, d.itemsize * (4 if d.kind == "c" else 8)


@functools.cache
def _casts_safely(src: str, dst: str) -> builtins.bool:
    # The core's type table is the one source of safe casts: the ufuncs'
    # loop choice asks it too.
    return _engine.can_cast(_BY_NAME[src], _BY_NAME[dst])


def _promote_names(names: list[str]) -> str:
    for row in _ROW_ORDER:
        if all(_casts_safely(n, row) for n in names):
            return row
    raise AssertionError("complex128 holds every dtype")  # pragma: no cover


def _name_of(d: object, role: str) -> str:
    """The standard's name of a dtype object, or TypeError naming the argument's role."""
    if isinstance(d, _engine.dtype):
        name = d.name
        if name in _BY_NAME:
            return name
        raise TypeError(f"{role}: {d!r} is not one of the array API standard's dtypes")
    raise TypeError(f"{role} must be a vorkal dtype, got {type(d).__name__}")


def _dtype_arg(x: object, role: str) -> str:
    """The standard's dtype name of a dtype or an array argument."""
    if isinstance(x, _engine.ndarray):
        return _name_of(x.dtype, role)
    return _name_of(x, role)


def astype(
    x: _engine.ndarray,
    dtype: _engine.dtype,
    /,
    *,
    copy: builtins.bool = True,
    device: str | None = None,
) -> _engine.ndarray:
    """A copy of ``x`` converted to ``dtype``, regardless of promotion rules.

    With ``copy=False`` and ``dtype`` equal to ``x.dtype``, ``x`` itself is
    returned.  Complex arrays convert only to complex dtypes and to bool:
    take ``real(x)`` or ``imag(x)`` first to say which part is meant.
    """
    if not isinstance(x, _engine.ndarray):
        raise TypeError(f"astype expects an array, got {type(x).__name__}")
    check_device(device)
    target = _engine.dtype(dtype)
    if not copy and x.dtype == target:
        return x
    if x.dtype.kind == "c" and target.kind not in ("c", "b"):
        raise TypeError(
            f"cannot convert complex {x.dtype.name} to {target.name}: take the real or "
            "imaginary part first"
        )
    return x.astype(target)


def can_cast(from_: Any, to: _engine.dtype, /) -> builtins.bool:
    """True when ``from_`` (a dtype or an array's dtype) promotes to ``to``.

    That is, ``result_type(from_, to) == to``: see this module's notes on
    promotion for the casts between kinds.
    """
    return _casts_safely(_dtype_arg(from_, "can_cast's from_"), _name_of(to, "can_cast's to"))


_SCALAR_RANK = {builtins.bool: 0, int: 1, float: 2, complex: 3}
_KIND_RANK = {"b": 0, "i": 1, "u": 1, "f": 2, "c": 3}
_SCALAR_DEFAULT = {int: "int64", float: "float64", complex: "complex128"}


def _scalar_type(x: object) -> type | None:
    for t in (builtins.bool, int, float, complex):
        if isinstance(x, t):
            return t
    return None


def result_type(*arrays_and_dtypes: Any) -> _engine.dtype:
    """The dtype the standard's promotion rules give for arrays, dtypes and Python scalars.

    At least one argument must be an array or a dtype.  See this module's
    notes for the promotions between kinds and the rules for scalars.
    """
    names: list[str] = []
    scalar_types: list[type] = []
    for i, x in enumerate(arrays_and_dtypes):
        if isinstance(x, (_engine.ndarray, _engine.dtype)):
            names.append(_dtype_arg(x, f"result_type's argument {i}"))
            continue
        t = _scalar_type(x)
        if t is None:
            raise TypeError(
                "result_type takes arrays, dtypes and Python bool, int, float and complex "
                f"values; argument {i} is {type(x).__name__}"
            )
        scalar_types.append(t)
    if not names:
        raise TypeError("result_type needs at least one array or dtype")
    result = _promote_names(names)
    if scalar_types:
        top = max(scalar_types, key=_SCALAR_RANK.__getitem__)
        kind = _layout(result)[0]
        if top is complex and kind == "f":
            # The complex dtype of at least that precision.
            result = _promote_names([result, "complex64"])
        elif _SCALAR_RANK[top] > _KIND_RANK[kind]:
            result = _promote_names([result, _SCALAR_DEFAULT[top]])
    return _BY_NAME[result]


def isdtype(dtype: _engine.dtype, kind: Any) -> builtins.bool:
    """Whether ``dtype`` is of ``kind``: a dtype, a kind name, or a tuple of these.

    Kind names: ``'bool'``, ``'signed integer'``, ``'unsigned integer'``,
    ``'integral'``, ``'real floating'``, ``'complex floating'``, ``'numeric'``.
    """
    if not isinstance(dtype, _engine.dtype):
        raise TypeError(f"isdtype expects a vorkal dtype, got {type(dtype).__name__}")
    kinds = kind if isinstance(kind, tuple) else (kind,)
    # Every entry is checked, so a misspelt kind fails whatever comes before it.
    found = False
    for k in kinds:
        if isinstance(k, _engine.dtype):
            found = found or dtype == k
        elif isinstance(k, str):
            found = dtype.name in kind_names(k) or found
        else:
            raise TypeError(
                f"isdtype's kind is a dtype, a kind name or a tuple of these, got {type(k).__name__}"
            )
    return found


class finfo_object:
    """Limits of a real floating dtype, as :func:`finfo` gives them."""

    __slots__ = ("bits", "eps", "max", "min", "smallest_normal", "dtype")

    bits: int
    eps: float
    max: float
    min: float
    smallest_normal: float
    dtype: _engine.dtype

    def __init__(self, name: str) -> None:
        bits = _layout(name)[1]
        # Significand bits with the implicit one, largest and smallest
        # exponent of a normal number, as the core's type registry has them.
        digits, max_exp, min_exp = _engine.float_format(_BY_NAME[name])
        self.bits = bits
        self.eps = 2.0 ** (1 - digits)
        # (2 - 2**(1 - digits)) * 2**max_exp, without overflowing on the way.
        self.max = (2.0 - self.eps) * 2.0 ** (max_exp - 1) * 2.0
        self.min = -self.max
        self.smallest_normal = 2.0**min_exp
        self.dtype = _BY_NAME[name]

    def __repr__(self) -> str:
        return (
            f"finfo(bits={self.bits}, eps={self.eps!r}, max={self.max!r}, min={self.min!r}, "
            f"smallest_normal={self.smallest_normal!r}, dtype={self.dtype.name})"
        )


class iinfo_object:
    """Limits of an integer dtype, as :func:`iinfo` gives them."""

    __slots__ = ("bits", "max", "min", "dtype")

    bits: int
    max: int
    min: int
    dtype: _engine.dtype

    def __init__(self, name: str) -> None:
        kind, bits = _layout(name)
        self.bits = bits
        if kind == "i":
            self.min, self.max = -(2 ** (bits - 1)), 2 ** (bits - 1) - 1
        else:
            self.min, self.max = 0, 2**bits - 1
        self.dtype = _BY_NAME[name]

    def __repr__(self) -> str:
        return f"iinfo(bits={self.bits}, min={self.min}, max={self.max}, dtype={self.dtype.name})"


@functools.cache
def _finfo_of(name: str) -> finfo_object:
    return finfo_object(name)


@functools.cache
def _iinfo_of(name: str) -> iinfo_object:
    return iinfo_object(name)


def finfo(type: Any, /) -> finfo_object:
    """Limits of a floating dtype (or an array's): bits, eps, max, min, smallest_normal, dtype.

    For a complex dtype they are those of its real and imaginary parts, and
    ``dtype`` is the real dtype of that precision.
    """
    name = _dtype_arg(type, "finfo's argument")
    kind, bits = _layout(name)
    if kind not in "fc":
        raise TypeError(f"finfo needs a floating dtype, got {name}; use iinfo for integers")
    if kind == "c":
        name = "float32" if bits == 32 else "float64"
    return _finfo_of(name)


def iinfo(type: Any, /) -> iinfo_object:
    """Limits of an integer dtype (or an array's): bits, max, min, dtype."""
    name = _dtype_arg(type, "iinfo's argument")
    if _layout(name)[0] not in "iu":
        raise TypeError(f"iinfo needs an integer dtype, got {name}; use finfo for floating dtypes")
    return _iinfo_of(name)
