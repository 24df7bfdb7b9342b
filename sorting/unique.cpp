// sorting/unique.cpp: the distinct values of a flattened array, found by
// sorting it and splitting the sorted values into runs of equal ones.  NaN
// equals nothing, so each NaN is a run of its own; -0.0 and 0.0 share one.
#include "functions.h"
#include "order.h"
#include "sort_lane.h"

#include <vector>

namespace vkl_sorting {
namespace {

VklArrayObject *flat_arg(PyObject *o, const char *what, int type_num, vkl_intp n) {
    if (o == Py_None) return nullptr;
    VklArrayObject *a = array_arg(o, what, true);
    if (a == nullptr) return nullptr;
    if (a->nd != 1 || (n >= 0 && a->dimensions[0] != n) || a->descr->type_num != type_num ||
        !(a->flags & VKL_ARRAY_C_CONTIGUOUS)) {
        PyErr_Format(PyExc_ValueError, "%s must be a contiguous 1-d array of the right length",
                     what);
        return nullptr;
    }
    return a;
}

template <class T>
vkl_intp count_runs(const T *v, vkl_intp n) {
    vkl_intp k = n > 0 ? 1 : 0;
    for (vkl_intp i = 1; i < n; ++i) k += same(v[i - 1], v[i]) ? 0 : 1;
    return k;
}

}  // namespace

// unique_sort(flat, perm): sorts flat in place (by a stable argsort into
// perm unless perm is None) and returns the number of runs.
PyObject *unique_sort(PyObject *, PyObject *args) {
    PyObject *flato, *permo;
    if (!PyArg_ParseTuple(args, "OO:unique_sort", &flato, &permo)) return nullptr;
    VklArrayObject *flat = array_arg(flato, "flat", true);
    if (flat == nullptr) return nullptr;
    flat = flat_arg(flato, "flat", flat->descr->type_num, -1);
    if (flat == nullptr) return nullptr;
    const vkl_intp n = flat->dimensions[0];
    VklArrayObject *perm = flat_arg(permo, "perm", VKL_INTP, n);
    if (perm == nullptr && permo != Py_None) return nullptr;
    vkl_intp k = 0;
    bool ok = dispatch_sortable(flat->descr->type_num, [&](auto zero) {
        using T = decltype(zero);
        T *v = reinterpret_cast<T *>(flat->data);
        if (perm == nullptr) {
            sort_values(flat->descr->type_num, flat->data, n, false, false);
        } else {
            auto *idx = reinterpret_cast<std::int64_t *>(perm->data);
            sort_positions(flat->descr->type_num, flat->data, sizeof(T), n, idx, false, true);
            std::vector<T> copy(v, v + n);
            for (vkl_intp i = 0; i < n; ++i) v[i] = copy[std::size_t(idx[i])];
        }
        k = count_runs(v, n);
    });
    if (!ok) {
        PyErr_SetString(PyExc_TypeError, "unique needs a numeric or bool dtype");
        return nullptr;
    }
    return PyLong_FromSsize_t(k);
}

// unique_fill(sorted, perm, values, indices, inverse, counts): one entry of
// values (and of indices and counts) per run, inverse[perm[j]] = the run of
// sorted[j].  Any of perm, indices, inverse, counts may be None (perm only
// when indices and inverse are).
PyObject *unique_fill(PyObject *, PyObject *args) {
    PyObject *so, *po, *vo, *io, *ivo, *co;
    if (!PyArg_ParseTuple(args, "OOOOOO:unique_fill", &so, &po, &vo, &io, &ivo, &co))
        return nullptr;
    VklArrayObject *sorted = array_arg(so, "sorted", false);
    if (sorted == nullptr) return nullptr;
    const int type = sorted->descr->type_num;
    if (!(sorted = flat_arg(so, "sorted", type, -1))) return nullptr;
    const vkl_intp n = sorted->dimensions[0];
    VklArrayObject *perm = flat_arg(po, "perm", VKL_INTP, n);
    VklArrayObject *values = flat_arg(vo, "values", type, -1);
    if (PyErr_Occurred() || values == nullptr) return nullptr;
    const vkl_intp k = values->dimensions[0];
    VklArrayObject *indices = flat_arg(io, "indices", VKL_INTP, k);
    VklArrayObject *inverse = flat_arg(ivo, "inverse", VKL_INTP, n);
    VklArrayObject *counts = flat_arg(co, "counts", VKL_INTP, k);
    if (PyErr_Occurred()) return nullptr;
    if ((indices != nullptr || inverse != nullptr) && perm == nullptr) {
        PyErr_SetString(PyExc_ValueError, "indices and inverse need perm");
        return nullptr;
    }
    bool fits = true;
    dispatch_sortable(type, [&](auto zero) {
        using T = decltype(zero);
        const T *v = reinterpret_cast<const T *>(sorted->data);
        const auto *pm = perm ? reinterpret_cast<const std::int64_t *>(perm->data) : nullptr;
        T *vals = reinterpret_cast<T *>(values->data);
        vkl_intp g = -1, start = 0;
        for (vkl_intp i = 0; i <= n; ++i) {
            if (i < n && i > 0 && same(v[i - 1], v[i])) continue;
            // A run ends before i (unless i is the first position).
            if (g >= 0 && counts != nullptr)
                reinterpret_cast<std::int64_t *>(counts->data)[g] = i - start;
            if (i == n) break;
            if (++g >= k) {
                fits = false;
                return;
            }
            start = i;
            vals[g] = v[i];
            if (indices != nullptr) reinterpret_cast<std::int64_t *>(indices->data)[g] = pm[i];
        }
        if (g + 1 != k) fits = false;
        if (inverse != nullptr && fits) {
            auto *inv = reinterpret_cast<std::int64_t *>(inverse->data);
            vkl_intp run = -1;
            for (vkl_intp i = 0; i < n; ++i) {
                if (i == 0 || !same(v[i - 1], v[i])) ++run;
                if (pm[i] < 0 || pm[i] >= n) {
                    fits = false;
                    return;
                }
                inv[pm[i]] = run;
            }
        }
    });
    if (!fits) {
        PyErr_SetString(PyExc_ValueError, "values does not have one entry per run");
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace vkl_sorting
