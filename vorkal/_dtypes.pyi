import builtins

from vorkal._core._engine import dtype, ndarray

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

bool: dtype
int8: dtype
uint8: dtype
int16: dtype
uint16: dtype
int32: dtype
uint32: dtype
int64: dtype
uint64: dtype
float32: dtype
float64: dtype
complex64: dtype
complex128: dtype
float16: dtype
bfloat16: dtype

class finfo_object:
    """Limits of a real floating dtype, as :func:`finfo` gives them."""

    @property
    def bits(self) -> int: ...
    @property
    def eps(self) -> float: ...
    @property
    def max(self) -> float: ...
    @property
    def min(self) -> float: ...
    @property
    def smallest_normal(self) -> float: ...
    @property
    def dtype(self) -> dtype: ...

class iinfo_object:
    """Limits of an integer dtype, as :func:`iinfo` gives them."""

    @property
    def bits(self) -> int: ...
    @property
    def max(self) -> int: ...
    @property
    def min(self) -> int: ...
    @property
    def dtype(self) -> dtype: ...

_DTypeKind = dtype | str | tuple[dtype | str, ...]

def astype(
    x: ndarray, dtype: dtype, /, *, copy: builtins.bool = True, device: str | None = None
) -> ndarray:
    """A copy of ``x`` converted to ``dtype``; ``x`` itself when ``copy=False`` and
    the dtype matches.  Complex arrays convert only to complex dtypes and bool."""

def can_cast(from_: dtype | ndarray, to: dtype, /) -> builtins.bool:
    """True when ``from_`` promotes to ``to`` (``result_type(from_, to) == to``)."""

def finfo(type: dtype | ndarray, /) -> finfo_object:
    """Limits of a floating dtype (a complex dtype's parts): bits, eps, max, min,
    smallest_normal, dtype."""

def iinfo(type: dtype | ndarray, /) -> iinfo_object:
    """Limits of an integer dtype: bits, max, min, dtype."""

def isdtype(dtype: dtype, kind: _DTypeKind) -> builtins.bool:
    """Whether ``dtype`` is of ``kind``: a dtype, a kind name or a tuple of these."""

def result_type(
    *arrays_and_dtypes: ndarray | dtype | builtins.bool | int | float | complex,
) -> dtype:
    """The dtype the promotion rules give for arrays, dtypes and Python scalars."""

