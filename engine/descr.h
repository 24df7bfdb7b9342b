// engine/descr.h: descriptor internals shared by dtype.cpp, convert.cpp and the array files.
#ifndef VKL_ENGINE_DESCR_H
#define VKL_ENGINE_DESCR_H

#include "core.h"

namespace vkl_engine {

// The descriptor as the core allocates it: the host layout first.
struct DescrObj {
    VklDescrObject base;
    PyObject *format;  // bytes: the buffer-protocol format of one element
    int depth;         // record nesting: 0 for built-in types
};

// Deepest record nesting accepted; deeper descriptions are refused before
// they are walked, so hostile input cannot exhaust the stack.
constexpr int VKL_MAX_RECORD_DEPTH = 32;

inline bool descr_is_record(const VklDescrObject *d) { return d->type_num == VKL_RECORD; }
// Big-endian data on this (little-endian) machine.
inline bool descr_is_swapped(const VklDescrObject *d) { return d->byteorder == '>'; }
inline const char *descr_format(const VklDescrObject *d) {
    return PyBytes_AS_STRING(reinterpret_cast<const DescrObj *>(d)->format);
}
inline Py_ssize_t descr_field_count(const VklDescrObject *d) {
    return d->fields ? PyTuple_GET_SIZE(d->fields) : 0;
}
// One field of a record; name and descr are borrowed.
struct DescrField {
    PyObject *name;
    vkl_intp offset;
    VklDescrObject *descr;
};
// Field i of a record: `const auto [name, offset, fd] = descr_field(d, i);`
inline DescrField descr_field(const VklDescrObject *d, Py_ssize_t i) {
    PyObject *f = PyTuple_GET_ITEM(d->fields, i);
    return {PyTuple_GET_ITEM(f, 0), PyLong_AsSsize_t(PyTuple_GET_ITEM(f, 1)),
            reinterpret_cast<VklDescrObject *>(PyTuple_GET_ITEM(f, 2))};
}
// ---- the built-in types (host/vkl_types.h, read by dtype.cpp) -------------
// Name of a built-in type number ("float64"), or nullptr.
const char *builtin_name(int type_num) noexcept;
// Kind of a built-in type number: 'i', 'u', 'f' or 'c'; 'V' for anything else.
char builtin_kind(int type_num) noexcept;
// The built-in type whose dtype class is `cls`, or -1.
int builtin_of_class(PyObject *cls) noexcept;
// Every value of `from` converts to `to` without loss.
bool builtin_can_cast(int from, int to) noexcept;
// The type a Python int, float or complex (subclasses included) takes without
// a dtype: int64, float64, complex128; -1 for anything else.
int python_number_type(PyObject *o) noexcept;

// Name of a built-in type ("float64"), "record" for records.
const char *descr_type_name(const VklDescrObject *d);
// The dtype argument as it appears in an array's repr.
PyObject *descr_repr_arg(VklDescrObject *d);
// The common type of two descriptors for inference (native, new reference).
VklDescrObject *descr_promote(VklDescrObject *a, VklDescrObject *b);
// The descriptor for a buffer-protocol format and item size, or nullptr with
// TypeError.
VklDescrObject *descr_from_format(const char *format, Py_ssize_t itemsize);

// ---- value conversion (convert.cpp) ---------------------------------------
// Converts n elements between any two descriptors (byte order included).
// Records convert field by field.  Every value converts (convert.cpp says
// how); 0, or -1 with an error set when records do not match.
int cast_strided(const char *src, vkl_intp src_stride, const VklDescrObject *sd, char *dst,
                 vkl_intp dst_stride, const VklDescrObject *dd, vkl_intp n);
// Python value -> one element (OverflowError when it does not fit).
int pack_value(PyObject *value, const VklDescrObject *d, char *dst);
// One element -> Python value (tuples for records).
PyObject *unpack_value(const char *src, const VklDescrObject *d);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_DESCR_H
