# The generalized ufuncs of vorkal.linalg._stacked (private: vorkal.linalg
# is the public interface).  Each status output is int32: 0 success, -1
# infinity or NaN in the input, > 0 LAPACK's info; run() and check() turn
# the first failure into LinAlgError.
from typing import Any

from vorkal import ndarray, ufunc

matmul: ufunc
vecdot: ufunc
outer: ufunc
cross: ufunc
diagonal: ufunc
trace: ufunc
identity: ufunc
solve: ufunc
inv: ufunc
det: ufunc
slogdet: ufunc
cholesky_lower: ufunc
cholesky_upper: ufunc
eigh: ufunc
eigvalsh: ufunc
eig: ufunc
eigvals: ufunc
svd_reduced: ufunc
svd_full: ufunc
svdvals: ufunc
pinv: ufunc
matrix_rank: ufunc
qr_reduced: ufunc
qr_complete: ufunc
qr_r: ufunc
lstsq: ufunc
vector_norm: ufunc
matrix_norm_fro: ufunc
matrix_norm_nuc: ufunc
matrix_norm_2: ufunc
matrix_norm_1: ufunc
matrix_norm_inf: ufunc
matrix_norm_m1: ufunc
matrix_norm_m2: ufunc
matrix_norm_minf: ufunc

def run(ufunc: ufunc, /, *args: Any, **kwargs: Any) -> Any: ...
def check(ufunc: ufunc, status: ndarray, /) -> None: ...
def blas_threads() -> int: ...
