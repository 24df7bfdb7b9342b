"""The main namespace's linear algebra functions (the array API standard's
matmul, matrix_transpose, tensordot and vecdot), shared with vorkal.linalg."""

# From the package, not vorkal.linalg._products: a thread naming the
# submodule first takes its import lock before the package's, the reverse of
# a thread importing vorkal.linalg (vorkal/__init__.py).
from vorkal.linalg import matmul, matrix_transpose, tensordot, vecdot

__all__ = ["matmul", "matrix_transpose", "tensordot", "vecdot"]
