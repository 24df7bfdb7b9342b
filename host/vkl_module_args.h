// host/vkl_module_args.h: the entry-point helpers of modules whose functions
// take arrays vorkal's Python layer made (reductions, sorting).
#ifndef VKL_MODULE_ARGS_H
#define VKL_MODULE_ARGS_H

#include "vkl_host.h"
#include "vkl_ref.h"

namespace vkl_host {

// `o` as an array of the core's type `array_type`, in native byte order
// (writeable when asked), or nullptr with TypeError / ValueError set.
inline VklArrayObject *array_arg(PyTypeObject *array_type, PyObject *o, const char *what,
                                 bool writeable) {
    if (!PyObject_TypeCheck(o, array_type)) {
        PyErr_Format(PyExc_TypeError, "%s must be an array, not %.100s", what, Py_TYPE(o)->tp_name);
        return nullptr;
    }
    auto *a = reinterpret_cast<VklArrayObject *>(o);
    if (a->descr->byteorder == '>') {
        PyErr_Format(PyExc_TypeError, "%s must be in native byte order", what);
        return nullptr;
    }
    if (writeable && !(a->flags & VKL_ARRAY_WRITEABLE)) {
        PyErr_Format(PyExc_ValueError, "%s is read-only", what);
        return nullptr;
    }
    return a;
}

// A METH_VARARGS function run through the module's one exception boundary.
template <PyObject *(*F)(PyObject *, PyObject *)>
PyObject *guarded(PyObject *self, PyObject *args) {
    return python_boundary<PyObject *>([&] { return F(self, args); });
}

}  // namespace vkl_host

#endif  // VKL_MODULE_ARGS_H
