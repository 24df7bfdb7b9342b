from typing import Any, Literal, Sequence, SupportsIndex

from vorkal._core._engine import ndarray

__all__ = ["pad"]

_Number = bool | int | float | complex
_Widths = SupportsIndex | Sequence[SupportsIndex] | Sequence[Sequence[SupportsIndex]]
_Values = _Number | Sequence[_Number] | Sequence[Sequence[_Number]]
_Mode = Literal[
    "constant", "edge", "linear_ramp", "maximum", "mean", "median", "minimum",
    "reflect", "symmetric", "wrap", "empty",
]

def pad(
    x: ndarray | Any,
    pad_width: _Widths,
    /,
    *,
    mode: _Mode = "constant",
    constant_values: _Values = 0,
    end_values: _Values = 0,
    reflect_type: Literal["even", "odd"] = "even",
    stat_length: _Widths | None = None,
) -> ndarray:
    """``x`` padded by ``pad_width`` elements before and after each axis."""
