__all__ = ["e", "inf", "nan", "newaxis", "pi"]

e: float
"""Euler's number, the base of natural logarithms."""
inf: float
"""Positive infinity."""
nan: float
"""Not a number."""
newaxis: None
"""An index that inserts an axis of length one."""
pi: float
"""The ratio of a circle's circumference to its diameter."""
