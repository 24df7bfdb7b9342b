// engine/array_index.cpp: views of an array: indexing, reshape and transpose.
#include "array_internal.h"
#include "index_key.h"

#include <algorithm>

namespace vkl_engine {

namespace {

// Turns Python index keys, shapes and axis orders into new lengths, byte strides and a start
// pointer over the memory an array already has. Reading and assigning share one path: keys that
// select by values are diverted first, select() then walks the remaining key into a Selection, and
// selection_view() wraps that as an array. Assignment builds the same view and writes through it.
// Reshape and transpose compute their strides directly, and of the paths here only a reshape whose
// layout cannot be expressed in strides copies elements.
struct Selection {
    int nd = 0;
    vkl_intp dims[VKL_MAXDIMS];
    vkl_intp strides[VKL_MAXDIMS];
    char *data = nullptr;
};

int index_error_type() {
    PyErr_SetString(PyExc_IndexError,
                    "only integers, slices (`:`), ellipsis (`...`) and None are valid indices");
    return -1;
}

// An int, an object with __index__, or a 0-d array of an integer dtype; not
// a bool, and not any other array (those select by their values).
bool is_integer_index(PyObject *item) {
    // Arrays are tested first because the array type fills nb_index, so PyIndex_Check alone would
    // accept arrays of any shape and dtype. The bool exclusion below is needed since Python's bool
    // is an int subclass and passes PyIndex_Check too.
    if (is_array(item)) {
        const VklArrayObject *a = vkl_array(item);
        const char kind = builtin_kind(a->descr->type_num);
        return a->nd == 0 && (kind == 'i' || kind == 'u');
    }
    return PyIndex_Check(item) && !PyBool_Check(item);
}

// Whether a key selects by values: it is, or its tuple holds, a bool, an
// array that is not a 0-d integer, or a sequence (integer-array and
// boolean-mask indexing).
bool selects_by_values(PyObject *key) {
    auto by_values = [](PyObject *item) {
        if (PyBool_Check(item)) return true;
        if (is_array(item)) return !is_integer_index(item);
        // Strings, bytes and tuples nested in a key are sequences as well, but they are kept out
        // here and go on to select().
        return PySequence_Check(item) && !PyTuple_Check(item) && !PyUnicode_Check(item) &&
               !PyBytes_Check(item);
    };
    if (!PyTuple_Check(key)) return by_values(key);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(key); ++i)
        if (by_values(PyTuple_GET_ITEM(key, i))) return true;
    return false;
}

// Keys that select by values but that neither basic indexing nor
// integer-array/mask indexing (array_fancy_index.cpp) takes: Python bools,
// sequences, arrays of other kinds.
int index_by_values(PyObject *key) {
    PyErr_Format(PyExc_IndexError,
                 "only integers, slices (`:`), ellipsis (`...`), None, integer arrays and "
                 "boolean arrays are valid indices (index %.200s)",
                 Py_TYPE(key)->tp_name);
    return -1;
}

int add_axis(Selection &s) {
    if (s.nd >= VKL_MAXDIMS) {
        PyErr_Format(PyExc_IndexError, "an index may not give more than %d dimensions",
                     VKL_MAXDIMS);
        return -1;
    }
    // Returns the slot just claimed. Its length and stride are still unset, so the caller must
    // fill both.
    return s.nd++;
}

int select(VklArrayObject *a, PyObject *key, Selection &s) {
    // A bare key is handled as a tuple of one, so x[2] and x[2,] take the same steps.
    PyObject *single[1] = {key};
    PyObject *const *items = single;
    Py_ssize_t n = 1;
    if (PyTuple_Check(key)) {
        items = PySequence_Fast_ITEMS(key);
        n = PyTuple_GET_SIZE(key);
    }
    // Counted before the walk because an ellipsis must know how many axes the items on both sides
    // of it use. The walk never compares ax with a->nd itself, so it relies on this call to refuse
    // a key with too many indices.
    int consuming = 0;
    if (count_consumed_axes(
            items, n, a->nd, [](PyObject *) { return 1; }, &consuming) < 0)
        return -1;
    s.data = a->data;
    // An empty array may have shapes whose byte offsets overflow; nothing is
    // ever read through its data pointer, so it stays where it is.
    const bool empty = array_size(a) == 0;
    int ax = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = items[i];
        if (item == Py_Ellipsis) {
            // Takes the axes no other item uses, possibly none: for a 4-d array and the key (0,
            // ..., 1:3), consuming is 2 and the ellipsis keeps 4 - 2 = 2 axes whole.
            for (int k = 0; k < a->nd - consuming; ++k, ++ax) {
                int j = add_axis(s);
                if (j < 0) return -1;
                s.dims[j] = a->dimensions[ax];
                s.strides[j] = a->strides[ax];
            }
        } else if (item == Py_None) {
            // A new axis uses up no axis of the array, so ax stays. With length 1 its stride is
            // never stepped, and 0 will do.
            int j = add_axis(s);
            if (j < 0) return -1;
            s.dims[j] = 1;
            s.strides[j] = 0;
        } else if (PySlice_Check(item)) {
            SliceAxis sa;
            // For an axis of length 10 and stride 8, the slice 2:8:3 picks elements 2 and 5:
            // length 2, stride 24, and a start 16 bytes further on.
            if (slice_axis(item, a->dimensions[ax], a->strides[ax], empty, &sa) < 0) return -1;
            int j = add_axis(s);
            if (j < 0) return -1;
            s.dims[j] = sa.len;
            s.strides[j] = sa.stride;
            s.data += sa.offset;
            ++ax;
        } else if (is_integer_index(item)) {
            // An integer too large for Py_ssize_t raises IndexError here. Since -1 is also a valid
            // index, only a pending exception tells failure apart.
            Py_ssize_t k = PyNumber_AsSsize_t(item, PyExc_IndexError);
            if (k == -1 && PyErr_Occurred()) return -1;
            vkl_intp len = a->dimensions[ax];
            // Tested before wrapping so that the message shows the index as the caller wrote it.
            // Length 5 admits -5 to 4; length 0 admits nothing.
            if (k < -len || k >= len) {
                PyErr_Format(PyExc_IndexError,
                             "index %zd is out of bounds for axis %d with size %zd", k, ax, len);
                return -1;
            }
            if (k < 0) k += len;
            // Only the start moves and no axis is added to the selection, which is how an integer
            // index drops a dimension.
            if (!empty) s.data += k * a->strides[ax];
            ++ax;
        } else {
            return index_error_type();
        }
    }
    // Axes the key does not reach are kept whole: x[1] on shape (3, 4) gives shape (4). After an
    // ellipsis ax is already a->nd and nothing is left to do.
    for (; ax < a->nd; ++ax) {
        int j = add_axis(s);
        if (j < 0) return -1;
        s.dims[j] = a->dimensions[ax];
        s.strides[j] = a->strides[ax];
    }
    return 0;
}

PyObject *selection_view(PyObject *self, const Selection &s) {
    VklDescrObject *d = vkl_array(self)->descr;
    // array_view() steals a reference to the descr, so one is taken for it here.
    Py_INCREF(d);
    return array_view(self, d, s.nd, s.dims, s.strides, s.data);
}

}  // namespace

PyObject *array_subscript(PyObject *self, PyObject *key) {
    // This test must come first: selects_by_values() is also true for integer arrays and masks,
    // and would turn them into an error.
    if (index_is_advanced(key)) return array_advanced_subscript(self, key);
    if (selects_by_values(key)) {
        index_by_values(key);
        return nullptr;
    }
    Selection s;
    if (select(vkl_array(self), key, s) < 0) return nullptr;
    // A single element too is a (0-d) array, not a Python scalar.
    return selection_view(self, s);
}

PyObject *array_item(PyObject *self, Py_ssize_t i) {
    VklArrayObject *a = vkl_array(self);
    // Raised as TypeError because Python's sequence iteration takes an IndexError as the normal
    // end, and a 0-d array would then look empty.
    if (a->nd == 0) {
        PyErr_SetString(PyExc_TypeError, "iteration over a 0-d array");
        return nullptr;
    }
    Ref key = Ref::steal(PyLong_FromSsize_t(i));
    return key ? array_subscript(self, key.get()) : nullptr;
}

int array_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
    VklArrayObject *a = vkl_array(self);
    // A null value is how Python passes `del x[key]`. This check and the next stand before the
    // advanced branch so that they cover both kinds of key.
    if (!value) {
        PyErr_SetString(PyExc_ValueError, "cannot delete array elements");
        return -1;
    }
    if (!array_writeable(a)) {
        PyErr_SetString(PyExc_ValueError, "assignment destination is read-only");
        return -1;
    }
    if (index_is_advanced(key)) return array_advanced_ass_subscript(self, key, value);
    if (selects_by_values(key)) return index_by_values(key);
    Selection s;
    if (select(a, key, s) < 0) return -1;
    // The view shares memory with self, so assigning to it below changes self.
    Ref view = Ref::steal(selection_view(self, s));
    if (!view) return -1;
    // Values are converted completely before anything is written, as astype
    // converts them (a value that does not fit raises).
    Ref src = Ref::steal(array_from_any(value, a->descr));
    if (!src) return -1;
    return array_assign(vkl_array(view.get()), vkl_array(src.get()));
}

namespace {

// New strides for viewing `a` in the shape `dims` without copying; false when
// the memory layout does not allow it.
bool reshape_strides(const VklArrayObject *a, int nd, const vkl_intp *dims, vkl_intp *strides) {
    // Length-1 axes are dropped first: their strides never move the pointer, yet could make the
    // adjacency test below fail for no reason.
    vkl_intp odims[VKL_MAXDIMS], ostrides[VKL_MAXDIMS];
    int ond = 0;
    for (int i = 0; i < a->nd; ++i)
        if (a->dimensions[i] != 1) {
            odims[ond] = a->dimensions[i];
            ostrides[ond++] = a->strides[i];
        }
    // Old axes oi..oj-1 and new axes ni..nj-1 form groups, each growing on the smaller side until
    // both hold the same number of elements. With 8-byte elements, (2, 3, 4) with strides (96, 32,
    // 8) viewed as (6, 4) pairs 2*3 with 6, then 4 with 4, giving strides (32, 8). The caller must
    // have checked that the total sizes are equal and not zero.
    int oi = 0, oj = 1, ni = 0, nj = 1;
    while (ni < nd && oi < ond) {
        vkl_intp np = dims[ni], op = odims[oi];
        while (np != op) {
            if (np < op) {
                if (nj >= nd) return false;
                np *= dims[nj++];
            } else {
                if (oj >= ond) return false;
                op *= odims[oj++];
            }
        }
        // Old axes can be merged or resplit only if each one steps exactly over the whole of the
        // next. Shape (2, 3) with strides (8, 16), a transposed array, fails when flattened, as 8
        // is not 3*16.
        for (int ok = oi; ok < oj - 1; ++ok)
            if (ostrides[ok] != odims[ok + 1] * ostrides[ok + 1]) return false;
        // The innermost new axis takes the group's innermost old stride and the outer ones are
        // built up from it: 6 elements at stride 16 split as (2, 3) get strides (48, 16).
        strides[nj - 1] = ostrides[oj - 1];
        for (int nk = nj - 1; nk > ni; --nk) strides[nk - 1] = strides[nk] * dims[nk];
        ni = nj++;
        oi = oj++;
    }
    // Trailing length-1 axes.
    vkl_intp last = ni > 0 ? strides[ni - 1] : a->descr->elsize;
    for (; ni < nd; ++ni) strides[ni] = last;
    return true;
}

}  // namespace

PyObject *array_reshape(PyObject *self, PyObject *args) {
    VklArrayObject *a = vkl_array(self);
    // Accepts reshape(2, 3), reshape((2, 3)) and reshape(6); a lone integer stays inside the args
    // tuple, which then serves as the shape.
    PyObject *shape = args;
    if (PyTuple_GET_SIZE(args) == 1 && !PyIndex_Check(PyTuple_GET_ITEM(args, 0)))
        shape = PyTuple_GET_ITEM(args, 0);
    vkl_intp dims[VKL_MAXDIMS];
    const int nd = parse_shape(shape, dims, "reshape takes ints or one sequence of ints");
    if (nd < 0) return nullptr;
    int unknown = -1;
    vkl_intp known = 1;
    for (int i = 0; i < nd; ++i) {
        if (dims[i] == -1) {
            if (unknown >= 0) {
                PyErr_SetString(PyExc_ValueError, "can only specify one unknown dimension");
                return nullptr;
            }
            unknown = i;
        } else if (dims[i] < 0) {
            PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
            return nullptr;
        } else if (__builtin_mul_overflow(known, dims[i], &known)) {
            // The value stays negative through further positive lengths; a later zero length makes
            // it 0, and shape_size() then decides.
            known = -1;  // cannot match any real size
        }
    }
    vkl_intp size = array_size(a);
    // Size 12 with (3, -1) gives 4. With (5, -1) the division leaves a remainder, and with (0, -1)
    // any length would fit, so the -1 stays and is refused below.
    if (unknown >= 0 && known > 0 && size % known == 0) dims[unknown] = size / known;
    vkl_intp total;
    if ((unknown >= 0 && dims[unknown] == -1) || known < 0 ||
        shape_size(nd, dims, a->descr->elsize, &total) < 0 || total != size) {
        // Drops an error shape_size() may have set, so that each mismatch gives the same message
        // with the shape as given.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "cannot reshape array of size %zd into shape %R", size,
                     shape);
        return nullptr;
    }
    vkl_intp strides[VKL_MAXDIMS];
    // With no elements any strides are valid, and the grouping in reshape_strides() does not
    // apply.
    if (size == 0) {
        c_strides(nd, dims, a->descr->elsize, strides);
    } else if (!reshape_strides(a, nd, dims, strides)) {
        // Copy: a fresh C-ordered array viewed in the old shape receives the data.
        Py_INCREF(a->descr);
        Ref out = Ref::steal(
            array_new(Py_TYPE(self), a->descr, nd, dims, nullptr, nullptr, true, nullptr));
        if (!out) return nullptr;
        Py_INCREF(a->descr);
        // This array lies over the memory of `out` but has a's shape, so copy_values() sees equal
        // shapes. Both are C-ordered, so the elements land in the row-major order that the new
        // shape reads.
        Ref old_shape = Ref::steal(array_new(&ArrayType, a->descr, a->nd, a->dimensions, nullptr,
                                             vkl_array(out.get())->data, true, out.get()));
        if (!old_shape || copy_values(vkl_array(old_shape.get()), a) < 0) return nullptr;
        return out.release();
    }
    // Here the result shares memory with self, so writes to one show in the other, unlike after
    // the copy above.
    Py_INCREF(a->descr);
    return array_view(self, a->descr, nd, dims, strides, a->data);
}

PyObject *array_transpose(PyObject *self, PyObject *args) {
    VklArrayObject *a = vkl_array(self);
    int perm[VKL_MAXDIMS];
    PyObject *axes = args;
    if (args && PyTuple_GET_SIZE(args) == 1 && !PyIndex_Check(PyTuple_GET_ITEM(args, 0)))
        axes = PyTuple_GET_ITEM(args, 0);
    // No args, an empty tuple and a single None all reverse the axes.
    if (!args || PyTuple_GET_SIZE(args) == 0 || axes == Py_None) {
        for (int i = 0; i < a->nd; ++i) perm[i] = a->nd - 1 - i;
    } else {
        Ref seq = sequence_snapshot(axes, "axes must be ints or one sequence of ints");
        if (!seq) return nullptr;
        bool seen[VKL_MAXDIMS] = {false};
        bool ok = PySequence_Fast_GET_SIZE(seq.get()) == a->nd;
        for (int i = 0; ok && i < a->nd; ++i) {
            Py_ssize_t k =
                PyNumber_AsSsize_t(PySequence_Fast_GET_ITEM(seq.get(), i), PyExc_ValueError);
            if (k == -1 && PyErr_Occurred()) return nullptr;
            if (k < 0) k += a->nd;
            // With the count equal to a->nd, every axis in range and none repeated, perm is a full
            // permutation. For 3 axes, (-1, 0, 1) becomes (2, 0, 1).
            ok = k >= 0 && k < a->nd && !seen[k];
            if (ok) {
                seen[k] = true;
                perm[i] = static_cast<int>(k);
            }
        }
        if (!ok) {
            PyErr_SetString(PyExc_ValueError, "axes don't match array");
            return nullptr;
        }
    }
    vkl_intp dims[VKL_MAXDIMS], strides[VKL_MAXDIMS];
    // Axis i of the result is axis perm[i] of the source: (2, 3, 4) with strides (96, 32, 8) and
    // perm (2, 0, 1) becomes (4, 2, 3) with strides (8, 96, 32). The first element is the same, so
    // the data pointer does not move.
    for (int i = 0; i < a->nd; ++i) {
        dims[i] = a->dimensions[perm[i]];
        strides[i] = a->strides[perm[i]];
    }
    Py_INCREF(a->descr);
    return array_view(self, a->descr, a->nd, dims, strides, a->data);
}

}  // namespace vkl_engine
