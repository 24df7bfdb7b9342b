"""Type stub for the LAPACK wrapper module (32-bit LAPACK integers).

Every function takes LAPACK's arguments positionally, in LAPACK's order;
arrays are contiguous, native-order arrays, Fortran (column-major) data
laid out in their buffers, large enough for the dimensions, leading
dimensions and workspace lengths passed beside them, and writeable where
LAPACK stores results.  The result is a dictionary of the scalars after the
call.
"""

from typing import Any

from vorkal import ndarray

class LapackError(Exception): ...

_ilp64: bool

def dgeqrf(
    m: int, n: int, a: ndarray, lda: int, tau: ndarray, work: ndarray,
    lwork: int, info: int, /,
) -> dict[str, int]: ...
def zgeqrf(
    m: int, n: int, a: ndarray, lda: int, tau: ndarray, work: ndarray,
    lwork: int, info: int, /,
) -> dict[str, int]: ...
def dorgqr(
    m: int, n: int, k: int, a: ndarray, lda: int, tau: ndarray, work: ndarray,
    lwork: int, info: int, /,
) -> dict[str, int]: ...
def zungqr(
    m: int, n: int, k: int, a: ndarray, lda: int, tau: ndarray, work: ndarray,
    lwork: int, info: int, /,
) -> dict[str, int]: ...
def dgelsd(
    m: int, n: int, nrhs: int, a: ndarray, lda: int, b: ndarray, ldb: int,
    s: ndarray, rcond: float, rank: int, work: ndarray, lwork: int,
    iwork: ndarray, info: int, /,
) -> dict[str, int | float]: ...
def zgelsd(
    m: int, n: int, nrhs: int, a: ndarray, lda: int, b: ndarray, ldb: int,
    s: ndarray, rcond: float, rank: int, work: ndarray, lwork: int,
    rwork: ndarray, iwork: ndarray, info: int, /,
) -> dict[str, int]: ...
def xerbla(*args: Any) -> None: ...
