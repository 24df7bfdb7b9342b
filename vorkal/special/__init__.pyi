from typing import Any, TypeAlias

from vorkal import ndarray

_ArrayLike: TypeAlias = Any

__all__ = [
    "beta", "betaln", "digamma", "erf", "erfc", "erfcinv", "erfinv", "expit", "gamma",
    "i0", "i0e", "i1", "lgamma", "log_softmax", "logit", "logsumexp", "ndtr", "ndtri",
    "softmax", "xlog1py", "xlogy",
]

# The ufuncs, typed once, in the stub of the module that makes them.
from vorkal.special._ufuncs import beta as beta
from vorkal.special._ufuncs import betaln as betaln
from vorkal.special._ufuncs import digamma as digamma
from vorkal.special._ufuncs import erf as erf
from vorkal.special._ufuncs import erfc as erfc
from vorkal.special._ufuncs import erfcinv as erfcinv
from vorkal.special._ufuncs import erfinv as erfinv
from vorkal.special._ufuncs import expit as expit
from vorkal.special._ufuncs import gamma as gamma
from vorkal.special._ufuncs import i0 as i0
from vorkal.special._ufuncs import i0e as i0e
from vorkal.special._ufuncs import i1 as i1
from vorkal.special._ufuncs import lgamma as lgamma
from vorkal.special._ufuncs import logit as logit
from vorkal.special._ufuncs import ndtr as ndtr
from vorkal.special._ufuncs import ndtri as ndtri
from vorkal.special._ufuncs import xlog1py as xlog1py
from vorkal.special._ufuncs import xlogy as xlogy

def logsumexp(
    x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None, keepdims: bool = False
) -> ndarray: ...
def log_softmax(x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None) -> ndarray: ...
def softmax(x: _ArrayLike, /, *, axis: int | tuple[int, ...] | None = None) -> ndarray: ...
