// sorting/search.cpp: searchsorted and isin, binary searches in the order of
// order.h over a sorted 1-d array.
#include "functions.h"
#include "order.h"

#include <algorithm>
#include <vector>

namespace vkl_sorting {
namespace {

// Answers searchsorted and isin by running one binary search per query element over a sorted 1-d
// array. Both functions check their arguments, dispatch once on the element type, then let
// each_element walk the queries in C order and write each answer at the same flat position of out.
// The searched and query arrays must share a type number, because one T is used to load from both.
// The searches rely on the data already being ascending in the order of before and do not check
// it.
bool same_type(const VklArrayObject *a, const VklArrayObject *b) {
    if (a->descr->type_num == b->descr->type_num) return true;
    PyErr_SetString(PyExc_TypeError, "both arrays must have one dtype");
    return false;
}

// Calls f(i, pointer) for the elements of `a` in C order.
template <class F>
void each_element(const VklArrayObject *a, F &&f) {
    const int nd = a->nd;
    vkl_intp total = 1;
    for (int d = 0; d < nd; ++d) total *= a->dimensions[d];
    vkl_intp idx[VKL_MAX_DIMS] = {};
    const char *p = a->data;
    for (vkl_intp i = 0; i < total; ++i) {
        f(i, p);
        for (int d = nd - 1; d >= 0; --d) {
            if (++idx[d] < a->dimensions[d]) {
                p += a->strides[d];
                break;
            }
            p -= (a->dimensions[d] - 1) * a->strides[d];
            idx[d] = 0;
        }
    }
}

}  // namespace

// searchsorted(x1, x2, out, right, sorter): out[i] = the insertion point of
// x2's i-th element (C order) into x1 (ordered by sorter unless None).
PyObject *searchsorted(PyObject *, PyObject *args) {
    PyObject *x1o, *x2o, *outo, *sortero;
    int right;
    if (!PyArg_ParseTuple(args, "OOOpO:searchsorted", &x1o, &x2o, &outo, &right, &sortero))
        return nullptr;
    VklArrayObject *x1 = array_arg(x1o, "x1", false), *x2 = array_arg(x2o, "x2", false),
                   *out = array_arg(outo, "out", true);
    if (!x1 || !x2 || !out || !same_type(x1, x2)) return nullptr;
    if (x1->nd != 1) {
        PyErr_SetString(PyExc_ValueError, "searchsorted: x1 must be one-dimensional");
        return nullptr;
    }
    const vkl_intp n = x1->dimensions[0], s1 = x1->strides[0];
    // The sorter's indices are used as they were checked, from a copy:
    // another thread may write the sorter itself after the check.
    std::vector<std::int64_t> order;
    if (sortero != Py_None) {
        VklArrayObject *sorter = array_arg(sortero, "sorter", false);
        if (!sorter) return nullptr;
        if (sorter->nd != 1 || sorter->dimensions[0] != n || sorter->descr->type_num != VKL_INTP) {
            PyErr_SetString(PyExc_ValueError,
                            "searchsorted: sorter must be int64 indices of x1's length");
            return nullptr;
        }
        order.resize(std::size_t(n));
        for (vkl_intp i = 0; i < n; ++i) {
            const auto j = load<std::int64_t>(sorter->data + i * sorter->strides[0]);
            if (j < 0 || j >= n) {
                PyErr_Format(PyExc_IndexError, "searchsorted: sorter index %lld is out of range",
                             static_cast<long long>(j));
                return nullptr;
            }
            order[std::size_t(i)] = j;
        }
    }
    const std::int64_t *const sorted_at = sortero != Py_None ? order.data() : nullptr;
    if (out->descr->type_num != VKL_INTP || !(out->flags & VKL_ARRAY_C_CONTIGUOUS) ||
        out->nd != x2->nd ||
        !std::equal(x2->dimensions, x2->dimensions + x2->nd, out->dimensions)) {
        PyErr_SetString(PyExc_ValueError, "out must be a C-ordered int64 array of x2's shape");
        return nullptr;
    }
    auto *res = reinterpret_cast<std::int64_t *>(out->data);
    const bool ok = dispatch_sortable(x1->descr->type_num, [&](auto zero) {
        using T = decltype(zero);
        auto at = [&](vkl_intp i) {
            if (sorted_at != nullptr) i = sorted_at[i];
            return load<T>(x1->data + i * s1);
        };
        each_element(x2, [&](vkl_intp k, const char *p) {
            const T v = load<T>(p);
            vkl_intp lo = 0, hi = n;
            while (lo < hi) {
                const vkl_intp mid = lo + (hi - lo) / 2;
                // left: first position whose value is not before v;
                // right: first position v is before.
                const bool go_right = right ? !before(v, at(mid)) : before(at(mid), v);
                if (go_right)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            res[k] = lo;
        });
    });
    if (!ok) {
        PyErr_SetString(PyExc_TypeError, "searchsorted needs a numeric or bool dtype");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// isin(x1, sorted, out, invert): out[i] = whether x1's i-th element (C order)
// equals an element of the ascending 1-d `sorted` (NaN equals nothing).
PyObject *isin(PyObject *, PyObject *args) {
    PyObject *x1o, *so, *outo;
    int invert;
    if (!PyArg_ParseTuple(args, "OOOp:isin", &x1o, &so, &outo, &invert)) return nullptr;
    VklArrayObject *x1 = array_arg(x1o, "x1", false), *sorted = array_arg(so, "sorted", false),
                   *out = array_arg(outo, "out", true);
    if (!x1 || !sorted || !out || !same_type(x1, sorted)) return nullptr;
    if (sorted->nd != 1 || out->descr->type_num != VKL_BOOL ||
        !(out->flags & VKL_ARRAY_C_CONTIGUOUS) || out->nd != x1->nd ||
        !std::equal(x1->dimensions, x1->dimensions + x1->nd, out->dimensions)) {
        PyErr_SetString(PyExc_ValueError, "isin: sorted must be 1-d, out bool of x1's shape");
        return nullptr;
    }
    const vkl_intp n = sorted->dimensions[0], s = sorted->strides[0];
    auto *res = reinterpret_cast<unsigned char *>(out->data);
    const bool ok = dispatch_sortable(x1->descr->type_num, [&](auto zero) {
        using T = decltype(zero);
        each_element(x1, [&](vkl_intp k, const char *p) {
            const T v = load<T>(p);
            // Finds the first position whose value is not before v; if v is present at all, it is
            // there. For sorted = [1, 3, 5], v = 4 ends at lo = 2, where 5 differs from 4, so it
            // is not found.
            vkl_intp lo = 0, hi = n;
            while (lo < hi) {
                const vkl_intp mid = lo + (hi - lo) / 2;
                if (before(load<T>(sorted->data + mid * s), v))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // lo equals n when everything is before v or the array is empty, so the bound is
            // tested ahead of the load. A NaN query may stop on a NaN, but same is then false.
            const bool found = lo < n && same(load<T>(sorted->data + lo * s), v);
            // Comparing with the flag flips the answer when invert is set and stores exactly 0 or
            // 1, so an inverted NaN query gives 1.
            res[k] = found != bool(invert);
        });
    });
    if (!ok) {
        PyErr_SetString(PyExc_TypeError, "isin needs a numeric or bool dtype");
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace vkl_sorting
