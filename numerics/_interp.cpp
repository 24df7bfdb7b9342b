// numerics/_interp.cpp: the module vorkal._core._interp, the native loop of
// vorkal.interp (interp.h) over arrays vorkal's Python layer made.
#include "interp.h"
#include "vkl_import.h"
#include "vkl_module_args.h"
#include "vkl_ref.h"

#include <complex>

namespace {

// Checks the Python arguments of a piecewise-linear interpolation, then runs the kernel on the raw
// array memory. Importing the module runs interp_exec, which loads the host array table and sets
// array_type; each later call relies on that pointer through vector_arg. The dtype of fp selects
// the double or the complex kernel, and out must share it. Results go into the caller's out array,
// and the Python return value is None.
constexpr VklBinding interp_binding = {0x11, "1.25", true};

PyTypeObject *array_type = nullptr;

// A C-contiguous 1-d array of `type_num`, or nullptr with the error set.
VklArrayObject *vector_arg(PyObject *o, const char *what, int type_num, bool writeable) {
    VklArrayObject *a = vkl_host::array_arg(array_type, o, what, writeable);
    if (a == nullptr) return nullptr;
    // The kernel indexes plain pointers with no stride, so a strided or multi-dimensional array
    // must not pass.
    if (a->nd != 1 || a->descr->type_num != type_num || !(a->flags & VKL_ARRAY_C_CONTIGUOUS)) {
        PyErr_Format(PyExc_ValueError, "interp: %s must be a C-ordered 1-d array of its dtype",
                     what);
        return nullptr;
    }
    return a;
}

// interp(x, xp, fp, out, left, right): x and xp float64, fp and out float64
// or complex128, all C-ordered 1-d; out has x's length, fp xp's (at least 1).
PyObject *interp(PyObject *, PyObject *args) {
    PyObject *xo, *xpo, *fpo, *outo, *lefto, *righto;
    if (!PyArg_ParseTuple(args, "OOOOOO:interp", &xo, &xpo, &fpo, &outo, &lefto, &righto))
        return nullptr;
    VklArrayObject *x = vector_arg(xo, "x", VKL_DOUBLE, false);
    VklArrayObject *xp = vector_arg(xpo, "xp", VKL_DOUBLE, false);
    if (x == nullptr || xp == nullptr) return nullptr;
    // fp is first accepted with either dtype so that its type number can be read; vector_arg then
    // checks its shape and holds out to the same type.
    VklArrayObject *fp0 = vkl_host::array_arg(array_type, fpo, "fp", false);
    if (fp0 == nullptr) return nullptr;
    const int t = fp0->descr->type_num;
    if (t != VKL_DOUBLE && t != VKL_CDOUBLE) {
        PyErr_SetString(PyExc_TypeError, "interp: fp must be float64 or complex128");
        return nullptr;
    }
    VklArrayObject *fp = vector_arg(fpo, "fp", t, false);
    VklArrayObject *out = vector_arg(outo, "out", t, true);
    if (fp == nullptr || out == nullptr) return nullptr;
    const vkl_intp n = xp->dimensions[0], count = x->dimensions[0];
    // The kernel reads xp[0] and xp[n - 1] before its loop, so n = 0 is refused. With 3 xp values
    // and 2 fp values it could read fp[2], past the end. An empty x passes and writes nothing.
    if (n < 1 || fp->dimensions[0] != n || out->dimensions[0] != count) {
        PyErr_SetString(PyExc_ValueError,
                        "interp: xp and fp need one length (at least 1), "
                        "out x's length");
        return nullptr;
    }
    const auto *xd = reinterpret_cast<const double *>(x->data);
    const auto *xpd = reinterpret_cast<const double *>(xp->data);
    if (t == VKL_DOUBLE) {
        const double left = PyFloat_AsDouble(lefto), right = PyFloat_AsDouble(righto);
        // A failed conversion returns -1.0, also a valid fill value, so only the error indicator
        // tells them apart.
        if (PyErr_Occurred()) return nullptr;
        vkl_numerics::interp(xd, count, xpd, reinterpret_cast<const double *>(fp->data), n, left,
                             right, reinterpret_cast<double *>(out->data));
    } else {
        const Py_complex l = PyComplex_AsCComplex(lefto), r = PyComplex_AsCComplex(righto);
        if (PyErr_Occurred()) return nullptr;
        using C = std::complex<double>;
        vkl_numerics::interp(xd, count, xpd, reinterpret_cast<const C *>(fp->data), n,
                             C(l.real, l.imag), C(r.real, r.imag),
                             reinterpret_cast<C *>(out->data));
    }
    Py_RETURN_NONE;
}

PyMethodDef interp_methods[] = {
    {"interp", vkl_host::guarded<interp>, METH_VARARGS,
     PyDoc_STR("interp(x, xp, fp, out, left, right)\n--\n\nPiecewise-linear interpolation of "
               "(xp, fp) at x into out (C-ordered 1-d arrays).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

int interp_exec(PyObject *) {
    // Must come first: the next line reads PyArray_API.
    if (import_host_array_table(interp_binding) < 0) return -1;
    array_type = vkl_host::array_type(PyArray_API);
    return 0;
}

// array_type is one pointer for the whole process, so subinterpreters are declared unsupported.
PyModuleDef_Slot interp_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(interp_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

PyModuleDef interp_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_interp",
    "The native loop of vorkal.interp.",
    0,
    interp_methods,
    interp_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns only the definition; the import machinery creates the module and then runs interp_exec.
PyMODINIT_FUNC PyInit__interp(void) { return PyModuleDef_Init(&interp_moduledef); }
