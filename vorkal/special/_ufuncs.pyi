from typing import Any

from vorkal import ufunc

loop_set: str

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

def __getattr__(name: str) -> Any: ...
