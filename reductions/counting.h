// reductions/counting.h: the counting functions of vorkal._core._reductions.
#ifndef VKL_REDUCTIONS_COUNTING_H
#define VKL_REDUCTIONS_COUNTING_H

#include "vkl_host.h"

namespace vkl_reductions {

// int_range(x): (min, max) of the contiguous 1-d int64 x; (0, -1) when empty.
PyObject *int_range(PyObject *, PyObject *args);
// bincount(x, weights, out): out[v] += 1 (or the weight) for each value v
// of the int64 x; out int64 without weights, float64 with them.
PyObject *bincount(PyObject *, PyObject *args);
// histogram(x, weights, edges, uniform, out): the counts (or summed
// weights) of x between the ascending float64 edges into out.
PyObject *histogram(PyObject *, PyObject *args);

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_COUNTING_H
