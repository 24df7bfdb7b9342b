// engine/core.h: what the parts of the array core offer one another.
//
// dtype.cpp and array*.cpp own descriptors and arrays; ufunc*.cpp owns the
// ufunc type and its call machinery; module.cpp assembles the module and the
// capsule tables.  Functions follow the interpreter's convention: a new
// reference or nullptr / -1 with an error set.
#ifndef VKL_ENGINE_CORE_H
#define VKL_ENGINE_CORE_H

#include "vkl_host.h"
#include "vkl_ref.h"

namespace vkl_engine {

using vkl_host::as_object;
using vkl_host::boundary_entry;
using vkl_host::python_boundary;
using vkl_host::Ref;

// A static type object, defined in one place: `fill` sets its slots by name
// on a zeroed object, so nothing is left to a later init function.
template <class Fill>
PyTypeObject static_type(const char *name, Py_ssize_t basicsize, Fill &&fill) {
    PyTypeObject t{};
    PyVarObject head = {PyObject_HEAD_INIT(nullptr) 0};
    t.ob_base = head;
    t.tp_name = name;
    t.tp_basicsize = basicsize;
    fill(t);
    return t;
}
// Readies a static type on the module's first execution; later executions
// (a re-import after the module was dropped) find it ready.  0 / -1.
inline int ready_once(PyTypeObject *type) {
    return (type->tp_flags & Py_TPFLAGS_READY) ? 0 : PyType_Ready(type);
}

// ---- descriptors (dtype.cpp) ----------------------------------------------
extern PyTypeObject DescrType;  // vorkal.dtype
// The int32 dtype class, which the capsule table publishes (the classes of
// the other built-in types live in dtype.cpp's table).
extern PyObject *Int32DTypeClass;

int dtype_module_init(PyObject *module);  // ready types, create classes; 0 / -1

// New reference to the native built-in descriptor for a type number.
VklDescrObject *descr_from_typenum(int type_num);
// The native descriptor of a built-in type, borrowed (the type table holds
// it for good); nullptr with ValueError set when there is none.
VklDescrObject *builtin_descr(int type_num);
// Any accepted dtype description (name, typestr, dtype, record list, None ->
// float64) to a new descriptor reference.  0 / -1.
int descr_converter(PyObject *obj, VklDescrObject **out);
bool descr_equal(const VklDescrObject *a, const VklDescrObject *b);
bool descr_is_native(const VklDescrObject *d);
// Same layout in native byte order (new reference).
VklDescrObject *descr_native(VklDescrObject *d);
// Safe casting between built-in types (records: only to an equal record):
// 1 or 0, or -1 with an error set (a record copy that could not be made).
int can_cast_safely(const VklDescrObject *from, const VklDescrObject *to);

// ---- arrays (array*.cpp) --------------------------------------------------
extern PyTypeObject ArrayType;  // vorkal.ndarray

int array_module_init(PyObject *module);

// New array.  Steals `descr`.  strides == nullptr: C order.  data == nullptr:
// allocate (zero-filled) and own it.  base: kept alive (new reference taken).
PyObject *array_new(PyTypeObject *subtype, VklDescrObject *descr, int nd, const vkl_intp *dims,
                    const vkl_intp *strides, char *data, bool writeable, PyObject *base);
// New C-ordered, writeable array that allocates its data, for a result whose
// every element the caller writes: the contents are unspecified (a freed large
// block may be reused unzeroed), except for types with invalid byte patterns
// or padding (bool, long double, records), which come zeroed.  Steals `descr`.
PyObject *array_new_unfilled(PyTypeObject *subtype, VklDescrObject *descr, int nd,
                             const vkl_intp *dims);
// asarray(obj, dtype): obj unchanged when it is already an array of that
// dtype (or dtype == nullptr); otherwise a new C-ordered array.
PyObject *array_from_any(PyObject *obj, VklDescrObject *dtype);
// The 0-d array that array_from_any(obj, nullptr) makes of an exact Python
// float, complex or int (one that fits int64), made without shape discovery;
// nullptr with no error set for anything else, nullptr with an error set
// when allocation fails.
PyObject *array_from_exact_scalar(PyObject *obj);
// The type of that 0-d array (float64, complex128, int64) with its value
// stored at dst (16 bytes, aligned for each of them), or -1 with nothing
// stored and no error set for anything else.
int exact_scalar_value(PyObject *obj, char *dst);
// C-ordered, native-byte-order copy of `a` converted to `descr` (borrowed).
PyObject *array_copy_as(VklArrayObject *a, VklDescrObject *descr);
// dst[...] = src with broadcasting and value conversion.  0 / -1.
int array_assign(VklArrayObject *dst, VklArrayObject *src);
// Recompute the C-contiguous bit of the flags word.
void array_update_contiguity(VklArrayObject *a);
// Data pointer and strides are multiples of the dtype's alignment (frombuffer
// can give unaligned arrays; loops get aligned copies).
bool array_is_aligned(const VklArrayObject *a);
// The byte ranges the two arrays touch intersect (never for an empty array).
bool arrays_overlap(const VklArrayObject *a, const VklArrayObject *b);
// Same data, shape and strides: the in-place case loops are written for.
bool arrays_identical(const VklArrayObject *a, const VklArrayObject *b);
// Zeroes the padding bytes of every longdouble / clongdouble element (no-op
// for other types), so that no leftover memory shows through.  0 / -1.
int clear_longdouble_padding(VklArrayObject *a);

inline bool is_array(PyObject *o) { return PyObject_TypeCheck(o, &ArrayType); }

// A sequence's items as a tuple or as PySequence_Fast gives them (`what` is
// its TypeError); a list is copied, so Python code run while the items are
// read (__index__, __eq__) can neither free them nor shorten the sequence.
inline Ref sequence_snapshot(PyObject *o, const char *what) {
    Ref seq = Ref::steal(PySequence_Fast(o, what));
    if (seq && PyList_Check(seq.get())) seq = Ref::steal(PyList_AsTuple(seq.get()));
    return seq;
}

// ---- ufuncs (ufunc*.cpp) ---------------------------------------------------
extern PyTypeObject UFuncType;  // vorkal.ufunc

int ufunc_module_init(PyObject *module);

// Table entries (slots 1, 31, 30, 41, 43, 44 of the ufunc table).
PyObject *ufunc_create(HostLoopFn *funcs, void *const *data, const char *types, int ntypes, int nin,
                       int nout, int identity, const char *name, const char *doc, int reserved);
PyObject *ufunc_create_with_signature(HostLoopFn *funcs, void *const *data, const char *types,
                                      int ntypes, int nin, int nout, int identity, const char *name,
                                      const char *doc, int reserved, const char *signature);
int ufunc_replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums,
                       HostLoopFn *oldfunc);
int ufunc_register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                               VklDescrObject **operand_descrs, void *data);
int ufunc_add_spec_loop(PyObject *ufunc, LoopSpec *spec);
int ufunc_set_indexed_loop(PyObject *ufunc, const int *type_nums, HostMethodLoopFn indexed);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_CORE_H
