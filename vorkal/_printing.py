"""How arrays print: ``repr`` and ``str`` break rows by axis and summarise
large arrays.

An array of more than ``threshold`` elements shows only its first and last
``edgeitems`` entries along each axis, with ``...`` between.  Every float,
summarised or not, prints as the shortest text that reads back as the same
value at the element's own precision (a float32 element as a float32, so
``0.1`` not ``0.10000000149011612``; float16 and bfloat16 as elements of
their dtype), rounded to at most ``precision``
significant digits (8 by default; None for no limit).  Columns line up on
the decimal point; when one element needs an exponent (below 1e-4 or from
1e16 on), all of them take one.  ``repr`` names the dtype unless it is the
default of its kind (bool, int64, float64, complex128).

The options hold process-wide (:func:`set_printoptions`) or for a block of
code (``with printoptions(...):``, local to the thread or task).
"""

from __future__ import annotations

import builtins
import contextlib
import contextvars
import decimal
import math
import struct
from collections.abc import Iterator
from typing import Any

__all__ = ["get_printoptions", "printoptions", "set_printoptions"]

_DEFAULTS: dict[str, Any] = {
    "threshold": 1000,
    "edgeitems": 3,
    "precision": 8,
    "linewidth": 75,
}

# Process-wide options; a `printoptions` block overrides them in its context.
_process: dict[str, Any] = dict(_DEFAULTS)
_block: contextvars.ContextVar[dict[str, Any] | None] = contextvars.ContextVar(
    "vorkal_printoptions", default=None
)

_DEFAULT_DTYPES = {"bool", "int64", "float64", "complex128"}


def _checked(options: dict[str, Any]) -> dict[str, Any]:
    for key, value in options.items():
        if key not in _DEFAULTS:
            raise TypeError(f"unknown print option {key!r}")
        if key == "precision" and value is None:
            continue
        if isinstance(value, builtins.bool) or not isinstance(value, int):
            raise TypeError(f"print option {key} must be an int, not {type(value).__name__}")
        if value < 0 or (key == "linewidth" and value < 1):
            raise ValueError(f"print option {key} must not be negative, got {value}")
    return options


def get_printoptions() -> dict[str, Any]:
    """The print options in force here: threshold, edgeitems, precision, linewidth."""
    block = _block.get()
    return dict(block if block is not None else _process)


def set_printoptions(**options: Any) -> None:
    """Set print options for the whole process (``threshold``: element count
    above which arrays are summarised; ``edgeitems``: entries kept at each
    end of a summarised axis; ``precision``: the most significant digits a
    float prints with, 8 by default, or None for no limit: each float prints
    as its shortest text at its own precision, cut to that many digits;
    ``linewidth``)."""
    _process.update(_checked(options))
    block = _block.get()
    if block is not None:
        block.update(options)


@contextlib.contextmanager
def printoptions(**options: Any) -> Iterator[dict[str, Any]]:
    """Print options for a block of code: ``with printoptions(precision=3): ...``."""
    merged = {**get_printoptions(), **_checked(options)}
    token = _block.set(merged)
    try:
        yield dict(merged)
    finally:
        _block.reset(token)


def _reads_back(dtype: Any):
    """same(candidate, v): whether a float reads back as the element `v` of
    `dtype`; None for float64 (and wider), whose shortest text is repr's."""
    if dtype.name in ("float32", "complex64"):
        def same(c: float, v: float) -> builtins.bool:
            try:
                return struct.pack("<f", c) == struct.pack("<f", v)
            except OverflowError:
                return False

        return same
    if dtype.kind == "f" and dtype.itemsize == 2:
        from vorkal._core._engine import asarray

        def same(c: float, v: float) -> builtins.bool:
            try:
                return float(asarray(c, dtype)) == v
            except OverflowError:
                return False

        return same
    return None


def _shortest(v: float, same) -> tuple[str, int]:
    """The fewest significant digits that read back as `v` (by `same`, see
    _reads_back), and the decimal exponent of the first."""
    if same is not None:
        for p in range(1, 18):
            text = f"{v:.{p - 1}e}"
            if same(float(text), v):
                break
        return _digits(text)
    sign, digits, exponent = decimal.Decimal(repr(abs(v))).as_tuple()
    text = "".join(map(str, digits)).rstrip("0") or "0"
    return text, exponent + len(digits) - 1


def _digits(text: str) -> tuple[str, int]:
    """Significant digits and exponent of ``f"{v:.Ne}"`` output."""
    mantissa, exponent = text.split("e")
    digits = mantissa.lstrip("-").replace(".", "").rstrip("0") or "0"
    return digits, int(exponent)


def _decimal(v: float, same: Any, precision: int | None) -> tuple[str, int]:
    digits, exponent = _shortest(v, same)
    if precision is not None and len(digits) > max(precision, 1):
        digits, exponent = _digits(f"{abs(v):.{max(precision, 1) - 1}e}")
    return digits, exponent


class _FloatColumn:
    """The texts of a set of floats printed together: each its own shortest
    digits (capped), all in one notation, lined up on the decimal point."""

    def __init__(self, values: list[float], same: Any, precision: int | None):
        self.parts = {v: _decimal(v, same, precision) for v in values if math.isfinite(v)}
        self.scientific = any(v != 0 and not (-4 <= e < 16) for v, (_, e) in self.parts.items())
        split = [self._split(v) for v in self.parts]
        self.head = max((len(h) for h, _, _ in split), default=0)
        self.tail = max((len(t) for _, t, _ in split), default=0)
        self.exponent = max((len(e) for _, _, e in split), default=0)

    def _split(self, v: float) -> tuple[str, str, str]:
        """Sign and digits before the point, digits after it, exponent digits."""
        digits, e = self.parts[v]
        sign = "-" if math.copysign(1.0, v) < 0 else ""
        if self.scientific:
            return sign + digits[0], digits[1:] or "0", f"{abs(e):02d}"
        if e >= 0:
            return sign + digits[: e + 1].ljust(e + 1, "0"), digits[e + 1 :] or "0", ""
        return sign + "0", "0" * (-e - 1) + digits, ""

    def text(self, v: float, align: builtins.bool = True) -> str:
        if not math.isfinite(v):
            word = "nan" if math.isnan(v) else ("inf" if v > 0 else "-inf")
            width = self.head + 1 + self.tail + (self.exponent + 2 if self.scientific else 0)
            return word.rjust(width) if align else word
        head, tail, exponent = self._split(v)
        e_sign = "-" if self.parts[v][1] < 0 else "+"
        if not align:
            return f"{head}.{tail}" + (f"e{e_sign}{exponent}" if self.scientific else "")
        head = head.rjust(self.head)
        if self.scientific:
            # Zeros pad the mantissa and the exponent: they read back as the
            # same value, and the exponents line up.
            return f"{head}.{tail.ljust(self.tail, '0')}e{e_sign}{exponent.rjust(self.exponent, '0')}"
        return f"{head}.{tail.ljust(self.tail)}"


def _flat(nested: Any) -> list[Any]:
    if isinstance(nested, list):
        return [v for item in nested if item is not None for v in _flat(item)]
    return [nested]


def _formatter(kind: str, same: Any, precision: int | None, shown: list[Any]):
    """The text of each shown element, the columns lined up over `shown`."""
    if kind == "b":
        return lambda v: "True" if v else "False"
    if kind in "iu":
        return str
    align = len(shown) > 1
    if kind == "f":
        column = _FloatColumn([float(v) for v in shown], same, precision)
        return lambda v: column.text(float(v), align)
    if kind == "c":
        # Each part in its own shortest digits; the column right-aligns them.
        real = _FloatColumn([v.real for v in shown], same, precision)
        imag = _FloatColumn([abs(v.imag) for v in shown], same, precision)

        def complex_text(v: complex) -> str:
            sign = "-" if math.copysign(1.0, v.imag) < 0 and not math.isnan(v.imag) else "+"
            return f"{real.text(v.real, False)}{sign}{imag.text(abs(v.imag), False)}j"

        return complex_text
    return repr


def _edges(n: int, summarise: builtins.bool, edge: int) -> tuple[list[int], builtins.bool]:
    if summarise and n > 2 * edge:
        return list(range(edge)) + list(range(n - edge, n)), True
    return list(range(n)), False


def _collect(x: Any, summarise: builtins.bool, edge: int) -> Any:
    """Nested lists of the shown elements, with None standing for ``...``."""
    if x.ndim == 0:
        return x.item()
    keep, cut = _edges(x.shape[0], summarise, edge)
    rows: list[Any] = []
    for k, i in enumerate(keep):
        if cut and k == edge:
            rows.append(None)
        rows.append(_collect(x[i : i + 1].reshape(x.shape[1:]), summarise, edge))
    return rows


def _texts(nested: Any, fmt) -> Any:
    if isinstance(nested, list):
        return [None if v is None else _texts(v, fmt) for v in nested]
    return fmt(nested)


def _width(texts: Any) -> int:
    if isinstance(texts, list):
        return max((_width(t) for t in texts if t is not None), default=0)
    return len(texts)


def _render(texts: Any, depth: int, ndim: int, width: int, sep: str, indent: int, linewidth: int) -> str:
    if not isinstance(texts, list):
        return texts.rjust(width)
    if depth == ndim - 1:
        # The innermost axis wraps at the line width.
        items = ["...".rjust(width) if t is None else t.rjust(width) for t in texts]
        lines: list[str] = []
        line = ""
        for k, item in enumerate(items):
            piece = item + (sep.rstrip() if k < len(items) - 1 else "")
            candidate = piece if not line else line + " " + piece
            if line and indent + len(candidate) + 2 > linewidth:
                lines.append(line.rstrip())
                line = piece
            else:
                line = candidate
        lines.append(line)
        return "[" + ("\n" + " " * (indent + 1)).join(lines) + "]"
    breaks = "\n" * (ndim - depth - 1)
    inner = [
        "..." if t is None else _render(t, depth + 1, ndim, width, sep, indent + 1, linewidth)
        for t in texts
    ]
    joiner = sep.rstrip() + breaks + " " * (indent + 1)
    return "[" + joiner.join(inner) + "]"


def _body(x: Any, sep: str, indent: int) -> str:
    opts = get_printoptions()
    summarise = x.size > opts["threshold"]
    kind = x.dtype.kind
    if x.dtype.names is not None:
        return repr(x.tolist())
    if x.size == 0 and x.ndim > 0:
        # Before the walk: an empty array may have huge other axes.
        return "[]"
    nested = _collect(x, summarise, opts["edgeitems"])
    same = _reads_back(x.dtype) if kind in "fc" else None
    fmt = _formatter(kind, same, opts["precision"], _flat(nested))
    texts = _texts(nested, fmt)
    if x.ndim == 0:
        return texts
    if x.size == 0:
        return "[]"
    return _render(texts, 0, x.ndim, _width(texts), sep, indent, opts["linewidth"])


def _dtype_suffix(x: Any) -> str:
    dt = x.dtype
    if dt.name in _DEFAULT_DTYPES and dt.isnative and dt.names is None:
        return ""
    if dt.isnative and dt.names is None:
        return f"dtype={dt.name}"
    return f"dtype={_dtype_arg(dt)}"


def _dtype_arg(dt: Any) -> str:
    text = repr(dt)
    return text[len("dtype(") : -1] if text.startswith("dtype(") else text


def array_repr(x: Any) -> str:
    """``repr`` of an array: ``array([...], dtype=...)``."""
    name = type(x).__name__
    prefix = "array(" if name == "ndarray" else f"{name}("
    body = _body(x, ", ", len(prefix))
    parts = [f"shape={x.shape}"] if x.size == 0 and x.ndim > 1 else []
    if _dtype_suffix(x):
        parts.append(_dtype_suffix(x))
    suffix = ", ".join(parts)
    if not suffix:
        return f"{prefix}{body})"
    lastline = body.rsplit("\n", 1)[-1]
    joiner = ", " if len(lastline) + len(suffix) + 2 < get_printoptions()["linewidth"] else (
        ",\n" + " " * len(prefix)
    )
    return f"{prefix}{body}{joiner}{suffix})"


def array_str(x: Any) -> str:
    """``str`` of an array: its elements, rows broken by axis."""
    return _body(x, " ", 0)
