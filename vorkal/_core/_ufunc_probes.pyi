"""Type stub for the probe module that exercises the core's ufunc machinery."""
from typing import Any

from vorkal._core._engine import ufunc

__version__: str

always_error: ufunc
always_error_unary: ufunc
always_error_gufunc: ufunc
inner1d: ufunc
innerwt: ufunc
matrix_multiply: ufunc
matmul: ufunc
euclidean_pdist: ufunc
cumsum: ufunc
inner1d_no_doc: ufunc
cross1d: ufunc
_pickleable_module_global_ufunc: ufunc
indexed_negative: ufunc
conv1d_full: ufunc

def test_signature(
    nin: int, nout: int, signature: str | bytes, /
) -> tuple[
    int,
    tuple[int, ...] | None,
    tuple[int, ...] | None,
    tuple[int, ...] | None,
    tuple[int, ...] | None,
]: ...
def test_dispatch() -> dict[str, Any]: ...
def replace_loop(ufunc: ufunc, /) -> Any: ...
def restore_loop(ufunc: ufunc, capsule: Any, /) -> None: ...
