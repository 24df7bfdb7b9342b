// engine/array_dlpack.cpp: zero-copy exchange through DLPack capsules.
//
// Producer: ndarray.__dlpack__ hands out a capsule named "dltensor_versioned"
// (DLPack 1.x, read-only flag for read-only arrays) or, for consumers that
// ask for no version of 1.0 or later, the legacy "dltensor".  The managed
// tensor holds a reference to the array; its deleter drops it.  A consumer
// renames the capsule "used_..." when it takes the tensor over; a capsule
// that is collected still carrying its first name was never taken, and its
// destructor calls the deleter instead.  Either way the deleter runs once.
//
// Consumer: _from_dlpack_capsule takes a capsule over, renames it, and makes
// it the new array's base with a destructor that calls the deleter.
#include "array_internal.h"

#include "dlpack.h"
#include "vkl_types.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace vkl_engine {

namespace {

// The name a capsule carries is the record of who owns its tensor, and the destructors below
// decide by it. A capsule stores the pointer to its name and not a copy, so these strings have to
// outlive every capsule; as constants they do.
constexpr const char *VERSIONED = "dltensor_versioned";
constexpr const char *LEGACY = "dltensor";
constexpr const char *USED_VERSIONED = "used_dltensor_versioned";
constexpr const char *USED_LEGACY = "used_dltensor";

// One allocation per export: the managed tensor (either kind), the array
// reference and the shape and strides the tensor points to.
struct Export {
    // An export fills in just one of the two managed tensors. Its manager_ctx points back to this
    // struct, which is how either deleter finds what to free.
    DLManagedTensorVersioned versioned;
    DLManagedTensor legacy;
    PyObject *array;
    // The shape comes first and the strides follow directly after nd entries: for nd = 2, shape
    // takes slots 0 and 1 and strides slots 2 and 3.
    int64_t shape_strides[2 * VKL_MAXDIMS];
};

void release_export(Export *e) {
    // Deleters may run on any thread, with or without the GIL held.
    PyGILState_STATE g = PyGILState_Ensure();
    // Dropping the last reference can deallocate the array, which needs the GIL. Freeing e
    // afterwards also ends the shape and strides the tensor points to, so a consumer must not read
    // them after calling the deleter.
    Py_XDECREF(e->array);
    PyGILState_Release(g);
    delete e;
}

// A consumer knows just the managed tensor, which is a member inside the Export; manager_ctx leads
// back to the whole allocation.
void delete_versioned(DLManagedTensorVersioned *self) {
    release_export(static_cast<Export *>(self->manager_ctx));
}

void delete_legacy(DLManagedTensor *self) {
    release_export(static_cast<Export *>(self->manager_ctx));
}

// Producer-side destructor: only a capsule never taken over still owns its tensor.
void producer_capsule_destructor(PyObject *capsule) {
    // After a consumer has renamed the capsule neither name matches and nothing happens here,
    // which keeps the tensor from being released twice.
    if (PyCapsule_IsValid(capsule, VERSIONED)) {
        auto *m = static_cast<DLManagedTensorVersioned *>(PyCapsule_GetPointer(capsule, VERSIONED));
        if (m->deleter) m->deleter(m);
    } else if (PyCapsule_IsValid(capsule, LEGACY)) {
        auto *m = static_cast<DLManagedTensor *>(PyCapsule_GetPointer(capsule, LEGACY));
        if (m->deleter) m->deleter(m);
    }
}

constexpr bool same_code(int registry_code, DLDataTypeCode code) {
    return registry_code == int(code);
}
// dl_type() and type_from_dl() pass and compare the registry's codes without a translation table,
// so a difference has to stop the build.
static_assert(same_code(vkl_types::dl_int, kDLInt) && same_code(vkl_types::dl_uint, kDLUInt) &&
                  same_code(vkl_types::dl_float, kDLFloat) &&
                  same_code(vkl_types::dl_bfloat, kDLBfloat) &&
                  same_code(vkl_types::dl_complex, kDLComplex) &&
                  same_code(vkl_types::dl_bool, kDLBool),
              "the registry's DLPack codes are DLPack's");

// The DLPack type of a descriptor; false when DLPack has none for it.
bool dl_type(const VklDescrObject *d, DLDataType *t) {
    // DLPack has no field for byte order and no record type, so both are refused before the
    // registry is searched.
    if (!descr_is_native(d) || descr_is_record(d)) return false;
    const vkl_types::TypeInfo *row = vkl_types::find_row(d->type_num);
    if (row == nullptr || row->dlpack_code == vkl_types::dl_none) return false;
    t->lanes = 1;
    // DLPack counts bits where the registry counts bytes: an 8-byte float gives 64 and a 16-byte
    // complex 128, which still fits the 8-bit field.
    t->bits = static_cast<uint8_t>(row->size * 8);
    t->code = static_cast<uint8_t>(row->dlpack_code);
    return true;
}

// The built-in type number of a DLPack type, or -1.
int type_from_dl(DLDataType t) {
    // More than one lane means that each element is a short vector, which no single row of the
    // registry stands for.
    if (t.lanes != 1) return -1;
    // Code and width must both match: a float code with 32 bits finds a 4-byte float row, and a
    // width without a row falls through to -1.
    for (const vkl_types::TypeInfo &row : vkl_types::type_rows)
        if (row.dlpack_code == t.code && row.size * 8 == t.bits) return row.num;
    return -1;
}

// Returns null so that a caller can set the error and leave in one statement.
PyObject *buffer_error(const char *msg) {
    PyErr_SetString(PyExc_BufferError, msg);
    return nullptr;
}

// Reads a (major, minor) tuple; 0 / -1.
int parse_version(PyObject *v, long *major, long *minor) {
    if (!PyTuple_Check(v) || PyTuple_GET_SIZE(v) != 2) {
        // A wrong container is a TypeError of our own; entries that are not integers keep the
        // exception PyLong_AsLong() sets. As -1 is also a possible value, both conversions check
        // for a pending exception.
        PyErr_SetString(PyExc_TypeError, "max_version must be a tuple (major, minor)");
        return -1;
    }
    *major = PyLong_AsLong(PyTuple_GET_ITEM(v, 0));
    if (*major == -1 && PyErr_Occurred()) return -1;
    *minor = PyLong_AsLong(PyTuple_GET_ITEM(v, 1));
    if (*minor == -1 && PyErr_Occurred()) return -1;
    return 0;
}

// dl_device: None or (kDLCPU, 0).  0 / -1.
int check_dl_device(PyObject *dev) {
    if (dev == Py_None) return 0;
    if (PyTuple_Check(dev) && PyTuple_GET_SIZE(dev) == 2) {
        // Both entries are converted before they are compared, so that a malformed device raises
        // the conversion error and a well-formed one elsewhere raises BufferError.
        const long type = PyLong_AsLong(PyTuple_GET_ITEM(dev, 0));
        if (type == -1 && PyErr_Occurred()) return -1;
        const long id = PyLong_AsLong(PyTuple_GET_ITEM(dev, 1));
        if (id == -1 && PyErr_Occurred()) return -1;
        if (type == kDLCPU && id == 0) return 0;
        PyErr_Format(PyExc_BufferError,
                     "vorkal arrays live on the CPU (device (1, 0)); cannot export to (%ld, %ld)",
                     type, id);
        return -1;
    }
    PyErr_SetString(PyExc_TypeError, "dl_device must be None or a tuple (device_type, device_id)");
    return -1;
}

}  // namespace

// Checks all arguments, then the dtype, then read-only state and strides, and only after that
// allocates the Export. Up to that point an early return has just `source` to drop; afterwards the
// Export owns the reference and must be released as a whole.
PyObject *array_dlpack(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *stream = Py_None, *max_version = Py_None, *dl_device = Py_None, *copy = Py_None;
    if (nargs != 0) {
        PyErr_SetString(PyExc_TypeError, "__dlpack__ takes keyword arguments only");
        return nullptr;
    }
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t i = 0; i < nkw; ++i) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, i);
        // The values of keywords follow the positional arguments, of which there are none here, so
        // value i is args[i].
        PyObject *value = args[i];
        if (PyUnicode_CompareWithASCIIString(name, "stream") == 0)
            stream = value;
        else if (PyUnicode_CompareWithASCIIString(name, "max_version") == 0)
            max_version = value;
        else if (PyUnicode_CompareWithASCIIString(name, "dl_device") == 0)
            dl_device = value;
        else if (PyUnicode_CompareWithASCIIString(name, "copy") == 0)
            copy = value;
        else {
            PyErr_Format(PyExc_TypeError, "__dlpack__ got an unexpected keyword argument %R", name);
            return nullptr;
        }
    }
    if (stream != Py_None) {
        PyErr_SetString(PyExc_ValueError, "vorkal arrays are on the CPU: stream must be None");
        return nullptr;
    }
    if (check_dl_device(dl_device) < 0) return nullptr;
    if (copy != Py_None && copy != Py_True && copy != Py_False) {
        PyErr_SetString(PyExc_ValueError, "copy must be True, False or None");
        return nullptr;
    }
    // The consumer's highest version decides the kind of capsule: (1, 0) or above gives the
    // versioned one, while (0, 8) or no max_version at all gives the legacy one. The minor number
    // is parsed but has no influence.
    bool versioned = false;
    if (max_version != Py_None) {
        long major, minor;
        if (parse_version(max_version, &major, &minor) < 0) return nullptr;
        versioned = major >= 1;
    }
    VklArrayObject *a = vkl_array(self);
    DLDataType type;
    // Done before any copy is made, so an array that cannot be exported costs nothing. The error
    // below singles out foreign byte order, because converting the array first solves that case.
    if (!dl_type(a->descr, &type)) {
        Ref text = Ref::steal(PyObject_GetAttrString(as_object(a->descr), "str"));
        if (!text) return nullptr;
        if (!descr_is_native(a->descr) && !descr_is_record(a->descr))
            PyErr_Format(PyExc_BufferError,
                         "DLPack cannot describe the dtype %U: its byte order is not the "
                         "machine's, and DLPack holds native byte order only; convert first, "
                         "e.g. astype(x, %s)",
                         text.get(), descr_type_name(a->descr));
        else
            PyErr_Format(PyExc_BufferError, "DLPack cannot describe the dtype %s",
                         descr_type_name(a->descr));
        return nullptr;
    }
    // `source` is the array whose memory is exported, either self or a fresh copy, and its
    // reference later moves into the Export.
    Ref source = Ref::borrow(self);
    const bool copied = copy == Py_True;
    if (copied) source = Ref::steal(array_copy_as(a, a->descr));
    if (!source) return nullptr;
    VklArrayObject *s = source.arr();
    // Asked of s and not of self, so with copy=True the copy's own flag counts.
    const bool readonly = !array_writeable(s);
    if (!versioned && readonly)
        return buffer_error(
            "a read-only array cannot be exported as a legacy DLPack capsule, which has no "
            "read-only flag; ask for max_version=(1, 0) or later");
    // DLPack counts strides in whole elements. A stride of 12 bytes over 8-byte items leaves a
    // remainder of 4 and cannot be expressed, whereas -16 becomes -2.
    for (int i = 0; i < s->nd; ++i)
        if (s->strides[i] % s->descr->elsize != 0)
            return buffer_error("DLPack needs strides that are multiples of the item size");

    // The empty braces zero the struct, so the managed tensor that is not used holds no stray
    // pointers.
    Export *e = new (std::nothrow) Export{};
    if (!e) return PyErr_NoMemory();
    // The Export now owns the reference. s stays valid because e->array keeps the same object
    // alive.
    e->array = source.release();
    int64_t *shape = e->shape_strides, *strides = e->shape_strides + s->nd;
    for (int i = 0; i < s->nd; ++i) {
        shape[i] = s->dimensions[i];
        strides[i] = s->strides[i] / s->descr->elsize;
    }
    // Built as a local and then copied into the managed tensor. That works because shape and
    // strides point into the Export on the heap and not into this function's variables.
    DLTensor t{};
    t.data = s->data;
    t.device = {kDLCPU, 0};
    t.ndim = s->nd;
    t.dtype = type;
    t.shape = shape;
    t.strides = strides;
    t.byte_offset = 0;
    PyObject *capsule;
    if (versioned) {
        // States the version of the DLPack header in use here, not the one the consumer asked for.
        e->versioned.version = {DLPACK_MAJOR_VERSION, DLPACK_MINOR_VERSION};
        e->versioned.manager_ctx = e;
        e->versioned.deleter = delete_versioned;
        // The copied bit tells the consumer that the memory is not shared with the array it asked
        // for.
        e->versioned.flags = (readonly ? DLPACK_FLAG_BITMASK_READ_ONLY : 0) |
                             (copied ? DLPACK_FLAG_BITMASK_IS_COPIED : 0);
        e->versioned.dl_tensor = t;
        // The capsule holds the address of the managed tensor, as consumers expect, and not that
        // of the Export.
        capsule = PyCapsule_New(&e->versioned, VERSIONED, producer_capsule_destructor);
    } else {
        e->legacy.dl_tensor = t;
        e->legacy.manager_ctx = e;
        e->legacy.deleter = delete_legacy;
        capsule = PyCapsule_New(&e->legacy, LEGACY, producer_capsule_destructor);
    }
    // Without a capsule no destructor will ever run, so the Export and its array reference are
    // released here.
    if (!capsule) release_export(e);
    return capsule;
}

PyObject *array_dlpack_device(PyObject *, PyObject *) { return Py_BuildValue("(ii)", kDLCPU, 0); }

namespace {

// Consumer-side destructor of a capsule taken over: the tensor's owner.
void consumer_capsule_destructor(PyObject *capsule) {
    // Runs when the last reference to the capsule goes, usually that of the array that has it as
    // its base. Only the used names are matched, so a capsule that was given back under its old
    // name is left alone here.
    if (PyCapsule_IsValid(capsule, USED_VERSIONED)) {
        auto *m =
            static_cast<DLManagedTensorVersioned *>(PyCapsule_GetPointer(capsule, USED_VERSIONED));
        if (m->deleter) m->deleter(m);
    } else if (PyCapsule_IsValid(capsule, USED_LEGACY)) {
        auto *m = static_cast<DLManagedTensor *>(PyCapsule_GetPointer(capsule, USED_LEGACY));
        if (m->deleter) m->deleter(m);
    }
}

// An array over a DLPack tensor, its base `keeper`; nullptr on error.
PyObject *array_over_tensor(const DLTensor &t, bool readonly, PyObject *keeper) {
    // The two host kinds are memory that a GPU runtime has allocated or pinned on the host, which
    // the CPU can read directly.
    if (t.device.device_type != kDLCPU && t.device.device_type != kDLCUDAHost &&
        t.device.device_type != kDLROCMHost)
        return buffer_error("vorkal can only use DLPack tensors in CPU memory");
    // Each field is read once: the producer's memory may change meanwhile.
    const int ndim = t.ndim;
    // Must come before the loops, which write ndim entries into arrays of VKL_MAXDIMS.
    if (ndim < 0 || ndim > VKL_MAXDIMS)
        return buffer_error("the DLPack tensor has a dimension count vorkal cannot hold");
    const int type = type_from_dl(t.dtype);
    if (type < 0) return buffer_error("the DLPack tensor's data type has no vorkal dtype");
    VklDescrObject *d = descr_from_typenum(type);
    if (!d) return nullptr;
    // Held in a Ref so that each error return below drops the descriptor; the release() at the end
    // passes the reference on with the new array.
    Ref dref = Ref::steal(as_object(d));
    const vkl_intp elsize = d->elsize;
    vkl_intp dims[VKL_MAXDIMS], strides[VKL_MAXDIMS];
    for (int i = 0; i < ndim; ++i) {
        dims[i] = static_cast<vkl_intp>(t.shape[i]);
        if (dims[i] < 0) return buffer_error("the DLPack tensor has a negative dimension");
    }
    vkl_intp size;
    // Fails when the shape cannot be sized, before strides are worked out from it. The size then
    // tells whether a data pointer is needed at all.
    if (shape_size(ndim, dims, elsize, &size) < 0) return nullptr;
    // DLPack strides count elements and ours count bytes, so a stride of 3 over 8-byte items
    // becomes 24. The multiplication is checked because the numbers come from another library.
    if (t.strides && ndim > 0) {
        for (int i = 0; i < ndim; ++i)
            if (__builtin_mul_overflow(static_cast<vkl_intp>(t.strides[i]), elsize, &strides[i]))
                return buffer_error("the DLPack tensor's strides overflow");
    } else {
        // Missing strides mean a row-major tensor without gaps: shape (2, 3) with 8-byte items
        // gives 24 and 8.
        c_strides(ndim, dims, elsize, strides);
    }
    char *const base = static_cast<char *>(t.data);
    // A tensor without elements may have a null pointer, since nothing will be read through it.
    if (size > 0 && !base) return buffer_error("the DLPack tensor has no data pointer");
    const uint64_t offset = t.byte_offset;
    // The field is unsigned 64-bit but pointer differences are signed, so a larger value could
    // turn into a negative step.
    if (offset > static_cast<uint64_t>(PTRDIFF_MAX))
        return buffer_error("the DLPack tensor's byte offset is out of range");
    char *data = base + offset;
    // The capsule goes in as the base, so the tensor lives as long as the array does, and its
    // deleter runs through the capsule's destructor.
    return array_new(&ArrayType, reinterpret_cast<VklDescrObject *>(dref.release()), ndim, dims,
                     strides, data, !readonly, keeper);
}

// Takes either kind of capsule. The checks that need only the header come before the renaming, so
// a refused version leaves the capsule untouched and its producer still in charge.
PyObject *engine_from_dlpack_capsule(PyObject *, PyObject *capsule) {
    if (PyCapsule_IsValid(capsule, VERSIONED)) {
        auto *m = static_cast<DLManagedTensorVersioned *>(PyCapsule_GetPointer(capsule, VERSIONED));
        // Another major version may lay out the struct differently, so nothing past the version is
        // read until this has passed.
        if (m->version.major != 1) {
            PyErr_Format(PyExc_BufferError,
                         "DLPack version %u.%u is not supported (vorkal reads 1.x)",
                         m->version.major, m->version.minor);
            return nullptr;
        }
        if (m->flags & DLPACK_FLAG_BITMASK_IS_SUBBYTE_TYPE_PADDED)
            return buffer_error("padded sub-byte DLPack types are not supported");
        // Taken over before the array exists: the array's base is the capsule.
        // On failure the producer gets it back as it was, its own destructor
        // included (which may be none).
        const PyCapsule_Destructor own = PyCapsule_GetDestructor(capsule);
        if (PyCapsule_SetName(capsule, USED_VERSIONED) < 0 ||
            PyCapsule_SetDestructor(capsule, consumer_capsule_destructor) < 0)
            return nullptr;
        PyObject *out = array_over_tensor(m->dl_tensor,
                                          (m->flags & DLPACK_FLAG_BITMASK_READ_ONLY) != 0, capsule);
        if (!out) {
            // Given back: the capsule still owns the tensor under its old name.
            PyCapsule_SetName(capsule, VERSIONED);
            PyCapsule_SetDestructor(capsule, own);
        }
        return out;
    }
    // The legacy struct has neither version nor flags, so there is nothing to check first and the
    // array is made writeable.
    if (PyCapsule_IsValid(capsule, LEGACY)) {
        auto *m = static_cast<DLManagedTensor *>(PyCapsule_GetPointer(capsule, LEGACY));
        const PyCapsule_Destructor own = PyCapsule_GetDestructor(capsule);
        if (PyCapsule_SetName(capsule, USED_LEGACY) < 0 ||
            PyCapsule_SetDestructor(capsule, consumer_capsule_destructor) < 0)
            return nullptr;
        PyObject *out = array_over_tensor(m->dl_tensor, false, capsule);
        // As for the versioned kind, a failure restores both name and destructor. Otherwise
        // consumer_capsule_destructor() would later call the deleter for a tensor that was never
        // taken.
        if (!out) {
            PyCapsule_SetName(capsule, LEGACY);
            PyCapsule_SetDestructor(capsule, own);
        }
        return out;
    }
    // A used name gets its own BufferError, so that passing the same capsule twice can be told
    // from passing something that is no DLPack capsule.
    if (PyCapsule_CheckExact(capsule) &&
        (PyCapsule_IsValid(capsule, USED_VERSIONED) || PyCapsule_IsValid(capsule, USED_LEGACY)))
        return buffer_error("this DLPack capsule was already consumed");
    PyErr_SetString(PyExc_TypeError, "expected a DLPack capsule");
    return nullptr;
}

// device=: None or the string "cpu".  0 / -1.
int check_device_arg(PyObject *device) {
    // The comparison is exact, so spellings such as "cpu:0" are refused.
    if (device == Py_None) return 0;
    if (PyUnicode_Check(device) && PyUnicode_CompareWithASCIIString(device, "cpu") == 0) return 0;
    PyErr_Format(PyExc_ValueError, "unsupported device %R: vorkal has only the device 'cpu'",
                 device);
    return -1;
}

// The producer's capsule: asked for a versioned one first; a producer whose
// __dlpack__ takes no keywords (an older one) is asked again plainly.
PyObject *request_capsule(PyObject *x, PyObject *copy, bool *plain) {
    Ref method = Ref::steal(PyObject_GetAttrString(x, "__dlpack__"));
    if (!method) {
        // Only a missing attribute is reworded as a TypeError; an error raised inside a property
        // or __getattr__ reaches the caller as it is.
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "from_dlpack needs an object with __dlpack__, not %.200s",
                         Py_TYPE(x)->tp_name);
        }
        return nullptr;
    }
    // copy is forwarded, so a producer that takes keywords does the copying or refuses it itself.
    // Naming the CPU as the device lets one that holds its data elsewhere move it or raise.
    Ref kwargs = Ref::steal(Py_BuildValue("{s:(ii),s:O,s:(ii)}", "max_version",
                                          DLPACK_MAJOR_VERSION, DLPACK_MINOR_VERSION, "copy", copy,
                                          "dl_device", static_cast<int>(kDLCPU), 0));
    Ref empty = Ref::steal(PyTuple_New(0));
    if (!kwargs || !empty) return nullptr;
    PyObject *capsule = PyObject_Call(method.get(), empty.get(), kwargs.get());
    *plain = false;
    // A TypeError is read as "takes no keywords", while any other exception, such as a
    // BufferError, is passed on. `plain` reports that the producer never saw copy, which
    // engine_from_dlpack() has to make up for.
    if (!capsule && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        *plain = true;
        capsule = PyObject_CallNoArgs(method.get());
    }
    return capsule;
}

PyObject *engine_from_dlpack(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
    static const char *const names[] = {"device", "copy"};
    // Parallel to names: values[0] is the device and values[1] is copy, both None unless given.
    PyObject *values[2] = {Py_None, Py_None};
    if (nargs != 1) {
        PyErr_SetString(PyExc_TypeError, "from_dlpack takes exactly one positional argument");
        return nullptr;
    }
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t i = 0; i < nkw; ++i) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, i);
        // Looks the keyword up in names; k ends at 2 when neither matches.
        int k = 0;
        while (k < 2 && PyUnicode_CompareWithASCIIString(name, names[k]) != 0) ++k;
        if (k == 2) {
            PyErr_Format(PyExc_TypeError, "from_dlpack got an unexpected keyword argument %R",
                         name);
            return nullptr;
        }
        // The one positional argument occupies args[0], so keyword values start at args[1].
        values[k] = args[1 + i];
    }
    PyObject *x = args[0], *copy = values[1];
    if (check_device_arg(values[0]) < 0) return nullptr;
    if (copy != Py_None && copy != Py_True && copy != Py_False) {
        PyErr_SetString(PyExc_ValueError, "copy must be True, False or None");
        return nullptr;
    }
    if (is_array(x)) {
        // Our own arrays need no capsule: the same memory, seen anew.
        VklArrayObject *a = vkl_array(x);
        // Without copy=True the result is a new array object over the same memory, so writes
        // through one show in the other. The reference added to the descriptor below is for the
        // view, which keeps it.
        if (copy == Py_True) return array_copy_as(a, a->descr);
        Py_INCREF(a->descr);
        return array_view(x, a->descr, a->nd, a->dimensions, a->strides, a->data);
    }
    bool plain;
    // Our reference to the capsule ends with this function; after a success the array's base keeps
    // the capsule alive.
    Ref capsule = Ref::steal(request_capsule(x, copy, &plain));
    if (!capsule) return nullptr;
    Ref out = Ref::steal(engine_from_dlpack_capsule(nullptr, capsule.get()));
    if (!out) return nullptr;
    // A producer asked plainly did not hear about copy=True, so the copy is made here. The sharing
    // array is then dropped as `out` goes out of scope, and the tensor with it. A producer that
    // took the keywords has already dealt with copy.
    if (plain && copy == Py_True) return array_copy_as(out.arr(), out.arr()->descr);
    return out.release();
}

}  // namespace

// engine_from_dlpack() takes an argument array and keyword names and so needs the cast, while
// engine_from_dlpack_capsule() already has the plain METH_O signature and gets the capsule
// directly.
PyMethodDef array_dlpack_functions[] = {
    {"from_dlpack",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_from_dlpack)),
     METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("from_dlpack($module, x, /, *, device=None, copy=None)\n--\n\n"
               "An array sharing the memory of x, an object with __dlpack__ (a copy with "
               "copy=True; copy=False never copies).\n\nThe producer is asked for a DLPack 1.x "
               "capsule on the CPU; a producer that takes no keywords is asked plainly for a "
               "legacy one.")},
    {"_from_dlpack_capsule", engine_from_dlpack_capsule, METH_O,
     PyDoc_STR("_from_dlpack_capsule(capsule)\n--\n\nAn array over the tensor of a DLPack "
               "capsule, which it takes over.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace vkl_engine
