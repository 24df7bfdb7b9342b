"""vorkal/io/_text_files.py: tables of numbers as text (loadtxt, savetxt).

Parsing is native (io/_text.cpp: std::from_chars, so float64 round-trips
exactly); writing formats each value with Python's % operator, or its
shortest round-trip form."""

from __future__ import annotations

import io as _pyio
from collections.abc import Sequence
from typing import Any

import vorkal as _xp

from ._files import PathLike, atomic_writer, is_path

_text_module: Any = None


def _parser() -> Any:
    # The native module loads on first use, not at `import vorkal`.
    global _text_module
    if _text_module is None:
        from vorkal.io import _text

        _text_module = _text
    return _text_module


def _read_bytes(file: Any, encoding: str) -> bytes:
    if is_path(file):
        with open(file, "rb") as f:
            data = f.read()
    elif isinstance(file, _pyio.TextIOBase) or hasattr(file, "encoding"):
        return file.read().encode("utf-8")
    else:
        data = file.read()
        if isinstance(data, str):
            return data.encode("utf-8")
    if encoding.replace("-", "").replace("_", "").lower() in ("utf8", "ascii"):
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        return data
    return data.decode(encoding).encode("utf-8")


def _ranged(parsed: Any, dt: Any) -> Any:
    info = _xp.iinfo(dt)
    if parsed.size:
        lo, hi = int(_xp.min(parsed)), int(_xp.max(parsed))
        if lo < info.min or hi > info.max:
            bad = lo if lo < info.min else hi
            raise ValueError(f"loadtxt: value {bad} does not fit {_xp.dtype(dt).name}")
    return parsed.astype(dt)


def loadtxt(
    file: PathLike | Any,
    *,
    dtype: Any = None,
    delimiter: str | None = None,
    comments: str | Sequence[str] | None = "#",
    skiprows: int = 0,
    usecols: int | Sequence[int] | None = None,
    max_rows: int | None = None,
    encoding: str = "utf-8",
    ndmin: int = 0,
) -> Any:
    """Load a table of numbers from a text file.

    ``delimiter`` None splits on runs of blanks; fields may be quoted
    (``"1.5"``); text after a ``comments`` marker is ignored and blank lines
    are skipped.  ``skiprows`` skips the first lines of the file,
    ``usecols`` picks columns (negative counts from the end), ``max_rows``
    stops after that many rows of data.  A row or a column of one value
    gives a 1-d result, a single value a 0-d one, unless ``ndmin`` asks for
    more dimensions.  A malformed value or a ragged row is a ValueError that
    names the line (from 1, as in the file) and the column.

    >>> import io, vorkal as xp
    >>> xp.loadtxt(io.StringIO("# x y\\n1 2\\n3 4.5\\n")).tolist()
    [[1.0, 2.0], [3.0, 4.5]]
    >>> xp.loadtxt(io.StringIO("a,1\\nb,2"), delimiter=",", usecols=1, dtype=xp.int32).tolist()
    [1, 2]
    """
    dt = _xp.dtype(_xp.float64 if dtype is None else dtype)
    if ndmin not in (0, 1, 2):
        raise ValueError(f"loadtxt: ndmin must be 0, 1 or 2, not {ndmin!r}")
    for name, v in (("skiprows", skiprows),):
        if not isinstance(v, int) or isinstance(v, bool) or v < 0:
            raise ValueError(f"loadtxt: {name} must be a non-negative int, not {v!r}")
    if max_rows is not None and (not isinstance(max_rows, int) or isinstance(max_rows, bool) or max_rows < 0):
        raise ValueError(f"loadtxt: max_rows must be a non-negative int or None, not {max_rows!r}")
    if comments is None:
        marks: tuple[str, ...] = ()
    elif isinstance(comments, str):
        marks = (comments,)
    else:
        marks = tuple(comments)
    if not all(isinstance(m, str) for m in marks):
        raise TypeError("loadtxt: comments must be a string or a sequence of strings")
    single_col = isinstance(usecols, int)
    cols = (usecols,) if single_col else (None if usecols is None else tuple(usecols))  # type: ignore[arg-type]
    if cols is not None and not all(isinstance(c, int) and not isinstance(c, bool) for c in cols):
        raise TypeError("loadtxt: usecols must be an int or a sequence of ints")
    kind = dt.kind
    if kind not in "biuf":
        raise TypeError(f"loadtxt: cannot read {dt} from text (it reads bool, integer and real floating dtypes)")
    # What the parser produces; other dtypes of the kind convert from it.
    code = {"b": "q", "i": "q", "u": "Q", "f": "f" if dt == _xp.dtype(_xp.float32) else "d"}[kind]
    data = _read_bytes(file, encoding)
    raw, rows, ncols = _parser().parse(data, delimiter, marks, skiprows, cols, -1 if max_rows is None else max_rows, code)
    parsed_dt = {"d": _xp.float64, "f": _xp.float32, "q": _xp.int64, "Q": _xp.uint64}[code]
    flat = _xp.frombuffer(raw, parsed_dt)
    if kind == "b":
        if flat.size and not bool(_xp.all((flat == 0) | (flat == 1))):
            raise ValueError("loadtxt: a bool table holds only 0 and 1")
        flat = flat.astype(_xp.bool)
    elif kind in "iu" and dt != _xp.dtype(parsed_dt):
        flat = _ranged(flat, dt)
    elif kind == "f" and dt != _xp.dtype(parsed_dt):
        flat = flat.astype(dt)
    if rows == 0:
        return _xp.reshape(flat, (0, ncols) if ndmin == 2 else (0,))
    table = _xp.reshape(flat, (rows, ncols))
    if ndmin == 2:
        return table
    if rows == 1 or ncols == 1:
        if rows * ncols == 1 and ndmin == 0:
            return _xp.reshape(table, ())
        return _xp.reshape(table, (rows * ncols,))
    return table


def _row_formatter(fmt: str | Sequence[str] | None, ncols: int, delimiter: str) -> Any:
    if fmt is None:
        return lambda row: delimiter.join(_shortest(v) for v in row)
    if isinstance(fmt, str):
        specs = fmt.replace("%%", "").count("%")
        if specs == 1:
            return lambda row: delimiter.join(fmt % (v,) for v in row)
        if specs != ncols:
            raise ValueError(f"savetxt: fmt {fmt!r} has {specs} conversions for {ncols} columns")
        return lambda row: fmt % tuple(row)
    fmts = list(fmt)
    if len(fmts) != ncols:
        raise ValueError(f"savetxt: {len(fmts)} formats for {ncols} columns")
    return lambda row: delimiter.join(f % (v,) for f, v in zip(fmts, row))


def _shortest(v: Any) -> str:
    if isinstance(v, bool):
        return str(int(v))
    if isinstance(v, complex):
        return f"{_shortest(v.real)}{'+' if v.imag >= 0 or v.imag != v.imag else ''}{_shortest(v.imag)}j"
    return repr(v)


def savetxt(
    file: PathLike | Any,
    x: Any,
    *,
    fmt: str | Sequence[str] | None = "%.18e",
    delimiter: str = " ",
    newline: str = "\n",
    header: str = "",
    footer: str = "",
    comments: str = "# ",
) -> None:
    """Save a 1-d or 2-d array as a text table.

    ``fmt`` formats each value (``"%.6f"``), each column (a sequence) or a
    whole row (a string with one conversion per column); ``fmt=None`` writes
    each value in its shortest round-trip form, so float64 comes back from
    :func:`loadtxt` bit for bit.  ``header`` and ``footer`` lines are
    prefixed with ``comments``.  A path is written atomically.

    >>> import io, vorkal as xp
    >>> out = io.StringIO()
    >>> xp.savetxt(out, xp.asarray([[0.1, 2.0], [3.0, 1e300]]), fmt=None, delimiter=",")
    >>> print(out.getvalue(), end="")
    0.1,2.0
    3.0,1e+300
    """
    a = _xp.asarray(x)
    if a.ndim == 0 or a.ndim > 2:
        raise ValueError(f"savetxt: x must be 1-d or 2-d, not {a.ndim}-d")
    rows = a.tolist()
    if a.ndim == 1:
        rows = [[v] for v in rows]
    ncols = a.shape[1] if a.ndim == 2 else 1
    line = _row_formatter(fmt, ncols, delimiter)
    parts = []
    if header:
        parts.extend(comments + h + newline for h in header.split("\n"))
    parts.extend(line(r) + newline for r in rows)
    if footer:
        parts.extend(comments + h + newline for h in footer.split("\n"))
    text = "".join(parts)
    if is_path(file):
        with atomic_writer(file) as f:
            f.write(text.encode("utf-8"))
    elif isinstance(file, _pyio.TextIOBase) or hasattr(file, "encoding"):
        file.write(text)
    else:
        file.write(text.encode("utf-8"))

