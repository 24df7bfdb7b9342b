// reductions/array_args.h: checking the arrays vorkal's Python layer hands
// the module's functions.
#ifndef VKL_REDUCTIONS_ARRAY_ARGS_H
#define VKL_REDUCTIONS_ARRAY_ARGS_H

#include "vkl_module_args.h"

namespace vkl_reductions {

// The core's array type (set when the module is executed).
extern PyTypeObject *array_type;

// `o` as an array in native byte order (writeable when asked), or nullptr
// with TypeError / ValueError set.
inline VklArrayObject *array_arg(PyObject *o, const char *what, bool writeable) {
    return vkl_host::array_arg(array_type, o, what, writeable);
}

// Normalizes an axis of an nd-dimensional array; -1 with IndexError set
// when it is out of range.
inline int axis_arg(Py_ssize_t axis, int nd) {
    if (axis < -nd || axis >= nd) {
        PyErr_Format(PyExc_IndexError, "axis %zd is out of bounds for an array of %d dimensions",
                     axis, nd);
        return -1;
    }
    return int(axis < 0 ? axis + nd : axis);
}

}  // namespace vkl_reductions

#endif  // VKL_REDUCTIONS_ARRAY_ARGS_H
