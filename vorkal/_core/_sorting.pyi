"""Sorting, unique runs and binary searches on arrays vorkal's Python layer makes."""

from vorkal._core._engine import ndarray

backend: str

def sort(x: ndarray, axis: int, descending: bool, stable: bool, /) -> None:
    """Sorts x in place along axis."""

def argsort(x: ndarray, out: ndarray, axis: int, descending: bool, stable: bool, /) -> None:
    """The positions that sort x along axis, into the int64 array out."""

def unique_sort(flat: ndarray, perm: ndarray | None, /) -> int:
    """Sorts the 1-d flat in place (stably through perm unless None); the number of runs."""

def unique_fill(sorted: ndarray, perm: ndarray | None, values: ndarray,
                indices: ndarray | None, inverse: ndarray | None,
                counts: ndarray | None, /) -> None:
    """Fills the arrays of unique from the runs of sorted."""

def searchsorted(x1: ndarray, x2: ndarray, out: ndarray, right: bool,
                 sorter: ndarray | None, /) -> None:
    """Insertion points of x2's elements into the sorted 1-d x1, into out."""

def isin(x1: ndarray, sorted: ndarray, out: ndarray, invert: bool, /) -> None:
    """Whether each element of x1 is in the ascending 1-d sorted, into the bool out."""

def partition(x: ndarray, kth: ndarray, axis: int, /) -> None:
    """Puts x in order at the ascending int64 positions kth along axis, in place."""

def argpartition(x: ndarray, out: ndarray, kth: ndarray, axis: int, /) -> None:
    """The positions that partition x at kth along axis, into the int64 array out."""

def order_statistics(x: ndarray, kth: ndarray, out: ndarray, nans: ndarray | None, /) -> None:
    """The values a sort of each row of the 2-d x would put at the ascending positions kth,
    into out (rows, len(kth)); each row's NaN count into nans unless None."""
