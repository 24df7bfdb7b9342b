// engine/array_internal.h: the array object as the core allocates it, and helpers
// shared by the array files.
#ifndef VKL_ENGINE_ARRAY_INTERNAL_H
#define VKL_ENGINE_ARRAY_INTERNAL_H

#include "descr.h"

namespace vkl_engine {

constexpr int VKL_MAXDIMS = 64;
// Largest allocation the core attempts; beyond it creation raises MemoryError
// up front instead of asking the allocator for the impossible.
constexpr vkl_intp VKL_MAX_ALLOC = vkl_intp{1} << 40;

struct ArrayObj {
    VklArrayObject base;       // host layout first
    PyObject *weakreflist;
    void *owned;               // storage the array allocated, or nullptr
    Py_buffer *imported;       // another object's buffer the data lives in
    bool may_write;            // the writeable bit may be set again
};

inline ArrayObj *array_obj(PyObject *o) { return reinterpret_cast<ArrayObj *>(o); }
inline VklArrayObject *vkl_array(PyObject *o) { return reinterpret_cast<VklArrayObject *>(o); }
inline PyObject *as_pyobj(VklArrayObject *a) { return reinterpret_cast<PyObject *>(a); }

// Element count; the product of a zero-size shape's other dims may overflow,
// so a zero anywhere decides first.
inline vkl_intp array_size(const VklArrayObject *a) {
    for (int i = 0; i < a->nd; ++i)
        if (a->dimensions[i] == 0) return 0;
    vkl_intp n = 1;
    for (int i = 0; i < a->nd; ++i) n *= a->dimensions[i];
    return n;
}
inline bool array_writeable(const VklArrayObject *a) { return a->flags & VKL_ARRAY_WRITEABLE; }

// Total element count of a shape, with overflow and sign checks (ValueError).
int shape_size(int nd, const vkl_intp *dims, vkl_intp elsize, vkl_intp *size);
// Shape argument (int or sequence of ints) -> dims; returns nd or -1.
int parse_shape(PyObject *obj, vkl_intp *dims);
// C-order strides for a shape.
void c_strides(int nd, const vkl_intp *dims, vkl_intp elsize, vkl_intp *strides);
// A view of `self` (same type) sharing its memory; steals `descr`.
PyObject *array_view(PyObject *self, VklDescrObject *descr, int nd, const vkl_intp *dims,
                     const vkl_intp *strides, char *data);
// C-ordered copy converted to `descr` exactly as given (borrowed), of type `subtype`.
PyObject *array_copy_to(VklArrayObject *a, VklDescrObject *descr, PyTypeObject *subtype);
// Copy values between same-shaped arrays, no checks.
int copy_values(VklArrayObject *dst, VklArrayObject *src);
PyObject *array_tolist(VklArrayObject *a);

// Calls inner(p0, stride0, p1, stride1, n) once per run along the last axis of
// a common shape; stops at the first negative result.
template <class F>
int iterate2(int nd, const vkl_intp *shape, char *p0, const vkl_intp *s0, const char *p1,
             const vkl_intp *s1, F &&inner) {
    if (nd == 0) return inner(p0, vkl_intp{0}, p1, vkl_intp{0}, vkl_intp{1});
    for (int i = 0; i < nd; ++i)
        if (shape[i] == 0) return 0;
    vkl_intp idx[VKL_MAXDIMS] = {0};
    const vkl_intp n = shape[nd - 1], a = s0[nd - 1], b = s1[nd - 1];
    for (;;) {
        if (inner(p0, a, p1, b, n) < 0) return -1;
        int k = nd - 2;
        for (; k >= 0; --k) {
            if (++idx[k] < shape[k]) {
                p0 += s0[k];
                p1 += s1[k];
                break;
            }
            p0 -= s0[k] * (shape[k] - 1);
            p1 -= s1[k] * (shape[k] - 1);
            idx[k] = 0;
        }
        if (k < 0) return 0;
    }
}

// ---- indexing (array_index.cpp) -------------------------------------------------
PyObject *array_subscript(PyObject *self, PyObject *key);
int array_ass_subscript(PyObject *self, PyObject *key, PyObject *value);
PyObject *array_item(PyObject *self, Py_ssize_t i);
PyObject *array_reshape(PyObject *self, PyObject *args);
PyObject *array_transpose(PyObject *self, PyObject *args);

// ---- buffers (array_buffer.cpp) ----------------------------------------------------
extern PyBufferProcs array_as_buffer;
// Copy of any buffer exporter's data, converted to `dtype` when given.
PyObject *array_from_buffer_copy(PyObject *obj, VklDescrObject *dtype);
PyObject *array_frombuffer(PyObject *buffer, VklDescrObject *dtype);

// ---- creation (array_create.cpp) -------------------------------------------------
// A new array from nested sequences, numbers, buffers or arrays (always a copy).
PyObject *array_make(PyObject *obj, VklDescrObject *dtype);

// ---- pickling and copying (array_pickle.cpp) ----------------------------------------
PyObject *array_reduce_ex(PyObject *self, PyObject *protocol);
PyObject *array_copy_dunder(PyObject *self, PyObject *);
PyObject *array_deepcopy_dunder(PyObject *self, PyObject *memo);
// Adds the module-level reconstructor _reconstruct.
int array_pickle_module_init(PyObject *module);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_ARRAY_INTERNAL_H
