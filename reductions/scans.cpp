// reductions/scans.cpp: cumulative sums and products, forward differences
// and the positions of non-zero elements, each along the lanes of an axis.
//
// Integer arithmetic wraps (it runs in the unsigned type of the same width);
// floating scans are running sums, as repeated add() would give.
#include "scans.h"

#include "array_args.h"
#include "kernel_support.h"
#include "vkl_lanes.h"
#include "vkl_ref.h"

#include <algorithm>
#include <type_traits>

namespace vkl_reductions {
namespace {

// Hands T back unchanged; Arith picks it for floating and complex types.
template <class T>
struct Wrapping {
    using type = T;
};
// Kept as a holder so that Arith selects a struct first and asks for ::type afterwards. Naming
// make_unsigned_t<double> directly in the conditional would not compile.
template <class T>
struct Unsigned {
    using type = std::make_unsigned_t<T>;
};
// The type arithmetic runs in: wrapping for integers.
template <class T>
using Arith = typename std::conditional_t<std::is_integral_v<T>, Unsigned<T>, Wrapping<T>>::type;

// One lane; is and os are steps in bytes. Integer sums wrap through the unsigned type: int8
// elements 100 and 100 give 200 in uint8, stored as -56.
template <class T, bool Prod>
void scan_lane(const char *in, vkl_intp is, vkl_intp n, char *out, vkl_intp os, bool initial) {
    Arith<T> acc = Prod ? Arith<T>(1) : Arith<T>(0);
    // Writes the empty sum or product first and shifts the rest by one, so out needs n + 1 places:
    // [2, 3, 4] gives 0, 2, 5, 9 as sums and 1, 2, 6, 24 as products.
    if (initial) {
        put<T>(out, T(acc));
        out += os;
    }
    for (vkl_intp i = 0; i < n; ++i) {
        const Arith<T> x = Arith<T>(load<T>(in + i * is));
        if constexpr (Prod)
            acc = Arith<T>(acc * x);
        else
            acc = Arith<T>(acc + x);
        put<T>(out + i * os, T(acc));
    }
}

// Writes n - 1 results, none for n = 1: [3, 10, 4] gives 7, -6. Integers wrap, so int8 -100 after
// 100 gives 156 - 100 = 56.
template <class T>
void diff_lane(const char *in, vkl_intp is, vkl_intp n, char *out, vkl_intp os, bool boolean) {
    for (vkl_intp i = 0; i + 1 < n; ++i) {
        const T a = load<T>(in + i * is), b = load<T>(in + (i + 1) * is);
        if (boolean)
            put<T>(out + i * os, T((a != T(0)) != (b != T(0))));  // a non-zero byte is true
        else
            put<T>(out + i * os, T(Arith<T>(Arith<T>(b) - Arith<T>(a))));
    }
}

// x and out: same dtype and rank, extents equal off the axis.
int lane_operands(PyObject *xo, PyObject *outo, Py_ssize_t axis_in, VklArrayObject **x,
                  VklArrayObject **out, int *axis) {
    if (!(*x = array_arg(xo, "x", false)) || !(*out = array_arg(outo, "out", true))) return -1;
    // Rank 0 is refused because it has no axis to run along. Equal type numbers let the callers
    // dispatch on x alone and write out with the same T.
    if ((*x)->nd == 0 || (*x)->nd != (*out)->nd ||
        (*x)->descr->type_num != (*out)->descr->type_num) {
        PyErr_SetString(PyExc_ValueError, "x and out must be arrays of one dtype and rank >= 1");
        return -1;
    }
    if ((*axis = axis_arg(axis_in, (*x)->nd)) < 0) return -1;
    // The lane walk uses the extents of x for both arrays, so out must match them. The axis itself
    // is left to the callers, as its length in out differs: n or n + 1 for scans, n - 1 for
    // differences.
    for (int d = 0; d < (*x)->nd; ++d)
        if (d != *axis && (*x)->dimensions[d] != (*out)->dimensions[d]) {
            PyErr_SetString(PyExc_ValueError, "x and out differ off the axis");
            return -1;
        }
    return 0;
}

}  // namespace

PyObject *cumulative(PyObject *, PyObject *args) {
    PyObject *xo, *outo;
    Py_ssize_t axis_in;
    int prod, initial;
    if (!PyArg_ParseTuple(args, "OOnpp:cumulative", &xo, &outo, &axis_in, &prod, &initial))
        return nullptr;
    VklArrayObject *x, *out;
    int axis;
    if (lane_operands(xo, outo, axis_in, &x, &out, &axis) < 0) return nullptr;
    const vkl_intp n = x->dimensions[axis];
    // scan_lane does no bounds checks of its own; this test is what keeps its writes inside out.
    if (out->dimensions[axis] != n + (initial ? 1 : 0)) {
        PyErr_SetString(PyExc_ValueError, "out has the wrong length along the axis");
        return nullptr;
    }
    const vkl_intp is = x->strides[axis], os = out->strides[axis];
    // Slot 0 is x and slot 1 is out, the order in which the lambda receives its lane pointers.
    char *base[2] = {x->data, out->data};
    const vkl_intp *strides[2] = {x->strides, out->strides};
    // Bool is absent from this list, unlike in diff and nonzero_fill, so a bool array ends in the
    // TypeError below.
    const bool ok = dispatch<kernel_types<'i', 'u', 'f', 'c'>>(x->descr->type_num, [&](auto tag) {
        using T = typename decltype(tag)::type;
        vkl_host::for_each_lane<2>(x->nd, x->dimensions, axis, base, strides, [&](char **p) {
            // Chosen once per lane, which keeps the test out of the element loop.
            if (prod)
                scan_lane<T, true>(p[0], is, n, p[1], os, initial);
            else
                scan_lane<T, false>(p[0], is, n, p[1], os, initial);
        });
    });
    if (!ok) {
        PyErr_SetString(PyExc_TypeError, "cumulative sums and products need a numeric dtype");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *diff(PyObject *, PyObject *args) {
    PyObject *xo, *outo;
    Py_ssize_t axis_in;
    if (!PyArg_ParseTuple(args, "OOn:diff", &xo, &outo, &axis_in)) return nullptr;
    VklArrayObject *x, *out;
    int axis;
    if (lane_operands(xo, outo, axis_in, &x, &out, &axis) < 0) return nullptr;
    const vkl_intp n = x->dimensions[axis];
    // An empty axis has no valid result length, since n - 1 would be -1, so it is an error here
    // and not an empty result.
    if (n == 0 || out->dimensions[axis] != n - 1) {
        PyErr_SetString(PyExc_ValueError, "out must be one shorter than x along the axis");
        return nullptr;
    }
    const vkl_intp is = x->strides[axis], os = out->strides[axis];
    char *base[2] = {x->data, out->data};
    const vkl_intp *strides[2] = {x->strides, out->strides};
    // Tells diff_lane to compare truth values instead of subtracting.
    const bool boolean = x->descr->type_num == VKL_BOOL;
    dispatch<kernel_types<'b', 'i', 'u', 'f', 'c'>>(x->descr->type_num, [&](auto tag) {
        using T = typename decltype(tag)::type;
        vkl_host::for_each_lane<2>(x->nd, x->dimensions, axis, base, strides,
                                   [&](char **p) { diff_lane<T>(p[0], is, n, p[1], os, boolean); });
    });
    Py_RETURN_NONE;
}

// Walks x once and writes one column of out per non-zero element: [[0, 5, 0], [7, 0, 8]] gives the
// columns (0, 1), (1, 0) and (1, 2). Returns how many columns were filled.
PyObject *nonzero_fill(PyObject *, PyObject *args) {
    PyObject *xo, *outo;
    if (!PyArg_ParseTuple(args, "OO:nonzero_fill", &xo, &outo)) return nullptr;
    VklArrayObject *x, *out;
    if (!(x = array_arg(xo, "x", false)) || !(out = array_arg(outo, "out", true))) return nullptr;
    const int nd = x->nd;
    if (nd == 0 || out->nd != 2 || out->dimensions[0] != nd || out->descr->type_num != VKL_INTP) {
        PyErr_SetString(PyExc_ValueError, "out must be an int64 array of shape (x.ndim, count)");
        return nullptr;
    }
    const vkl_intp count = out->dimensions[1];
    vkl_intp found = 0;
    vkl_intp idx[VKL_MAX_DIMS] = {};
    const bool ok =
        dispatch<kernel_types<'b', 'i', 'u', 'f', 'c'>>(x->descr->type_num, [&](auto tag) {
            using T = typename decltype(tag)::type;
            char *base[1] = {x->data};
            const vkl_intp *strides[1] = {x->strides};
            const vkl_intp n = x->dimensions[nd - 1], s = x->strides[nd - 1];
            // Lanes along the last axis come in C order; idx tracks the others.
            vkl_host::for_each_lane<1>(nd, x->dimensions, nd - 1, base, strides, [&](char **p) {
                for (vkl_intp i = 0; i < n; ++i) {
                    const T v = load<T>(p[0] + i * s);
                    // -0.0 equals 0 and is skipped; NaN does not and is reported.
                    if (v == T(0)) continue;
                    // Keeps writes inside out when x holds more non-zero elements than out has
                    // columns; found still goes on counting.
                    if (found < count) {
                        idx[nd - 1] = i;
                        // Row d holds the index along axis d, so strides[0] steps over axes and
                        // strides[1] over elements found.
                        for (int d = 0; d < nd; ++d)
                            put<std::int64_t>(
                                out->data + d * out->strides[0] + found * out->strides[1], idx[d]);
                    }
                    ++found;
                }
                // Advances the outer indices like an odometer, last one fastest. With shape (2, 3,
                // 4), the lane after (0, 2) wraps the 2 to 0 and carries to (1, 0). It must run
                // once for each lane, with or without hits, or later indices would be off; a
                // one-dimensional x has no outer index and skips it.
                for (int d = nd - 2; d >= 0; --d) {
                    if (++idx[d] < x->dimensions[d]) break;
                    idx[d] = 0;
                }
            });
        });
    if (!ok) {
        PyErr_SetString(PyExc_TypeError, "nonzero needs a numeric or bool dtype");
        return nullptr;
    }
    // Another thread may have written x since out was sized from a count:
    // out holds the first of the elements found, up to its length.
    return PyLong_FromSsize_t(std::min(found, count));
}

}  // namespace vkl_reductions
