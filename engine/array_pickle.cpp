// engine/array_pickle.cpp: pickling and copying of arrays.
//
// An array reduces to _reconstruct(type, dtype, shape, data) plus the
// instance state of subclasses.  `data` holds the elements in C order: a
// bytes object below protocol 5, a PickleBuffer from protocol 5 on, so that a
// buffer_callback can send the array's own memory out of band.  The
// reconstructor trusts nothing it is given: the type must be an array type
// and the data must hold exactly size * itemsize bytes; bool bytes are made 0
// or 1 as long double padding is cleared.  The result is always
// a fresh, owning, writeable array, never a view of the received buffer,
// which may be read-only, unaligned, or the sender's own array.
#include "array_internal.h"

#include <cstring>

namespace vkl_engine {

namespace {

// `self` when it is C-contiguous, else a C-ordered copy of it.
Ref contiguous(PyObject *self) {
    VklArrayObject *a = vkl_array(self);
    if (a->flags & VKL_ARRAY_C_CONTIGUOUS) return Ref::borrow(self);
    return Ref::steal(array_copy_to(a, a->descr, &ArrayType));
}

PyObject *shape_tuple(const VklArrayObject *a) {
    Ref t = Ref::steal(PyTuple_New(a->nd));
    if (!t) return nullptr;
    for (int i = 0; i < a->nd; ++i) {
        PyObject *x = PyLong_FromSsize_t(a->dimensions[i]);
        if (!x) return nullptr;
        PyTuple_SET_ITEM(t.get(), i, x);
    }
    return t.release();
}

// The instance state of a subclass (its __dict__ and slots), or None.
Ref get_state(PyObject *self) {
    if (Py_TYPE(self) == &ArrayType) return Ref::borrow(Py_None);
    return Ref::steal(PyObject_CallMethod(self, "__getstate__", nullptr));
}

int update_attrs(PyObject *obj, PyObject *attrs) {
    if (!PyDict_Check(attrs)) {
        PyErr_Format(PyExc_TypeError, "array state must be a dict, not %.200s",
                     Py_TYPE(attrs)->tp_name);
        return -1;
    }
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(attrs, &pos, &key, &value))
        if (PyObject_SetAttr(obj, key, value) < 0) return -1;
    return 0;
}

// Give `obj` the state `state` as pickle and copy do: through __setstate__
// when the type has one, else a dict of attributes, or a (dict, slots) pair.
int set_state(PyObject *obj, PyObject *state) {
    if (state == Py_None) return 0;
    PyObject *setstate_raw;
    if (PyObject_GetOptionalAttrString(obj, "__setstate__", &setstate_raw) < 0) return -1;
    Ref setstate = Ref::steal(setstate_raw);
    if (setstate) {
        Ref r = Ref::steal(PyObject_CallOneArg(setstate.get(), state));
        return r ? 0 : -1;
    }
    PyObject *attrs = state, *slots = Py_None;
    if (PyTuple_Check(state) && PyTuple_GET_SIZE(state) == 2) {
        attrs = PyTuple_GET_ITEM(state, 0);
        slots = PyTuple_GET_ITEM(state, 1);
    }
    if (attrs != Py_None && update_attrs(obj, attrs) < 0) return -1;
    return slots == Py_None ? 0 : update_attrs(obj, slots);
}

PyObject *module_attr(const char *module, const char *name) {
    Ref m = Ref::steal(PyImport_ImportModule(module));
    return m ? PyObject_GetAttrString(m.get(), name) : nullptr;
}

// A fresh C-ordered array of `self`'s type with its dtype and values.
PyObject *copy_data(PyObject *self) {
    VklArrayObject *a = vkl_array(self);
    return array_copy_to(a, a->descr, Py_TYPE(self));
}

}  // namespace

namespace {

PyObject *reduce_for(PyObject *self, int protocol) {
    VklArrayObject *a = vkl_array(self);
    Ref src = contiguous(self);
    if (!src) return nullptr;
    Ref data;
    if (protocol >= 5) {
        data = Ref::steal(PyPickleBuffer_FromObject(src.get()));
    } else {
        VklArrayObject *s = src.arr();
        data = Ref::steal(PyBytes_FromStringAndSize(s->data, array_size(s) * s->descr->elsize));
    }
    Ref shape = Ref::steal(shape_tuple(a));
    Ref rebuild = Ref::steal(module_attr("vorkal._core._engine", "_reconstruct"));
    Ref state = get_state(self);
    if (!data || !shape || !rebuild || !state) return nullptr;
    PyObject *type = as_object(Py_TYPE(self));
    PyObject *descr = as_object(a->descr);
    if (state.get() == Py_None)
        return Py_BuildValue("(O(OOOO))", rebuild.get(), type, descr, shape.get(), data.get());
    return Py_BuildValue("(O(OOOO)O)", rebuild.get(), type, descr, shape.get(), data.get(),
                         state.get());
}

}  // namespace

PyObject *array_reduce_ex(PyObject *self, PyObject *arg) {
    const int protocol = PyLong_AsInt(arg);
    if (protocol == -1 && PyErr_Occurred()) return nullptr;
    return reduce_for(self, protocol);
}

// Without a protocol the data travels in band, as bytes.
PyObject *array_reduce(PyObject *self, PyObject *) { return reduce_for(self, 2); }

PyObject *array_copy_dunder(PyObject *self, PyObject *) {
    Ref result = Ref::steal(copy_data(self));
    Ref state = get_state(self);
    if (!result || !state) return nullptr;
    if (state.get() != Py_None) {
        // A shallow copy gets its own containers holding the same objects.
        Ref copy = Ref::steal(module_attr("copy", "copy"));
        if (!copy) return nullptr;
        state = Ref::steal(PyObject_CallOneArg(copy.get(), state.get()));
        if (!state || set_state(result.get(), state.get()) < 0) return nullptr;
    }
    return result.release();
}

PyObject *array_deepcopy_dunder(PyObject *self, PyObject *memo) {
    Ref result = Ref::steal(copy_data(self));
    Ref state = get_state(self);
    if (!result || !state) return nullptr;
    if (state.get() != Py_None) {
        // Registered before the state is copied, so that attributes referring
        // back to this array refer to the copy.
        if (PyDict_Check(memo)) {
            Ref key = Ref::steal(PyLong_FromVoidPtr(self));
            if (!key || PyDict_SetItem(memo, key.get(), result.get()) < 0) return nullptr;
        }
        Ref deepcopy = Ref::steal(module_attr("copy", "deepcopy"));
        if (!deepcopy) return nullptr;
        state =
            Ref::steal(PyObject_CallFunctionObjArgs(deepcopy.get(), state.get(), memo, nullptr));
        if (!state || set_state(result.get(), state.get()) < 0) return nullptr;
    }
    return result.release();
}

namespace {

PyObject *engine_reconstruct(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 4) {
        PyErr_Format(PyExc_TypeError, "_reconstruct() takes 4 arguments (%zd given)", nargs);
        return nullptr;
    }
    PyObject *type = args[0], *dtype = args[1], *shape = args[2], *data = args[3];
    if (!PyType_Check(type) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(type), &ArrayType)) {
        PyErr_Format(PyExc_TypeError, "pickled array: %R is not an array type", type);
        return nullptr;
    }
    auto *subtype = reinterpret_cast<PyTypeObject *>(type);
    if (!PyTuple_Check(shape)) {
        PyErr_Format(PyExc_TypeError, "pickled array: shape must be a tuple, not %.200s",
                     Py_TYPE(shape)->tp_name);
        return nullptr;
    }
    vkl_intp dims[VKL_MAXDIMS];
    int nd = parse_shape(shape, dims);
    if (nd < 0) return nullptr;
    VklDescrObject *d;
    if (descr_converter(dtype, &d) < 0) return nullptr;
    Ref dref = Ref::steal(as_object(d));
    vkl_intp size;
    if (shape_size(nd, dims, d->elsize, &size) < 0) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_BufferError))
            return nullptr;
        PyErr_Format(PyExc_TypeError,
                     "pickled array: data must be a C-contiguous buffer, not %.200s",
                     Py_TYPE(data)->tp_name);
        return nullptr;
    }
    struct Release {
        Py_buffer *v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    // shape_size has ruled out overflow of size * itemsize.
    const vkl_intp nbytes = size * d->elsize;
    if (view.len != nbytes) {
        PyErr_Format(PyExc_ValueError,
                     "pickled array: data has %zd bytes, but shape %R of dtype %R needs %zd",
                     view.len, shape, dtype, nbytes);
        return nullptr;
    }
    Ref result = Ref::steal(array_new(subtype, reinterpret_cast<VklDescrObject *>(dref.release()),
                                      nd, dims, nullptr, nullptr, true, nullptr));
    if (!result) return nullptr;
    if (nbytes > 0) std::memcpy(result.arr()->data, view.buf, static_cast<size_t>(nbytes));
    // The bytes come from elsewhere: long double padding is not trusted, and
    // bool bytes other than 0 and 1 are made 1 (every kernel reads any
    // non-zero byte as true; a fresh array need not carry the odd bytes on).
    if (clear_longdouble_padding(result.arr()) < 0) return nullptr;
    if (d->type_num == VKL_BOOL)
        for (vkl_intp i = 0; i < nbytes; ++i)
            result.arr()->data[i] = result.arr()->data[i] != 0 ? 1 : 0;
    return result.release();
}

PyMethodDef pickle_module_functions[] = {
    {"_reconstruct",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_reconstruct)),
     METH_FASTCALL,
     PyDoc_STR("_reconstruct(type, dtype, shape, data, /)\n--\n\n"
               "Rebuild a pickled array: a new array of `type` (an array type) with `dtype` "
               "and `shape`, its values copied from `data`, a buffer of exactly "
               "size * itemsize bytes in C order.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace

int array_pickle_module_init(PyObject *module) {
    return PyModule_AddFunctions(module, pickle_module_functions);
}

}  // namespace vkl_engine
