// engine/array_create.cpp: arrays from Python objects: nested sequences, numbers,
// buffers and arrays nested in sequences.
//
// Two passes: the first finds the shape (ragged nesting is a ValueError) and,
// without a dtype, the element kind; the second converts every value in place.
#include "array_internal.h"
#include "pyref.h"

namespace vkl_engine {

namespace {

enum Kind { KIND_NONE = 0, KIND_INT, KIND_FLOAT, KIND_COMPLEX };

struct Discovery {
    bool records = false;       // tuples are record values, not nesting
    bool infer = false;         // no dtype given: find one
    int nd = -1;                // depth of the elements, once known
    int known = 0;              // dims[0..known) are fixed
    vkl_intp dims[VKL_MAXDIMS];
    Kind kind = KIND_NONE;
    Ref from_arrays;            // promoted dtype of nested arrays
};

bool is_text(PyObject *o) {
    return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o);
}

bool is_nesting(PyObject *o, const Discovery &st) {
    if (PyList_Check(o)) return true;
    if (PyTuple_Check(o)) return !st.records;
    return !is_array(o) && !is_text(o) && !PyDict_Check(o) && PySequence_Check(o);
}

int ragged() {
    PyErr_SetString(PyExc_ValueError,
                    "cannot build an array from ragged nested sequences (their lengths or "
                    "depths differ)");
    return -1;
}

int set_leaf_depth(Discovery &st, int depth) {
    if (st.nd < 0) st.nd = depth;
    return st.nd == depth ? 0 : ragged();
}

int set_dim(Discovery &st, int depth, vkl_intp n) {
    if (depth >= VKL_MAXDIMS) {
        PyErr_Format(PyExc_ValueError, "nested sequences are deeper than %d dimensions",
                     VKL_MAXDIMS);
        return -1;
    }
    if (depth < st.known) return st.dims[depth] == n ? 0 : ragged();
    st.dims[depth] = n;
    st.known = depth + 1;
    return 0;
}

int note_scalar(PyObject *o, Discovery &st) {
    Kind k;
    if (PyComplex_Check(o)) {
        k = KIND_COMPLEX;
    } else if (PyFloat_Check(o)) {
        k = KIND_FLOAT;
    } else if (PyLong_Check(o) || PyIndex_Check(o)) {
        k = KIND_INT;
    } else if (Py_TYPE(o)->tp_as_number && Py_TYPE(o)->tp_as_number->nb_float) {
        k = KIND_FLOAT;
    } else {
        PyErr_Format(PyExc_TypeError, "cannot build an array element from %.200s",
                     Py_TYPE(o)->tp_name);
        return -1;
    }
    if (k > st.kind) st.kind = k;
    return 0;
}

int discover(PyObject *o, int depth, Discovery &st) {
    if (is_text(o)) {
        PyErr_Format(PyExc_TypeError, "cannot build an array from %.200s", Py_TYPE(o)->tp_name);
        return -1;
    }
    if (is_array(o)) {
        VklArrayObject *a = vkl_array(o);
        for (int i = 0; i < a->nd; ++i)
            if (set_dim(st, depth + i, a->dimensions[i]) < 0) return -1;
        if (set_leaf_depth(st, depth + a->nd) < 0) return -1;
        if (st.infer) {
            VklDescrObject *d = a->descr;
            VklDescrObject *p = st.from_arrays
                                    ? descr_promote(reinterpret_cast<VklDescrObject *>(
                                                        st.from_arrays.get()), d)
                                    : descr_native(d);
            if (!p) return -1;
            st.from_arrays = Ref::steal(reinterpret_cast<PyObject *>(p));
        }
        return 0;
    }
    if (!is_nesting(o, st)) {
        if (set_leaf_depth(st, depth) < 0) return -1;
        if (st.infer && !st.records) return note_scalar(o, st);
        return 0;
    }
    if (st.nd >= 0 && depth >= st.nd) return ragged();
    Ref seq = Ref::steal(PySequence_Fast(o, "expected a sequence"));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    if (set_dim(st, depth, n) < 0) return -1;
    if (n == 0) return set_leaf_depth(st, depth + 1);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (discover(PySequence_Fast_GET_ITEM(seq.get(), i), depth + 1, st) < 0) return -1;
    return 0;
}

int fill(PyObject *o, int depth, char *dst, VklArrayObject *out, const Discovery &st) {
    if (is_array(o)) {
        VklArrayObject *a = vkl_array(o);
        if (depth + a->nd != out->nd) return ragged();
        for (int i = 0; i < a->nd; ++i)
            if (a->dimensions[i] != out->dimensions[depth + i]) return ragged();
        return iterate2(a->nd, a->dimensions, dst, out->strides + depth, a->data, a->strides,
                        [&](char *d, vkl_intp ds, const char *s, vkl_intp ss, vkl_intp n) {
                            return cast_strided(s, ss, a->descr, d, ds, out->descr, n);
                        });
    }
    if (depth == out->nd) {
        if (is_nesting(o, st)) return ragged();
        return pack_value(o, out->descr, dst);
    }
    if (!is_nesting(o, st)) return ragged();
    Ref seq = Ref::steal(PySequence_Fast(o, "expected a sequence"));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    if (n != out->dimensions[depth]) return ragged();  // changed since the first pass
    for (Py_ssize_t i = 0; i < n; ++i)
        if (fill(PySequence_Fast_GET_ITEM(seq.get(), i), depth + 1,
                 dst + i * out->strides[depth], out, st) < 0)
            return -1;
    return 0;
}

}  // namespace

PyObject *array_make(PyObject *obj, VklDescrObject *dtype) {
    if (is_array(obj))
        return array_copy_to(vkl_array(obj), dtype ? dtype : vkl_array(obj)->descr, &ArrayType);
    if (!PyList_Check(obj) && !PyTuple_Check(obj) && PyObject_CheckBuffer(obj))
        return array_from_buffer_copy(obj, dtype);
    Discovery st;
    st.records = dtype && descr_is_record(dtype);
    st.infer = !dtype;
    if (discover(obj, 0, st) < 0) return nullptr;
    if (st.nd < 0) st.nd = st.known;
    Ref descr;
    if (dtype) {
        descr = Ref::borrow(reinterpret_cast<PyObject *>(dtype));
    } else {
        static const int kind_type[] = {VKL_DOUBLE, VKL_INTP, VKL_DOUBLE, VKL_CDOUBLE};
        if (st.from_arrays && st.kind == KIND_NONE) {
            descr = std::move(st.from_arrays);
        } else {
            descr = Ref::steal(reinterpret_cast<PyObject *>(descr_from_typenum(kind_type[st.kind])));
            if (descr && st.from_arrays)
                descr = Ref::steal(reinterpret_cast<PyObject *>(descr_promote(
                    reinterpret_cast<VklDescrObject *>(descr.get()),
                    reinterpret_cast<VklDescrObject *>(st.from_arrays.get()))));
        }
        if (!descr) return nullptr;
    }
    Ref out = Ref::steal(array_new(&ArrayType, reinterpret_cast<VklDescrObject *>(descr.release()),
                                   st.nd, st.dims, nullptr, nullptr, true, nullptr));
    if (!out) return nullptr;
    VklArrayObject *a = vkl_array(out.get());
    if (array_size(a) > 0 && fill(obj, 0, a->data, a, st) < 0) return nullptr;
    // Nested arrays are copied as raw elements, padding included.
    clear_longdouble_padding(a);
    return out.release();
}

}  // namespace vkl_engine
