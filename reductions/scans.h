// reductions/scans.h: the lane functions of vorkal._core._reductions.
#ifndef VKL_REDUCTIONS_SCANS_H
#define VKL_REDUCTIONS_SCANS_H

#include "vkl_host.h"

namespace vkl_reductions {

// cumulative(x, out, axis, prod, include_initial): running sums or products
// of x along axis into out (same dtype; one longer with include_initial).
PyObject *cumulative(PyObject *, PyObject *args);
// diff(x, out, axis): out = x[1:] - x[:-1] along axis (bool: x[1:] != x[:-1]).
PyObject *diff(PyObject *, PyObject *args);
// nonzero_fill(x, out): the indices of x's non-zero elements, in C order,
// into the int64 array out of shape (x.ndim, count).
PyObject *nonzero_fill(PyObject *, PyObject *args);

// A new ufunc `where` over the core's ufunc table (the bool type must be
// known to the core).
PyObject *make_where(void **ufunc_api);

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_SCANS_H
