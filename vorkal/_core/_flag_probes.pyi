"""Probe of per-operand ufunc flags."""
from vorkal import ufunc

# inplace_add(a, b): adds int64 operand b into a in place (a may be broadcast).
inplace_add: ufunc
