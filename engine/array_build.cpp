// engine/array_build.cpp: native pieces of the creation and manipulation
// functions that Python cannot do safely or fast: broadcast views (strides of
// zero) and evenly spaced fills.
#include "array_internal.h"

#include <complex>
#include <cstdint>

namespace vkl_engine {

namespace {

PyObject *shape_tuple(int nd, const vkl_intp *dims) {
    Ref t = Ref::steal(PyTuple_New(nd));
    if (!t) return nullptr;
    for (int i = 0; i < nd; ++i) {
        PyObject *v = PyLong_FromSsize_t(dims[i]);
        if (!v) return nullptr;
        PyTuple_SET_ITEM(t.get(), i, v);
    }
    return t.release();
}

// _broadcast_to(x, shape): a read-only view of x repeated along the axes it
// lacks or has of extent 1.  Read-only because several elements of the view
// share one memory location.
PyObject *engine_broadcast_to(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2 || !is_array(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_broadcast_to(x, shape) takes an array and a shape");
        return nullptr;
    }
    VklArrayObject *a = vkl_array(args[0]);
    vkl_intp dims[VKL_MAXDIMS];
    const int nd = parse_shape(args[1], dims);
    if (nd < 0) return nullptr;
    for (int i = 0; i < nd; ++i)
        if (dims[i] < 0) {
            PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
            return nullptr;
        }
    vkl_intp size;
    if (shape_size(nd, dims, a->descr->elsize, &size) < 0) return nullptr;
    vkl_intp strides[VKL_MAXDIMS];
    if (!broadcast_strides(a->nd, a->dimensions, a->strides, nd, dims, strides)) {
        Ref from = Ref::steal(shape_tuple(a->nd, a->dimensions));
        Ref to = Ref::steal(shape_tuple(nd, dims));
        if (from && to)
            PyErr_Format(PyExc_ValueError, "cannot broadcast an array of shape %R to shape %R",
                         from.get(), to.get());
        return nullptr;
    }
    Py_INCREF(a->descr);
    Ref view = Ref::steal(array_view(args[0], a->descr, nd, dims, strides, a->data));
    if (!view) return nullptr;
    vkl_array(view.get())->flags &= ~VKL_ARRAY_WRITEABLE;
    array_obj(view.get())->may_write = false;
    return view.release();
}

template <class T>
void fill_linear(char *p, vkl_intp n, T start, T step) {
    T *out = reinterpret_cast<T *>(p);
    for (vkl_intp i = 0; i < n; ++i) out[i] = start + static_cast<T>(i) * step;
}

// Integers wrap like the unsigned arithmetic they are done in: no signed
// overflow, whatever start and step are.
void fill_linear_int64(char *p, vkl_intp n, std::int64_t start, std::int64_t step) {
    std::int64_t *out = reinterpret_cast<std::int64_t *>(p);
    const std::uint64_t s = static_cast<std::uint64_t>(start);
    const std::uint64_t d = static_cast<std::uint64_t>(step);
    for (vkl_intp i = 0; i < n; ++i)
        out[i] = static_cast<std::int64_t>(s + static_cast<std::uint64_t>(i) * d);
}

// _fill_linear(out, start, step[, last]): out[i] = start + i * step over a
// contiguous 1-d float64, complex128 or int64 array; `last`, when given and
// not None, is stored in the final element (a linspace endpoint exactly).
PyObject *engine_fill_linear(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if ((nargs != 3 && nargs != 4) || !is_array(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_fill_linear(out, start, step[, last])");
        return nullptr;
    }
    VklArrayObject *a = vkl_array(args[0]);
    const int t = a->descr->type_num;
    if (a->nd != 1 || !(a->flags & VKL_ARRAY_C_CONTIGUOUS) || !array_writeable(a) ||
        !descr_is_native(a->descr) || (t != VKL_DOUBLE && t != VKL_CDOUBLE && t != VKL_INTP)) {
        PyErr_SetString(PyExc_TypeError,
                        "_fill_linear needs a writeable contiguous 1-d float64, complex128 or "
                        "int64 array");
        return nullptr;
    }
    const vkl_intp n = a->dimensions[0];
    PyObject *last = nargs == 4 && args[3] != Py_None ? args[3] : nullptr;
    if (t == VKL_INTP) {
        const long long start = PyLong_AsLongLong(args[1]);
        if (start == -1 && PyErr_Occurred()) return nullptr;
        const long long step = PyLong_AsLongLong(args[2]);
        if (step == -1 && PyErr_Occurred()) return nullptr;
        Py_BEGIN_ALLOW_THREADS;
        fill_linear_int64(a->data, n, start, step);
        Py_END_ALLOW_THREADS;
    } else if (t == VKL_DOUBLE) {
        const double start = PyFloat_AsDouble(args[1]);
        if (start == -1.0 && PyErr_Occurred()) return nullptr;
        const double step = PyFloat_AsDouble(args[2]);
        if (step == -1.0 && PyErr_Occurred()) return nullptr;
        Py_BEGIN_ALLOW_THREADS;
        fill_linear<double>(a->data, n, start, step);
        Py_END_ALLOW_THREADS;
    } else {
        const Py_complex start = PyComplex_AsCComplex(args[1]);
        if (start.real == -1.0 && PyErr_Occurred()) return nullptr;
        const Py_complex step = PyComplex_AsCComplex(args[2]);
        if (step.real == -1.0 && PyErr_Occurred()) return nullptr;
        // Real and imaginary parts are spaced independently, as two real fills.
        using C = std::complex<double>;
        C *out = reinterpret_cast<C *>(a->data);
        for (vkl_intp i = 0; i < n; ++i) {
            const double k = static_cast<double>(i);
            out[i] = C(start.real + k * step.real, start.imag + k * step.imag);
        }
    }
    if (last && n > 0 && pack_value(last, a->descr, a->data + (n - 1) * a->descr->elsize) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyMethodDef array_build_functions[] = {
    {"_broadcast_to",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_broadcast_to)),
     METH_FASTCALL, PyDoc_STR("_broadcast_to(x, shape)\n--\n\nA read-only broadcast view.")},
    {"_fill_linear",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_fill_linear)),
     METH_FASTCALL,
     PyDoc_STR("_fill_linear(out, start, step, last=None)\n--\n\nout[i] = start + i * step.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace vkl_engine
