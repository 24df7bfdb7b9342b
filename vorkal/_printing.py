"""How arrays print: ``repr`` and ``str`` break rows by axis and summarise
large arrays.

An array of more than ``threshold`` elements shows only its first and last
``edgeitems`` entries along each axis, with ``...`` between.  Floats print
as the shortest text that reads back as the same value; with ``precision``
set (an int), or when the array is summarised, they are rounded to that
many significant digits (8 for summaries by default).  The 16-bit storage
floats (float16, bfloat16) print the fewest digits that read back as the
same element of their dtype.  ``repr`` names the
dtype unless it is the default of its kind (bool, int64, float64,
complex128).

The options hold process-wide (:func:`set_printoptions`) or for a block of
code (``with printoptions(...):``, local to the thread or task).
"""

from __future__ import annotations

import builtins
import contextlib
import contextvars
import math
from collections.abc import Iterator
from typing import Any

__all__ = ["get_printoptions", "printoptions", "set_printoptions"]

_DEFAULTS: dict[str, Any] = {
    "threshold": 1000,
    "edgeitems": 3,
    "precision": None,
    "linewidth": 75,
}
_SUMMARY_PRECISION = 8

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
    end of a summarised axis; ``precision``: significant digits of floats, or
    None for the shortest text that round-trips; ``linewidth``)."""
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


def _format_float(v: float, precision: int | None) -> str:
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if precision is None:
        return repr(v)
    text = f"{v:.{precision}g}"
    if "e" not in text and "." not in text:
        text += "."
    return text


def _shortest_in(dtype: Any):
    """Text of the values of a 16-bit float dtype: the fewest significant
    digits that read back as the same element (at most 65536 values)."""
    from vorkal._core._engine import asarray

    texts: dict[tuple[float, float], str] = {}

    def text(v: float) -> str:
        if math.isnan(v) or math.isinf(v):
            return _format_float(v, None)
        key = (v, math.copysign(1.0, v))  # -0.0 apart from 0.0
        if key not in texts:
            for digits in range(1, 18):
                candidate = float(f"{v:.{digits}g}")
                try:
                    if float(asarray(candidate, dtype)) == v:
                        break
                except OverflowError:
                    continue
            texts[key] = repr(math.copysign(candidate, v))
        return texts[key]

    return text


def _formatter(kind: str, precision: int | None):
    if kind == "b":
        return lambda v: "True" if v else "False"
    if kind in "iu":
        return str
    if kind == "f":
        return lambda v: _format_float(v, precision)
    if kind == "c":

        def complex_text(v: complex) -> str:
            re = _format_float(v.real, precision)
            im = _format_float(abs(v.imag), precision) if not math.isnan(v.imag) else "nan"
            sign = "-" if (v.imag < 0 or math.copysign(1.0, v.imag) < 0) else "+"
            return f"{re}{sign}{im}j"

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
                lines.append(line)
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
    precision = opts["precision"]
    if precision is None and summarise:
        precision = _SUMMARY_PRECISION
    kind = x.dtype.kind
    if x.dtype.names is not None:
        return repr(x.tolist())
    nested = _collect(x, summarise, opts["edgeitems"])
    if kind == "f" and x.dtype.itemsize == 2 and precision is None:
        texts = _texts(nested, _shortest_in(x.dtype))
    else:
        texts = _texts(nested, _formatter(kind, precision))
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
