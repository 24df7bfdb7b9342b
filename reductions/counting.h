// reductions/counting.h: the counting functions of vorkal._core._reductions.
#ifndef VKL_REDUCTIONS_COUNTING_H
#define VKL_REDUCTIONS_COUNTING_H

#include "vkl_host.h"

namespace vkl_reductions {

// bincount(x, weights, minlength): a bytearray of the int64 counts (float64
// summed weights) of each value of the contiguous 1-d integer x, from 0 to
// the largest value (at least minlength bins).
PyObject *bincount(PyObject *, PyObject *args);
// histogram(x, weights, edges, uniform, out): the counts (or summed
// weights) of x between the ascending float64 edges into out.
PyObject *histogram(PyObject *, PyObject *args);

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_COUNTING_H
