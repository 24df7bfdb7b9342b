// engine/array_internal.h: the array object as the core allocates it, and helpers
// shared by the array files.
#ifndef VKL_ENGINE_ARRAY_INTERNAL_H
#define VKL_ENGINE_ARRAY_INTERNAL_H

#include "descr.h"
#include "walk.h"

#include <memory>

#include <cstddef>

namespace vkl_engine {

constexpr int VKL_MAXDIMS = VKL_MAX_DIMS;
// Largest allocation the core attempts; beyond it creation raises MemoryError
// up front instead of asking the allocator for the impossible.
constexpr vkl_intp VKL_MAX_ALLOC = vkl_intp{1} << 40;

// Arrays of up to this many dimensions keep their shape and strides in the
// object, and arrays of up to this many bytes their data: the arrays of short
// calls (a scalar operand, a transform of a few points) then cost one
// allocation instead of three.
constexpr int ARRAY_INLINE_DIMS = 4;
constexpr std::size_t ARRAY_INLINE_BYTES = 128;

struct ArrayObj {
    VklArrayObject base;  // host layout first
    PyObject *weakreflist;
    void *owned;               // storage the array allocated, or nullptr
    std::size_t owned_mapped;  // how data_free gives it back (memory.h)
    Py_buffer *imported;       // another object's buffer the data lives in
    bool may_write;            // the writeable bit may be set again
    vkl_intp inline_dims[2 * ARRAY_INLINE_DIMS];
    // Zeroed with the object; aligned for every element type.
    alignas(16) unsigned char inline_data[ARRAY_INLINE_BYTES];
};

// Frees an imported buffer view (PyMem-allocated), releasing the exporter's
// buffer when one was obtained.
struct ReleaseImported {
    void operator()(Py_buffer *view) const noexcept {
        if (view->obj) PyBuffer_Release(view);
        PyMem_Free(view);
    }
};
using ImportedBuffer = std::unique_ptr<Py_buffer, ReleaseImported>;

inline ArrayObj *array_obj(PyObject *o) { return reinterpret_cast<ArrayObj *>(o); }
inline VklArrayObject *vkl_array(PyObject *o) { return reinterpret_cast<VklArrayObject *>(o); }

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
// C-order strides for a shape.
void c_strides(int nd, const vkl_intp *dims, vkl_intp elsize, vkl_intp *strides);
// A view of `self` (same type) sharing its memory; steals `descr`.
PyObject *array_view(PyObject *self, VklDescrObject *descr, int nd, const vkl_intp *dims,
                     const vkl_intp *strides, char *data);
// C-ordered copy converted to `descr` exactly as given (borrowed), of type `subtype`.
PyObject *array_copy_to(VklArrayObject *a, VklDescrObject *descr, PyTypeObject *subtype);
// Copy values between same-shaped arrays, no checks.
int copy_values(VklArrayObject *dst, VklArrayObject *src);
// Copies src (of type `sd`, strides broadcast to dst's shape, not
// overlapping dst) into dst split over threads when the copy is large and
// needs no conversion (array_copy_split.cpp): 1 done, 0 not taken (nothing
// written), -1 with an error set.
int copy_split(VklArrayObject *dst, const char *src, const vkl_intp *src_strides,
               const VklDescrObject *sd);
// Writes one element (dst's dtype, dst's byte order) over all of dst (fill.cpp).
int fill_with_element(VklArrayObject *dst, const char *elem);
PyObject *array_tolist(VklArrayObject *a);
// A tuple of n Python ints (a shape or strides).
PyObject *intp_tuple(int n, const vkl_intp *v);

// ---- operators (array_operators.cpp) ----------------------------------------------
// The number slots: arithmetic, bitwise and in-place operators through the
// element-wise ufuncs, @ through vorkal.matmul, and the conversions below.
extern PyNumberMethods array_as_number;
PyObject *array_richcompare(PyObject *self, PyObject *other, int cmp);

// ---- conversion to Python scalars (array_scalar.cpp) ------------------------------
int array_bool(PyObject *self);
PyObject *array_int(PyObject *self);
PyObject *array_float(PyObject *self);
PyObject *array_index(PyObject *self);
PyObject *array_complex(PyObject *self, PyObject *);     // the __complex__ method
PyObject *array_format(PyObject *self, PyObject *spec);  // the __format__ method

// ---- indexing (array_index.cpp) -------------------------------------------------
PyObject *array_subscript(PyObject *self, PyObject *key);
int array_ass_subscript(PyObject *self, PyObject *key, PyObject *value);
PyObject *array_item(PyObject *self, Py_ssize_t i);
PyObject *array_reshape(PyObject *self, PyObject *args);
PyObject *array_transpose(PyObject *self, PyObject *args);

// ---- integer-array and mask indexing (array_fancy_index.cpp) ---------------------
// The key holds an integer array of one or more dimensions, a boolean array
// (or Python bool) or a list: basic indexing does not apply.
bool index_is_advanced(PyObject *key);
// x[key] and x[key] = value for such keys; the result is a new array.
PyObject *array_advanced_subscript(PyObject *self, PyObject *key);
int array_advanced_ass_subscript(PyObject *self, PyObject *key, PyObject *value);
// The module functions _advanced_getitem and _advanced_setitem.
extern PyMethodDef array_fancy_index_functions[];

// ---- DLPack (array_dlpack.cpp) -----------------------------------------------------
// ndarray.__dlpack__ (fastcall with keywords) and ndarray.__dlpack_device__.
PyObject *array_dlpack(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames);
PyObject *array_dlpack_device(PyObject *self, PyObject *);
// The module function _from_dlpack_capsule.
extern PyMethodDef array_dlpack_functions[];

// ---- buffers (array_buffer.cpp) ----------------------------------------------------
extern PyBufferProcs array_as_buffer;
// Copy of any buffer exporter's data, converted to `dtype` when given.
PyObject *array_from_buffer_copy(PyObject *obj, VklDescrObject *dtype);
PyObject *array_frombuffer(PyObject *buffer, VklDescrObject *dtype);

// ---- creation (array_create.cpp) -------------------------------------------------
// A shape given as an int or a sequence of ints -> dims (at most VKL_MAXDIMS);
// returns nd, or -1.  `what`: the TypeError text for anything else.  Entries
// are not checked for sign here.
int parse_shape(PyObject *obj, vkl_intp *dims,
                const char *what = "shape must be an int or a sequence of ints");
// A new array from nested sequences, numbers, buffers or arrays (always a copy).
PyObject *array_make(PyObject *obj, VklDescrObject *dtype);
// ndarray(shape, dtype='float64').
PyObject *array_tp_new(PyTypeObject *subtype, PyObject *args, PyObject *kwds);
// The module functions array, asarray, empty, zeros, frombuffer.
extern PyMethodDef array_creation_functions[];

// ---- creation and manipulation helpers (array_build.cpp) -------------------------
// The module functions _broadcast_to and _fill_linear.
extern PyMethodDef array_build_functions[];
// The module function _strided_view (array_strided.cpp).
extern PyMethodDef array_strided_functions[];

// ---- pickling and copying (array_pickle.cpp) ----------------------------------------
PyObject *array_reduce_ex(PyObject *self, PyObject *protocol);
PyObject *array_reduce(PyObject *self, PyObject *);
PyObject *array_copy_dunder(PyObject *self, PyObject *);
PyObject *array_deepcopy_dunder(PyObject *self, PyObject *memo);
// Adds the module-level reconstructor _reconstruct.
int array_pickle_module_init(PyObject *module);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_ARRAY_INTERNAL_H
