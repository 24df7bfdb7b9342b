// engine/dtype.cpp: vorkal.dtype, the data-type descriptors and their classes.
//
// Native built-ins are process-wide singletons (byte order '='); big-endian
// variants are cached beside them.  Records are built on demand from a list of
// (name, description) pairs, packed in order, alignment 1.  Every built-in
// belongs to a dtype class (Int32DType, ...); all records share RecordDType.
#include "descr.h"
#include "vkl_types.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vkl_engine {

// Turns the descriptions of an element type that callers hand over (names, typestrs, Python type
// objects, record lists, buffer formats) into descriptor objects, and answers questions about
// them: equality, safe casting, promotion, text forms. dtype_module_init must run first, because
// it fills the tables that the parsers, the cast checks and the Python-level functions index by
// row. Built-in descriptions end in a table lookup that returns a new reference to a shared
// object, while every record, from a list, a buffer format or a byte-order conversion, is laid out
// by make_record. The methods of the Python type and the module functions at the end are thin
// layers over these helpers.
PyObject *Int32DTypeClass = nullptr;

namespace {

using BuiltinInfo = vkl_types::TypeInfo;

// The registry's rows, in the order of promotion: descr_promote takes the
// first row both types cast to safely.
constexpr const auto &builtin_info = vkl_types::type_rows;
// Sizes all the per-type tables below, which share one row order: index i means the same type in
// builtin_info, safe_casts, native_descrs, swapped_descrs and builtin_classes.
constexpr int n_builtins = vkl_types::type_count;

// Safe casts by kind and size.  An integer goes to a float whose component
// is wider than it (int16 -> float32), and every integer goes to float64 and
// wider: by the convention of array libraries int64 -> float64 counts as safe
// although values beyond 2**53 round.
constexpr bool safe_by_rule(const BuiltinInfo &f, const BuiltinInfo &t) {
    // The storage floats (float16, bfloat16) are reached only from
    // themselves: otherwise a float function of int8 data, or bool with
    // int8, would compute in half precision.
    if (t.compute == vkl_types::Compute::float32) return f.num == t.num;
    // A complex number is two floats, so complex64 with its 8 bytes gives 4 here and is judged by
    // what one float32 holds.
    const vkl_intp part = t.kind == 'c' ? t.size / 2 : t.size;  // float component of `t`
    const bool to_float = t.kind == 'f' || t.kind == 'c';
    // Storage-float targets have already returned, so bool reaches every other type from here.
    switch (f.kind) {
    case 'b':
        return true;
    case 'i':
        // The part >= 8 test is what lets int64 into float64. For int32 to float32, 4 > 4 fails
        // and 4 >= 8 fails, so that cast is refused, while int16 to float32 passes with 4 > 2.
        return (t.kind == 'i' && t.size >= f.size) || (to_float && (part > f.size || part >= 8));
    case 'u':
        // An unsigned type needs a strictly larger signed one, since the sign takes a bit: uint8
        // fits int16 (2 > 1), but uint64 does not fit int64 (8 > 8 fails).
        return (t.kind == 'u' && t.size >= f.size) || (t.kind == 'i' && t.size > f.size) ||
               (to_float && (part > f.size || part >= 8));
    case 'f':
        // Two formats of one size (float16, bfloat16) each hold values the
        // other does not.
        return (t.kind == 'f' && (t.size > f.size || t.num == f.num)) ||
               (t.kind == 'c' && part >= f.size);
    case 'c':
        return t.kind == 'c' && t.size >= f.size;
    default:
        return false;
    }
}

// The rule evaluated once for every pair (row = from, column = to, in
// builtin_info order): loop selection asks on every ufunc call.
struct SafeCasts {
    bool to[n_builtins][n_builtins];
    constexpr SafeCasts() : to() {
        for (int i = 0; i < n_builtins; ++i)
            for (int j = 0; j < n_builtins; ++j)
                to[i][j] = safe_by_rule(builtin_info[i], builtin_info[j]);
    }
};
// Being constexpr, the whole matrix is computed by the compiler, so a lookup at run time is one
// array read and there is no initialisation order to respect.
constexpr SafeCasts safe_casts;

// The dtype a Python number takes when none is given, and the dtype its type
// object names (dtype(int)); bool before int, as bool is an int.
const struct {
    PyTypeObject *type;
    int type_num;
} python_number_types[] = {
    {&PyComplex_Type, VKL_CDOUBLE},
    {&PyFloat_Type, VKL_DOUBLE},
    {&PyBool_Type, VKL_BOOL},
    {&PyLong_Type, VKL_INTP},
};

// Process-wide tables, filled once by dtype_module_init.
VklDescrObject *native_descrs[n_builtins];
// Has no empty entries after initialisation: a one-byte type stores its native descriptor here a
// second time, so builtin() needs no special case for it.
VklDescrObject *swapped_descrs[n_builtins];
// The tables hold one reference to each class and descriptor and do not give it up, which is why
// builtin_descr can lend out a borrowed pointer.
PyObject *builtin_classes[n_builtins];
PyObject *record_class = nullptr;

// Type number -> index in builtin_info, -1 for none: every ufunc call asks.
constexpr int type_num_limit = 32;
struct BuiltinIndex {
    signed char of[type_num_limit];
    // Slots are set to -1 first because zero is a valid row. A type number of 32 or more in the
    // registry would index past the array, which the compiler rejects in a constant expression;
    // such a type needs a larger type_num_limit.
    constexpr BuiltinIndex() : of() {
        for (int t = 0; t < type_num_limit; ++t) of[t] = -1;
        for (int i = 0; i < n_builtins; ++i) of[builtin_info[i].num] = static_cast<signed char>(i);
    }
};
constexpr BuiltinIndex builtin_indices;

// Accepts any int, including negative numbers and the record type number. Callers must test for -1
// before using the result as an index, unless they know that the descriptor is a built-in one.
int builtin_index(int type_num) {
    return type_num >= 0 && type_num < type_num_limit ? builtin_indices.of[type_num] : -1;
}

// Takes its own references to fields and klass, both of which may be null, and returns a new
// reference. The memory comes zeroed from tp_alloc, so depth stays 0 unless make_record sets it
// afterwards. DescrType must be ready by now, as PyType_Ready is what supplies tp_alloc.
VklDescrObject *alloc_descr(int type_num, char kind, char byteorder, vkl_intp elsize,
                            vkl_intp alignment, PyObject *fields, PyObject *klass,
                            const std::string &format) {
    // The format object is made before the descriptor, so a failure here leaves no half-filled
    // descriptor to destroy.
    Ref fmt = Ref::steal(
        PyBytes_FromStringAndSize(format.data(), static_cast<Py_ssize_t>(format.size())));
    if (!fmt) return nullptr;
    auto *d = reinterpret_cast<DescrObj *>(DescrType.tp_alloc(&DescrType, 0));
    if (!d) return nullptr;
    d->base.kind = kind;
    d->base.byteorder = byteorder;
    d->base.type_num = type_num;
    d->base.elsize = elsize;
    d->base.alignment = alignment;
    d->base.fields = Py_XNewRef(fields);
    d->base.dtype_class = Py_XNewRef(klass);
    d->format = fmt.release();
    return &d->base;
}

// ---- records ----------------------------------------------------------------

// Build a record from (name, descr) pairs, laid out packed in order.
int nesting_error() {
    PyErr_Format(PyExc_ValueError, "record dtype is nested deeper than %d levels",
                 VKL_MAX_RECORD_DEPTH);
    return -1;
}

int descr_depth(const VklDescrObject *d) { return reinterpret_cast<const DescrObj *>(d)->depth; }

// Expects two lists of equal length, names as str and descrs as descriptors, and borrows both.
// Each field starts where the previous one ends: an int8 followed by a float64 gets offsets 0 and
// 1 and an element size of 9. Duplicate names are not looked for here; record_from_list checks
// them before calling.
VklDescrObject *make_record(PyObject *names, PyObject *descrs) {
    Py_ssize_t n = PyList_GET_SIZE(names);
    int depth = 0;
    for (Py_ssize_t i = 0; i < n; ++i)
        depth = std::max(
            depth, descr_depth(reinterpret_cast<VklDescrObject *>(PyList_GET_ITEM(descrs, i))));
    // A record is one level deeper than its deepest field, so a flat record has depth 1. The check
    // is needed here as well as in the parsers, since a field may be a finished dtype object whose
    // own nesting no list level has counted.
    if (++depth > VKL_MAX_RECORD_DEPTH) {
        nesting_error();
        return nullptr;
    }
    Ref fields = Ref::steal(PyTuple_New(n));
    if (!fields) return nullptr;
    std::string format = "T{";
    vkl_intp offset = 0;
    try {
        for (Py_ssize_t i = 0; i < n; ++i) {
            auto *fd = reinterpret_cast<VklDescrObject *>(PyList_GET_ITEM(descrs, i));
            PyObject *name = PyList_GET_ITEM(names, i);
            // The tuple order (name, offset, descriptor) is what descr_field unpacks; the O codes
            // take their own references, so the record keeps its names and field descriptors
            // alive.
            PyObject *entry = Py_BuildValue("(OnO)", name, offset, as_object(fd));
            if (!entry) return nullptr;
            PyTuple_SET_ITEM(fields.get(), i, entry);
            // Written as a subtraction so that the test itself cannot overflow: offset stays at or
            // below half the maximum, which keeps the right side from going negative.
            if (fd->elsize > PY_SSIZE_T_MAX / 2 - offset) {
                PyErr_SetString(PyExc_ValueError, "record dtype is too large");
                return nullptr;
            }
            offset += fd->elsize;
            const char *ff = descr_format(fd);
            // A reader of the format carries the byte order on from one field to the next, as
            // format_record does, so a little-endian field after a big-endian one must state its
            // order again. An explicit order also rules out native alignment padding. Nested
            // records get no prefix because their own fields carry one.
            if (!descr_is_record(fd) && ff[0] != '>') format += '<';
            format += ff;
            const char *uname = PyUnicode_AsUTF8(name);
            if (!uname) return nullptr;
            format += ':';
            format += uname;
            format += ':';
        }
        // Appending to the string can throw, and the handler below turns that into a Python
        // MemoryError with a null return, as callers expect.
        format += '}';
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return nullptr;
    }
    // After the loop offset is the sum of all field sizes and so the element size. The fields
    // tuple gets a second reference inside alloc_descr; the local one is dropped on return.
    VklDescrObject *d =
        alloc_descr(VKL_RECORD, 'V', '|', offset, 1, fields.get(), record_class, format);
    if (d) reinterpret_cast<DescrObj *>(d)->depth = depth;
    return d;
}

// depth: the nesting level of this list (1 for the outermost).
VklDescrObject *record_from_list(PyObject *list, int depth) {
    // Checked before the list is read, which also ends the walk of a list that contains itself:
    // the call for level 33 raises ValueError instead of recursing on.
    if (depth > VKL_MAX_RECORD_DEPTH) {
        nesting_error();
        return nullptr;
    }
    // Field names are compared with Python code (__eq__ of a str subclass),
    // which could change the caller's list: read a copy.
    const Ref fields = Ref::steal(PyList_AsTuple(list));
    if (!fields) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(fields.get());
    if (n == 0) {
        PyErr_SetString(PyExc_ValueError, "a record dtype needs at least one field");
        return nullptr;
    }
    Ref names = Ref::steal(PyList_New(0));
    Ref descrs = Ref::steal(PyList_New(0));
    if (!names || !descrs) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(fields.get(), i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2 ||
            !PyUnicode_Check(PyTuple_GET_ITEM(item, 0))) {
            PyErr_Format(PyExc_TypeError,
                         "a record field must be a (name, dtype) tuple with a str name, not %R",
                         item);
            return nullptr;
        }
        PyObject *name = PyTuple_GET_ITEM(item, 0);
        // Compares by equality with the names accepted so far. A result of -1 means that the
        // comparison raised, and that error must be passed on rather than read as a match.
        int dup = PySequence_Contains(names.get(), name);
        if (dup < 0) return nullptr;
        if (dup) {
            PyErr_Format(PyExc_ValueError, "duplicate record field name %R", name);
            return nullptr;
        }
        VklDescrObject *fd = nullptr;
        PyObject *fspec = PyTuple_GET_ITEM(item, 1);
        // Nested lists recurse directly instead of going through descr_converter, which would
        // start counting again at depth 1 and so defeat the nesting limit.
        if (PyList_Check(fspec)) {
            fd = record_from_list(fspec, depth + 1);
            if (!fd) return nullptr;
        } else if (descr_converter(fspec, &fd) < 0) {
            return nullptr;
        }
        // Hands the new reference to fref, so it is released on each way out of this round; the
        // descrs list takes its own reference when it is appended.
        Ref fref = Ref::steal(as_object(fd));
        if (PyList_Append(names.get(), name) < 0 || PyList_Append(descrs.get(), fref.get()) < 0)
            return nullptr;
    }
    return make_record(names.get(), descrs.get());
}

// ---- parsing ------------------------------------------------------------------

VklDescrObject *builtin(int index, bool swapped) {
    // The index is not checked, so callers pass a valid row. The caller gets a new reference to a
    // shared object that must not be modified.
    VklDescrObject *d = swapped ? swapped_descrs[index] : native_descrs[index];
    Py_INCREF(d);
    return d;
}

// Returns null with the error set, so that a parser can return the call's result directly.
VklDescrObject *not_understood(PyObject *obj) {
    PyErr_Format(PyExc_TypeError, "data type %R not understood", obj);
    return nullptr;
}

// Names ("float64") and typestrs ("<f8", ">c16", "u8").
VklDescrObject *descr_from_string(PyObject *obj) {
    const char *s = PyUnicode_AsUTF8(obj);
    if (!s) return nullptr;
    // Full names are tried on the untouched string only, so a name takes no order prefix:
    // '>float64' loses its '>' below, matches no typestr and is refused.
    for (int i = 0; i < n_builtins; ++i)
        if (std::strcmp(s, builtin_info[i].name) == 0) return builtin(i, false);
    bool swapped = false;
    const char *p = s;
    if (*p == '<' || *p == '>' || *p == '=' || *p == '|') {
        // Only '>' selects the other byte order; '<', '=', '|' and no prefix all mean native here.
        // '>i1' still yields the native int8, because its swapped entry is the native descriptor.
        swapped = *p == '>';
        ++p;
    }
    for (int i = 0; i < n_builtins; ++i)
        if (std::strcmp(p, builtin_info[i].typestr) == 0) return builtin(i, swapped);
    return not_understood(obj);
}

// ---- buffer formats ------------------------------------------------------------

VklDescrObject *format_item(const char *&p, bool &swapped, Py_ssize_t itemsize, int depth);

// On entry p stands just after 'T{', and on success it is left just after the matching '}'. The
// byte order is a copy: a prefix inside the record holds for the fields that follow it there, but
// does not leak into the enclosing format.
VklDescrObject *format_record(const char *&p, bool swapped, int depth) {
    if (depth > VKL_MAX_RECORD_DEPTH) {
        nesting_error();
        return nullptr;
    }
    Ref names = Ref::steal(PyList_New(0));
    Ref descrs = Ref::steal(PyList_New(0));
    if (!names || !descrs) return nullptr;
    while (*p && *p != '}') {
        // The -1 says that the field's size is unknown, so integer codes use the sizes in
        // int_code_sizes.
        VklDescrObject *fd = format_item(p, swapped, -1, depth);
        if (!fd) return nullptr;
        Ref fref = Ref::steal(as_object(fd));
        Ref name;
        // A name is written between two colons after its field. If the second colon is missing,
        // the loop stops with p still on the first one, and the check after the loop reports the
        // error.
        if (*p == ':') {
            const char *end = std::strchr(p + 1, ':');
            if (!end) break;
            name = Ref::steal(PyUnicode_FromStringAndSize(p + 1, end - p - 1));
            p = end + 1;
        } else {
            // A field without a name is called after its position, f0, f1 and so on, counting the
            // named fields before it.
            name = Ref::steal(PyUnicode_FromFormat("f%zd", PyList_GET_SIZE(names.get())));
        }
        if (!name || PyList_Append(names.get(), name.get()) < 0 ||
            PyList_Append(descrs.get(), fref.get()) < 0)
            return nullptr;
    }
    // Catches a string that ended before the closing brace, a name that was cut short, and a
    // record with no fields.
    if (*p != '}' || PyList_GET_SIZE(names.get()) == 0) {
        PyErr_SetString(PyExc_TypeError, "unsupported record buffer format");
        return nullptr;
    }
    ++p;
    return make_record(names.get(), descrs.get());
}

// Integer codes of the buffer protocol, signed then unsigned, and the size of
// each where the item size does not tell it.
constexpr char int_codes[] = "bhilqnBHILQN";
// Indexed by position modulo 6, so both halves of int_codes share it: 'I' stands at 8, 8 % 6 is 2,
// and the size is 4.
constexpr vkl_intp int_code_sizes[] = {1, 2, 4, 8, 8, 8};

// One item of a format string; itemsize >= 0 checks native sizes ('l').
// depth: the records enclosing this item.
VklDescrObject *format_item(const char *&p, bool &swapped, Py_ssize_t itemsize, int depth) {
    // Consumes any run of order marks, the last one deciding; '!' is network order and so
    // big-endian. The result is written through the reference, so it stays in force for the
    // caller's next item.
    while (*p == '@' || *p == '=' || *p == '<' || *p == '>' || *p == '!') {
        swapped = *p == '>' || *p == '!';
        ++p;
    }
    if (p[0] == 'T' && p[1] == '{') {
        p += 2;
        return format_record(p, swapped, depth + 1);
    }
    bool cplx = false;
    if (*p == 'Z') {
        cplx = true;
        ++p;
    }
    // Steps forward only over a real character, so p never moves beyond the end of the string.
    char code = *p ? *p++ : '\0';
    int type_num = -1;
    // The test of code matters because strchr finds the terminating zero of int_codes when asked
    // for it, and an exhausted format would then pass for an integer.
    const char *int_code = !cplx && code ? std::strchr(int_codes, code) : nullptr;
    if (int_code != nullptr) {
        // The integer's size is the item's when known (native 'l' is 8
        // bytes here); inside a record, the code's own size.
        const std::size_t at = static_cast<std::size_t>(int_code - int_codes);
        // For a lone 'l' with an item size of 4 this gives a 32-bit integer; inside a record the
        // item size is -1 and the same code means 8 bytes.
        const vkl_intp size = itemsize > 0 ? itemsize : int_code_sizes[at % 6];
        const bool is_unsigned = at >= 6;
        type_num = size == 1   ? (is_unsigned ? VKL_UINT8 : VKL_INT8)
                   : size == 2 ? (is_unsigned ? VKL_UINT16 : VKL_INT16)
                   : size == 4 ? (is_unsigned ? VKL_UINT32 : VKL_INT)
                   : size == 8 ? (is_unsigned ? VKL_UINT64 : VKL_INTP)
                               : -1;
    } else if (code) {
        // Rebuilds the code as a string to compare with the registry: 'Z' followed by 'd' becomes
        // "Zd", a plain code becomes one character.
        const char fmt[3] = {cplx ? 'Z' : code, cplx ? code : '\0', '\0'};
        for (const BuiltinInfo &b : builtin_info)
            if (std::strcmp(b.format, fmt) == 0) type_num = b.num;
    }
    int index = builtin_index(type_num);
    // An unknown code returns null with no Python error set. descr_from_format relies on this and
    // supplies the TypeError itself.
    if (index < 0) return nullptr;
    return builtin(index, swapped);
}

}  // namespace

// ---- the built-in table, as the rest of the core sees it ----------------------

const char *builtin_name(int type_num) noexcept {
    int i = builtin_index(type_num);
    return i < 0 ? nullptr : builtin_info[i].name;
}

char builtin_kind(int type_num) noexcept {
    int i = builtin_index(type_num);
    return i < 0 ? 'V' : builtin_info[i].kind;
}

int builtin_of_class(PyObject *cls) noexcept {
    // The null test keeps a null cls from matching the entries that are still null before
    // dtype_module_init has run.
    for (int i = 0; i < n_builtins; ++i)
        if (cls != nullptr && builtin_classes[i] == cls) return builtin_info[i].num;
    return -1;
}

bool builtin_can_cast(int from, int to) noexcept {
    // Type numbers without a row, records among them, answer false; can_cast_safely deals with
    // records before it comes here.
    int i = builtin_index(from), j = builtin_index(to);
    return i >= 0 && j >= 0 && safe_casts.to[i][j];
}

int python_number_type(PyObject *o) noexcept {
    // Accepts subclasses, so the row order decides: True is also an int, but the bool row is
    // reached first and gives VKL_BOOL.
    for (const auto &[type, type_num] : python_number_types)
        if (PyObject_TypeCheck(o, type)) return type_num;
    return -1;
}

// ---- the dtype object --------------------------------------------------------

const char *descr_type_name(const VklDescrObject *d) {
    const char *name = builtin_name(d->type_num);
    return name ? name : "record";
}

VklDescrObject *builtin_descr(int type_num) {
    const int i = builtin_index(type_num);
    // The entry is null before initialisation too, so an early call gets the same ValueError as an
    // unknown type number.
    VklDescrObject *d = i < 0 ? nullptr : native_descrs[i];
    if (d == nullptr)
        PyErr_Format(PyExc_ValueError, "no built-in dtype has type number %d", type_num);
    return d;
}

VklDescrObject *descr_from_typenum(int type_num) {
    VklDescrObject *d = builtin_descr(type_num);
    Py_XINCREF(d);
    return d;
}

int descr_converter(PyObject *obj, VklDescrObject **out) {
    VklDescrObject *d = nullptr;
    // Initialisation fills the tables from row 0, so an empty first entry means that builtin()
    // would hand out null pointers. This early return leaves *out untouched, whereas later
    // failures set it to null.
    if (!native_descrs[0]) {
        PyErr_SetString(PyExc_RuntimeError, "the array core is not initialised");
        return -1;
    }
    if (obj == nullptr || obj == Py_None) {
        d = builtin(builtin_index(VKL_DOUBLE), false);
    } else if (PyObject_TypeCheck(obj, &DescrType)) {
        // An existing dtype is returned as it is, with its byte order and identity kept.
        d = reinterpret_cast<VklDescrObject *>(Py_NewRef(obj));
    } else if (PyUnicode_Check(obj)) {
        d = descr_from_string(obj);
    } else if (PyList_Check(obj)) {
        d = record_from_list(obj, 1);
    } else {
        // Type objects must match exactly, unlike in python_number_type: dtype(int) is accepted,
        // but a subclass of int is not understood.
        for (const auto &[type, type_num] : python_number_types)
            if (obj == reinterpret_cast<PyObject *>(type))
                d = builtin(builtin_index(type_num), false);
        if (!d) d = not_understood(obj);
    }
    *out = d;
    return d ? 0 : -1;
}

bool descr_equal(const VklDescrObject *a, const VklDescrObject *b) {
    // The shared built-in descriptors usually end here; the rest mostly serves records, which are
    // built afresh for each description.
    if (a == b) return true;
    if (a->type_num != b->type_num || a->elsize != b->elsize) return false;
    if (!descr_is_record(a)) return descr_is_swapped(a) == descr_is_swapped(b);
    Py_ssize_t n = descr_field_count(a);
    if (n != descr_field_count(b)) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Names, offsets and field types must all agree, in order, so records with the same layout
        // but other field names are unequal. The recursion is bounded by the nesting limit.
        const auto [na, oa, fa] = descr_field(a, i);
        const auto [nb, ob, fb] = descr_field(b, i);
        if (oa != ob || PyUnicode_Compare(na, nb) != 0 || !descr_equal(fa, fb)) return false;
    }
    return true;
}

bool descr_is_native(const VklDescrObject *d) {
    // A record's own byteorder is '|' and tells nothing, so its fields are asked one by one; a
    // single big-endian field makes the whole record non-native.
    if (!descr_is_record(d)) return !descr_is_swapped(d);
    for (Py_ssize_t i = 0; i < descr_field_count(d); ++i) {
        const auto [name, off, fd] = descr_field(d, i);
        if (!descr_is_native(fd)) return false;
    }
    return true;
}

// A descriptor that is already native comes back as the same object with a new reference.
// Otherwise the record is rebuilt from native fields, and as records are packed and swapping does
// not change sizes, the offsets stay the same.
VklDescrObject *descr_native(VklDescrObject *d) {
    if (descr_is_native(d)) {
        Py_INCREF(d);
        return d;
    }
    if (!descr_is_record(d)) return builtin(builtin_index(d->type_num), false);
    Py_ssize_t n = descr_field_count(d);
    Ref names = Ref::steal(PyList_New(n));
    Ref descrs = Ref::steal(PyList_New(n));
    if (!names || !descrs) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto [name, off, fd] = descr_field(d, i);
        VklDescrObject *nfd = descr_native(fd);
        if (!nfd) return nullptr;
        PyList_SET_ITEM(names.get(), i, Py_NewRef(name));
        // The list takes over the reference in nfd. If a later field fails, the slots not yet
        // filled are null, which list destruction tolerates.
        PyList_SET_ITEM(descrs.get(), i, as_object(nfd));
    }
    return make_record(names.get(), descrs.get());
}

int can_cast_safely(const VklDescrObject *from, const VklDescrObject *to) {
    if (descr_is_record(from) || descr_is_record(to)) {
        if (!descr_is_record(from) || !descr_is_record(to)) return 0;
        // Both sides are brought to native order before comparison, so records that differ only in
        // byte order count as castable, in line with built-in types, where the order is ignored as
        // well.
        Ref nf = Ref::steal(descr_native(const_cast<VklDescrObject *>(from)));
        if (!nf) return -1;
        Ref nt = Ref::steal(descr_native(const_cast<VklDescrObject *>(to)));
        if (!nt) return -1;
        return descr_equal(nf.descr(), nt.descr()) ? 1 : 0;
    }
    return builtin_can_cast(from->type_num, to->type_num) ? 1 : 0;
}

// The result is native even if both inputs are big-endian: two '>f8' give the native float64.
// Records combine only with a record equal to them apart from byte order; otherwise TypeError is
// set.
VklDescrObject *descr_promote(VklDescrObject *a, VklDescrObject *b) {
    if (descr_is_record(a) || descr_is_record(b)) {
        const int same = can_cast_safely(a, b);
        if (same < 0) return nullptr;
        if (same) return descr_native(a);
        PyErr_SetString(PyExc_TypeError, "cannot combine different record dtypes in one array");
        return nullptr;
    }
    // If one type already holds the other it is the answer, as for int16 with float32, and no
    // search is needed.
    if (builtin_can_cast(a->type_num, b->type_num))
        return builtin(builtin_index(b->type_num), false);
    if (builtin_can_cast(b->type_num, a->type_num))
        return builtin(builtin_index(a->type_num), false);
    const int ia = builtin_index(a->type_num), ib = builtin_index(b->type_num);
    // Finds a third type when neither holds the other. int8 with uint8 gives int16, and int32 with
    // float32 gives float64. The indices are used unchecked because non-record descriptors are
    // made from registry rows only.
    for (int k = 0; k < n_builtins; ++k)
        if (safe_casts.to[ia][k] && safe_casts.to[ib][k]) return builtin(k, false);
    return builtin(builtin_index(VKL_CLONGDOUBLE), false);
}

VklDescrObject *descr_from_format(const char *format, Py_ssize_t itemsize) {
    // The buffer protocol lets an exporter leave the format out, which means unsigned bytes.
    const char *p = format ? format : "B";
    bool swapped = false;
    VklDescrObject *d = format_item(p, swapped, itemsize, 0);
    // The whole string must be used up and the sizes must agree: 'dd' leaves a 'd' over and is
    // refused, and so is a record whose exporter counts padding bytes that the packed layout
    // lacks.
    if (d && (*p != '\0' || d->elsize != itemsize)) {
        Py_DECREF(d);
        d = nullptr;
    }
    // Every failure but running out of memory is a format this core cannot
    // hold, and says which.
    if (!d && !(PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_MemoryError))) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "no dtype matches the buffer format '%s' (item size %zd)",
                     format ? format : "B", itemsize);
    }
    return d;
}

namespace {

PyObject *descr_str_of(VklDescrObject *d) {
    if (descr_is_record(d)) return PyUnicode_FromFormat("|V%zd", d->elsize);
    // Native order is written out as '<', so the text means the same without knowing the machine;
    // one-byte types get '|'.
    const char order = d->elsize == 1 ? '|' : descr_is_swapped(d) ? '>' : '<';
    return PyUnicode_FromFormat("%c%s", order, builtin_info[builtin_index(d->type_num)].typestr);
}

// The description a record was built from: [(name, typestr or nested list), ...].
PyObject *record_spec(VklDescrObject *d) {
    Py_ssize_t n = descr_field_count(d);
    Ref list = Ref::steal(PyList_New(n));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto [name, off, fd] = descr_field(d, i);
        // Nested records need the recursive form, since their typestr gives only a total size such
        // as '|V9' and would lose the fields. The finished list can be passed to dtype() to get an
        // equal record back.
        Ref spec = Ref::steal(descr_is_record(fd) ? record_spec(fd) : descr_str_of(fd));
        if (!spec) return nullptr;
        PyObject *t = PyTuple_Pack(2, name, spec.get());
        if (!t) return nullptr;
        PyList_SET_ITEM(list.get(), i, t);
    }
    return list.release();
}

}  // namespace

PyObject *descr_repr_arg(VklDescrObject *d) {
    if (descr_is_record(d)) {
        Ref spec = Ref::steal(record_spec(d));
        return spec ? PyObject_Repr(spec.get()) : nullptr;
    }
    // Native types appear as a bare name and big-endian ones as a quoted typestr, since a name
    // cannot express byte order.
    if (!descr_is_swapped(d)) return PyUnicode_FromString(descr_type_name(d));
    Ref s = Ref::steal(descr_str_of(d));
    return s ? PyObject_Repr(s.get()) : nullptr;
}

namespace {

VklDescrObject *self_descr(PyObject *self) { return reinterpret_cast<VklDescrObject *>(self); }

PyObject *dtype_new(PyTypeObject *, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"obj", nullptr};
    PyObject *obj;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:dtype", const_cast<char **>(kwlist), &obj))
        return nullptr;
    VklDescrObject *d;
    if (descr_converter(obj, &d) < 0) return nullptr;
    // Passes on the reference from descr_converter, so calling the type does not always create an
    // object: dtype('float64') yields the shared descriptor.
    return as_object(d);
}

void dtype_dealloc(PyObject *self) {
    auto *d = reinterpret_cast<DescrObj *>(self);
    // fields is null for built-in types, hence the null-tolerant release. The type itself is
    // static, so its instances hold no reference to it that would have to be dropped.
    Py_XDECREF(d->base.fields);
    Py_XDECREF(d->base.dtype_class);
    Py_XDECREF(d->format);
    Py_TYPE(self)->tp_free(self);
}

PyObject *dtype_repr(PyObject *self) {
    VklDescrObject *d = self_descr(self);
    Ref arg;
    if (descr_is_record(d) || descr_is_swapped(d)) {
        arg = Ref::steal(descr_repr_arg(d));
    } else {
        // Quotes the name, giving dtype('float64'), where descr_repr_arg would leave it bare.
        Ref name = Ref::steal(PyUnicode_FromString(descr_type_name(d)));
        if (name) arg = Ref::steal(PyObject_Repr(name.get()));
    }
    return arg ? PyUnicode_FromFormat("dtype(%U)", arg.get()) : nullptr;
}

PyObject *dtype_str(PyObject *self) {
    VklDescrObject *d = self_descr(self);
    if (descr_is_record(d)) return descr_repr_arg(d);
    if (descr_is_swapped(d)) return descr_str_of(d);
    return PyUnicode_FromString(descr_type_name(d));
}

PyObject *dtype_richcompare(PyObject *self, PyObject *other, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    // dtype(None) is float64, but a dtype is never equal to None: a missing
    // value found in a lookup must not compare equal to float64.
    if (other == Py_None) Py_RETURN_NOTIMPLEMENTED;
    VklDescrObject *o;
    // The other operand goes through the same conversion as dtype(), so a comparison with
    // 'float64' or a record list works. Only TypeError means that the operand is no dtype; other
    // errors are raised to the caller.
    if (descr_converter(other, &o) < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    Ref oref = Ref::steal(o);
    bool eq = descr_equal(self_descr(self), o);
    // One expression serves both operators: for != the left side is false, so the answer is true
    // exactly when the descriptors differ.
    return PyBool_FromLong((op == Py_EQ) == eq);
}

Py_hash_t dtype_hash(PyObject *self) {
    VklDescrObject *d = self_descr(self);
    // Equal descriptors must hash equally, so the byte order is included just as in descr_equal.
    // Type number 5 gives 11 when native and 12 when swapped; the added 1 keeps results positive,
    // clear of the -1 that signals an error.
    if (!descr_is_record(d)) return d->type_num * 2 + (descr_is_swapped(d) ? 1 : 0) + 1;
    Py_ssize_t n = descr_field_count(d);
    Ref key = Ref::steal(PyTuple_New(n + 1));
    if (!key) return -1;
    PyTuple_SET_ITEM(key.get(), 0, PyLong_FromSsize_t(d->elsize));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto [name, off, fd] = descr_field(d, i);
        Py_hash_t h = dtype_hash(as_object(fd));
        if (h == -1) return -1;
        // Uses what descr_equal compares: name, offset and field type, the last one through its
        // own hash.
        PyTuple_SET_ITEM(key.get(), i + 1, Py_BuildValue("(Onn)", name, off, h));
    }
    // PyTuple_SET_ITEM stores a null from a failed allocation without complaint, so all slots are
    // checked before the tuple is hashed.
    for (Py_ssize_t i = 0; i <= n; ++i)
        if (!PyTuple_GET_ITEM(key.get(), i)) return -1;
    return PyObject_Hash(key.get());
}

PyObject *get_name(PyObject *self, void *) {
    return PyUnicode_FromString(descr_type_name(self_descr(self)));
}
PyObject *get_num(PyObject *self, void *) { return PyLong_FromLong(self_descr(self)->type_num); }
PyObject *get_itemsize(PyObject *self, void *) {
    return PyLong_FromSsize_t(self_descr(self)->elsize);
}
PyObject *get_alignment(PyObject *self, void *) {
    return PyLong_FromSsize_t(self_descr(self)->alignment);
}
PyObject *get_byteorder(PyObject *self, void *) {
    char c = self_descr(self)->byteorder;
    return PyUnicode_FromStringAndSize(&c, 1);
}
PyObject *get_kind(PyObject *self, void *) {
    char c = self_descr(self)->kind;
    return PyUnicode_FromStringAndSize(&c, 1);
}
PyObject *get_str(PyObject *self, void *) { return descr_str_of(self_descr(self)); }
PyObject *get_isnative(PyObject *self, void *) {
    return PyBool_FromLong(descr_is_native(self_descr(self)));
}
PyObject *get_dtype_class(PyObject *self, void *) {
    return Py_NewRef(self_descr(self)->dtype_class);
}
PyObject *get_names(PyObject *self, void *) {
    VklDescrObject *d = self_descr(self);
    if (!descr_is_record(d)) Py_RETURN_NONE;
    Py_ssize_t n = descr_field_count(d);
    PyObject *t = PyTuple_New(n);
    if (!t) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(t, i, Py_NewRef(PyTuple_GET_ITEM(PyTuple_GET_ITEM(d->fields, i), 0)));
    return t;
}
// Builds a new dict on each access, so a caller who changes it does not alter the descriptor. The
// pairs are (dtype, offset), the reverse of the order stored internally.
PyObject *get_fields(PyObject *self, void *) {
    VklDescrObject *d = self_descr(self);
    if (!descr_is_record(d)) Py_RETURN_NONE;
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (Py_ssize_t i = 0; i < descr_field_count(d); ++i) {
        const auto [name, off, fd] = descr_field(d, i);
        Ref value = Ref::steal(Py_BuildValue("(On)", as_object(fd), off));
        if (!value || PyDict_SetItem(dict.get(), name, value.get()) < 0) return nullptr;
    }
    return dict.release();
}

// No entry has a setter, so the attributes are read-only from Python; descriptors are shared and
// hashed by content and must not change.
PyGetSetDef dtype_getset[] = {
    {"name", boundary_entry<get_name>, nullptr,
     PyDoc_STR("Type name, e.g. 'float64' ('record' for records)."), nullptr},
    {"num", boundary_entry<get_num>, nullptr, PyDoc_STR("Type number."), nullptr},
    {"itemsize", boundary_entry<get_itemsize>, nullptr, PyDoc_STR("Bytes per element."), nullptr},
    {"alignment", boundary_entry<get_alignment>, nullptr, PyDoc_STR("Required alignment in bytes."),
     nullptr},
    {"byteorder", boundary_entry<get_byteorder>, nullptr,
     PyDoc_STR("'=' native, '>' big-endian, '|' not applicable (records, one-byte types)."),
     nullptr},
    {"kind", boundary_entry<get_kind>, nullptr,
     PyDoc_STR("'b', 'i', 'u', 'f', 'c' or 'V' (records)."), nullptr},
    {"str", boundary_entry<get_str>, nullptr,
     PyDoc_STR("Typestr with explicit byte order, e.g. '<f8'."), nullptr},
    {"isnative", boundary_entry<get_isnative>, nullptr,
     PyDoc_STR("True when the data is in native byte order."), nullptr},
    {"fields", boundary_entry<get_fields>, nullptr,
     PyDoc_STR("None, or for a record a dict: field name -> (dtype, byte offset)."), nullptr},
    {"names", boundary_entry<get_names>, nullptr,
     PyDoc_STR("None, or the record's field names in order."), nullptr},
    {"dtype_class", boundary_entry<get_dtype_class>, nullptr,
     PyDoc_STR("The dtype class this dtype belongs to."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr} /* sentinel */
};

// Pickling and copying rebuild the object by calling dtype with its typestr or record list. Byte
// order survives because the typestr states it, and a built-in type resolves to the shared
// descriptor again.
PyObject *dtype_reduce(PyObject *self, PyObject *) {
    VklDescrObject *d = self_descr(self);
    Ref spec = Ref::steal(descr_is_record(d) ? record_spec(d) : descr_str_of(d));
    if (!spec) return nullptr;
    return Py_BuildValue("(O(O))", reinterpret_cast<PyObject *>(&DescrType), spec.get());
}

PyMethodDef dtype_methods[] = {
    {"__reduce__", boundary_entry<dtype_reduce>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// Creates an ordinary Python class by calling type(name, (object,), dict). A null info asks for
// the class that all records share.
PyObject *make_class(const BuiltinInfo *info) {
    const char *name = info ? info->class_name : "RecordDType";
    Ref dict =
        Ref::steal(Py_BuildValue("{s:s,s:s,s:i}", "__module__", "vorkal._core._engine", "__doc__",
                                 info ? "Class of one built-in dtype (native and big-endian)."
                                      : "Class of every record dtype.",
                                 "type_num", info ? info->num : static_cast<int>(VKL_RECORD)));
    if (!dict) return nullptr;
    return PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(O)O", name,
                                 reinterpret_cast<PyObject *>(&PyBaseObject_Type), dict.get());
}

PyObject *engine_can_cast(PyObject *, PyObject *args) {
    PyObject *from, *to;
    if (!PyArg_ParseTuple(args, "OO:can_cast", &from, &to)) return nullptr;
    VklDescrObject *f, *t;
    if (descr_converter(from, &f) < 0) return nullptr;
    // Owned at once, so that it is released if converting the second argument fails.
    Ref fref = Ref::steal(as_object(f));
    if (descr_converter(to, &t) < 0) return nullptr;
    Ref tref = Ref::steal(as_object(t));
    const int ok = can_cast_safely(f, t);
    return ok < 0 ? nullptr : PyBool_FromLong(ok);
}

PyObject *engine_promote_types(PyObject *, PyObject *args) {
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, "OO:promote_types", &first, &second)) return nullptr;
    VklDescrObject *a, *b;
    if (descr_converter(first, &a) < 0) return nullptr;
    Ref aref = Ref::steal(as_object(a));
    if (descr_converter(second, &b) < 0) return nullptr;
    Ref bref = Ref::steal(as_object(b));
    // A null from descr_promote comes with its error already set and is passed on as the failure.
    return as_object(descr_promote(a, b));
}

PyObject *engine_builtin_dtypes(PyObject *, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"standard", nullptr};
    int standard = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$p:builtin_dtypes", const_cast<char **>(kwlist),
                                     &standard))
        return nullptr;
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    // Walks the registry in row order, which is the promotion order that the documentation of this
    // function promises.
    for (int i = 0; i < n_builtins; ++i)
        if ((!standard || builtin_info[i].standard) &&
            PyList_Append(list.get(), as_object(native_descrs[i])) < 0)
            return nullptr;
    return PyList_AsTuple(list.get());
}

PyObject *engine_float_format(PyObject *, PyObject *arg) {
    VklDescrObject *d;
    if (descr_converter(arg, &d) < 0) return nullptr;
    Ref dref = Ref::steal(as_object(d));
    const int i = builtin_index(d->type_num);
    // Records have no row and integers or complex types have another kind, so all of them end in
    // the TypeError. Byte order plays no part: '>f8' gives the same numbers as 'f8'.
    if (i < 0 || builtin_info[i].kind != 'f') {
        PyErr_Format(PyExc_TypeError, "%R is not a real floating dtype", arg);
        return nullptr;
    }
    const BuiltinInfo &b = builtin_info[i];
    return Py_BuildValue("(iii)", b.digits, b.max_exp, b.min_exp);
}

PyMethodDef dtype_module_functions[] = {
    {"float_format", engine_float_format, METH_O,
     PyDoc_STR("float_format(dtype)\n--\n\nThe format of a real floating dtype: (significand "
               "bits with the implicit one, exponent of the largest normal value, exponent of "
               "the smallest).")},
    {"builtin_dtypes",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(boundary_entry<engine_builtin_dtypes>)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("builtin_dtypes(*, standard=False)\n--\n\nThe native built-in dtypes in "
               "promotion order (the order of the ufuncs' loop rows); with standard=True only "
               "those of the array API standard's namespace.")},
    {"can_cast", boundary_entry<engine_can_cast>, METH_VARARGS,
     PyDoc_STR("can_cast(from_dtype, to_dtype)\n--\n\nTrue when every value of from_dtype "
               "converts to to_dtype without loss by the core's rules (byte order aside).")},
    {"promote_types", boundary_entry<engine_promote_types>, METH_VARARGS,
     PyDoc_STR("promote_types(dtype1, dtype2)\n--\n\nThe native dtype both convert to "
               "safely: the first built-in type, in promotion order (bool, integers by size, "
               "floats, complex), that both cast to; for records, an equal record. The ufunc "
               "rows of the namespace stand in the same order, so calls agree with it.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

int init_builtins() {
    record_class = make_class(nullptr);
    if (!record_class) return -1;
    for (int i = 0; i < n_builtins; ++i) {
        const BuiltinInfo &b = builtin_info[i];
        builtin_classes[i] = make_class(&b);
        if (!builtin_classes[i]) return -1;
        // One byte has no order: '>i1' is the native int8.
        const bool ordered = b.size > 1;
        // The native descriptor has to be stored before the swapped one is made, because for
        // one-byte types builtin(i, false) below reads this very entry and adds a reference to it.
        native_descrs[i] = alloc_descr(b.num, b.kind, ordered ? '=' : '|', b.size, b.alignment,
                                       nullptr, builtin_classes[i], b.format);
        if (!native_descrs[i]) return -1;
        swapped_descrs[i] = ordered ? alloc_descr(b.num, b.kind, '>', b.size, b.alignment, nullptr,
                                                  builtin_classes[i], std::string(">") + b.format)
                                    : builtin(i, false);
        if (!swapped_descrs[i]) return -1;
    }
    // Set last, because dtype_module_init takes a non-null value to mean that all tables are
    // complete; a run that failed halfway leaves it null.
    Int32DTypeClass = builtin_classes[builtin_index(VKL_INT)];
    return 0;
}

}  // namespace

PyTypeObject DescrType = static_type("vorkal.dtype", sizeof(DescrObj), [](PyTypeObject &t) {
    t.tp_dealloc = dtype_dealloc;
    t.tp_repr = boundary_entry<dtype_repr>;
    t.tp_str = boundary_entry<dtype_str>;
    t.tp_hash = boundary_entry<dtype_hash>;
    // Without the base-type flag Python code cannot subclass dtype, so each instance has exactly
    // the DescrObj layout that the casts in these functions assume.
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = PyDoc_STR(
        "dtype(obj)\n--\n\n"
        "A data type: a name ('float64'), a typestr with optional byte order\n"
        "('<f8', '>c16', 'u8'), int/float/complex, an existing dtype, or a record\n"
        "given as a list of (name, dtype) pairs laid out packed in order.\n"
        "Equal dtypes describe the same element layout; byte order counts.");
    t.tp_richcompare = boundary_entry<dtype_richcompare>;
    t.tp_methods = dtype_methods;
    t.tp_getset = dtype_getset;
    t.tp_new = boundary_entry<dtype_new>;
});

int dtype_module_init(PyObject *module) {
    // Must come before init_builtins, which allocates descriptors through the type. On a later
    // import both steps find their work done, and only the names are added to the new module, so
    // descriptors and classes keep their identity.
    if (ready_once(&DescrType) < 0) return -1;
    if (!Int32DTypeClass && init_builtins() < 0) return -1;
    // PyModule_AddObjectRef takes its own reference, so dropping the module does not empty the
    // process-wide tables.
    if (PyModule_AddObjectRef(module, "dtype", reinterpret_cast<PyObject *>(&DescrType)) < 0)
        return -1;
    for (int i = 0; i < n_builtins; ++i)
        if (PyModule_AddObjectRef(module, builtin_info[i].class_name, builtin_classes[i]) < 0)
            return -1;
    if (PyModule_AddObjectRef(module, "RecordDType", record_class) < 0) return -1;
    if (PyModule_AddIntConstant(module, "MAX_DIMS", VKL_MAX_DIMS) < 0) return -1;
    return PyModule_AddFunctions(module, dtype_module_functions);
}

}  // namespace vkl_engine
