// engine/array.cpp: vorkal.ndarray: the object, its attributes and methods,
// copies and assignment.  Creation is in array_create.cpp.
#include "array_internal.h"
#include "vkl_types.h"
#include "memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vkl_engine {

// Implements the ndarray object: construction, views, copies, assignment, attributes, methods and
// its type. New arrays and views pass through array_new_impl, which checks the shape with
// shape_size, keeps small data and dimensions inside the object and sets the flags. A view's base
// keeps the array that holds the memory alive. array_assign broadcasts and converts, and copies
// the source first when the memory overlaps. array_module_init has to ready the types before they
// are used. Functions that fail return null or -1 with a Python exception set.
int shape_size(int nd, const vkl_intp *dims, vkl_intp elsize, vkl_intp *size) {
    if (nd < 0 || nd > VKL_MAXDIMS) {
        PyErr_Format(PyExc_ValueError, "number of dimensions must be within [0, %d], not %d",
                     VKL_MAXDIMS, nd);
        return -1;
    }
    vkl_intp n = 1;
    // Overflow is noted rather than reported at once, because a later dimension can change the
    // verdict. Shape (2^40, 2^40, 0) overflows at the second axis yet is a valid empty array, and
    // (2^40, 2^40, -1) must report the negative dimension. Once the flag is set the multiplication
    // is skipped.
    bool overflow = false;
    for (int i = 0; i < nd; ++i) {
        if (dims[i] < 0) {
            PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
            return -1;
        }
        overflow = overflow || __builtin_mul_overflow(n, dims[i], &n);
    }
    // The byte total must fit as well: 2^61 elements of 8 bytes have a valid count, but their 2^64
    // bytes do not fit.
    vkl_intp bytes;
    if (overflow || __builtin_mul_overflow(n, std::max<vkl_intp>(elsize, 1), &bytes)) {
        // A zero dimension makes the product 0 whatever else overflowed.
        for (int i = 0; i < nd; ++i)
            if (dims[i] == 0) {
                *size = 0;
                return 0;
            }
        PyErr_SetString(PyExc_ValueError, "array is too big: its size in bytes overflows");
        return -1;
    }
    *size = n;
    return 0;
}

// Fills the strides from the last axis outward, each being the byte length of everything inside
// it: shape (2, 3, 4) with 8-byte elements gives (96, 32, 8). A length of 0 counts as 1, so an
// empty axis does not wipe out the strides outside it: (2, 0, 4) gives (32, 32, 8).
void c_strides(int nd, const vkl_intp *dims, vkl_intp elsize, vkl_intp *strides) {
    vkl_intp s = elsize;
    for (int i = nd - 1; i >= 0; --i) {
        strides[i] = s;
        // Only a zero-size array can overflow here; its strides are never used.
        if (__builtin_mul_overflow(s, std::max<vkl_intp>(dims[i], 1), &s)) s = 0;
    }
}

// Recomputes the flag from shape, strides and item size, so it has to run again after any of them
// changes. Arrays of no or one element count as contiguous whatever their strides.
void array_update_contiguity(VklArrayObject *a) {
    bool contiguous = true;
    if (array_size(a) > 1) {
        vkl_intp expected = a->descr->elsize;
        for (int i = a->nd - 1; i >= 0; --i) {
            // An axis of length 1 is never stepped along, so its stride is ignored: shape (3, 1)
            // with strides (8, 999) and 8-byte elements is contiguous.
            if (a->dimensions[i] == 1) continue;
            if (a->strides[i] != expected) {
                contiguous = false;
                break;
            }
            expected *= a->dimensions[i];
        }
    }
    if (contiguous)
        a->flags |= VKL_ARRAY_C_CONTIGUOUS;
    else
        a->flags &= ~VKL_ARRAY_C_CONTIGUOUS;
}

// Checks the data pointer and the stride of each axis longer than 1. Negative strides survive the
// cast to unsigned because alignments are powers of two: -8 becomes 2^64 - 8, still a multiple of
// 8.
bool array_is_aligned(const VklArrayObject *a) {
    auto align = static_cast<std::uintptr_t>(std::max<vkl_intp>(a->descr->alignment, 1));
    if (reinterpret_cast<std::uintptr_t>(a->data) % align) return false;
    for (int i = 0; i < a->nd; ++i)
        if (a->dimensions[i] > 1 && static_cast<std::uintptr_t>(a->strides[i]) % align)
            return false;
    return true;
}

namespace {

// Types every byte pattern of which is a valid value and that have no padding:
// their fresh arrays may hold what a freed block held.
bool any_bytes_valid(const VklDescrObject *d) {
    // A type without a row answers false, which makes array_new_unfilled ask for zeroed memory
    // instead.
    const vkl_types::TypeInfo *row = vkl_types::find_row(d->type_num);
    return row != nullptr && row->kind != 'b' && !row->padded;
}

// The common constructor of arrays and views. It takes over the caller's reference to descr, even
// on failure, and adds its own reference to base. Null data means allocate, null strides mean C
// order; memory passed in is used in place and not marked as owned. A null descr returns null
// without setting an exception, so the result of a failed lookup can be passed straight in.
PyObject *array_new_impl(PyTypeObject *subtype, VklDescrObject *descr, int nd, const vkl_intp *dims,
                         const vkl_intp *strides, char *data, bool writeable, PyObject *base,
                         bool zeroed) {
    // Held from the start so that each early return drops the descriptor.
    Ref dref = Ref::steal(as_object(descr));
    vkl_intp size;
    if (!descr || shape_size(nd, dims, descr->elsize, &size) < 0) return nullptr;
    // Cannot overflow, as shape_size has already checked this product.
    vkl_intp nbytes = size * descr->elsize;
    if (!data && nbytes > VKL_MAX_ALLOC) {
        PyErr_Format(PyExc_MemoryError, "cannot allocate an array of %zd bytes", nbytes);
        return nullptr;
    }
    // The allocation is zero-filled, so if a later step fails, array_dealloc finds null in the
    // fields not yet set.
    Ref obj = Ref::steal(subtype->tp_alloc(subtype, 0));
    if (!obj) return nullptr;
    ArrayObj *self = array_obj(obj.get());
    VklArrayObject *a = &self->base;
    // From here on the object owns the descriptor, and array_dealloc releases it if a later step
    // fails.
    a->descr = reinterpret_cast<VklDescrObject *>(dref.release());
    a->nd = nd;
    if (nd > 0) {
        // One block holds the dimensions and, right after them, the strides: nd = 3 uses slots 0
        // to 2 and 3 to 5. The inline array therefore needs two slots per dimension, and freeing
        // the dimensions pointer frees both.
        a->dimensions = nd <= ARRAY_INLINE_DIMS
                            ? self->inline_dims
                            : static_cast<vkl_intp *>(PyMem_Malloc(2 * sizeof(vkl_intp) * nd));
        if (!a->dimensions) return PyErr_NoMemory();
        a->strides = a->dimensions + nd;
        std::copy(dims, dims + nd, a->dimensions);
        if (strides)
            std::copy(strides, strides + nd, a->strides);
        else
            c_strides(nd, dims, descr->elsize, a->strides);
    }
    if (!data) {
        // Small data, including the 0 bytes of an empty array, lives inside the object, where
        // tp_alloc has already cleared it; the zeroed choice matters for separate blocks only.
        // owned_mapped is recorded because data_free needs it back.
        self->owned =
            static_cast<std::size_t>(nbytes) <= ARRAY_INLINE_BYTES ? self->inline_data
            : zeroed ? data_alloc_zeroed(static_cast<std::size_t>(nbytes), &self->owned_mapped)
                     : data_alloc_unfilled(static_cast<std::size_t>(nbytes), &self->owned_mapped);
        if (!self->owned) return PyErr_NoMemory();
        data = static_cast<char *>(self->owned);
        a->flags |= VKL_ARRAY_OWNDATA;
    }
    a->data = data;
    a->base = Py_XNewRef(base);
    if (writeable) a->flags |= VKL_ARRAY_WRITEABLE;
    // Keeps the permission given at creation apart from the flag, which can be switched off later;
    // flags_set_writeable consults it before switching the flag on again.
    self->may_write = writeable;
    array_update_contiguity(a);
    return obj.release();
}

}  // namespace

// Takes over descr as array_new_impl does. Memory allocated here, when data is null, starts as
// zeros.
PyObject *array_new(PyTypeObject *subtype, VklDescrObject *descr, int nd, const vkl_intp *dims,
                    const vkl_intp *strides, char *data, bool writeable, PyObject *base) {
    return array_new_impl(subtype, descr, nd, dims, strides, data, writeable, base, true);
}

// For callers that write each element themselves before anyone reads the array; until then the
// contents may be leftovers. The result is C-ordered and writeable.
PyObject *array_new_unfilled(PyTypeObject *subtype, VklDescrObject *descr, int nd,
                             const vkl_intp *dims) {
    // any_bytes_valid reads through descr, so null is tested first and left for array_new_impl to
    // turn into a null result.
    const bool zeroed = descr == nullptr || !any_bytes_valid(descr);
    return array_new_impl(subtype, descr, nd, dims, nullptr, nullptr, true, nullptr, zeroed);
}

// Makes an array of the same class over this array's memory and takes over the reference to descr.
// The caller must choose dims, strides and data so that each element stays within that memory. The
// view's permission is the current writeable flag, so a view taken from a read-only array cannot
// be made writeable later.
PyObject *array_view(PyObject *self, VklDescrObject *descr, int nd, const vkl_intp *dims,
                     const vkl_intp *strides, char *data) {
    VklArrayObject *a = vkl_array(self);
    // The memory's keeper: this array when it holds the memory (allocated or
    // imported from an exporter), else the array it views, which by induction
    // holds it.  An exporter is never the keeper: only the importing array
    // holds its buffer.
    const ArrayObj *o = array_obj(self);
    const bool holds = o->owned != nullptr || o->imported != nullptr;
    // Chains of views stay flat: if b views a and c views b, then c's base is a, and b can be
    // freed while c lives.
    PyObject *keeper = (!holds && a->base && is_array(a->base)) ? a->base : self;
    return array_new(Py_TYPE(self), descr, nd, dims, strides, data, array_writeable(a), keeper);
}

// Needs equal shapes, since the walk uses dst's dimensions for both sides. It checks neither
// writeability nor overlap; array_assign does so for general use. Each run of n elements goes to
// cast_strided, which converts from src's dtype to dst's.
int copy_values(VklArrayObject *dst, VklArrayObject *src) {
    return walk2(dst->nd, dst->dimensions, dst->data, dst->strides, src->data, src->strides,
                 [&](char *d, vkl_intp ds, const char *s, vkl_intp ss, vkl_intp n) {
                     return cast_strided(s, ss, src->descr, d, ds, dst->descr, n);
                 });
}

// Gives a fresh array of a's shape in C order, of class subtype, with the values converted to
// descr. The caller keeps its own reference to descr.
PyObject *array_copy_to(VklArrayObject *a, VklDescrObject *descr, PyTypeObject *subtype) {
    // array_new_unfilled takes over a reference, also when it fails, so one is added for it.
    Py_INCREF(descr);
    Ref out = Ref::steal(array_new_unfilled(subtype, descr, a->nd, a->dimensions));
    // copy_values clears long double padding, which must not carry over from
    // memory another program filled (an imported buffer).
    if (!out || copy_values(vkl_array(out.get()), a) < 0) return nullptr;
    return out.release();
}

// The result is a plain ndarray even when a is of a subclass. The native descriptor is released on
// return, as the new array holds its own reference.
PyObject *array_copy_as(VklArrayObject *a, VklDescrObject *descr) {
    Ref native = Ref::steal(as_object(descr_native(descr)));
    if (!native) return nullptr;
    return array_copy_to(a, reinterpret_cast<VklDescrObject *>(native.get()), &ArrayType);
}

// Writes src into dst with broadcasting and conversion. The order of steps matters: both refusals
// come before any element is written, the single-value case needs no overlap check, and a split
// copy or the plain walk starts only once source and destination are known not to interfere.
int array_assign(VklArrayObject *dst, VklArrayObject *src) {
    if (!array_writeable(dst)) {
        PyErr_SetString(PyExc_ValueError, "assignment destination is read-only");
        return -1;
    }
    // The source's strides stretched to dst's shape, with 0 along repeated axes: a source of shape
    // (3,) and stride 8 going into (2, 3) is read with strides (0, 8).
    vkl_intp bstrides[VKL_MAXDIMS];
    if (!broadcast_strides(src->nd, src->dimensions, src->strides, dst->nd, dst->dimensions,
                           bstrides)) {
        // Both tuples exist just for the error text, which prints them as Python shapes.
        Ref sshape = Ref::steal(PyTuple_New(src->nd));
        Ref dshape = Ref::steal(PyTuple_New(dst->nd));
        if (!sshape || !dshape) return -1;
        for (int i = 0; i < src->nd; ++i)
            PyTuple_SET_ITEM(sshape.get(), i, PyLong_FromSsize_t(src->dimensions[i]));
        for (int i = 0; i < dst->nd; ++i)
            PyTuple_SET_ITEM(dshape.get(), i, PyLong_FromSsize_t(dst->dimensions[i]));
        PyErr_Format(PyExc_ValueError,
                     "could not broadcast input array from shape %R into shape %R", sshape.get(),
                     dshape.get());
        return -1;
    }
    vkl_intp src_size = 1;
    for (int i = 0; i < src->nd; ++i) src_size *= src->dimensions[i];
    // Any source holding one value qualifies, whether its shape is () or (1, 1). The size limit is
    // that of the stack buffer below; larger elements take the general path.
    if (src_size == 1 && dst->descr->elsize <= 64) {
        // One value over the whole destination: convert it once, then fill.
        alignas(16) char elem[64];
        // The value is fully read and converted before dst is touched, so it does not matter here
        // if src lies inside dst.
        if (cast_strided(src->data, 0, src->descr, elem, dst->descr->elsize, dst->descr, 1) < 0)
            return -1;
        return fill_with_element(dst, elem);
    }
    // Declared outside the branch because src may point into the temporary until the final walk
    // ends.
    Ref tmp;
    // Without the copy, shifting [1, 2, 3, 4] by assigning its first three elements to its last
    // three could read values already overwritten and give [1, 1, 1, 1] instead of [1, 1, 2, 3].
    if (arrays_overlap(dst, src)) {
        // Read everything before writing anything.
        tmp = Ref::steal(array_copy_to(src, src->descr, &ArrayType));
        if (!tmp) return -1;
        src = vkl_array(tmp.get());
        // The temporary is C-ordered, so its strides can differ from the original's. Its shape is
        // the same, so the broadcast that succeeded above succeeds again.
        broadcast_strides(src->nd, src->dimensions, src->strides, dst->nd, dst->dimensions,
                          bstrides);
    }
    // A nonzero result means the assignment ends here, negative for failure; 0 leaves the work to
    // the walk below.
    if (const int split = copy_split(dst, src->data, bstrides, src->descr))
        return split < 0 ? -1 : 0;
    return walk2(dst->nd, dst->dimensions, dst->data, dst->strides, src->data, bstrides,
                 [&](char *d, vkl_intp ds, const char *s, vkl_intp ss, vkl_intp n) {
                     return cast_strided(s, ss, src->descr, d, ds, dst->descr, n);
                 });
}

namespace {

// Recurses one axis per level, with p at the start of the part selected so far. At depth nd a
// single element is left, so a 0-d array yields a bare value, not a list.
PyObject *unpack_tolist(const char *p, VklArrayObject *a, int depth) {
    if (depth == a->nd) return unpack_value(p, a->descr);
    vkl_intp n = a->dimensions[depth];
    Ref list = Ref::steal(PyList_New(n));
    if (!list) return nullptr;
    for (vkl_intp i = 0; i < n; ++i) {
        // The step is in bytes and may be negative or 0, so reversed and broadcast views come out
        // in index order.
        PyObject *item = unpack_tolist(p + i * a->strides[depth], a, depth + 1);
        if (!item) return nullptr;
        // The list takes over the item's reference. If a later item fails, the list is released
        // with its remaining slots still null, which Python allows.
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

}  // namespace

PyObject *array_tolist(VklArrayObject *a) { return unpack_tolist(a->data, a, 0); }

// Builds a new tuple of Python ints; n = 0 gives the empty tuple, as for the shape of a 0-d array.
// A failure midway releases the partly filled tuple.
PyObject *intp_tuple(int n, const vkl_intp *v) {
    Ref t = Ref::steal(PyTuple_New(n));
    if (!t) return nullptr;
    for (int i = 0; i < n; ++i) {
        PyObject *x = PyLong_FromSsize_t(v[i]);
        if (!x) return nullptr;
        PyTuple_SET_ITEM(t.get(), i, x);
    }
    return t.release();
}

// ---- the flags object -----------------------------------------------------------

namespace {

// Holds a strong reference to the array and no copy of its flags, so a flags object fetched
// earlier shows later changes and keeps the array alive.
struct FlagsObj {
    PyObject_HEAD PyObject *array;
};

VklArrayObject *flags_array(PyObject *self) {
    return vkl_array(reinterpret_cast<FlagsObj *>(self)->array);
}

void flags_dealloc(PyObject *self) {
    Py_XDECREF(reinterpret_cast<FlagsObj *>(self)->array);
    Py_TYPE(self)->tp_free(self);
}

// PyBool_FromLong turns any nonzero value into True, so the masked bit needs no shifting.
PyObject *flags_c_contiguous(PyObject *self, void *) {
    return PyBool_FromLong(flags_array(self)->flags & VKL_ARRAY_C_CONTIGUOUS);
}
PyObject *flags_owndata(PyObject *self, void *) {
    return PyBool_FromLong(flags_array(self)->flags & VKL_ARRAY_OWNDATA);
}
// Worked out from the pointer and strides at each access; there is no stored bit for it.
PyObject *flags_aligned(PyObject *self, void *) {
    return PyBool_FromLong(array_is_aligned(flags_array(self)));
}
PyObject *flags_writeable(PyObject *self, void *) {
    return PyBool_FromLong(flags_array(self)->flags & VKL_ARRAY_WRITEABLE);
}
// Switching the flag off is allowed for any array, switching it on only for one created writeable.
// Python calls a setter with a null value for a del statement, which is refused.
int flags_set_writeable(PyObject *self, PyObject *value, void *) {
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the writeable flag");
        return -1;
    }
    // Any object with a truth value is accepted, and an exception raised while finding it is
    // passed on.
    int on = PyObject_IsTrue(value);
    if (on < 0) return -1;
    PyObject *arr = reinterpret_cast<FlagsObj *>(self)->array;
    VklArrayObject *a = vkl_array(arr);
    if (on && !array_obj(arr)->may_write) {
        PyErr_SetString(PyExc_ValueError, "cannot make a read-only array writeable");
        return -1;
    }
    // Changes this array alone. Views made earlier have their own flag and stay as they were.
    if (on)
        a->flags |= VKL_ARRAY_WRITEABLE;
    else
        a->flags &= ~VKL_ARRAY_WRITEABLE;
    return 0;
}

PyObject *flags_repr(PyObject *self) {
    VklArrayObject *a = flags_array(self);
    return PyUnicode_FromFormat("c_contiguous=%s writeable=%s owndata=%s",
                                (a->flags & VKL_ARRAY_C_CONTIGUOUS) ? "True" : "False",
                                (a->flags & VKL_ARRAY_WRITEABLE) ? "True" : "False",
                                (a->flags & VKL_ARRAY_OWNDATA) ? "True" : "False");
}

// Only writeable has a setter; assigning to another entry raises AttributeError.
PyGetSetDef flags_getset[] = {
    {"c_contiguous", boundary_entry<flags_c_contiguous>, nullptr,
     PyDoc_STR("Elements are laid out in C order with no gaps."), nullptr},
    {"writeable", boundary_entry<flags_writeable>, boundary_entry<flags_set_writeable>,
     PyDoc_STR("The array may be written to; may be switched off, and on again only when "
               "the array was created writeable."),
     nullptr},
    {"owndata", boundary_entry<flags_owndata>, nullptr,
     PyDoc_STR("The array allocated its memory."), nullptr},
    {"aligned", boundary_entry<flags_aligned>, nullptr,
     PyDoc_STR("Data pointer and strides are multiples of the dtype's alignment."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr} /* sentinel */
};

// The type is completed by ready_once in array_module_init, which must come before get_flags
// creates the first object.
PyTypeObject FlagsType = static_type("vorkal.ndarray.flags", sizeof(FlagsObj), [](PyTypeObject &t) {
    t.tp_dealloc = flags_dealloc;
    t.tp_repr = boundary_entry<flags_repr>;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = PyDoc_STR("The flags of one array, read live.");
    t.tp_getset = flags_getset;
});

// ---- ndarray ----------------------------------------------------------------------

VklArrayObject *self_array(PyObject *self) { return vkl_array(self); }

// Shows the garbage collector the objects through which a cycle can lead back to this array, such
// as a base of a subclass whose attributes refer to its own view.
int array_traverse(PyObject *self, visitproc visit, void *arg) {
    VklArrayObject *a = self_array(self);
    Py_VISIT(a->base);
    // An imported buffer holds its own reference to the exporter (or to the
    // wrapper of a Python-level exporter): a cycle through it must be seen.
    if (const Py_buffer *view = array_obj(self)->imported) Py_VISIT(view->obj);
    return 0;
}

void array_dealloc(PyObject *self) {
    // Untracked first, so that a collection started while the fields are released does not
    // traverse a half-dismantled object.
    PyObject_GC_UnTrack(self);
    ArrayObj *o = array_obj(self);
    if (o->weakreflist) PyObject_ClearWeakRefs(self);
    ImportedBuffer(o->imported).reset();
    // Inline data is part of the object and goes away with it, so only other pointers go to
    // data_free. For a view, owned is null and the memory is left to base.
    if (o->owned != o->inline_data) data_free(o->owned, o->owned_mapped);
    // Frees the strides too, as they share the block. A 0-d array has a null pointer here, which
    // PyMem_Free ignores.
    if (o->base.dimensions != o->inline_dims) PyMem_Free(o->base.dimensions);
    Py_XDECREF(reinterpret_cast<PyObject *>(o->base.descr));
    // Dropped after the array's own memory; for a view this may free the array that held the data.
    Py_XDECREF(o->base.base);
    PyTypeObject *tp = Py_TYPE(self);
    tp->tp_free(self);
}

PyObject *get_shape(PyObject *self, void *) {
    return intp_tuple(self_array(self)->nd, self_array(self)->dimensions);
}
PyObject *get_strides(PyObject *self, void *) {
    return intp_tuple(self_array(self)->nd, self_array(self)->strides);
}
PyObject *get_dtype(PyObject *self, void *) {
    return Py_NewRef(as_object(self_array(self)->descr));
}
PyObject *get_ndim(PyObject *self, void *) { return PyLong_FromLong(self_array(self)->nd); }
PyObject *get_size(PyObject *self, void *) {
    return PyLong_FromSsize_t(array_size(self_array(self)));
}
PyObject *get_itemsize(PyObject *self, void *) {
    return PyLong_FromSsize_t(self_array(self)->descr->elsize);
}
// Counts elements, not distinct memory: 1000 elements of 8 bytes with stride 0 report 8000, though
// they all read the same 8 bytes.
PyObject *get_nbytes(PyObject *self, void *) {
    return PyLong_FromSsize_t(array_size(self_array(self)) * self_array(self)->descr->elsize);
}
PyObject *get_base(PyObject *self, void *) {
    PyObject *b = self_array(self)->base;
    return Py_NewRef(b ? b : Py_None);
}
// Makes a new object at each access, so the array holds no reference back to it and the two form
// no cycle.
PyObject *get_flags(PyObject *self, void *) {
    auto *f = PyObject_New(FlagsObj, &FlagsType);
    if (!f) return nullptr;
    f->array = Py_NewRef(self);
    return reinterpret_cast<PyObject *>(f);
}
// A view with axes i and j (i < j) swapped.
PyObject *swapped_axes(PyObject *self, int i, int j) {
    VklArrayObject *a = self_array(self);
    // Worked on as copies, because the array's own shape must not change.
    vkl_intp dims[VKL_MAXDIMS], strides[VKL_MAXDIMS];
    std::copy(a->dimensions, a->dimensions + a->nd, dims);
    std::copy(a->strides, a->strides + a->nd, strides);
    // Exchanging lengths and strides together transposes without moving data: shape (2, 3) with
    // strides (24, 8) becomes (3, 2) with (8, 24).
    std::swap(dims[i], dims[j]);
    std::swap(strides[i], strides[j]);
    // array_view takes over a descriptor reference, while a->descr belongs to the array.
    Py_INCREF(a->descr);
    return array_view(self, a->descr, a->nd, dims, strides, a->data);
}
PyObject *get_T(PyObject *self, void *) {
    const int nd = self_array(self)->nd;
    if (nd != 2) {
        PyErr_Format(PyExc_ValueError,
                     "x.T needs a 2-d array, not a %d-d one: use x.mT for the last two axes "
                     "or x.transpose() to reverse them all",
                     nd);
        return nullptr;
    }
    return swapped_axes(self, 0, 1);
}
// The leading axes stay in place, so shape (5, 2, 3) gives (5, 3, 2).
PyObject *get_mT(PyObject *self, void *) {
    const int nd = self_array(self)->nd;
    if (nd < 2) {
        PyErr_Format(PyExc_ValueError, "x.mT needs at least 2 dimensions, not %d", nd);
        return nullptr;
    }
    return swapped_axes(self, nd - 2, nd - 1);
}
// Every array lives in host memory.
PyObject *get_device(PyObject *, void *) { return PyUnicode_FromString("cpu"); }

// No entry has a setter, so assigning to x.shape or x.dtype raises AttributeError; the writeable
// flag is changed through the flags object.
PyGetSetDef array_getset[] = {
    {"shape", boundary_entry<get_shape>, nullptr, PyDoc_STR("Tuple of dimension lengths."),
     nullptr},
    {"strides", boundary_entry<get_strides>, nullptr,
     PyDoc_STR("Tuple of byte steps per dimension (may be 0 or negative)."), nullptr},
    {"dtype", boundary_entry<get_dtype>, nullptr, PyDoc_STR("The element data type."), nullptr},
    {"ndim", boundary_entry<get_ndim>, nullptr, PyDoc_STR("Number of dimensions."), nullptr},
    {"size", boundary_entry<get_size>, nullptr, PyDoc_STR("Number of elements."), nullptr},
    {"itemsize", boundary_entry<get_itemsize>, nullptr, PyDoc_STR("Bytes per element."), nullptr},
    {"nbytes", boundary_entry<get_nbytes>, nullptr, PyDoc_STR("size * itemsize."), nullptr},
    {"base", boundary_entry<get_base>, nullptr,
     PyDoc_STR("The object whose memory this array uses, or None when it owns its memory."),
     nullptr},
    {"flags", boundary_entry<get_flags>, nullptr,
     PyDoc_STR("Flags object: c_contiguous, writeable (settable), owndata, aligned."), nullptr},
    {"T", boundary_entry<get_T>, nullptr, PyDoc_STR("The transposed view of a 2-d array."),
     nullptr},
    {"mT", boundary_entry<get_mT>, nullptr,
     PyDoc_STR("The view with the last two axes swapped (a stack of transposed matrices)."),
     nullptr},
    {"device", boundary_entry<get_device>, nullptr,
     PyDoc_STR("Where the data lives: always 'cpu'."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr} /* sentinel */
};

// Passing the type of self keeps a subclass instance in its class.
PyObject *array_copy_method(PyObject *self, PyObject *) {
    return array_copy_to(self_array(self), self_array(self)->descr, Py_TYPE(self));
}

// The one dtype argument of astype() and view(); a new reference, or null.
VklDescrObject *dtype_argument(PyObject *args, PyObject *kwds, const char *format) {
    static const char *kwlist[] = {"dtype", nullptr};
    PyObject *dtype;
    VklDescrObject *d;
    // The format ends in the method's name, so that argument errors name astype or view.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist), &dtype) ||
        descr_converter(dtype, &d) < 0)
        return nullptr;
    return d;
}

// Copies even when the dtype is already the one asked for, so the result does not share memory
// with self.
PyObject *array_astype(PyObject *self, PyObject *args, PyObject *kwds) {
    Ref d(dtype_argument(args, kwds, "O:astype"));
    if (!d) return nullptr;
    return array_copy_to(self_array(self), d.descr(), Py_TYPE(self));
}

PyObject *array_tolist_method(PyObject *self, PyObject *) { return array_tolist(self_array(self)); }

// The number of axes does not matter: for shape (1, 1) as for (), the data pointer already
// addresses the one element.
PyObject *array_item_method(PyObject *self, PyObject *) {
    VklArrayObject *a = self_array(self);
    if (array_size(a) != 1) {
        PyErr_SetString(PyExc_ValueError, "can only convert an array of size 1 to a Python scalar");
        return nullptr;
    }
    return unpack_value(a->data, a->descr);
}

// Reinterprets bytes rather than converting values: a float64 1.0 viewed as int64 reads
// 4607182418800017408.
PyObject *array_view_method(PyObject *self, PyObject *args, PyObject *kwds) {
    Ref d(dtype_argument(args, kwds, "O:view"));
    if (!d) return nullptr;
    VklArrayObject *a = self_array(self);
    // With equal item sizes the shape and strides stay valid unchanged, which is why other sizes
    // are refused.
    if (d.descr()->elsize != a->descr->elsize) {
        PyErr_Format(PyExc_ValueError,
                     "view needs a dtype of the same item size (%zd bytes), not %zd bytes",
                     a->descr->elsize, d.descr()->elsize);
        return nullptr;
    }
    // release() hands the reference over to array_view, which takes ownership of it.
    return array_view(self, reinterpret_cast<VklDescrObject *>(d.release()), a->nd, a->dimensions,
                      a->strides, a->data);
}

// repr and str are written by vorkal._printing (line breaks by axis,
// summaries, print options); the core's own plain form stands in when that
// module cannot be imported (the core loaded on its own).
PyObject *printed(PyObject *self, const char *function) {
    // Returns the text, None when the module cannot be imported, or null with an exception set.
    // The import runs at each call and finds a loaded module in Python's module table.
    Ref module = Ref::steal(PyImport_ImportModule("vorkal._printing"));
    if (!module) {
        // Anything other than an ImportError, such as a syntax error in the module, is passed on
        // rather than hidden behind the plain form.
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    return PyObject_CallMethod(module.get(), function, "O", self);
}

// Writes out all elements through nested lists, without shortening large arrays.
PyObject *array_plain_repr(PyObject *self) {
    VklArrayObject *a = self_array(self);
    Ref list = Ref::steal(array_tolist(a));
    if (!list) return nullptr;
    Ref dt = Ref::steal(descr_repr_arg(a->descr));
    if (!dt) return nullptr;
    // The exact ndarray type prints as array(...), a subclass under its own class name.
    Ref name = Ref::steal(Py_TYPE(self) == &ArrayType ? PyUnicode_FromString("array")
                                                      : PyType_GetName(Py_TYPE(self)));
    if (!name) return nullptr;
    return PyUnicode_FromFormat("%U(%R, dtype=%U)", name.get(), list.get(), dt.get());
}

PyObject *array_repr(PyObject *self) {
    Ref text = Ref::steal(printed(self, "array_repr"));
    // Null is a failure inside the printing code and is returned as such; only None selects the
    // plain form.
    if (!text || text.get() != Py_None) return text.release();
    return array_plain_repr(self);
}

// Falls back to the same plain form as repr, so without the printing module both give identical
// text.
PyObject *array_str(PyObject *self) {
    Ref text = Ref::steal(printed(self, "array_str"));
    if (!text || text.get() != Py_None) return text.release();
    return array_plain_repr(self);
}

// Serves both the sequence and the mapping slot. A 0-d array has no first axis and raises
// TypeError, while an empty first axis gives 0.
Py_ssize_t array_length(PyObject *self) {
    VklArrayObject *a = self_array(self);
    if (a->nd == 0) {
        PyErr_SetString(PyExc_TypeError, "len() of unsized object");
        return -1;
    }
    return a->dimensions[0];
}

// The array API standard revisions whose namespace vorkal serves.
constexpr const char *api_versions[] = {"2021.12", "2022.12", "2023.12", "2024.12", "2025.12"};

// The version is checked but does not select anything: each accepted revision gets the same
// module.
PyObject *array_namespace(PyObject *, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"api_version", nullptr};
    PyObject *version = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$O:__array_namespace__",
                                     const_cast<char **>(kwlist), &version))
        return nullptr;
    if (version != Py_None) {
        if (!PyUnicode_Check(version)) {
            PyErr_Format(PyExc_TypeError, "api_version must be a str or None, not %.200s",
                         Py_TYPE(version)->tp_name);
            return nullptr;
        }
        bool known = false;
        // Versions must match as whole strings, so '2024' is not taken for '2024.12'.
        for (const char *v : api_versions)
            known = known || PyUnicode_CompareWithASCIIString(version, v) == 0;
        if (!known) {
            PyErr_Format(PyExc_ValueError,
                         "api_version %R is not served: vorkal implements the array API "
                         "standard 2021.12 to 2025.12",
                         version);
            return nullptr;
        }
    }
    return PyImport_ImportModule("vorkal");
}

// False can also mean that the comparison raised, so the caller has to look at PyErr_Occurred
// before it reports an unknown device.
bool is_this_device(PyObject *self, PyObject *device) {
    if (PyUnicode_Check(device)) return PyUnicode_CompareWithASCIIString(device, "cpu") == 0;
    Ref mine = Ref::steal(get_device(self, nullptr));
    // An object that is not a string may declare itself equal to 'cpu' through its own __eq__. An
    // error gives -1, which counts as not equal here and leaves the exception set.
    return mine && PyObject_RichCompareBool(device, mine.get(), Py_EQ) == 1;
}

PyObject *array_to_device(PyObject *self, PyObject *args, PyObject *kwds) {
    // The empty first name makes the device positional-only.
    static const char *kwlist[] = {"", "stream", nullptr};
    PyObject *device, *stream = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|$O:to_device", const_cast<char **>(kwlist),
                                     &device, &stream))
        return nullptr;
    if (!is_this_device(self, device)) {
        // An exception from the comparison takes precedence over the message about an unknown
        // device.
        if (PyErr_Occurred()) return nullptr;
        PyErr_Format(PyExc_ValueError, "unknown device %R: vorkal arrays live on 'cpu'", device);
        return nullptr;
    }
    if (stream != Py_None) {
        PyErr_SetString(PyExc_ValueError, "the 'cpu' device has no streams: stream must be None");
        return nullptr;
    }
    // No copy is made: the caller gets the same object with one more reference.
    return Py_NewRef(self);
}

// Functions that take keywords have a signature other than PyCFunction, so they are cast by way of
// a plain function pointer. The cast hides mismatches from the compiler: the METH_ flags of each
// entry must match the real parameters, or Python calls it with the wrong arguments. The remaining
// entries go through boundary_entry.
PyMethodDef array_methods[] = {
    {"__array_namespace__",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_namespace)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("__array_namespace__($self, /, *, api_version=None)\n--\n\nThe vorkal module, "
               "the namespace of the array API standard (api_version: None or '2021.12' to "
               "'2025.12').")},
    {"to_device", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_to_device)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("to_device($self, device, /, *, stream=None)\n--\n\nThe array on `device`: the "
               "array itself, for 'cpu' is the only device.")},
    {"__complex__", boundary_entry<array_complex>, METH_NOARGS,
     PyDoc_STR("__complex__($self, /)\n--\n\nThe one element as a Python complex.")},
    {"__format__", boundary_entry<array_format>, METH_O,
     PyDoc_STR("__format__($self, format_spec, /)\n--\n\nA 0-d array formatted as its Python "
               "scalar (f\"{x:.2f}\"); any array with the empty spec as str().")},
    {"copy", boundary_entry<array_copy_method>, METH_NOARGS,
     PyDoc_STR("copy()\n--\n\nA C-ordered copy with the same dtype.")},
    {"astype", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_astype)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("astype(dtype)\n--\n\nA C-ordered copy converted to dtype (any conversion; "
               "floating values to an integer type truncate toward zero and saturate at "
               "its bounds, NaN gives 0).")},
    {"tolist", boundary_entry<array_tolist_method>, METH_NOARGS,
     PyDoc_STR("tolist()\n--\n\nNested lists of Python numbers (tuples for records).")},
    {"item", boundary_entry<array_item_method>, METH_NOARGS,
     PyDoc_STR("item()\n--\n\nThe only element of a size-1 array as a Python value.")},
    {"reshape", boundary_entry<array_reshape>, METH_VARARGS,
     PyDoc_STR("reshape(*shape)\n--\n\nSame data in a new shape (ints or one tuple; one entry "
               "may be -1). A view when the strides allow, else a copy.")},
    {"transpose", boundary_entry<array_transpose>, METH_VARARGS,
     PyDoc_STR("transpose(*axes)\n--\n\nA view with the axes permuted (reversed by default).")},
    {"view", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_view_method)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("view(dtype)\n--\n\nThe same memory read as another dtype of the same item size.")},
    {"__reduce_ex__", boundary_entry<array_reduce_ex>, METH_O,
     PyDoc_STR("__reduce_ex__(protocol, /)\n--\n\nPickle support: from protocol 5 on the data "
               "travels as a PickleBuffer, which may be sent out of band.")},
    {"__dlpack__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_dlpack)),
     METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("__dlpack__($self, /, *, stream=None, max_version=None, dl_device=None, "
               "copy=None)\n--\n\nA DLPack capsule sharing the array's memory (of a copy with "
               "copy=True): versioned when max_version >= (1, 0), else legacy.")},
    {"__dlpack_device__", boundary_entry<array_dlpack_device>, METH_NOARGS,
     PyDoc_STR("__dlpack_device__($self, /)\n--\n\n(1, 0): the CPU.")},
    {"__reduce__", boundary_entry<array_reduce>, METH_NOARGS,
     PyDoc_STR("__reduce__()\n--\n\nPickle support, with the data as bytes.")},
    {"__copy__", boundary_entry<array_copy_dunder>, METH_NOARGS,
     PyDoc_STR("__copy__()\n--\n\nA C-ordered copy of the same type and dtype.")},
    {"__deepcopy__", boundary_entry<array_deepcopy_dunder>, METH_O,
     PyDoc_STR("__deepcopy__(memo, /)\n--\n\nA C-ordered copy; subclass attributes are "
               "deep-copied.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// The slots are filled by position, so the nulls have to stay in place. sq_item also serves
// iteration, since ArrayType sets no tp_iter: Python asks for items 0, 1, 2 and so on until an
// IndexError.
PySequenceMethods array_as_sequence = {
    boundary_entry<array_length>,  // sq_length
    nullptr,                       // sq_concat
    nullptr,                       // sq_repeat
    boundary_entry<array_item>,    // sq_item
    nullptr,                       // was_sq_slice
    nullptr,                       // sq_ass_item
    nullptr,                       // was_sq_ass_slice
    nullptr,                       // sq_contains
    nullptr,                       // sq_inplace_concat
    nullptr,                       // sq_inplace_repeat
};

// Python tries these slots before the sequence ones for x[...], so ints, slices and tuples all
// arrive at array_subscript.
PyMappingMethods array_as_mapping = {
    boundary_entry<array_length>,         // mp_length
    boundary_entry<array_subscript>,      // mp_subscript
    boundary_entry<array_ass_subscript>,  // mp_ass_subscript
};

}  // namespace

// Ties the functions above and those of the other array sources into one Python type. BASETYPE
// permits subclasses, which is why the code above passes Py_TYPE(self) along. HAVE_GC calls for
// the traverse function and for matching GC allocation.
PyTypeObject ArrayType = static_type("vorkal.ndarray", sizeof(ArrayObj), [](PyTypeObject &t) {
    t.tp_dealloc = array_dealloc;
    t.tp_repr = boundary_entry<array_repr>;
    t.tp_str = boundary_entry<array_str>;
    t.tp_as_number = &array_as_number;
    t.tp_as_sequence = &array_as_sequence;
    t.tp_as_mapping = &array_as_mapping;
    t.tp_as_buffer = &array_as_buffer;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t.tp_doc = PyDoc_STR(
        "ndarray(shape, dtype='float64')\n--\n\n"
        "An N-dimensional strided array (zero-filled when created this way).\n"
        "Indexing with ints, slices, Ellipsis, None and tuples of these gives views\n"
        "(a 0-d array when every axis is taken by an int); operators work element by\n"
        "element through the ufuncs of the array API standard's functions.");
    t.tp_traverse = array_traverse;
    t.tp_richcompare = boundary_entry<array_richcompare>;
    // == compares element by element, so arrays cannot be hashed.
    t.tp_hash = PyObject_HashNotImplemented;
    // Lets weak references point to arrays; array_dealloc clears them by the same field.
    t.tp_weaklistoffset = offsetof(ArrayObj, weakreflist);
    t.tp_methods = array_methods;
    t.tp_getset = array_getset;
    // Allocates with a garbage collector header and starts tracking the object, so the matching
    // tp_free must be PyObject_GC_Del, which accounts for that header.
    t.tp_alloc = PyType_GenericAlloc;
    t.tp_free = PyObject_GC_Del;
    t.tp_new = boundary_entry<array_tp_new>;
});

// Readies both types, then adds the class and the function tables to the module. The first failure
// stops it and returns -1 with the exception set, leaving what was already added in the module.
int array_module_init(PyObject *module) {
    if (ready_once(&FlagsType) < 0 || ready_once(&ArrayType) < 0) return -1;
    // AddObjectRef adds its own reference, so the static type's count stays balanced. FlagsType is
    // readied but not offered by name, as it is reached through x.flags.
    if (PyModule_AddObjectRef(module, "ndarray", as_object(&ArrayType)) < 0) return -1;
    if (PyModule_AddFunctions(module, array_creation_functions) < 0) return -1;
    if (PyModule_AddFunctions(module, array_build_functions) < 0) return -1;
    if (PyModule_AddFunctions(module, array_strided_functions) < 0) return -1;
    if (PyModule_AddFunctions(module, array_fancy_index_functions) < 0) return -1;
    if (PyModule_AddFunctions(module, array_dlpack_functions) < 0) return -1;
    return array_pickle_module_init(module);
}

}  // namespace vkl_engine
