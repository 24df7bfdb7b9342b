"""Stub of vorkal._printing."""

import builtins
from collections.abc import Iterator
from contextlib import AbstractContextManager
from typing import Any

from vorkal._core._engine import ndarray

__all__ = ['get_printoptions', 'printoptions', 'set_printoptions']

def get_printoptions() -> dict[str, Any]:
    """The print options in force here: threshold, edgeitems, precision, linewidth."""
    ...

def set_printoptions(**options: Any) -> None:
    """Set print options for the whole process (``threshold``: element count
above which arrays are summarised; ``edgeitems``: entries kept at each
end of a summarised axis; ``precision``: the most significant digits a
float prints with, 8 by default, or None for no limit: each float prints
as its shortest text at its own precision, cut to that many digits;
``linewidth``)."""
    ...

def printoptions(**options: Any) -> AbstractContextManager[dict[str, Any]]:
    """Print options for a block of code: ``with printoptions(precision=3): ...``."""
    ...
