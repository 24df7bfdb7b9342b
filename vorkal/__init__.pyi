# The namespace as a type checker sees it: the core's objects, then one
# star import per category module (each ships its own stub naming its __all__).
from typing import Any, Literal, overload

from vorkal import fft as fft
from vorkal import io as io
from vorkal import linalg as linalg
from vorkal import random as random
from vorkal import signal as signal
from vorkal import special as special
from vorkal._core._engine import array as array
from vorkal._core._engine import dtype as dtype
from vorkal._core._engine import frombuffer as frombuffer
from vorkal._core._engine import get_num_threads as get_num_threads
from vorkal._core._engine import ndarray as ndarray
from vorkal._core._engine import set_num_threads as set_num_threads
from vorkal._core._engine import ufunc as ufunc

from vorkal._constants import *
from vorkal._dtypes import *
from vorkal._creation import *
from vorkal._indexing import *
from vorkal._elementwise import *
from vorkal._info import *
from vorkal._manipulation import *
from vorkal._printing import *
from vorkal._linalg_ns import *
from vorkal._searching import *
from vorkal._sets import *
from vorkal._sorting import *
from vorkal._statistical import *
from vorkal._utility import *
from vorkal._padding import *
from vorkal._window_view import *
from vorkal._io_ns import *
# Statistics and counting beyond the standard.
from vorkal._order_statistics import *
from vorkal._nan_reductions import *
from vorkal._histograms import *
from vorkal._moments import *
from vorkal._einsum import *
from vorkal._numerics import *
from vorkal._polynomials import *
from vorkal._kron import *

__array_api_version__: str
__version__: str

@overload
def show_config(mode: Literal["stdout"] = "stdout") -> None: ...
@overload
def show_config(mode: Literal["dicts"]) -> dict[str, Any]: ...
