"""Probe of ufunc loops registered for a record dtype."""
from vorkal import ufunc

# Adds two records of three uint64 fields field by field, modulo 2**64.
add_triplet: ufunc

def register_fail() -> None:
    """Register the record loop twice on a fresh ufunc; raises the core's refusal."""
