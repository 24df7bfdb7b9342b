"""Inspection: ``__array_namespace_info__()`` and vorkal's notion of a device.

vorkal computes on the host CPU only.  Its one device is the string
``"cpu"`` (:data:`CPU`): ``x.device`` is ``"cpu"``, and every ``device=``
argument accepts ``None`` or ``"cpu"``; :func:`check_device` says so once for
every module that takes the argument.
"""

import functools
from typing import Any

__all__ = ["__array_namespace_info__"]

CPU = "cpu"

# The standard's kind names of the core's dtype kinds.
_KIND_OF_CODE = {
    "b": "bool",
    "i": "signed integer",
    "u": "unsigned integer",
    "f": "real floating",
    "c": "complex floating",
}


@functools.cache
def _kind_table() -> dict[str, tuple[str, ...]]:
    """The standard's dtypes by kind name, in the order of the core's loop rows.

    Read from the core on first use, so that importing this module loads no
    extension module.
    """
    table: dict[str, tuple[str, ...]] = {name: () for name in _KIND_OF_CODE.values()}
    for d in row_order():
        kind = _KIND_OF_CODE[d.kind]
        table[kind] += (d.name,)
    table["integral"] = table["signed integer"] + table["unsigned integer"]
    table["numeric"] = table["integral"] + table["real floating"] + table["complex floating"]
    return table


@functools.cache
def row_order() -> tuple[Any, ...]:
    """The standard's dtypes in promotion order (the order of the ufuncs' loop rows)."""
    from vorkal._core._engine import builtin_dtypes

    return builtin_dtypes(standard=True)


def check_device(device: object) -> None:
    """Raise ValueError unless ``device`` is None or vorkal's one device."""
    if device is not None and not (isinstance(device, str) and device == CPU):
        raise ValueError(f"unsupported device {device!r}: vorkal has only the device {CPU!r}")


def kind_names(kind: str | tuple[str, ...]) -> set[str]:
    """The names of the standard's dtypes of a kind or a tuple of kinds.

    Raises ValueError for an unknown kind name and TypeError for anything
    that is neither a string nor a tuple of strings.
    """
    kinds = kind if isinstance(kind, tuple) else (kind,)
    names: set[str] = set()
    for k in kinds:
        if not isinstance(k, str):
            raise TypeError(f"a dtype kind is a string, got {type(k).__name__}")
        try:
            names.update(_kind_table()[k])
        except KeyError:
            known = ", ".join(repr(n) for n in _kind_table())
            raise ValueError(f"unknown dtype kind {k!r}; known kinds: {known}") from None
    return names


class Info:
    """vorkal's inspection namespace, as ``__array_namespace_info__()`` returns it."""

    __slots__ = ()

    def capabilities(self) -> dict[str, Any]:
        """Boolean indexing, data-dependent output shapes and the dimension limit."""
        from vorkal._core._engine import MAX_DIMS

        return {
            "boolean indexing": True,
            "data-dependent shapes": True,
            "max dimensions": MAX_DIMS,
        }

    def default_device(self) -> str:
        """The device arrays are made on: ``"cpu"``."""
        return CPU

    def devices(self) -> tuple[str, ...]:
        """Every device vorkal computes on: ``("cpu",)``."""
        return (CPU,)

    def default_dtypes(self, *, device: str | None = None) -> dict[str, Any]:
        """The default dtype of each kind: float64, complex128, int64; indices are int64."""
        check_device(device)
        from vorkal._core._engine import dtype

        return {
            "real floating": dtype("float64"),
            "complex floating": dtype("complex128"),
            "integral": dtype("int64"),
            "indexing": dtype("int64"),
        }

    def dtypes(
        self, *, device: str | None = None, kind: str | tuple[str, ...] | None = None
    ) -> dict[str, Any]:
        """The standard's dtypes vorkal supports, by name: all of them, or those of a kind.

        ``kind`` is a kind name (``'bool'``, ``'signed integer'``,
        ``'unsigned integer'``, ``'integral'``, ``'real floating'``,
        ``'complex floating'``, ``'numeric'``) or a tuple of them.
        """
        check_device(device)
        wanted = None if kind is None else kind_names(kind)
        return {d.name: d for d in row_order() if wanted is None or d.name in wanted}

    def __repr__(self) -> str:
        return "vorkal.__array_namespace_info__()"


def __array_namespace_info__() -> Info:
    """The namespace of inspection functions: capabilities, devices and dtypes."""
    return Info()
