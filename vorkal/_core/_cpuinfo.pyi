"""Type stub for the module that reports the CPU features and builds in use."""
from typing import Any

def report() -> dict[str, Any]: ...
_environment_error: str | None
