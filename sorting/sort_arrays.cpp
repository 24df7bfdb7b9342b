// sorting/sort_arrays.cpp: sort and argsort along one axis of an array.
// A lane that is not contiguous is sorted in a buffer and written back.
#include "functions.h"
#include "sort_lane.h"
#include "vkl_lanes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vkl_sorting {
namespace {

// Maps a negative axis to its place counted from the end: with nd 3, axis -1 gives 2, while 3 and
// -4 raise IndexError. A valid result is never negative, so callers test for one below zero and
// return with the error already set.
int axis_of(Py_ssize_t axis, int nd) {
    if (axis < -nd || axis >= nd) {
        PyErr_Format(PyExc_IndexError, "axis %zd is out of bounds for an array of %d dimensions",
                     axis, nd);
        return -1;
    }
    return int(axis < 0 ? axis + nd : axis);
}

// Needs the interpreter lock, since it raises a Python error. Callers drop the -1 through a comma
// expression and return nullptr.
int unsortable(const VklArrayObject *a) {
    PyErr_Format(PyExc_TypeError, "cannot sort arrays of type number %d", a->descr->type_num);
    return -1;
}

}  // namespace

PyObject *sort(PyObject *, PyObject *args) {
    PyObject *o;
    Py_ssize_t axis_in;
    int descending, stable;
    if (!PyArg_ParseTuple(args, "Onpp:sort", &o, &axis_in, &descending, &stable)) return nullptr;
    VklArrayObject *a = array_arg(o, "x", true);
    if (a == nullptr) return nullptr;
    // A single value is in order already; this comes before the axis check, as no axis would be in
    // range for nd 0.
    if (a->nd == 0) Py_RETURN_NONE;
    const int axis = axis_of(axis_in, a->nd);
    if (axis < 0) return nullptr;
    const vkl_intp n = a->dimensions[axis], s = a->strides[axis], es = a->descr->elsize;
    const int type = a->descr->type_num;
    std::vector<char> buf;
    // Allocated once at lane length and reused by each lane that has to be gathered.
    if (s != es) buf.resize(std::size_t(n * es));
    bool ok = true, stopped = false;
    char *base[1] = {a->data};
    const vkl_intp *strides[1] = {a->strides};
    {
        // The inner scope ends the poll, and so takes the interpreter lock back, before any Python
        // error is raised or object returned below.
        SignalPoll poll;
        vkl_host::for_each_lane<1>(a->nd, a->dimensions, axis, base, strides, [&](char **p) {
            // The walk goes on after a failure or a stop, so the remaining lanes return here
            // untouched. Counting n per lane lets many short lanes add up to a signal check: with
            // 100 values each, the budget of 1048576 runs out at the 10486th lane.
            if (!ok || poll.stop(n)) return;
            if (s == es) {
                ok = sort_values(type, p[0], n, descending, stable, &poll);
                return;
            }
            // With 8-byte values 24 bytes apart, value 2 moves from byte 48 of the lane to byte 16
            // of the buffer.
            for (vkl_intp i = 0; i < n; ++i)
                std::memcpy(&buf[std::size_t(i * es)], p[0] + i * s, es);
            ok = sort_values(type, buf.data(), n, descending, stable, &poll);
            // A stopped lane keeps its values as they were.
            if (poll.stopped()) return;
            for (vkl_intp i = 0; i < n; ++i)
                std::memcpy(p[0] + i * s, &buf[std::size_t(i * es)], es);
        });
        stopped = poll.stopped();
    }
    // The signal handler's exception is already set, so it is passed on rather than replaced.
    if (stopped) return nullptr;
    if (!ok) return unsortable(a), nullptr;
    Py_RETURN_NONE;
}

PyObject *argsort(PyObject *, PyObject *args) {
    PyObject *xo, *outo;
    Py_ssize_t axis_in;
    int descending, stable;
    if (!PyArg_ParseTuple(args, "OOnpp:argsort", &xo, &outo, &axis_in, &descending, &stable))
        return nullptr;
    VklArrayObject *x = array_arg(xo, "x", false), *out = array_arg(outo, "out", true);
    if (x == nullptr || out == nullptr) return nullptr;
    // Only the shapes must agree; strides may differ, as each array is walked by its own.
    if (out->descr->type_num != VKL_INTP || out->nd != x->nd ||
        !std::equal(x->dimensions, x->dimensions + x->nd, out->dimensions)) {
        PyErr_SetString(PyExc_ValueError, "out must be an int64 array of x's shape");
        return nullptr;
    }
    if (x->nd == 0) Py_RETURN_NONE;
    const int axis = axis_of(axis_in, x->nd);
    if (axis < 0) return nullptr;
    const vkl_intp n = x->dimensions[axis], xs = x->strides[axis], os = out->strides[axis];
    const int type = x->descr->type_num;
    std::vector<std::int64_t> idx;
    bool ok = true, stopped = false;
    char *base[2] = {x->data, out->data};
    const vkl_intp *strides[2] = {x->strides, out->strides};
    {
        SignalPoll poll;
        vkl_host::for_each_lane<2>(x->nd, x->dimensions, axis, base, strides, [&](char **p) {
            if (!ok || poll.stop(n)) return;
            // A contiguous, aligned out lane takes the positions directly.
            if (os == vkl_intp(sizeof(std::int64_t)) &&
                reinterpret_cast<std::uintptr_t>(p[1]) % alignof(std::int64_t) == 0) {
                // The sort may use this lane as scratch space for its key words, so after a stop
                // it need not hold positions.
                ok = sort_positions(type, p[0], xs, n, reinterpret_cast<std::int64_t *>(p[1]),
                                    descending, stable, &poll);
                return;
            }
            // Grows at the first lane that needs it; later calls ask for the same n and change
            // nothing.
            idx.resize(static_cast<std::size_t>(n));
            ok = sort_positions(type, p[0], xs, n, idx.data(), descending, stable, &poll);
            if (poll.stopped()) return;
            for (vkl_intp i = 0; i < n; ++i)
                std::memcpy(p[1] + i * os, &idx[std::size_t(i)], sizeof(std::int64_t));
        });
        stopped = poll.stopped();
    }
    if (stopped) return nullptr;
    if (!ok) return unsortable(x), nullptr;
    Py_RETURN_NONE;
}

}  // namespace vkl_sorting
