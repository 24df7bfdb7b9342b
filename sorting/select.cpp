// sorting/select.cpp: partition and argpartition along one axis.
//
// Each lane is put in order at the requested positions by introselect.h.
// NaNs are moved to the end first, so the selection itself compares with a
// plain `<` (complex numbers use the order of order.h).
#include "functions.h"
#include "introselect.h"
#include "order.h"
#include "vkl_lanes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace vkl_sorting {
namespace {

template <class T>
struct Keyed {
    T v;
    std::int64_t at;
};

// NaNs (which have no place in `<`) to the end; the number of the others.
template <class T, class Key>
vkl_intp nan_last(T *a, vkl_intp n, Key key) {
    if constexpr (vkl_types::is_real_floating_v<std::decay_t<decltype(key(a[0]))>>)
        return std::partition(a, a + n, [&](const T &x) { return key(x) == key(x); }) - a;
    else
        return n;
}

template <class T, class Key>
void select_lane(T *a, vkl_intp n, const std::int64_t *kth, vkl_intp nk, Key key,
                 SignalPoll &poll) {
    using V = std::decay_t<decltype(key(a[0]))>;
    if constexpr (is_complex_v<V>) {
        select_many(
            a, 0, n, kth, nk, [&](const T &x, const T &y) { return before(key(x), key(y)); },
            &poll);
    } else {
        const vkl_intp m = nan_last(a, n, key);
        const vkl_intp inside = vkl_intp(std::lower_bound(kth, kth + nk, std::int64_t(m)) - kth);
        select_many(
            a, 0, m, kth, inside, [&](const T &x, const T &y) { return key(x) < key(y); }, &poll);
    }
}

struct Lane {
    vkl_intp n, stride;
    int axis;
};

int lane_of(const VklArrayObject *a, Py_ssize_t axis_in, Lane &lane) {
    if (axis_in < -a->nd || axis_in >= a->nd) {
        PyErr_Format(PyExc_IndexError, "axis %zd is out of bounds for an array of %d dimensions",
                     axis_in, a->nd);
        return -1;
    }
    lane.axis = int(axis_in < 0 ? axis_in + a->nd : axis_in);
    lane.n = a->dimensions[lane.axis];
    lane.stride = a->strides[lane.axis];
    return 0;
}

// The positions as an ascending int64 array within [0, n), checked here so
// that the kernels index nothing outside their lane; kept is the copy they
// read (another thread may write kth itself after the check).
const std::int64_t *kth_arg(PyObject *o, vkl_intp n, vkl_intp &count,
                            std::vector<std::int64_t> &kept) {
    VklArrayObject *k = array_arg(o, "kth", false);
    if (k == nullptr) return nullptr;
    if (k->descr->type_num != VKL_INTP || k->nd != 1 ||
        (k->dimensions[0] > 1 && k->strides[0] != vkl_intp(sizeof(std::int64_t)))) {
        PyErr_SetString(PyExc_TypeError, "kth must be a contiguous 1-d int64 array");
        return nullptr;
    }
    count = k->dimensions[0];
    const auto *p = reinterpret_cast<const std::int64_t *>(k->data);
    kept.assign(p, p + count);
    kept.push_back(0);  // a spare entry: never a null pointer, kth empty or not
    for (vkl_intp i = 0; i < count; ++i) {
        const std::int64_t v = kept[std::size_t(i)];
        if (v < 0 || v >= n || (i > 0 && v <= kept[std::size_t(i) - 1])) {
            PyErr_SetString(PyExc_ValueError, "kth must be ascending positions within the axis");
            return nullptr;
        }
    }
    return kept.data();
}

int unselectable(const VklArrayObject *a) {
    PyErr_Format(PyExc_TypeError, "cannot partition arrays of type number %d", a->descr->type_num);
    return -1;
}

}  // namespace

PyObject *partition(PyObject *, PyObject *args) {
    PyObject *o, *ko;
    Py_ssize_t axis_in;
    if (!PyArg_ParseTuple(args, "OOn:partition", &o, &ko, &axis_in)) return nullptr;
    VklArrayObject *a = array_arg(o, "x", true);
    if (a == nullptr) return nullptr;
    Lane lane;
    if (a->nd == 0 || lane_of(a, axis_in, lane) < 0) {
        if (a->nd == 0) PyErr_SetString(PyExc_ValueError, "cannot partition a 0-d array");
        return nullptr;
    }
    vkl_intp nk = 0;
    std::vector<std::int64_t> kept;
    const std::int64_t *kth = kth_arg(ko, lane.n, nk, kept);
    if (kth == nullptr) return nullptr;
    const vkl_intp es = a->descr->elsize;
    bool ok = true, stopped = false;
    // Lanes are copied into a buffer of aligned values (and back): the
    // array's memory may be unaligned or strided.  Left uninitialised: on
    // long lanes the first touch is the copy, which a signal can stop.
    std::unique_ptr<std::max_align_t[]> buf(
        new std::max_align_t[std::size_t(lane.n * es) / sizeof(std::max_align_t) + 1]);
    char *base[1] = {a->data};
    const vkl_intp *strides[1] = {a->strides};
    {
        SignalPoll poll;
        vkl_host::for_each_lane<1>(a->nd, a->dimensions, lane.axis, base, strides, [&](char **p) {
            if (!ok || poll.stop(lane.n)) return;
            char *b = reinterpret_cast<char *>(buf.get());
            if (!each_block(lane.n, &poll, [&](vkl_intp begin, vkl_intp end) {
                    for (vkl_intp i = begin; i < end; ++i)
                        std::memcpy(b + i * es, p[0] + i * lane.stride, es);
                }))
                return;
            ok = dispatch_sortable(a->descr->type_num, [&](auto zero) {
                using T = decltype(zero);
                select_lane(
                    reinterpret_cast<T *>(b), lane.n, kth, nk, [](const T &x) { return x; }, poll);
            });
            // A stopped lane keeps its values as they were.
            if (poll.stopped()) return;
            for (vkl_intp i = 0; i < lane.n; ++i)
                std::memcpy(p[0] + i * lane.stride, b + i * es, es);
        });
        stopped = poll.stopped();
    }
    if (stopped) return nullptr;
    if (!ok) return unselectable(a), nullptr;
    Py_RETURN_NONE;
}

PyObject *argpartition(PyObject *, PyObject *args) {
    PyObject *xo, *outo, *ko;
    Py_ssize_t axis_in;
    if (!PyArg_ParseTuple(args, "OOOn:argpartition", &xo, &outo, &ko, &axis_in)) return nullptr;
    VklArrayObject *x = array_arg(xo, "x", false), *out = array_arg(outo, "out", true);
    if (x == nullptr || out == nullptr) return nullptr;
    if (out->descr->type_num != VKL_INTP || out->nd != x->nd ||
        !std::equal(x->dimensions, x->dimensions + x->nd, out->dimensions)) {
        PyErr_SetString(PyExc_ValueError, "out must be an int64 array of x's shape");
        return nullptr;
    }
    Lane lane;
    if (x->nd == 0 || lane_of(x, axis_in, lane) < 0) {
        if (x->nd == 0) PyErr_SetString(PyExc_ValueError, "cannot partition a 0-d array");
        return nullptr;
    }
    vkl_intp nk = 0;
    std::vector<std::int64_t> kept;
    const std::int64_t *kth = kth_arg(ko, lane.n, nk, kept);
    if (kth == nullptr) return nullptr;
    const vkl_intp os = out->strides[lane.axis];
    bool ok = true, stopped = false;
    char *base[2] = {x->data, out->data};
    const vkl_intp *strides[2] = {x->strides, out->strides};
    {
        SignalPoll poll;
        ok = dispatch_sortable(x->descr->type_num, [&](auto zero) {
            using T = decltype(zero);
            // Left uninitialised, as in partition.
            std::unique_ptr<Keyed<T>[]> buf(new Keyed<T>[std::size_t(lane.n)]);
            vkl_host::for_each_lane<2>(
                x->nd, x->dimensions, lane.axis, base, strides, [&](char **p) {
                    if (poll.stop(lane.n)) return;
                    if (!each_block(lane.n, &poll, [&](vkl_intp begin, vkl_intp end) {
                            for (vkl_intp i = begin; i < end; ++i)
                                buf[std::size_t(i)] = {load<T>(p[0] + i * lane.stride),
                                                       std::int64_t(i)};
                        }))
                        return;
                    select_lane(
                        buf.get(), lane.n, kth, nk, [](const Keyed<T> &e) { return e.v; }, poll);
                    if (poll.stopped()) return;
                    for (vkl_intp i = 0; i < lane.n; ++i)
                        put(p[1] + i * os, buf[std::size_t(i)].at);
                });
        });
        stopped = poll.stopped();
    }
    if (stopped) return nullptr;
    if (!ok) return unselectable(x), nullptr;
    Py_RETURN_NONE;
}

}  // namespace vkl_sorting
