// engine/array_buffer.cpp: the buffer protocol both ways.
//
// Arrays export their memory with the element's format ('d', 'Zd', '>f',
// 'T{<Q:a:<Q:b:}' for records ...); a strided view is exported only to
// consumers that accept strides.  Importing copies any exporter's data through
// the matching dtype, or (frombuffer) views a contiguous buffer's bytes.
#include "array_internal.h"

#include <cstring>

namespace vkl_engine {

namespace {

// Walks the axes from first to last, expecting each stride to equal the item size times the
// extents before it. For a 2 x 3 array of 8-byte items, strides (8, 16) pass, while (24, 8) fail
// on axis 0.
bool f_contiguous(const VklArrayObject *a) {
    if (array_size(a) <= 1) return true;
    vkl_intp expected = a->descr->elsize;
    for (int i = 0; i < a->nd; ++i) {
        // The stride of an axis of extent 1 is never stepped over, so its value cannot break
        // contiguity.
        if (a->dimensions[i] == 1) continue;
        if (a->strides[i] != expected) return false;
        expected *= a->dimensions[i];
    }
    return true;
}

int array_getbuffer(PyObject *self, Py_buffer *view, int flags) {
    VklArrayObject *a = vkl_array(self);
    if ((flags & PyBUF_WRITABLE) && !array_writeable(a)) {
        PyErr_SetString(PyExc_BufferError, "array is read-only");
        return -1;
    }
    bool c_contig = a->flags & VKL_ARRAY_C_CONTIGUOUS;
    // Each contiguity flag also contains the PyBUF_STRIDES bits, so the whole mask has to match; a
    // nonzero test would take a plain strided request for a contiguous one.
    if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS) {
        if (!f_contiguous(a)) {
            PyErr_SetString(PyExc_BufferError, "array is not Fortran-contiguous");
            return -1;
        }
    } else if ((flags & PyBUF_ANY_CONTIGUOUS) == PyBUF_ANY_CONTIGUOUS) {
        if (!c_contig && !f_contiguous(a)) {
            PyErr_SetString(PyExc_BufferError, "array is not contiguous");
            return -1;
        }
    } else if ((flags & PyBUF_C_CONTIGUOUS) == PyBUF_C_CONTIGUOUS ||
               (flags & PyBUF_STRIDES) != PyBUF_STRIDES) {
        // Also reached by consumers that did not ask for strides: they get a null strides pointer
        // below and will assume C order.
        if (!c_contig) {
            PyErr_SetString(PyExc_BufferError, "array is not C-contiguous");
            return -1;
        }
    }
    view->buf = a->data;
    // This reference keeps the array alive while the consumer holds pointers to its data, shape
    // and strides; PyBuffer_Release drops it.
    view->obj = Py_NewRef(self);
    view->len = array_size(a) * a->descr->elsize;
    view->readonly = !array_writeable(a);
    view->itemsize = a->descr->elsize;
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char *>(descr_format(a->descr)) : nullptr;
    if (flags & PyBUF_ND) {
        view->ndim = a->nd;
        view->shape = a->dimensions;
    } else {
        view->ndim = 1;
        view->shape = nullptr;
    }
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? a->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

}  // namespace

// No release function is needed, since a view allocates nothing of its own.
PyBufferProcs array_as_buffer = {boundary_entry<array_getbuffer>, nullptr};

PyObject *array_from_buffer_copy(PyObject *obj, VklDescrObject *dtype) {
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) < 0) return nullptr;
    // Declared before `source`, so destroyed after it: the temporary array is gone before the
    // exporter gets its memory back, on early returns too.
    struct Release {
        Py_buffer *v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    VklDescrObject *src = descr_from_format(view.format, view.itemsize);
    if (!src) return nullptr;
    vkl_intp dims[VKL_MAXDIMS];
    const vkl_intp *shape = view.shape;
    int nd = view.ndim;
    // Without a shape the data is taken as one flat axis: 24 bytes of 8-byte items give dims[0] =
    // 3. A null shape with ndim 0 is a scalar and stays so.
    if (!shape && nd != 0) {
        nd = 1;
        dims[0] = view.len / view.itemsize;
        shape = dims;
    }
    // The exporter's memory, seen as an array for the copy only.
    Ref source = Ref::steal(array_new(&ArrayType, src, nd, shape, view.strides,
                                      static_cast<char *>(view.buf), false, nullptr));
    if (!source) return nullptr;
    VklArrayObject *s = vkl_array(source.get());
    return array_copy_to(s, dtype ? dtype : s->descr, &ArrayType);
}

PyObject *array_frombuffer(PyObject *buffer, VklDescrObject *dtype) {
    // On the heap because the view must outlive this call, along with the array that uses its
    // memory.
    ImportedBuffer view(static_cast<Py_buffer *>(PyMem_Calloc(1, sizeof(Py_buffer))));
    if (!view) return PyErr_NoMemory();
    bool writeable = true;
    if (PyObject_GetBuffer(buffer, view.get(), PyBUF_WRITABLE) < 0) {
        // Only a BufferError leads to the read-only retry; other errors, such as a TypeError for
        // an object without the buffer protocol, reach the caller.
        if (!PyErr_ExceptionMatches(PyExc_BufferError)) return nullptr;
        PyErr_Clear();
        writeable = false;
        if (PyObject_GetBuffer(buffer, view.get(), PyBUF_SIMPLE) < 0) return nullptr;
    }
    if (view->len % dtype->elsize != 0) {
        PyErr_Format(PyExc_ValueError,
                     "buffer size (%zd bytes) must be a multiple of the item size (%zd bytes)",
                     view->len, dtype->elsize);
        return nullptr;
    }
    vkl_intp n = view->len / dtype->elsize;
    Py_INCREF(dtype);
    PyObject *result = array_new(&ArrayType, dtype, 1, &n, nullptr, static_cast<char *>(view->buf),
                                 writeable, buffer);
    if (!result) return nullptr;
    // Ownership of the view moves to the array only once it exists; until then the local holder
    // keeps it.
    array_obj(result)->imported = view.release();
    return result;
}

}  // namespace vkl_engine
