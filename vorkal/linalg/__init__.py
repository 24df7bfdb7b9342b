"""Dense linear algebra, computed by LAPACK.

Functions
---------
qr
    QR decomposition, ``a = Q @ R``.
lstsq
    Minimum-norm least-squares solution of ``a @ x = b``.

Exceptions
----------
LinAlgError
    A computation failed (a subclass of ValueError).

Both accept real and complex input, as arrays or nested lists; integers are
computed in double precision, and single-precision input gives
single-precision results.

Examples
--------
>>> from vorkal import linalg
>>> x, residuals, rank, s = linalg.lstsq([[1.0, 0.0], [0.0, 2.0]], [3.0, 4.0])
>>> [round(v, 12) for v in x.tolist()], rank
([3.0, 2.0], 2)
"""

from ._decomp import QRResult, qr
from ._lapack import LinAlgError
from ._lstsq import lstsq

__all__ = ["qr", "lstsq", "LinAlgError", "QRResult"]
