from typing import Any, TypeAlias

from vorkal import ndarray, ufunc

_ArrayLike: TypeAlias = Any

__all__ = [
    "beta", "betaln", "digamma", "erf", "erfc", "erfcinv", "erfinv", "expit", "gamma",
    "i0", "i0e", "i1", "lgamma", "log_softmax", "logit", "logsumexp", "ndtr", "ndtri",
    "softmax", "xlog1py", "xlogy",
]

beta: ufunc
betaln: ufunc
digamma: ufunc
erf: ufunc
erfc: ufunc
erfcinv: ufunc
erfinv: ufunc
expit: ufunc
gamma: ufunc
i0: ufunc
i0e: ufunc
i1: ufunc
lgamma: ufunc
logit: ufunc
ndtr: ufunc
ndtri: ufunc
xlog1py: ufunc
xlogy: ufunc

def logsumexp(
    x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None, keepdims: bool = False
) -> ndarray: ...
def log_softmax(x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None) -> ndarray: ...
def softmax(x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None) -> ndarray: ...
