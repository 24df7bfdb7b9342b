// linalg/linsolvemodule.cpp: thin Python wrappers over six LAPACK routines.
//
// The caller prepares every array, leading dimension and workspace; the
// wrappers check the arrays, hand their data pointers to LAPACK in place and
// return the routine's scalars in a dictionary.  Besides type and layout,
// each array must hold every element LAPACK may address given the sizes
// passed beside it, be writeable when LAPACK stores into it, and be aligned
// for its element type (the library's kernels fault on misaligned data), so
// that no Python caller can make LAPACK leave a buffer or crash.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "blas_fork_guard.h"
#include "lapack_api.h"
#include "python_xerbla.h"
#include "vkl_import.h"
#include "vkl_ref.h"

static vkl_host::OncePerProcess module_guard;
static PyObject *LapackError = nullptr;

namespace {

constexpr VklBinding linsolve_binding = {0x11, "1.25", true};

// ---------------------------------------------------------------------------
// Array checks.

// Sets LapackError and returns 0 unless `object` is a contiguous, native
// array of type number `type_num`.
int check_object(PyObject *object, int type_num, const char *name, const char *type_name,
                 const char *function) {
    if (!PyObject_TypeCheck(object, vkl_host::array_type(PyArray_API))) {
        PyErr_Format(LapackError, "Expected an array for parameter %s in linsolve.%s", name,
                     function);
        return 0;
    }
    const auto *array = reinterpret_cast<const VklArrayObject *>(object);
    if ((array->flags & VKL_ARRAY_C_CONTIGUOUS) == 0) {
        PyErr_Format(LapackError, "Parameter %s is not contiguous in linsolve.%s", name, function);
        return 0;
    }
    if (array->descr->type_num != type_num) {
        PyErr_Format(LapackError, "Parameter %s is not of type %s in linsolve.%s", name, type_name,
                     function);
        return 0;
    }
    if (array->descr->byteorder == '>') {
        PyErr_Format(LapackError, "Parameter %s has non-native byte order in linsolve.%s", name,
                     function);
        return 0;
    }
    return 1;
}

// One array parameter of a LAPACK call.
struct ArrayArg {
    PyObject *object;  // borrowed from the argument tuple
    int type_num;
    const char *name;  // LAPACK's name for the parameter
    const char *type_name;
    long long needed;  // elements LAPACK may address
    bool written;      // LAPACK stores into it
};

std::size_t element_alignment(int type_num) {
    switch (type_num) {
    case VKL_INT:
        return alignof(int);
    case VKL_CDOUBLE:
        return alignof(std::complex<double>);
    default:
        return alignof(double);
    }
}

// A zero dimension decides first: the other dimensions of an empty array
// may multiply past any range.
Py_ssize_t element_count(const VklArrayObject *array) {
    for (int i = 0; i < array->nd; ++i) {
        if (array->dimensions[i] == 0) {
            return 0;
        }
    }
    Py_ssize_t count = 1;
    for (int i = 0; i < array->nd; ++i) {
        if (__builtin_mul_overflow(count, array->dimensions[i], &count)) {
            return PY_SSIZE_T_MAX;
        }
    }
    return count;
}

// The layout checks for every array first, in parameter order, so their
// messages keep precedence; then, array by array, the extent LAPACK will
// address, writeability and alignment.  Sets LapackError and returns false
// on the first failure.
template <std::size_t N>
bool check_arrays(const ArrayArg (&args)[N], const char *function) {
    for (const ArrayArg &arg : args) {
        if (!check_object(arg.object, arg.type_num, arg.name, arg.type_name, function)) {
            return false;
        }
    }
    for (const ArrayArg &arg : args) {
        const auto *array = reinterpret_cast<const VklArrayObject *>(arg.object);
        const Py_ssize_t held = element_count(array);
        if (held < arg.needed) {
            PyErr_Format(LapackError,
                         "Parameter %s is too small in linsolve.%s: it holds %zd "
                         "elements, the arguments address %lld",
                         arg.name, function, held, arg.needed);
            return false;
        }
        if (arg.written && (array->flags & VKL_ARRAY_WRITEABLE) == 0) {
            PyErr_Format(LapackError, "Parameter %s is not writeable in linsolve.%s", arg.name,
                         function);
            return false;
        }
        if (reinterpret_cast<std::uintptr_t>(array->data) % element_alignment(arg.type_num) != 0) {
            PyErr_Format(LapackError, "Parameter %s is not aligned in linsolve.%s", arg.name,
                         function);
            return false;
        }
    }
    return true;
}

template <class T>
T *data_of(PyObject *object) {
    return reinterpret_cast<T *>(reinterpret_cast<VklArrayObject *>(object)->data);
}

// ---------------------------------------------------------------------------
// Element counts LAPACK addresses, from the array dimensions it documents.
// Invalid (negative) sizes count as zero: LAPACK rejects them before it
// touches any array except the first workspace entries.

long long extent(int size) { return size > 0 ? size : 0; }

// A column-major matrix of dimension (ld, columns).
long long matrix_extent(int ld, int columns) { return extent(ld) * extent(columns); }

// WORK has dimension max(1, LWORK); its first entry is written even by a
// workspace query (LWORK = -1) and before LWORK is validated.
long long work_extent(int lwork) { return std::max(1LL, static_cast<long long>(lwork)); }

long long min_extent(int m, int n) { return std::min(extent(m), extent(n)); }

// Subproblem size at the bottom of the divide-and-conquer tree of the
// least-squares routines (their environment query returns 25).
constexpr long long gelsd_smlsiz = 25;

// Levels of that tree, computed as the routines compute it.
long long gelsd_levels(long long minmn) {
    if (minmn <= 0) {
        return 0;
    }
    const double ratio = static_cast<double>(minmn) / static_cast<double>(gelsd_smlsiz + 1);
    const long long levels = static_cast<long long>(std::log(ratio) / std::log(2.0)) + 1;
    return std::max(0LL, levels);
}

// Minimum IWORK of the least-squares routines.  A workspace query only
// stores the minimum in IWORK(1).
long long gelsd_iwork_extent(int m, int n, int lwork) {
    if (lwork == -1) {
        return 1;
    }
    const long long minmn = min_extent(m, n);
    return std::max(1LL, 3 * minmn * gelsd_levels(minmn) + 11 * minmn);
}

// Minimum RWORK of the complex least-squares routine; an empty problem
// returns before using it, and a query only stores the minimum in RWORK(1).
long long zgelsd_rwork_extent(int m, int n, int nrhs, int lwork) {
    const long long minmn = min_extent(m, n);
    if (lwork == -1 || minmn == 0) {
        return 1;
    }
    const long long k = minmn;  // N when M >= N, else M
    const long long columns = extent(n);
    const long long rhs = extent(nrhs);
    const long long levels = gelsd_levels(minmn);
    return 10 * k + 2 * k * gelsd_smlsiz + 8 * k * levels + 3 * gelsd_smlsiz * rhs +
           std::max((gelsd_smlsiz + 1) * (gelsd_smlsiz + 1), columns * (1 + rhs) + 2 * rhs);
}

// ---------------------------------------------------------------------------
// Entry points: each real/complex pair is one template behind two wrappers
// with the routines' fixed names.

using cdouble = std::complex<double>;

// The routines and type of one element type.
template <class T>
struct Lapack;

template <>
struct Lapack<double> {
    static constexpr int type_num = VKL_DOUBLE;
    static constexpr const char *type_name = "VKL_DOUBLE";
    static constexpr auto geqrf = dgeqrf_;
    static constexpr auto orgqr = dorgqr_;
};

template <>
struct Lapack<cdouble> {
    static constexpr int type_num = VKL_CDOUBLE;
    static constexpr const char *type_name = "VKL_CDOUBLE";
    static constexpr auto geqrf = zgeqrf_;
    static constexpr auto orgqr = zungqr_;
};

// The fixed names of one routine: the argument format (ending in ":name"),
// the name in messages, and the result key of the routine's own status.
struct Names {
    const char *format;
    const char *name;
    const char *key;
};

template <class T>
PyObject *geqrf(PyObject *args, const Names &names) {
    using L = Lapack<T>;
    int m, n, lda, lwork, info;
    PyObject *a, *tau, *work;
    if (!PyArg_ParseTuple(args, names.format, &m, &n, &a, &lda, &tau, &work, &lwork, &info)) {
        return nullptr;
    }
    const ArrayArg arrays[] = {
        {a, L::type_num, "a", L::type_name, matrix_extent(lda, n), true},
        {tau, L::type_num, "tau", L::type_name, min_extent(m, n), true},
        {work, L::type_num, "work", L::type_name, work_extent(lwork), true},
    };
    if (!check_arrays(arrays, names.name)) {
        return nullptr;
    }
    const int status = vkl_linalg::blas_call([&] {
        return L::geqrf(&m, &n, data_of<T>(a), &lda, data_of<T>(tau), data_of<T>(work), &lwork,
                        &info);
    });
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:i}", names.key, status, "m", m, "n", n, "lda", lda,
                         "lwork", lwork, "info", info);
}

template <class T>
PyObject *orgqr(PyObject *args, const Names &names) {
    using L = Lapack<T>;
    int m, n, k, lda, lwork, info;
    PyObject *a, *tau, *work;
    if (!PyArg_ParseTuple(args, names.format, &m, &n, &k, &a, &lda, &tau, &work, &lwork, &info)) {
        return nullptr;
    }
    const ArrayArg arrays[] = {
        {a, L::type_num, "a", L::type_name, matrix_extent(lda, n), true},
        {tau, L::type_num, "tau", L::type_name, extent(k), false},
        {work, L::type_num, "work", L::type_name, work_extent(lwork), true},
    };
    if (!check_arrays(arrays, names.name)) {
        return nullptr;
    }
    const int status = vkl_linalg::blas_call([&] {
        return L::orgqr(&m, &n, &k, data_of<T>(a), &lda, data_of<T>(tau), data_of<T>(work), &lwork,
                        &info);
    });
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return Py_BuildValue("{s:i,s:i}", names.key, status, "info", info);
}

// The complex routine takes RWORK besides the real one's arguments; the
// real one also reports RCOND.
template <class T>
PyObject *gelsd(PyObject *args, const Names &names) {
    using L = Lapack<T>;
    constexpr bool complex = std::is_same_v<T, cdouble>;
    int m, n, nrhs, lda, ldb, rank, lwork, info;
    double rcond;
    PyObject *a, *b, *s, *work, *rwork = nullptr, *iwork;
    int parsed;
    if constexpr (complex) {
        parsed = PyArg_ParseTuple(args, names.format, &m, &n, &nrhs, &a, &lda, &b, &ldb, &s, &rcond,
                                  &rank, &work, &lwork, &rwork, &iwork, &info);
    } else {
        parsed = PyArg_ParseTuple(args, names.format, &m, &n, &nrhs, &a, &lda, &b, &ldb, &s, &rcond,
                                  &rank, &work, &lwork, &iwork, &info);
    }
    if (!parsed) {
        return nullptr;
    }
    const ArrayArg common[] = {
        {a, L::type_num, "a", L::type_name, matrix_extent(lda, n), true},
        {b, L::type_num, "b", L::type_name, matrix_extent(ldb, nrhs), true},
        {s, VKL_DOUBLE, "s", "VKL_DOUBLE", min_extent(m, n), true},
        {work, L::type_num, "work", L::type_name, work_extent(lwork), true},
    };
    const ArrayArg iwork_arg = {iwork, VKL_INT, "iwork", "VKL_INT", gelsd_iwork_extent(m, n, lwork),
                                true};
    int status;
    if constexpr (complex) {
        const ArrayArg arrays[] = {
            common[0],
            common[1],
            common[2],
            common[3],
            {rwork, VKL_DOUBLE, "rwork", "VKL_DOUBLE", zgelsd_rwork_extent(m, n, nrhs, lwork),
             true},
            iwork_arg,
        };
        if (!check_arrays(arrays, names.name)) {
            return nullptr;
        }
        status = vkl_linalg::blas_call([&] {
            return zgelsd_(&m, &n, &nrhs, data_of<T>(a), &lda, data_of<T>(b), &ldb,
                           data_of<double>(s), &rcond, &rank, data_of<T>(work), &lwork,
                           data_of<double>(rwork), data_of<int>(iwork), &info);
        });
    } else {
        const ArrayArg arrays[] = {common[0], common[1], common[2], common[3], iwork_arg};
        if (!check_arrays(arrays, names.name)) {
            return nullptr;
        }
        status = vkl_linalg::blas_call([&] {
            return dgelsd_(&m, &n, &nrhs, data_of<T>(a), &lda, data_of<T>(b), &ldb,
                           data_of<double>(s), &rcond, &rank, data_of<T>(work), &lwork,
                           data_of<int>(iwork), &info);
        });
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    if constexpr (complex) {
        return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i}", names.key, status, "m", m,
                             "n", n, "nrhs", nrhs, "lda", lda, "ldb", ldb, "rank", rank, "lwork",
                             lwork, "info", info);
    } else {
        return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:i,s:d,s:i,s:i,s:i}", names.key, status, "m", m,
                             "n", n, "nrhs", nrhs, "lda", lda, "ldb", ldb, "rcond", rcond, "rank",
                             rank, "lwork", lwork, "info", info);
    }
}

PyObject *linsolve_dgeqrf(PyObject *, PyObject *args) {
    return geqrf<double>(args, {"iiOiOOii:dgeqrf", "dgeqrf", "dgeqrf_"});
}

PyObject *linsolve_zgeqrf(PyObject *, PyObject *args) {
    return geqrf<cdouble>(args, {"iiOiOOii:zgeqrf", "zgeqrf", "zgeqrf_"});
}

PyObject *linsolve_dorgqr(PyObject *, PyObject *args) {
    return orgqr<double>(args, {"iiiOiOOii:dorgqr", "dorgqr", "dorgqr_"});
}

PyObject *linsolve_zungqr(PyObject *, PyObject *args) {
    return orgqr<cdouble>(args, {"iiiOiOOii:zungqr", "zungqr", "zungqr_"});
}

PyObject *linsolve_dgelsd(PyObject *, PyObject *args) {
    return gelsd<double>(args, {"iiiOiOiOdiOiOi:dgelsd", "dgelsd", "dgelsd_"});
}

PyObject *linsolve_zgelsd(PyObject *, PyObject *args) {
    return gelsd<cdouble>(args, {"iiiOiOiOdiOiOOi:zgelsd", "zgelsd", "zgelsd_"});
}

// Reports through the error hook as LAPACK would, from code that has
// released the interpreter lock.
PyObject *linsolve_xerbla(PyObject *, PyObject *) {
    int position = -1;
    PyThreadState *saved = PyEval_SaveThread();
    xerbla_("test", &position);
    if (saved != nullptr) {
        PyEval_RestoreThread(saved);
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Module definition.

int linsolve_exec(PyObject *module) {
    if (module_guard.claim() < 0) {
        return -1;
    }
    if (vkl_linalg::install_blas_fork_guard() < 0) {
        return -1;
    }
    if (import_host_array_table(linsolve_binding) < 0) {
        return -1;
    }
    PyObject *dict = PyModule_GetDict(module);
    LapackError = PyErr_NewException("vorkal.linalg.linsolve.LapackError", nullptr, nullptr);
    if (LapackError == nullptr || PyDict_SetItemString(dict, "LapackError", LapackError) < 0 ||
        PyDict_SetItemString(dict, "_ilp64", Py_False) < 0) {
        return -1;
    }
    return 0;
}

PyMethodDef linsolve_module_methods[] = {
    {"dgelsd", linsolve_dgelsd, METH_VARARGS, nullptr},
    {"dgeqrf", linsolve_dgeqrf, METH_VARARGS, nullptr},
    {"dorgqr", linsolve_dorgqr, METH_VARARGS, nullptr},
    {"zgelsd", linsolve_zgelsd, METH_VARARGS, nullptr},
    {"zgeqrf", linsolve_zgeqrf, METH_VARARGS, nullptr},
    {"zungqr", linsolve_zungqr, METH_VARARGS, nullptr},
    {"xerbla", linsolve_xerbla, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

PyModuleDef_Slot linsolve_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(linsolve_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "linsolve", nullptr, 0,       linsolve_module_methods,
    linsolve_slots,        nullptr,    nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_linsolve(void) { return PyModuleDef_Init(&moduledef); }
