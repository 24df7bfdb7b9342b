"""The array core: data types, arrays and ufuncs.

Modules plug their loops into the core through the capsule tables
``_ARRAY_API`` and ``_UFUNC_API``.
"""

import builtins
from collections.abc import Buffer, Iterator, Sequence
from types import EllipsisType
from typing import Any, SupportsIndex, TypeAlias

_DTypeLike: TypeAlias = "dtype | str | type | list[tuple[str, Any]] | None"
_ShapeLike: TypeAlias = SupportsIndex | Sequence[SupportsIndex]
# An operand of an operator: an array or a Python scalar.
_Operand: TypeAlias = "ndarray | bool | int | float | complex"
_Index: TypeAlias = "SupportsIndex | slice | EllipsisType | None | ndarray"
_Key: TypeAlias = "_Index | tuple[_Index, ...]"

class dtype:
    """A data type.

    Accepts a name (``'float64'``), a typestr with optional byte order
    (``'<f8'``, ``'>c16'``, ``'u8'``), ``int``/``float``/``complex``, an
    existing dtype, or a record: a list of ``(name, dtype)`` pairs laid out
    packed in order.  Equal dtypes describe the same element layout; byte
    order counts.
    """

    def __new__(cls, obj: _DTypeLike) -> dtype: ...
    @property
    def name(self) -> str:
        """Type name, e.g. ``'float64'`` (``'record'`` for records)."""
    @property
    def num(self) -> int:
        """Type number (bool 0, int8 1, uint8 2, int16 3, uint16 4, int32 5, uint32 6,
        int64 7, uint64 8, float32 11, ... record 20)."""
    @property
    def itemsize(self) -> int:
        """Bytes per element."""
    @property
    def alignment(self) -> int:
        """Required alignment in bytes (1 for records)."""
    @property
    def byteorder(self) -> str:
        """``'='`` native, ``'>'`` big-endian, ``'|'`` not applicable (records and
        one-byte types)."""
    @property
    def str(self) -> builtins.str:
        """Typestr with explicit byte order, e.g. ``'<f8'``; ``'|V<size>'`` for records."""
    @property
    def kind(self) -> builtins.str:
        """``'b'`` (bool), ``'i'``, ``'u'``, ``'f'``, ``'c'`` or ``'V'`` (records)."""
    @property
    def fields(self) -> dict[builtins.str, tuple[dtype, int]] | None:
        """None, or for a record a dict: field name -> (dtype, byte offset)."""
    @property
    def names(self) -> tuple[builtins.str, ...] | None:
        """None, or the record's field names in order."""
    @property
    def isnative(self) -> bool:
        """True when the data (every field of a record) is in native byte order."""
    @property
    def dtype_class(self) -> type:
        """The dtype class this dtype belongs to (``Int32DType``, ..., ``RecordDType``)."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class _Flags:
    """The flags of one array, read live."""

    @property
    def c_contiguous(self) -> bool:
        """Elements are laid out in C order with no gaps (always true for size 0 and 1)."""
    writeable: bool
    """The array may be written to; may be switched off, and on again only when
    the array was created writeable."""
    @property
    def owndata(self) -> bool:
        """The array allocated its memory."""
    @property
    def aligned(self) -> bool:
        """Data pointer and strides are multiples of the dtype's alignment."""

class ndarray(Buffer):
    """An N-dimensional strided array; ``ndarray(shape, dtype)`` is zero-filled.

    Indexing with ints, slices, Ellipsis, None and tuples of these gives
    views sharing memory (a 0-d array when every axis is taken by an int);
    integer arrays and boolean masks give copies.  Operators work element by
    element through the standard's elementwise functions.  Subclasses keep
    their type through views and copies.
    """

    def __new__(cls, shape: _ShapeLike, dtype: _DTypeLike = "float64") -> ndarray: ...
    @property
    def shape(self) -> tuple[int, ...]:
        """Tuple of dimension lengths."""
    @property
    def strides(self) -> tuple[int, ...]:
        """Tuple of byte steps per dimension (may be 0 or negative)."""
    @property
    def dtype(self) -> dtype:
        """The element data type."""
    @property
    def ndim(self) -> int:
        """Number of dimensions."""
    @property
    def size(self) -> int:
        """Number of elements."""
    @property
    def itemsize(self) -> int:
        """Bytes per element."""
    @property
    def nbytes(self) -> int:
        """size * itemsize."""
    @property
    def base(self) -> object | None:
        """The object whose memory this array uses, or None when it owns its memory."""
    @property
    def flags(self) -> _Flags:
        """Flags object: c_contiguous, writeable (settable), owndata, aligned."""
    @property
    def T(self) -> ndarray:
        """The transposed view (axes reversed)."""
    @property
    def mT(self) -> ndarray:
        """The view with the last two axes swapped (a stack of transposed matrices)."""
    @property
    def device(self) -> builtins.str:
        """Where the data lives: always ``'cpu'``."""
    def to_device(self, device: builtins.str, /, *, stream: int | Any | None = None) -> ndarray:
        """The array on `device`: the array itself, for ``'cpu'`` is the only device."""
    def copy(self) -> ndarray:
        """A C-ordered copy with the same dtype."""
    def astype(self, dtype: _DTypeLike) -> ndarray:
        """A C-ordered copy converted to dtype: integers wrap modulo 2**bits,
        floating values to an integer type truncate toward zero and saturate at
        its bounds (NaN gives 0), complex to real keeps the real part, anything
        to bool is "not zero" and bool to a number is 0 or 1."""
    def tolist(self) -> Any:
        """Nested lists of Python numbers (tuples for records)."""
    def item(self) -> Any:
        """The only element of a size-1 array as a Python value."""
    def reshape(self, *shape: SupportsIndex | Sequence[SupportsIndex]) -> ndarray:
        """Same data in a new shape (ints or one sequence; one entry may be -1).
        A view when the strides allow, else a copy."""
    def transpose(self, *axes: SupportsIndex | Sequence[SupportsIndex]) -> ndarray:
        """A view with the axes permuted (reversed by default)."""
    def view(self, dtype: _DTypeLike) -> ndarray:
        """The same memory read as another dtype of the same item size."""
    def __getitem__(self, key: _Key, /) -> ndarray: ...
    def __setitem__(self, key: _Key, value: _Operand, /) -> None:
        """Assign with broadcasting and conversion; read-only arrays raise ValueError."""
    def __array_namespace__(self, /, *, api_version: builtins.str | None = None) -> Any:
        """The ``vorkal`` module, the namespace of the array API standard."""
    def __dlpack__(self, /, *, stream: int | Any | None = None,
                   max_version: tuple[int, int] | None = None,
                   dl_device: tuple[int, int] | None = None,
                   copy: bool | None = None) -> Any:
        """A DLPack capsule sharing the array's memory (of a copy with copy=True):
        versioned when max_version >= (1, 0), else legacy."""
    def __dlpack_device__(self, /) -> tuple[int, int]:
        """``(1, 0)``: the CPU."""
    def __bool__(self, /) -> bool: ...
    def __int__(self, /) -> int: ...
    def __float__(self, /) -> float: ...
    def __complex__(self, /) -> complex: ...
    def __format__(self, format_spec: str, /) -> str: ...
    def __index__(self, /) -> int: ...
    __hash__: None  # type: ignore[assignment]
    def __abs__(self, /) -> ndarray: ...
    def __neg__(self, /) -> ndarray: ...
    def __pos__(self, /) -> ndarray: ...
    def __invert__(self, /) -> ndarray: ...
    def __add__(self, other: _Operand, /) -> ndarray: ...
    def __radd__(self, other: _Operand, /) -> ndarray: ...
    def __iadd__(self, other: _Operand, /) -> ndarray: ...
    def __sub__(self, other: _Operand, /) -> ndarray: ...
    def __rsub__(self, other: _Operand, /) -> ndarray: ...
    def __isub__(self, other: _Operand, /) -> ndarray: ...
    def __mul__(self, other: _Operand, /) -> ndarray: ...
    def __rmul__(self, other: _Operand, /) -> ndarray: ...
    def __imul__(self, other: _Operand, /) -> ndarray: ...
    def __truediv__(self, other: _Operand, /) -> ndarray: ...
    def __rtruediv__(self, other: _Operand, /) -> ndarray: ...
    def __itruediv__(self, other: _Operand, /) -> ndarray: ...
    def __floordiv__(self, other: _Operand, /) -> ndarray: ...
    def __rfloordiv__(self, other: _Operand, /) -> ndarray: ...
    def __ifloordiv__(self, other: _Operand, /) -> ndarray: ...
    def __mod__(self, other: _Operand, /) -> ndarray: ...
    def __rmod__(self, other: _Operand, /) -> ndarray: ...
    def __imod__(self, other: _Operand, /) -> ndarray: ...
    def __pow__(self, other: _Operand, /) -> ndarray: ...
    def __rpow__(self, other: _Operand, /) -> ndarray: ...
    def __ipow__(self, other: _Operand, /) -> ndarray: ...
    def __matmul__(self, other: ndarray, /) -> ndarray: ...
    def __rmatmul__(self, other: ndarray, /) -> ndarray: ...
    def __imatmul__(self, other: ndarray, /) -> ndarray: ...
    def __and__(self, other: _Operand, /) -> ndarray: ...
    def __rand__(self, other: _Operand, /) -> ndarray: ...
    def __iand__(self, other: _Operand, /) -> ndarray: ...
    def __or__(self, other: _Operand, /) -> ndarray: ...
    def __ror__(self, other: _Operand, /) -> ndarray: ...
    def __ior__(self, other: _Operand, /) -> ndarray: ...
    def __xor__(self, other: _Operand, /) -> ndarray: ...
    def __rxor__(self, other: _Operand, /) -> ndarray: ...
    def __ixor__(self, other: _Operand, /) -> ndarray: ...
    def __lshift__(self, other: _Operand, /) -> ndarray: ...
    def __rlshift__(self, other: _Operand, /) -> ndarray: ...
    def __ilshift__(self, other: _Operand, /) -> ndarray: ...
    def __rshift__(self, other: _Operand, /) -> ndarray: ...
    def __rrshift__(self, other: _Operand, /) -> ndarray: ...
    def __irshift__(self, other: _Operand, /) -> ndarray: ...
    def __lt__(self, other: _Operand, /) -> ndarray: ...
    def __le__(self, other: _Operand, /) -> ndarray: ...
    def __gt__(self, other: _Operand, /) -> ndarray: ...
    def __ge__(self, other: _Operand, /) -> ndarray: ...
    def __eq__(self, other: _Operand, /) -> ndarray: ...  # type: ignore[override]
    def __ne__(self, other: _Operand, /) -> ndarray: ...  # type: ignore[override]
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Any]: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...
    def __reduce_ex__(self, protocol: SupportsIndex, /) -> tuple[Any, ...]:
        """Pickle support: from protocol 5 on the data travels as a PickleBuffer,
        which may be sent out of band."""
    def __copy__(self) -> ndarray:
        """A C-ordered copy of the same type and dtype."""
    def __deepcopy__(self, memo: dict[int, Any], /) -> ndarray:
        """A C-ordered copy; subclass attributes are deep-copied."""

class ufunc:
    """A universal function; created only through the capsule table."""

    __name__: str
    __doc__: str | None
    @property
    def nin(self) -> int: ...
    @property
    def nout(self) -> int: ...
    @property
    def nargs(self) -> int: ...
    @property
    def ntypes(self) -> int: ...
    @property
    def types(self) -> list[str]:
        """One string per loop row, e.g. ``'complex128,float64->complex128'``."""
    @property
    def identity(self) -> int | None: ...
    @property
    def signature(self) -> str | None:
        """The core signature text, or None."""
    def __call__(self, *args: Any, out: Any = None, threads: SupportsIndex | None = None) -> Any:
        """Apply the ufunc: inputs, then outputs (positional or out=).

        threads: how many threads a large call may split its work over, the
        calling one included (a count up to 256, or negative to count back from
        the CPUs this process may use: -1 all of them); None: the configured
        count (set_num_threads). The result does not depend on it.
        """
    def at(self, a: ndarray, indices: Any, b: Any = ..., /) -> None:
        """Apply in place at the given indices of the first axis, unbuffered."""

class BoolDType: ...
class Int8DType: ...
class UInt8DType: ...
class Int16DType: ...
class UInt16DType: ...
class Int32DType: ...
class UInt32DType: ...
class Int64DType: ...
class UInt64DType: ...
class Float16DType: ...
class BFloat16DType: ...
class Float32DType: ...
class Float64DType: ...
class LongDoubleDType: ...
class Complex64DType: ...
class Complex128DType: ...
class CLongDoubleDType: ...
class RecordDType: ...

def array(obj: Any, dtype: _DTypeLike = None) -> ndarray:
    """A new array copied from nested sequences of numbers (tuples for records),
    a number (0-d), a buffer or another array.  Without dtype: ints give int64,
    any float float64, any complex complex128.  Values that do not fit raise
    OverflowError; ragged nesting raises ValueError."""

def asarray(obj: Any, dtype: _DTypeLike = None) -> ndarray:
    """obj itself when it is already an array of that dtype, else array(obj, dtype)."""

def empty(shape: _ShapeLike, dtype: _DTypeLike = "float64") -> ndarray:
    """A new C-ordered array; its values are unspecified (a large one may
    reuse a freed block as it was left)."""

def zeros(shape: _ShapeLike, dtype: _DTypeLike = "float64") -> ndarray:
    """A new zero-filled C-ordered array."""

def frombuffer(buffer: Buffer, dtype: _DTypeLike = "float64") -> ndarray:
    """A 1-d array viewing a contiguous buffer's bytes; writeable only when the buffer is."""

def set_num_threads(n: SupportsIndex, /) -> None:
    """Let large ufunc calls split their work over n threads (1 to 256), the calling thread included. Results do not depend on n."""

def get_num_threads() -> int:
    """The number of threads a large ufunc call may use: set_num_threads, else VORKAL_NUM_THREADS, else the CPUs this process may use (affinity mask and cgroup quota)."""

def _usable_cpus() -> int:
    """The CPUs this process may use (affinity mask and cgroup quota), as found when the core was loaded."""

def _stop_threads() -> None:
    """Join the pool's workers; the next large call starts new ones (run before os.fork)."""

def _close_threads() -> None:
    """Join the pool's workers for good (run at exit)."""
def _reconstruct(type: type[ndarray], dtype: _DTypeLike, shape: tuple[int, ...],
                 data: Buffer, /) -> ndarray:
    """Rebuild a pickled array: a new array of `type` with `dtype` and `shape`, its
    values copied from `data`, a buffer of exactly size * itemsize bytes in C order."""

def can_cast(from_dtype: _DTypeLike, to_dtype: _DTypeLike) -> bool:
    """True when every value of from_dtype converts to to_dtype without loss (byte order aside)."""

MAX_DIMS: int
"""The most dimensions an array may have."""

def float_format(dtype: _DTypeLike, /) -> tuple[int, int, int]:
    """The format of a real floating dtype: (significand bits with the implicit
    one, exponent of the largest normal value, exponent of the smallest)."""

def builtin_dtypes(*, standard: bool = False) -> tuple[dtype, ...]:
    """The native built-in dtypes in promotion order (the order of the ufuncs'
    loop rows); with standard=True only those of the array API standard's
    namespace."""

def promote_types(dtype1: _DTypeLike, dtype2: _DTypeLike) -> dtype:
    """The native dtype both convert to safely: the first built-in type, in
    promotion order (bool, integers by size, floats, complex), that both cast
    to; for records, an equal record (TypeError for different records)."""

def _memory_config() -> dict[str, Any]:
    """The data allocation setting: kernel_hugepages (the kernel's transparent
    huge page mode), large_blocks_mapped (arrays from hugepage_threshold bytes
    up are mapped 2 MiB-aligned and cached), hugepage_setting ("measured", or
    "on" / "off" as VORKAL_HUGEPAGES, the build or the kernel fix it),
    hugepages (fresh large blocks are advised for huge pages),
    hugepages_off_reason (None when on), hugepage_probe (None, or the probe's
    fastest first touch of `bytes` fresh bytes in small and in huge pages, in
    ns, and its rounds), hugepage_threshold, block_cache (the most bytes of
    freed large blocks kept for reuse by empty() and fresh results; 0: off)
    and block_cache_off_reason (None when on).  Runs the huge-page probe if
    no large block has yet."""

def _hugepage_probe() -> dict[str, Any] | None:
    """Test hook: runs the huge-page probe again (the setting stays as it is)
    and returns its figures as _memory_config() reports them, with
    huge_pages_faster, its verdict; None where large blocks are not mapped or
    the kernel offers no huge pages."""

def _block_cache_info() -> dict[str, Any]:
    """The cache of freed large blocks: limit and ceiling (bytes), held (bytes
    now kept), blocks (their count), idle_seconds (how long an unused block
    is kept), hits and misses (large requests served from the cache and those
    that mapped a fresh block, since import) and recycled (bytes unmapped
    lately that the next fresh blocks may count on for fast huge pages)."""

def _block_cache_limit(nbytes: int, /) -> int:
    """Sets the cache's bound (capped at its ceiling; 0 empties it and turns it
    off); returns the previous bound."""

def _block_cache_set_clock(seconds: float | None, /) -> None:
    """Test hook: the cache's clock reads `seconds` from now on (None: the real
    clock again)."""


_ARRAY_API: Any
_UFUNC_API: Any
_RUN_INFO: Any

class AxisError(ValueError, IndexError):
    """An axis argument outside ``[-ndim, ndim)``."""

def _reduce(table: Any, x: ndarray, axis: int | tuple[int, ...] | None = None,
            keepdims: bool = False, dtype: _DTypeLike | None = None,
            param: float = 0.0) -> ndarray:
    """Reduce x over axis (None: every axis) with the kernels of `table`, a
    capsule of vorkal._core._reductions; dtype picks the kernel by result type
    (x cast first when no kernel reads its type); param reaches the kernel's
    store (var's correction).  Results are the same for any thread count."""

def from_dlpack(x: Any, /, *, device: Any = None, copy: builtins.bool | None = None) -> ndarray:
    """An array sharing the memory of x, an object with ``__dlpack__`` (a copy
    with ``copy=True``; ``copy=False`` never copies)."""

def _from_dlpack_capsule(capsule: Any, /) -> ndarray:
    """An array over the tensor of a DLPack capsule, which it takes over."""

def _broadcast_to(x: ndarray, shape: _ShapeLike, /) -> ndarray:
    """A read-only broadcast view of x."""

def _strided_view(
    x: ndarray, shape: _ShapeLike, strides: Sequence[int], offset: int, /
) -> ndarray:
    """A read-only view of x's memory, checked to stay within it."""

def _window_view(x: object, window_shape: object, axis: object, step: object, /) -> ndarray | None:
    """sliding_window_view for plain valid arguments, else None."""

def _fill_linear(out: ndarray, start: Any, step: Any, last: Any = None, /) -> None:
    """out[i] = start + i * step over a contiguous 1-d float64, complex128 or int64 array."""

def _advanced_getitem(x: ndarray, key: Any, /) -> ndarray:
    """x[key] with integer arrays and boolean masks: a new array."""

def _advanced_setitem(x: ndarray, key: Any, value: Any, /) -> None:
    """x[key] = value with integer arrays and boolean masks."""
