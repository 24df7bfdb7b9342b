// engine/array_strided.cpp: read-only views of an array's memory with a shape
// and strides other than its own (sliding windows), checked so that no
// element of a view lies outside the memory the array shows.
#include "array_internal.h"

namespace vkl_engine {

namespace {

// The byte range [lo, hi) that a shape and strides reach from offset 0;
// false on overflow.  An empty shape reaches nothing (lo == hi == 0).
bool reach(int nd, const vkl_intp *dims, const vkl_intp *strides, vkl_intp elsize, vkl_intp *lo,
           vkl_intp *hi) {
    vkl_intp low = 0, high = 0;
    for (int i = 0; i < nd; ++i)
        if (dims[i] == 0) {
            *lo = *hi = 0;
            return true;
        }
    for (int i = 0; i < nd; ++i) {
        vkl_intp span;
        if (__builtin_mul_overflow(dims[i] - 1, strides[i], &span)) return false;
        if (__builtin_add_overflow(span < 0 ? low : high, span, span < 0 ? &low : &high))
            return false;
    }
    if (__builtin_add_overflow(high, elsize, &high)) return false;
    *lo = low;
    *hi = high;
    return true;
}

PyObject *offsets_overflow() {
    PyErr_SetString(PyExc_OverflowError, "strided view: offsets overflow");
    return nullptr;
}

// Elements at x's data + offset + sum(i_k * strides[k]) bytes, read-only
// (elements may overlap).  Every element must lie within the bytes x itself
// reaches, which lie in x's one block of memory.
PyObject *checked_view(PyObject *x, int nd, const vkl_intp *dims, const vkl_intp *strides,
                       vkl_intp offset) {
    VklArrayObject *a = vkl_array(x);
    const vkl_intp elsize = a->descr->elsize;
    vkl_intp size;
    if (shape_size(nd, dims, elsize, &size) < 0) return nullptr;
    vkl_intp xlo, xhi, lo, hi;
    if (!reach(a->nd, a->dimensions, a->strides, elsize, &xlo, &xhi) ||
        !reach(nd, dims, strides, elsize, &lo, &hi))
        return offsets_overflow();
    char *data = a->data;
    if (size > 0) {
        if (__builtin_add_overflow(lo, offset, &lo) || __builtin_add_overflow(hi, offset, &hi))
            return offsets_overflow();
        if (xlo == xhi || lo < xlo || hi > xhi) {
            PyErr_SetString(PyExc_ValueError,
                            "strided view: the shape and strides reach outside the array's memory");
            return nullptr;
        }
        data += offset;
    }
    Py_INCREF(a->descr);
    Ref view = Ref::steal(array_view(x, a->descr, nd, dims, strides, data));
    if (!view) return nullptr;
    vkl_array(view.get())->flags &= ~VKL_ARRAY_WRITEABLE;
    array_obj(view.get())->may_write = false;
    return view.release();
}

// _strided_view(x, shape, strides, offset).
PyObject *engine_strided_view(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 4 || !is_array(args[0])) {
        PyErr_SetString(PyExc_TypeError,
                        "_strided_view(x, shape, strides, offset) takes an array, a shape, "
                        "strides and an offset");
        return nullptr;
    }
    vkl_intp dims[VKL_MAXDIMS], strides[VKL_MAXDIMS];
    const int nd = parse_shape(args[1], dims);
    if (nd < 0) return nullptr;
    const int ns = parse_shape(args[2], strides, "strides must be a sequence of ints");
    if (ns < 0) return nullptr;
    if (ns != nd) {
        PyErr_SetString(PyExc_ValueError, "strides must have one entry per dimension");
        return nullptr;
    }
    for (int i = 0; i < nd; ++i)
        if (dims[i] < 0) {
            PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
            return nullptr;
        }
    const vkl_intp offset = PyLong_AsSsize_t(args[3]);
    if (offset == -1 && PyErr_Occurred()) return nullptr;
    return checked_view(args[0], nd, dims, strides, offset);
}

// Up to VKL_MAXDIMS plain ints (not bool) from an int or a tuple of ints;
// -1 when `o` is anything else (no error set).
int small_ints(PyObject *o, vkl_intp *out) {
    if (PyLong_CheckExact(o)) {
        const vkl_intp v = PyLong_AsSsize_t(o);
        if (v == -1 && PyErr_Occurred()) return PyErr_Clear(), -1;
        out[0] = v;
        return 1;
    }
    if (!PyTuple_CheckExact(o) || PyTuple_GET_SIZE(o) > VKL_MAXDIMS) return -1;
    const int n = int(PyTuple_GET_SIZE(o));
    for (int i = 0; i < n; ++i) {
        PyObject *v = PyTuple_GET_ITEM(o, i);
        if (!PyLong_CheckExact(v)) return -1;
        out[i] = PyLong_AsSsize_t(v);
        if (out[i] == -1 && PyErr_Occurred()) return PyErr_Clear(), -1;
    }
    return n;
}

// _window_view(x, window_shape, axis, step): sliding_window_view for plain
// arguments (ints and tuples of ints, every value valid); None for anything
// else, which the Python layer then checks and explains.
PyObject *engine_window_view(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 4 || !is_array(args[0])) Py_RETURN_NONE;
    VklArrayObject *a = vkl_array(args[0]);
    const int nd = a->nd;
    vkl_intp win[VKL_MAXDIMS], axes[VKL_MAXDIMS], steps[VKL_MAXDIMS];
    const int nw = small_ints(args[1], win);
    if (nw < 0) Py_RETURN_NONE;
    int na = nw;
    if (args[2] == Py_None) {
        if (nw != nd) Py_RETURN_NONE;
        for (int i = 0; i < nd; ++i) axes[i] = i;
    } else if ((na = small_ints(args[2], axes)) != nw) {
        Py_RETURN_NONE;
    }
    int nst = small_ints(args[3], steps);
    if (nst == 1)
        for (int i = 1; i < nw; ++i) steps[i] = steps[0];
    else if (nst != nw)
        Py_RETURN_NONE;
    if (nd + nw > VKL_MAXDIMS) Py_RETURN_NONE;
    vkl_intp dims[VKL_MAXDIMS], strides[VKL_MAXDIMS];
    for (int i = 0; i < nd; ++i) {
        dims[i] = a->dimensions[i];
        strides[i] = a->strides[i];
    }
    for (int k = 0; k < nw; ++k) {
        vkl_intp ax = axes[k];
        if (ax < -nd || ax >= nd) Py_RETURN_NONE;
        if (ax < 0) ax += nd;
        const vkl_intp w = win[k], s = steps[k];
        if (w < 0 || s < 1 || w > dims[ax]) Py_RETURN_NONE;
        dims[ax] = (dims[ax] - w) / s + 1;
        if (__builtin_mul_overflow(strides[ax], s, &strides[ax])) return offsets_overflow();
        dims[nd + k] = w;
        strides[nd + k] = a->strides[ax];
    }
    return checked_view(args[0], nd + nw, dims, strides, 0);
}

}  // namespace

PyMethodDef array_strided_functions[] = {
    {"_strided_view",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_strided_view)),
     METH_FASTCALL,
     PyDoc_STR("_strided_view(x, shape, strides, offset)\n--\n\nA read-only view of x's memory, "
               "checked to stay within it.")},
    {"_window_view",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_window_view)),
     METH_FASTCALL,
     PyDoc_STR("_window_view(x, window_shape, axis, step)\n--\n\nsliding_window_view for plain "
               "valid arguments, else None.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace vkl_engine
