"""The main namespace's linear algebra functions (the array API standard's
matmul, matrix_transpose, tensordot and vecdot), shared with vorkal.linalg."""

from vorkal.linalg._products import matmul, matrix_transpose, tensordot, vecdot

__all__ = ["matmul", "matrix_transpose", "tensordot", "vecdot"]
