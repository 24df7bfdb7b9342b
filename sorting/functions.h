// sorting/functions.h: the functions of vorkal._core._sorting.  Each takes
// arrays vorkal's Python layer made (results allocated by it) and returns a
// new reference or nullptr with an error set.
#ifndef VKL_SORTING_FUNCTIONS_H
#define VKL_SORTING_FUNCTIONS_H

#include "vkl_host.h"

namespace vkl_sorting {

// The core's array type (set when the module is executed).
extern PyTypeObject *array_type;

// `o` as an array in native byte order (writeable when asked), or nullptr
// with an error set.
VklArrayObject *array_arg(PyObject *o, const char *what, bool writeable);

PyObject *sort(PyObject *, PyObject *args);
PyObject *argsort(PyObject *, PyObject *args);
PyObject *unique_sort(PyObject *, PyObject *args);
PyObject *unique_fill(PyObject *, PyObject *args);
PyObject *searchsorted(PyObject *, PyObject *args);
PyObject *isin(PyObject *, PyObject *args);
PyObject *partition(PyObject *, PyObject *args);
PyObject *argpartition(PyObject *, PyObject *args);
PyObject *order_statistics(PyObject *, PyObject *args);

}  // namespace vkl_sorting

#endif  // VKL_SORTING_FUNCTIONS_H
