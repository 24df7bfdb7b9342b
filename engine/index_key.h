// engine/index_key.h: what basic indexing (array_index.cpp) and integer-array
// and mask indexing (array_fancy_index.cpp) read from a key alike: the axes
// its items consume, and the view axis of a slice.
#ifndef VKL_ENGINE_INDEX_KEY_H
#define VKL_ENGINE_INDEX_KEY_H

#include "core.h"

namespace vkl_engine {

// The axes of an nd-dimensional array that the n items of a key consume
// (axes_of(item): how many one item takes; Ellipsis and None take none), in
// *consuming; IndexError for a second ellipsis or more axes than the array
// has.  0 / -1.
template <class AxesOf>
int count_consumed_axes(PyObject *const *items, Py_ssize_t n, int nd, AxesOf axes_of,
                        int *consuming) {
    int count = 0;
    bool ellipsis = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (items[i] == Py_Ellipsis) {
            if (ellipsis) {
                PyErr_SetString(PyExc_IndexError,
                                "an index can only have a single ellipsis ('...')");
                return -1;
            }
            ellipsis = true;
        } else if (items[i] != Py_None) {
            count += axes_of(items[i]);
        }
    }
    if (count > nd) {
        PyErr_Format(PyExc_IndexError,
                     "too many indices for array: array is %d-dimensional, but %d were indexed", nd,
                     count);
        return -1;
    }
    *consuming = count;
    return 0;
}

// The view axis a slice keeps of an axis of length `dim` and byte stride
// `stride`: its length, its stride, and the byte offset of its first element
// (0 for an empty array, whose offsets may overflow and are never read).
struct SliceAxis {
    vkl_intp len;
    vkl_intp stride;
    vkl_intp offset;
};

// 0, or -1 with the error of a slice whose bounds are not integers.
inline int slice_axis(PyObject *slice, vkl_intp dim, vkl_intp stride, bool empty, SliceAxis *out) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(slice, &start, &stop, &step) < 0) return -1;
    const Py_ssize_t len = PySlice_AdjustIndices(dim, &start, &stop, step);
    out->len = len;
    // With fewer than two elements the step is never taken (a huge step must
    // not overflow); otherwise the product stays inside a non-empty array's
    // extent.
    if (len < 2 || __builtin_mul_overflow(stride, step, &out->stride)) out->stride = stride;
    out->offset = len > 0 && !empty ? start * stride : 0;
    return 0;
}

}  // namespace vkl_engine

#endif  // VKL_ENGINE_INDEX_KEY_H
