from typing import Any, Final

from vorkal._core._engine import dtype

__all__ = ["__array_namespace_info__"]

CPU: Final = "cpu"

def check_device(device: object) -> None:
    """Raise ValueError unless ``device`` is None or ``"cpu"``."""

def kind_names(kind: str | tuple[str, ...]) -> set[str]:
    """The names of the standard's dtypes of a kind or a tuple of kinds."""

class Info:
    """vorkal's inspection namespace, as ``__array_namespace_info__()`` returns it."""

    def capabilities(self) -> dict[str, Any]:
        """Boolean indexing, data-dependent output shapes and the dimension limit."""
    def default_device(self) -> str:
        """The device arrays are made on: ``"cpu"``."""
    def devices(self) -> tuple[str, ...]:
        """Every device vorkal computes on: ``("cpu",)``."""
    def default_dtypes(self, *, device: str | None = None) -> dict[str, dtype]:
        """The default dtype of each kind: float64, complex128, int64, indexing int64."""
    def dtypes(
        self, *, device: str | None = None, kind: str | tuple[str, ...] | None = None
    ) -> dict[str, dtype]:
        """The standard's dtypes vorkal supports, by name: all, or those of a kind."""

def __array_namespace_info__() -> Info:
    """The namespace of inspection functions: capabilities, devices and dtypes."""
