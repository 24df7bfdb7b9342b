// engine/array_create.cpp: every way to make an array: ndarray(shape),
// array, asarray, empty, zeros, frombuffer, and the one shape parser.
//
// Arrays from Python objects (nested sequences, numbers, buffers and arrays
// nested in sequences) take two passes: the first finds the shape (ragged
// nesting is a ValueError) and, without a dtype, the element type; the
// second converts every value in place.
#include "array_internal.h"

#include <cstdint>
#include <cstring>

namespace vkl_engine {

namespace {

// Holds what the first pass has learned so far, shared by the whole recursion of discover(). The
// first branch walked down fixes each length and the element depth, and later siblings are only
// compared with it. For [[1, 2], [3, 4.5]] the outer list sets dims[0] = 2, the first inner list
// sets dims[1] = 2, the 1 sets nd = 2, and the 4.5 widens scalar_type from VKL_INTP to VKL_DOUBLE.
struct Discovery {
    bool records = false;  // tuples are record values, not nesting
    bool infer = false;    // no dtype given: find one
    int nd = -1;           // depth of the elements, once known
    int known = 0;         // dims[0..known) are fixed
    vkl_intp dims[VKL_MAXDIMS];
    int scalar_type = -1;  // widest default type of the numbers seen
    Ref from_arrays;       // promoted dtype of nested arrays
};

bool is_text(PyObject *o) { return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o); }

// Decides whether both passes descend into an object or take it as one element. A list is nesting
// even for a record dtype, while a tuple then is a single record. Text has to be excluded by hand
// because a str is itself a sequence of str and would be descended into again and again.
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

// The first element met fixes the depth for all others. In [[2], 1] the 2 sets nd = 2, so the 1 at
// depth 1 is ragged.
int set_leaf_depth(Discovery &st, int depth) {
    if (st.nd < 0) st.nd = depth;
    return st.nd == depth ? 0 : ragged();
}

// Depths arrive in order, so depth is at most st.known: a smaller one is compared, an equal one is
// appended. In [[1, 2], [3]] the second inner list finds dims[1] == 2 against its own length 1 and
// is ragged. The limit test comes before the write to dims, and it also ends the recursion for a
// list that contains itself.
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

// Picks the default type of one element from the slots its type offers, without storing a value.
// __index__ is tested before __float__, so an object that python_number_type() does not place and
// that has both counts as an integer.
int note_scalar(PyObject *o, Discovery &st) {
    int t = python_number_type(o);
    if (t < 0 && PyIndex_Check(o)) {
        t = VKL_INTP;
    } else if (t < 0 && Py_TYPE(o)->tp_as_number && Py_TYPE(o)->tp_as_number->nb_float) {
        t = VKL_DOUBLE;
    } else if (t < 0) {
        PyErr_Format(PyExc_TypeError, "cannot build an array element from %.200s",
                     Py_TYPE(o)->tp_name);
        return -1;
    }
    // int64 -> float64 -> complex128: the wider of two is the one the other casts to.
    if (st.scalar_type < 0 || builtin_can_cast(st.scalar_type, t)) st.scalar_type = t;
    return 0;
}

// Examines o, which sits `depth` levels down, and records its shape and type in st; returns 0, or
// -1 with an exception set. It goes depth first, because set_dim() and set_leaf_depth() treat what
// the first branch showed as the rule for the rest.
int discover(PyObject *o, int depth, Discovery &st) {
    if (is_text(o)) {
        PyErr_Format(PyExc_TypeError, "cannot build an array from %.200s", Py_TYPE(o)->tp_name);
        return -1;
    }
    // A nested array supplies all its dimensions at once: a list of two arrays of shape (3, 4)
    // gives dims 2, 3, 4 and nd = 3. A 0-d array adds no dimension and counts as a plain element.
    if (is_array(o)) {
        VklArrayObject *a = vkl_array(o);
        for (int i = 0; i < a->nd; ++i)
            if (set_dim(st, depth + i, a->dimensions[i]) < 0) return -1;
        if (set_leaf_depth(st, depth + a->nd) < 0) return -1;
        // Array dtypes are gathered apart from the Python numbers, and array_make() merges the two
        // at the end. The first array contributes the descr_native() form of its dtype, and each
        // later one is promoted with the result so far.
        if (st.infer) {
            VklDescrObject *d = a->descr;
            VklDescrObject *p =
                st.from_arrays
                    ? descr_promote(reinterpret_cast<VklDescrObject *>(st.from_arrays.get()), d)
                    : descr_native(d);
            if (!p) return -1;
            st.from_arrays = Ref::steal(reinterpret_cast<PyObject *>(p));
        }
        return 0;
    }
    if (!is_nesting(o, st)) {
        if (set_leaf_depth(st, depth) < 0) return -1;
        // With a dtype given, the element is not looked at here; a value that does not fit it is
        // reported by pack_value() in the second pass.
        if (st.infer && !st.records) return note_scalar(o, st);
        return 0;
    }
    // A sequence where elements were already found: in [1, [2]] the 1 sets nd = 1, so the inner
    // list at depth 1 is refused.
    if (st.nd >= 0 && depth >= st.nd) return ragged();
    // For a list or tuple this returns the object itself, not a copy, so the loop below can see a
    // list change under it. Other sequences are first read into a new list.
    Ref seq = Ref::steal(PySequence_Fast(o, "expected a sequence"));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    if (set_dim(st, depth, n) < 0) return -1;
    // An empty sequence has no element to fix the depth, so it does so itself: [] becomes shape
    // (0,) and [[], []] becomes (2, 0). [[], [1]] fails, since dims[1] is already 0.
    if (n == 0) return set_leaf_depth(st, depth + 1);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Python code run for an earlier element may have changed the list.
        if (PySequence_Fast_GET_SIZE(seq.get()) != n) return ragged();
        PyObject *item = PySequence_Fast_GET_ITEM(seq.get(), i);
        // Exact floats and ints, by far the commonest elements, decide here
        // what discover() would find for them.
        if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) {
            if (set_leaf_depth(st, depth + 1) < 0) return -1;
            const int t = PyFloat_CheckExact(item) ? VKL_DOUBLE : VKL_INTP;
            // Comparing with t first spares the cast query for a run of equal types. In [1, 2.5,
            // 3] the type goes from VKL_INTP to VKL_DOUBLE and stays there, because a double does
            // not cast to the integer type.
            if (st.infer && st.scalar_type != t &&
                (st.scalar_type < 0 || builtin_can_cast(st.scalar_type, t)))
                st.scalar_type = t;
            continue;
        }
        const Ref held = Ref::borrow(item);  // the list may drop it meanwhile
        if (discover(item, depth + 1, st) < 0) return -1;
    }
    return 0;
}

// Stores an exact float, int or complex into a native element of the common
// types without the general conversion; false leaves it to pack_value (other
// objects, other types, ints beyond 64 bits), which also raises the errors.
bool store_exact(PyObject *v, int type_num, char *dst) {
    switch (type_num) {
    case VKL_DOUBLE:
        // Only floats are taken here: the 1 in [1, 2.5] goes on to pack_value(), although the
        // array is float64.
        if (PyFloat_CheckExact(v)) {
            const double x = PyFloat_AS_DOUBLE(v);
            // Copying the bytes makes no demand on the alignment of dst.
            std::memcpy(dst, &x, sizeof x);
            return true;
        }
        return false;
    case VKL_CDOUBLE:
        if (PyFloat_CheckExact(v) || PyComplex_CheckExact(v)) {
            const double x[2] = {
                PyFloat_CheckExact(v) ? PyFloat_AS_DOUBLE(v) : PyComplex_RealAsDouble(v),
                PyFloat_CheckExact(v) ? 0.0 : PyComplex_ImagAsDouble(v)};
            std::memcpy(dst, x, sizeof x);
            return true;
        }
        return false;
    case VKL_INTP:
        if (PyLong_CheckExact(v)) {
            int overflow = 0;
            const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
            // A result of -1 is also a valid value, so it counts as a failure only with an
            // exception pending. The error is cleared because the caller tries again with
            // pack_value(), which must start with none set.
            if (overflow != 0 || (x == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                return false;
            }
            const std::int64_t y = x;
            std::memcpy(dst, &y, sizeof y);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Second pass: writes o and everything below it at dst, whose place follows from the strides of
// the axes above. With shape (2, 3) and 8-byte elements the strides are 24 and 8, so item [1][2]
// lands at 24 + 16 = 40. Depths and lengths are tested again because conversions can run Python
// code that alters the input after `out` was sized, and a longer list would write past its memory.
int fill(PyObject *o, int depth, char *dst, VklArrayObject *out, const Discovery &st) {
    if (is_array(o)) {
        VklArrayObject *a = vkl_array(o);
        // The array has to fill exactly the remaining axes, as the walk below uses its shape
        // together with the last a->nd strides of `out`.
        if (depth + a->nd != out->nd) return ragged();
        for (int i = 0; i < a->nd; ++i)
            if (a->dimensions[i] != out->dimensions[depth + i]) return ragged();
        // Walks both arrays together and converts run by run, so the nested array may have another
        // dtype or memory layout than the result.
        return walk2(a->nd, a->dimensions, dst, out->strides + depth, a->data, a->strides,
                     [&](char *d, vkl_intp ds, const char *s, vkl_intp ss, vkl_intp n) {
                         return cast_strided(s, ss, a->descr, d, ds, out->descr, n);
                     });
    }
    if (depth == out->nd) {
        // The first pass found an element at this place, so a sequence here means that the input
        // has changed. With a record dtype a tuple is no nesting and goes to pack_value() whole.
        if (is_nesting(o, st)) return ragged();
        return pack_value(o, out->descr, dst);
    }
    if (!is_nesting(o, st)) return ragged();
    Ref seq = Ref::steal(PySequence_Fast(o, "expected a sequence"));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    if (n != out->dimensions[depth]) return ragged();  // changed since the first pass
    // store_exact() writes native bytes and handles single elements, so it is allowed only on the
    // last axis and for a native descriptor; -1 switches it off for the whole loop.
    const int fast_type =
        depth + 1 == out->nd && descr_is_native(out->descr) ? out->descr->type_num : -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // An element's __float__ or __index__ may have changed the list.
        if (PySequence_Fast_GET_SIZE(seq.get()) != n) return ragged();
        PyObject *item = PySequence_Fast_GET_ITEM(seq.get(), i);
        char *at = dst + i * out->strides[depth];
        // Storing an exact number runs no Python code, so the item needs no reference of its own.
        // A false return has written nothing, and the general route then starts afresh.
        if (fast_type >= 0 && store_exact(item, fast_type, at)) continue;
        const Ref held = Ref::borrow(item);  // the list may drop it meanwhile
        if (fill(item, depth + 1, at, out, st) < 0) return -1;
    }
    return 0;
}

}  // namespace

// Returns the number of dimensions, or -1 with an exception set. The caller's dims needs room for
// VKL_MAXDIMS entries. A bare integer is a 1-d shape, so 5 means (5,), and an empty sequence gives
// 0 dimensions, a 0-d array.
int parse_shape(PyObject *obj, vkl_intp *dims, const char *what) {
    if (PyIndex_Check(obj)) {
        // The second argument makes an integer too large for the index type raise ValueError
        // instead of being clipped. As -1 can also be the converted value, the pending exception
        // tells the two apart.
        dims[0] = PyNumber_AsSsize_t(obj, PyExc_ValueError);
        if (dims[0] == -1 && PyErr_Occurred()) return -1;
        return 1;
    }
    Ref seq = sequence_snapshot(obj, what);
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    // Has to come before the loop, which writes one entry of dims per item.
    if (n > VKL_MAXDIMS) {
        PyErr_Format(PyExc_ValueError, "number of dimensions must be within [0, %d], not %zd",
                     VKL_MAXDIMS, n);
        return -1;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq.get(), i);
        if (!PyIndex_Check(item)) {
            PyErr_Format(PyExc_TypeError, "shape entries must be integers, not %.200s",
                         Py_TYPE(item)->tp_name);
            return -1;
        }
        dims[i] = PyNumber_AsSsize_t(item, PyExc_ValueError);
        if (dims[i] == -1 && PyErr_Occurred()) return -1;
    }
    return static_cast<int>(n);
}

// Builds an array from obj through the shortest route that fits: array copy, buffer copy, or the
// two passes discover() and fill(). dtype is borrowed, and null means that the element type is to
// be found from the values.
PyObject *array_make(PyObject *obj, VklDescrObject *dtype) {
    if (is_array(obj))
        return array_copy_to(vkl_array(obj), dtype ? dtype : vkl_array(obj)->descr, &ArrayType);
    // Bytes and bytearray offer a buffer, so at the top level they are read as raw memory here.
    // Inside a list the same objects reach discover() and raise TypeError.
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
        // With nested arrays alone, their promoted dtype stands. As soon as a Python number was
        // seen too, the default type of the numbers is promoted with it. With neither, as for [],
        // the type is VKL_DOUBLE.
        if (st.from_arrays && st.scalar_type < 0) {
            descr = std::move(st.from_arrays);
        } else {
            descr = Ref::steal(reinterpret_cast<PyObject *>(
                descr_from_typenum(st.scalar_type < 0 ? VKL_DOUBLE : st.scalar_type)));
            if (descr && st.from_arrays)
                descr = Ref::steal(reinterpret_cast<PyObject *>(
                    descr_promote(reinterpret_cast<VklDescrObject *>(descr.get()),
                                  reinterpret_cast<VklDescrObject *>(st.from_arrays.get()))));
        }
        if (!descr) return nullptr;
    }
    // release() gives the descriptor reference away with the call, so descr is empty from here on
    // and the array's own descriptor has to be used.
    Ref out = Ref::steal(array_new(&ArrayType, reinterpret_cast<VklDescrObject *>(descr.release()),
                                   st.nd, st.dims, nullptr, nullptr, true, nullptr));
    if (!out) return nullptr;
    VklArrayObject *a = vkl_array(out.get());
    // An array without elements has nothing to store, so the second pass is left out. If fill()
    // fails halfway, `out` drops the partly written array on return.
    if (array_size(a) > 0 && fill(obj, 0, a->data, a, st) < 0) return nullptr;
    // Nested arrays are copied as raw elements, padding included.
    if (clear_longdouble_padding(a) < 0) return nullptr;
    return out.release();
}

namespace {

// Exact checks only: True and instances of subclasses give -1, with no exception set.
int exact_scalar_type(PyObject *obj) {
    return PyFloat_CheckExact(obj)     ? VKL_DOUBLE
           : PyComplex_CheckExact(obj) ? VKL_CDOUBLE
           : PyLong_CheckExact(obj)    ? VKL_INTP
                                       : -1;
}

}  // namespace

// Writes the value at dst and returns its type number, or -1 without an exception when obj is not
// an exact number or is an int beyond 64 bits, such as 2**63. dst needs room for the largest case,
// the two doubles of a complex.
int exact_scalar_value(PyObject *obj, char *dst) {
    const int type = exact_scalar_type(obj);
    return type >= 0 && store_exact(obj, type, dst) ? type : -1;
}

// Null does not always come with an exception: for another kind of object, or an int that
// store_exact() turns down, none is set here, and the caller has to take another route.
PyObject *array_from_exact_scalar(PyObject *obj) {
    const int type = exact_scalar_type(obj);
    if (type < 0) return nullptr;
    Ref a = Ref::steal(array_new(&ArrayType, descr_from_typenum(type), 0, nullptr, nullptr, nullptr,
                                 true, nullptr));
    if (!a || !store_exact(obj, type, vkl_array(a.get())->data)) return nullptr;
    return a.release();
}

// An array whose dtype already fits is returned itself with a new reference, so the result may be
// the caller's own object, and writing to it changes the input.
PyObject *array_from_any(PyObject *obj, VklDescrObject *dtype) {
    if (is_array(obj)) {
        VklArrayObject *a = vkl_array(obj);
        if (!dtype || descr_equal(a->descr, dtype)) return Py_NewRef(obj);
        return array_copy_to(a, dtype, &ArrayType);
    }
    return array_make(obj, dtype);
}

namespace {

const char *const filled_keywords[] = {"shape", "dtype", nullptr};

// ndarray(shape, dtype), empty() and zeros(): zero-filled unless `zeroed` is
// false (empty()), when a freed large block may come back as it was left.
PyObject *new_filled(PyTypeObject *subtype, PyObject *shape, PyObject *dtype, bool zeroed) {
    vkl_intp dims[VKL_MAXDIMS];
    int nd = parse_shape(shape, dims);
    VklDescrObject *d;
    // When the shape fails, d is left unset and is not read. On success the descriptor reference
    // goes on to the function that makes the array, which is why nothing drops it here.
    if (nd < 0 || descr_converter(dtype, &d) < 0) return nullptr;
    return zeroed ? array_new(subtype, d, nd, dims, nullptr, nullptr, true, nullptr)
                  : array_new_unfilled(subtype, d, nd, dims);
}

PyObject *make_filled(PyTypeObject *subtype, PyObject *args, PyObject *kwds, const char *fmt,
                      bool zeroed) {
    // dtype stays null when the argument is left out, and new_filled() passes that on to
    // descr_converter(). The text after the colon in fmt names the function in the parser's error
    // messages.
    PyObject *shape, *dtype = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, fmt, const_cast<char **>(filled_keywords), &shape,
                                     &dtype))
        return nullptr;
    return new_filled(subtype, shape, dtype, zeroed);
}

// empty() and zeros() as vector calls: f(shape), f(shape, dtype) and
// f(shape, dtype=...) are read directly, as they are most of the calls to
// two functions that short transforms make on every call; anything else goes
// through the general parser for its checks and messages.
PyObject *make_filled_fast(PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames,
                           const char *fmt, bool zeroed) {
    // The vectorcall protocol may set a flag bit in nargsf; this strips it and leaves the plain
    // count.
    const Py_ssize_t npos = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nkw == 0 && (npos == 1 || npos == 2))
        return new_filled(&ArrayType, args[0], npos == 2 ? args[1] : nullptr, zeroed);
    // Keyword values follow the positional ones in args, so with one positional argument the dtype
    // is args[1].
    if (nkw == 1 && npos == 1 &&
        PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "dtype") == 0)
        return new_filled(&ArrayType, args[0], args[1], zeroed);
    Ref tuple = Ref::steal(PyTuple_New(npos));
    // Without keywords the dict stays null, which the parser accepts as none given; hence null is
    // an error only when nkw > 0.
    Ref dict = Ref::steal(nkw > 0 ? PyDict_New() : nullptr);
    if (!tuple || (nkw > 0 && !dict)) return nullptr;
    // SET_ITEM takes over a reference, while args are merely lent to this call, so each one needs
    // a new reference. PyDict_SetItem below takes its own.
    for (Py_ssize_t i = 0; i < npos; ++i) PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(args[i]));
    for (Py_ssize_t i = 0; i < nkw; ++i)
        if (PyDict_SetItem(dict.get(), PyTuple_GET_ITEM(kwnames, i), args[npos + i]) < 0)
            return nullptr;
    return make_filled(&ArrayType, tuple.get(), dict.get(), fmt, zeroed);
}

// array() and asarray(): (obj, dtype=None) handed to `make`.
PyObject *from_object(PyObject *args, PyObject *kwds, const char *format,
                      PyObject *(*make)(PyObject *, VklDescrObject *)) {
    static const char *kwlist[] = {"obj", "dtype", nullptr};
    PyObject *obj, *dtype = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char **>(kwlist), &obj, &dtype))
        return nullptr;
    // A dtype of None is treated like a missing one and leaves d null, which tells `make` to find
    // the type itself.
    VklDescrObject *d = nullptr;
    if (dtype && dtype != Py_None && descr_converter(dtype, &d) < 0) return nullptr;
    Ref dref(d);
    return make(obj, d);
}

// Differs from engine_asarray() only in the maker: array_make() copies an array argument, whereas
// array_from_any() may return it as it is.
PyObject *engine_array(PyObject *, PyObject *args, PyObject *kwds) {
    return from_object(args, kwds, "O|O:array", array_make);
}

PyObject *engine_asarray(PyObject *, PyObject *args, PyObject *kwds) {
    return from_object(args, kwds, "O|O:asarray", array_from_any);
}

PyObject *engine_empty(PyObject *, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return make_filled_fast(args, nargsf, kwnames, "O|O:empty", false);
}

PyObject *engine_zeros(PyObject *, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
    return make_filled_fast(args, nargsf, kwnames, "O|O:zeros", true);
}

PyObject *engine_frombuffer(PyObject *, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"buffer", "dtype", nullptr};
    PyObject *buffer, *dtype = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:frombuffer", const_cast<char **>(kwlist),
                                     &buffer, &dtype))
        return nullptr;
    VklDescrObject *d;
    if (descr_converter(dtype, &d) < 0) return nullptr;
    // descr_converter() returned a reference of our own; dref keeps the descriptor alive during
    // the call below and drops it afterwards.
    Ref dref = Ref::steal(d);
    return array_frombuffer(buffer, d);
}

// Casts in two steps through a generic function pointer, the usual way to store functions of other
// signatures in a PyMethodDef. The interpreter picks the real signature by the METH_ flags, so
// these must match the function in each table entry.
template <class F>
PyCFunction kw_function(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

}  // namespace

// Passes subtype on, so that creating a subclass of ndarray yields an instance of that subclass.
PyObject *array_tp_new(PyTypeObject *subtype, PyObject *args, PyObject *kwds) {
    return make_filled(subtype, args, kwds, "O|O:ndarray", true);
}

// empty and zeros are registered as METH_FASTCALL to fit the argument array that
// make_filled_fast() reads; the other entries receive a tuple and a dict.
PyMethodDef array_creation_functions[] = {
    {"array", kw_function(engine_array), METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("array(obj, dtype=None)\n--\n\n"
               "A new array copied from nested sequences of numbers (tuples for records), a "
               "number (0-d), a buffer or another array. Without dtype: ints give int64, any "
               "float float64, any complex complex128.")},
    {"asarray", kw_function(engine_asarray), METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("asarray(obj, dtype=None)\n--\n\nobj itself when it is already an array of that "
               "dtype, else array(obj, dtype).")},
    {"empty", kw_function(engine_empty), METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("empty(shape, dtype='float64')\n--\n\nA new C-ordered array; its values are "
               "unspecified (a large one may reuse a freed block as it was left).")},
    {"zeros", kw_function(engine_zeros), METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("zeros(shape, dtype='float64')\n--\n\nA new zero-filled C-ordered array.")},
    {"frombuffer", kw_function(engine_frombuffer), METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("frombuffer(buffer, dtype='float64')\n--\n\nA 1-d array viewing a contiguous "
               "buffer's bytes; writeable only when the buffer is.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace vkl_engine
