// probes/_ufunc_probes.cpp: probe gufuncs that exercise the core's ufunc machinery.
//
// The test suite imports this module to drive core-signature parsing, loops
// over several element types, errors raised from inside a loop, loops added
// from a loop specification, core-dimension hooks, loop replacement and the
// choice between CPU builds of a dispatch unit.  Every loop does plain scalar
// arithmetic in a fixed order so that its results are exactly predictable.
#include "vkl_import.h"
#include "vkl_ref.h"
#include "vkl_unaligned.h"

#include "_ufunc_probes.dispatch.h"
#include "vkl_cpu_features.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using vkl_host::Ref;

// The core's binding for this module: tables are fetched once and kept.
const VklBinding ufunc_probes_binding{0x13, "2.1", true};

// ---------------------------------------------------------------------------
// Element access.  Strides are in bytes and need not keep elements aligned.
using vkl_host::load;
using vkl_host::store;

// Scalar arithmetic: IEEE for floats, two's complement modulo 2^N for integers.
template <typename T>
struct Arith {
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
};

template <>
struct Arith<std::int64_t> {
    using U = std::uint64_t;
    static std::int64_t add(std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<U>(a) + static_cast<U>(b));
    }
    static std::int64_t sub(std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<U>(a) - static_cast<U>(b));
    }
    static std::int64_t mul(std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<U>(a) * static_cast<U>(b));
    }
};

std::int32_t negate32(std::int32_t v) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
}

// These loops walk the outer dimension by advancing the core's own args copy.
void advance(char **args, const vkl_intp *steps, int nop) {
    for (int k = 0; k < nop; ++k) {
        args[k] += steps[k];
    }
}

// ---------------------------------------------------------------------------
// Inner loops.

// (i),(i)->(): sum of a[i] * b[i].
template <typename T>
void inner1d(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0], n = dimensions[1];
    const vkl_intp sa = steps[3], sb = steps[4];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        T sum = T(0);
        for (vkl_intp i = 0; i < n; ++i) {
            sum = A::add(sum, A::mul(load<T>(args[0] + i * sa), load<T>(args[1] + i * sb)));
        }
        store<T>(args[2], sum);
        advance(args, steps, 3);
    }
}

// (i),(i),(i)->(): sum of (a[i] * b[i]) * w[i].
template <typename T>
void innerwt(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0], n = dimensions[1];
    const vkl_intp sa = steps[4], sb = steps[5], sw = steps[6];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        T sum = T(0);
        for (vkl_intp i = 0; i < n; ++i) {
            const T ab = A::mul(load<T>(args[0] + i * sa), load<T>(args[1] + i * sb));
            sum = A::add(sum, A::mul(ab, load<T>(args[2] + i * sw)));
        }
        store<T>(args[3], sum);
        advance(args, steps, 4);
    }
}

// (m,n),(n,p)->(m,p), accumulating in the output element itself.
template <typename T>
void matrix_multiply(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0], m = dimensions[1], n = dimensions[2], p = dimensions[3];
    const vkl_intp a_m = steps[3], a_n = steps[4], b_n = steps[5], b_p = steps[6];
    const vkl_intp o_m = steps[7], o_p = steps[8];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        if (n == 0) {
            for (vkl_intp r = 0; r < m; ++r) {
                for (vkl_intp c = 0; c < p; ++c) {
                    store<T>(args[2] + r * o_m + c * o_p, T(0));
                }
            }
        } else {
            for (vkl_intp r = 0; r < m; ++r) {
                for (vkl_intp k = 0; k < n; ++k) {
                    const T v = load<T>(args[0] + r * a_m + k * a_n);
                    for (vkl_intp c = 0; c < p; ++c) {
                        char *o = args[2] + r * o_m + c * o_p;
                        if (k == 0) {
                            store<T>(o, T(0));
                        }
                        store<T>(
                            o, A::add(load<T>(o), A::mul(v, load<T>(args[1] + k * b_n + c * b_p))));
                    }
                }
            }
        }
        advance(args, steps, 3);
    }
}

// (3),(3)->(3).  All six inputs are read before the first store, so an
// output that aliases an input still gets the true cross product.
template <typename T>
void cross1d(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0];
    const vkl_intp sa = steps[3], sb = steps[4], so = steps[5];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        const T a0 = load<T>(args[0]), a1 = load<T>(args[0] + sa), a2 = load<T>(args[0] + 2 * sa);
        const T b0 = load<T>(args[1]), b1 = load<T>(args[1] + sb), b2 = load<T>(args[1] + 2 * sb);
        store<T>(args[2], A::sub(A::mul(a1, b2), A::mul(a2, b1)));
        store<T>(args[2] + so, A::sub(A::mul(a2, b0), A::mul(a0, b2)));
        store<T>(args[2] + 2 * so, A::sub(A::mul(a0, b1), A::mul(a1, b0)));
        advance(args, steps, 3);
    }
}

// (i)->(i): running sum, held apart from the output so in-place works.
template <typename T>
void cumsum(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0], n = dimensions[1];
    const vkl_intp si = steps[2], so = steps[3];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        T sum = T(0);
        for (vkl_intp i = 0; i < n; ++i) {
            sum = A::add(sum, load<T>(args[0] + i * si));
            store<T>(args[1] + i * so, sum);
        }
        advance(args, steps, 2);
    }
}

// (n,d)->(p): distances of the pairs (0,1), (0,2), ..., (n-2,n-1).  The
// core-dimension hook guarantees p == n(n-1)/2 before this runs.
template <typename T>
void euclidean_pdist(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using A = Arith<T>;
    const vkl_intp N = dimensions[0], n = dimensions[1], d = dimensions[2];
    const vkl_intp x_n = steps[2], x_d = steps[3], o_p = steps[4];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        char *out = args[1];
        for (vkl_intp i = 0; i < n; ++i) {
            for (vkl_intp j = i + 1; j < n; ++j) {
                T sum = T(0);
                for (vkl_intp t = 0; t < d; ++t) {
                    const T diff = A::sub(load<T>(args[0] + i * x_n + t * x_d),
                                          load<T>(args[0] + j * x_n + t * x_d));
                    sum = A::add(sum, A::mul(diff, diff));
                }
                store<T>(out, std::sqrt(sum));
                out += o_p;
            }
        }
        advance(args, steps, 2);
    }
}

// The element loop of indexed_negative; its fourth element is marked -100.
int INT32_negative(void *, char *const *args, const vkl_intp *dimensions, const vkl_intp *steps,
                   void *) {
    const vkl_intp count = dimensions[0];
    const vkl_intp si = steps[0], so = steps[1];
    for (vkl_intp i = 0; i < count; ++i) {
        char *out = args[1] + i * so;
        if (i == 3) {
            store<std::int32_t>(out, -100);
        } else {
            store<std::int32_t>(out, negate32(load<std::int32_t>(args[0] + i * si)));
        }
    }
    return 0;
}

// The indexed loop of indexed_negative (ufunc.at); its fourth index is
// marked -200.  The core has checked every index against the axis length
// (steps[3]) before the call, so a wrapped index is always in range.
int INT32_negative_indexed(void *, char *const *args, const vkl_intp *dimensions,
                           const vkl_intp *steps, void *) {
    const vkl_intp count = dimensions[0];
    const vkl_intp s_op = steps[0], s_idx = steps[1], length = steps[3];
    for (vkl_intp i = 0; i < count; ++i) {
        vkl_intp idx = load<std::int64_t>(args[1] + i * s_idx);
        if (idx < 0) {
            idx += length;
        }
        char *target = args[0] + idx * s_op;
        if (i == 3) {
            store<std::int32_t>(target, -200);
        } else {
            store<std::int32_t>(target, negate32(load<std::int32_t>(target)));
        }
    }
    return 0;
}

// Shared by the three always_error ufuncs.  The core may call it without
// the GIL, so it takes the GIL just to set the error.
void always_error_loop(char **, const vkl_intp *, const vkl_intp *, void *) {
    PyGILState_STATE gil = PyGILState_Ensure();
    PyErr_SetString(PyExc_RuntimeError, "How unexpected :)!");
    PyGILState_Release(gil);
}

// Stands in for a replaced float64 loop: every output element becomes 42.0.
void _constant42_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    const vkl_intp count = dimensions[0];
    for (vkl_intp i = 0; i < count; ++i) {
        store<double>(args[1] + i * steps[1], 42.0);
    }
}

// (m),(n)->(p): full linear convolution, p = m + n - 1.
void conv1d_full_double_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                             void *) {
    const vkl_intp N = dimensions[0], m = dimensions[1], n = dimensions[2], p = dimensions[3];
    if (N <= 0 || p <= 0) {
        return;
    }
    const char *x = args[0];
    const char *y = args[1];
    char *out = args[2];
    const vkl_intp sx = steps[3], sy = steps[4], so = steps[5];
    for (vkl_intp outer = 0; outer < N; ++outer) {
        for (vkl_intp k = 0; k < p; ++k) {
            const vkl_intp lo = k - n + 1 > 0 ? k - n + 1 : 0;
            const vkl_intp hi = k + 1 < m ? k + 1 : m;
            double sum = 0.0;
            for (vkl_intp i = lo; i < hi; ++i) {
                sum = sum + load<double>(x + i * sx) * load<double>(y + (k - i) * sy);
            }
            store<double>(out + k * so, sum);
        }
        x += steps[0];
        y += steps[1];
        out += steps[2];
    }
}

// ---------------------------------------------------------------------------
// Core-dimension hooks (called with the GIL held).

// Sizes [m, n, p]: derive p = m + n - 1, or check the caller's.
int conv1d_full_process_core_dims(VklUFuncObject *, vkl_intp *core_dim_sizes) {
    const vkl_intp m = core_dim_sizes[0];
    const vkl_intp n = core_dim_sizes[1];
    const vkl_intp p = core_dim_sizes[2];
    if (m == 0 && n == 0) {
        PyErr_SetString(PyExc_ValueError,
                        "conv1d_full: both inputs have core dimension 0; the function "
                        "requires that at least one input has positive size.");
        return -1;
    }
    const vkl_intp required = m + n - 1;
    if (p == -1) {
        core_dim_sizes[2] = required;
        return 0;
    }
    if (p != required) {
        PyErr_Format(PyExc_ValueError,
                     "conv1d_full: the core dimension p of the out parameter does not equal "
                     "m + n - 1, where m and n are the core dimensions of the inputs x and y; "
                     "got m=%zd and n=%zd so p must be %zd, but got p=%zd.",
                     m, n, required, p);
        return -1;
    }
    return 0;
}

// Sizes [n, d, p]: the loop writes n(n-1)/2 distances, so p must be exactly
// that; derive it when no output is given.
int euclidean_pdist_process_core_dims(VklUFuncObject *, vkl_intp *core_dim_sizes) {
    const vkl_intp n = core_dim_sizes[0];
    const vkl_intp p = core_dim_sizes[2];
    vkl_intp pairs = 0;
    if (n > 1) {
        // Halve the even factor first so only a true overflow is refused.
        const vkl_intp a = n % 2 == 0 ? n / 2 : n;
        const vkl_intp b = n % 2 == 0 ? n - 1 : (n - 1) / 2;
        if (__builtin_mul_overflow(a, b, &pairs)) {
            PyErr_Format(PyExc_ValueError,
                         "euclidean_pdist: n=%zd points have too many pairs to store.", n);
            return -1;
        }
    }
    if (p == -1) {
        core_dim_sizes[2] = pairs;
        return 0;
    }
    if (p != pairs) {
        PyErr_Format(PyExc_ValueError,
                     "euclidean_pdist: the core dimension p of the out parameter does not "
                     "equal n*(n - 1)/2, where n is the number of points of the input; "
                     "got n=%zd so p must be %zd, but got p=%zd.",
                     n, pairs, p);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Registration tables.  The core keeps these pointers for the life of the
// process (and rewrites function entries when a loop is replaced).

HostLoopFn always_error_functions[] = {always_error_loop};
void *const always_error_data[] = {nullptr};
const char always_error_signatures[] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};

HostLoopFn inner1d_functions[] = {inner1d<std::int64_t>, inner1d<double>};
void *const inner1d_data[] = {nullptr, nullptr};
const char inner1d_signatures[] = {VKL_INTP,   VKL_INTP,   VKL_INTP,
                                   VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
const char *inner1d_signature = "(i),(i)->()";

HostLoopFn innerwt_functions[] = {innerwt<std::int64_t>, innerwt<double>};
void *const innerwt_data[] = {nullptr, nullptr};
const char innerwt_signatures[] = {VKL_INTP,   VKL_INTP,   VKL_INTP,   VKL_INTP,
                                   VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
const char *innerwt_signature = "(i),(i),(i)->()";

HostLoopFn matrix_multiply_functions[] = {matrix_multiply<std::int64_t>, matrix_multiply<float>,
                                          matrix_multiply<double>};
void *const matrix_multiply_data[] = {nullptr, nullptr, nullptr};
const char matrix_multiply_signatures[] = {VKL_INTP,  VKL_INTP,   VKL_INTP,   VKL_FLOAT, VKL_FLOAT,
                                           VKL_FLOAT, VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
const char *matrix_multiply_signature = "(m,n),(n,p)->(m,p)";
const char *matmul_signature = "(m?,n),(n,p?)->(m?,p?)";

HostLoopFn euclidean_pdist_functions[] = {euclidean_pdist<float>, euclidean_pdist<double>};
void *const eucldiean_pdist_data[] = {nullptr, nullptr};
const char euclidean_pdist_signatures[] = {VKL_FLOAT, VKL_FLOAT, VKL_DOUBLE, VKL_DOUBLE};
const char *euclidean_pdist_signature = "(n,d)->(p)";

HostLoopFn cumsum_functions[] = {cumsum<std::int64_t>, cumsum<double>};
void *const cumsum_data[] = {nullptr, nullptr};
const char cumsum_signatures[] = {VKL_INTP, VKL_INTP, VKL_DOUBLE, VKL_DOUBLE};
const char *cumsum_signature = "(i)->(i)";

HostLoopFn cross1d_functions[] = {cross1d<std::int64_t>, cross1d<double>};
void *const cross1d_data[] = {nullptr, nullptr};
const char cross1d_signatures[] = {VKL_INTP,   VKL_INTP,   VKL_INTP,
                                   VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
const char *cross1d_signature = "(3),(3)->(3)";

HostLoopFn conv1d_full_functions[] = {conv1d_full_double_loop};
void *const conv1d_full_data[] = {nullptr};
const char conv1d_full_typecodes[] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};

// One ufunc created at load, through the creation call with a core
// signature (which may still be null) or the plain one.
struct UfuncRow {
    const char *attribute;
    const char *name;
    bool with_signature;
    HostLoopFn *functions;
    void *const *data;
    const char *types;
    int ntypes;
    int nin;
    int nout;
    int identity;
    const char *signature;
    const char *doc;
    CoreDimsHookFn hook;
};

const char always_error_doc[] = "simply, broken, ufunc that sets an error (but releases the GIL).";

// ---------------------------------------------------------------------------
// Module functions.

// The integers values[0, count) as a tuple, or None for an absent array; new
// reference or null.
template <typename T>
PyObject *tuple_of(const T *values, Py_ssize_t count) {
    if (values == nullptr) {
        Py_RETURN_NONE;
    }
    Ref tuple(PyTuple_New(count));
    for (Py_ssize_t i = 0; tuple && i < count; ++i) {
        PyObject *v = PyLong_FromLongLong(static_cast<long long>(values[i]));
        if (v == nullptr) {
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple.get(), i, v);
    }
    return tuple.release();
}

PyObject *UFunc_Probes_test_signature(PyObject *, PyObject *args) {
    int nin = 0, nout = 0;
    PyObject *signature = nullptr;
    if (!PyArg_ParseTuple(args, "iiO", &nin, &nout, &signature)) {
        return nullptr;
    }

    Ref encoded;
    const char *text = nullptr;
    if (PyBytes_Check(signature)) {
        text = PyBytes_AS_STRING(signature);
    } else if (PyUnicode_Check(signature)) {
        encoded.reset(PyUnicode_AsUTF8String(signature));
        if (!encoded) {
            return nullptr;
        }
        text = PyBytes_AS_STRING(encoded.get());
    } else {
        PyErr_SetString(PyExc_ValueError, "signature should be a string");
        return nullptr;
    }

    Ref ufunc(vkl_host::ufunc_create_with_signature(PyUFunc_API)(
        nullptr, nullptr, nullptr, 0, nin, nout, -1, "no name", "doc:none", 1, text));
    encoded.reset();
    if (!ufunc) {
        return nullptr;
    }
    const auto *u = ufunc.as<const VklUFuncObject>();
    Py_ssize_t core_dim_total = 0;
    if (u->operand_core_counts != nullptr) {
        for (int k = 0; k < u->nargs; ++k) {
            core_dim_total += u->operand_core_counts[k];
        }
    }
    return Py_BuildValue("iNNNN", u->core_signature_flag,
                         tuple_of(u->operand_core_counts, u->nargs),
                         tuple_of(u->operand_core_names, core_dim_total),
                         tuple_of(u->core_name_flags, u->core_name_count),
                         tuple_of(u->core_name_sizes, u->core_name_count));
}

// One float64 input, one float64 output: the only row the replacement touches.
const int double_unary_types[2] = {VKL_DOUBLE, VKL_DOUBLE};

bool is_unary(PyObject *ufunc) {
    const auto *u = reinterpret_cast<const VklUFuncObject *>(ufunc);
    return u->nin == 1 && u->nout == 1;
}

// The replacement is an element loop: in a gufunc it would take the outer
// count for an element count and write past an empty output core.  Sets
// ValueError and returns true for a ufunc with a core signature.
bool refuse_core_signature(PyObject *ufunc, const char *function) {
    if (reinterpret_cast<const VklUFuncObject *>(ufunc)->core_signature_flag == 0) {
        return false;
    }
    PyErr_Format(PyExc_ValueError, "%s does not support ufuncs with a core signature", function);
    return true;
}

PyObject *UFunc_Probes_replace_loop(PyObject *, PyObject *args) {
    PyObject *ufunc = nullptr;
    if (!PyArg_ParseTuple(args, "O!", vkl_host::ufunc_type(PyUFunc_API), &ufunc)) {
        return nullptr;
    }
    if (!is_unary(ufunc)) {
        PyErr_SetString(PyExc_ValueError, "replace_loop only supports unary ufuncs");
        return nullptr;
    }
    if (refuse_core_signature(ufunc, "replace_loop")) {
        return nullptr;
    }
    HostLoopFn old = nullptr;
    if (vkl_host::replace_loop(PyUFunc_API)(ufunc, _constant42_loop, double_unary_types, &old) <
        0) {
        PyErr_SetString(PyExc_RuntimeError, "failed to find a float64 loop");
        return nullptr;
    }
    return PyCapsule_New(reinterpret_cast<void *>(old), "oldfunc", nullptr);
}

PyObject *UFunc_Probes_restore_loop(PyObject *, PyObject *args) {
    PyObject *ufunc = nullptr;
    PyObject *capsule = nullptr;
    if (!PyArg_ParseTuple(args, "O!O", vkl_host::ufunc_type(PyUFunc_API), &ufunc, &capsule)) {
        return nullptr;
    }
    // The replacement names two operands; never hand it a ufunc with more.
    if (!is_unary(ufunc)) {
        PyErr_SetString(PyExc_ValueError, "restore_loop only supports unary ufuncs");
        return nullptr;
    }
    if (refuse_core_signature(ufunc, "restore_loop")) {
        return nullptr;
    }
    void *old = PyCapsule_GetPointer(capsule, "oldfunc");
    if (old == nullptr) {
        return nullptr;
    }
    vkl_host::replace_loop(PyUFunc_API)(ufunc, reinterpret_cast<HostLoopFn>(old),
                                        double_unary_types, nullptr);
    Py_RETURN_NONE;
}

// Stores a new str under `key`; false with an error set.
bool set_string(PyObject *dict, const char *key, const char *value) {
    Ref s(PyUnicode_FromString(value));
    return s && PyDict_SetItemString(dict, key, s.get()) == 0;
}

PyObject *UFunc_Probes_test_dispatch(PyObject *, PyObject *) {
    const bool v3 = vkl_cpu_have(VKL_CPU_X86_V2) && vkl_cpu_have(VKL_CPU_X86_V3);
    const char *func = v3 ? _ufunc_probes_dispatch_func_X86_V3() : _ufunc_probes_dispatch_func();
    const char *var = v3 ? _ufunc_probes_dispatch_var_X86_V3 : _ufunc_probes_dispatch_var;
    const char *func_xb = v3 ? _ufunc_probes_dispatch_func_X86_V3() : "nobase";
    const char *var_xb = v3 ? _ufunc_probes_dispatch_var_X86_V3 : "nobase";

    Ref dict(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    if (!set_string(dict.get(), "func", func) || !set_string(dict.get(), "var", var) ||
        !set_string(dict.get(), "func_xb", func_xb) || !set_string(dict.get(), "var_xb", var_xb)) {
        return nullptr;
    }
    Ref all(PyList_New(0));
    if (!all || PyDict_SetItemString(dict.get(), "all", all.get()) < 0) {
        return nullptr;
    }
    if (v3) {
        _ufunc_probes_dispatch_attach_X86_V3(all.get());
    }
    _ufunc_probes_dispatch_attach(all.get());
    all.reset();
    if (PyErr_Occurred()) {
        return nullptr;
    }
    return dict.release();
}

PyMethodDef UFunc_ProbesMethods[] = {
    {"test_signature", UFunc_Probes_test_signature, METH_VARARGS,
     "Test signature parsing of ufunc. \n"
     "Arguments: nin nout signature \n"
     "If fails, it returns NULL. Otherwise it returns a tuple of ufunc internals. \n"},
    {"test_dispatch", UFunc_Probes_test_dispatch, METH_NOARGS, nullptr},
    {"replace_loop", UFunc_Probes_replace_loop, METH_VARARGS,
     "Replace the float64 loop of a ufunc with one that outputs 42.0.\n"
     "Returns a capsule holding the old loop for restore_loop().\n"},
    {"restore_loop", UFunc_Probes_restore_loop, METH_VARARGS,
     "Restore a ufunc loop previously replaced by replace_loop().\n"
     "Arguments: ufunc, capsule\n"},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_ufunc_probes",      // m_name
    nullptr,              // m_doc
    -1,                   // m_size: state lives in process globals
    UFunc_ProbesMethods,  // m_methods
    nullptr,              // m_slots
    nullptr,              // m_traverse
    nullptr,              // m_clear
    nullptr,              // m_free
};

// Rows 1 to 12 of the module: created in this order, each stored in the
// module dictionary.  euclidean_pdist carries a hook so that the length of
// its output is always the number of pairs its loop writes.
const UfuncRow ufunc_rows[] = {
    {"always_error", "always_error", false, always_error_functions, always_error_data,
     always_error_signatures, 1, 2, 1, -1, nullptr, always_error_doc, nullptr},
    {"always_error_unary", "always_error_unary", false, always_error_functions, always_error_data,
     always_error_signatures, 1, 1, 1, -1, nullptr, always_error_doc, nullptr},
    {"always_error_gufunc", "always_error_gufunc", true, always_error_functions, always_error_data,
     always_error_signatures, 1, 2, 1, -1, "(i),()->()",
     "simply, broken, gufunc that sets an error (but releases the GIL).", nullptr},
    {"inner1d", "inner1d", true, inner1d_functions, inner1d_data, inner1d_signatures, 2, 2, 1, -1,
     inner1d_signature,
     "inner on the last dimension and broadcast on the rest \n     \"(i),(i)->()\" \n", nullptr},
    {"innerwt", "innerwt", true, innerwt_functions, innerwt_data, innerwt_signatures, 2, 3, 1, -1,
     innerwt_signature, "inner1d with a weight argument \n     \"(i),(i),(i)->()\" \n", nullptr},
    {"matrix_multiply", "matrix_multiply", true, matrix_multiply_functions, matrix_multiply_data,
     matrix_multiply_signatures, 3, 2, 1, -1, matrix_multiply_signature,
     "matrix multiplication on last two dimensions \n     \"(m,n),(n,p)->(m,p)\" \n", nullptr},
    {"matmul", "matmul", true, matrix_multiply_functions, matrix_multiply_data,
     matrix_multiply_signatures, 3, 2, 1, -1, matmul_signature,
     "matmul on last two dimensions, with some being optional\n"
     "     \"(m?,n),(n,p?)->(m?,p?)\" \n",
     nullptr},
    {"euclidean_pdist", "euclidean_pdist", true, euclidean_pdist_functions, eucldiean_pdist_data,
     euclidean_pdist_signatures, 2, 1, 1, -1, euclidean_pdist_signature,
     "pairwise euclidean distance on last two dimensions \n     \"(n,d)->(p)\" \n",
     euclidean_pdist_process_core_dims},
    {"cumsum", "cumsum", true, cumsum_functions, cumsum_data, cumsum_signatures, 2, 1, 1, -1,
     cumsum_signature, "Cumulative sum of the input (n)->(n)\n", nullptr},
    {"inner1d_no_doc", "inner1d_no_doc", true, inner1d_functions, inner1d_data, inner1d_signatures,
     2, 2, 1, -1, inner1d_signature, nullptr, nullptr},
    {"cross1d", "cross1d", true, cross1d_functions, cross1d_data, cross1d_signatures, 2, 2, 1, -1,
     cross1d_signature,
     "cross product on the last dimension and broadcast on the rest \n"
     "     \"(3),(3)->(3)\" \n",
     nullptr},
    {"_pickleable_module_global_ufunc", "_pickleable_module_global.ufunc", true, nullptr, nullptr,
     nullptr, 0, 0, 0, -1, nullptr, "A dotted name for pickle testing, does nothing.", nullptr},
};

PyObject *create_ufunc(const UfuncRow &row) {
    if (row.with_signature) {
        return vkl_host::ufunc_create_with_signature(PyUFunc_API)(
            row.functions, row.data, row.types, row.ntypes, row.nin, row.nout, row.identity,
            row.name, row.doc, 0, row.signature);
    }
    return vkl_host::ufunc_create(PyUFunc_API)(row.functions, row.data, row.types, row.ntypes,
                                               row.nin, row.nout, row.identity, row.name, row.doc,
                                               0);
}

// indexed_negative: no loops at creation, one loop pair from a LoopSpec.
PyObject *create_indexed_negative(void) {
    Ref ufunc(vkl_host::ufunc_create(PyUFunc_API)(nullptr, nullptr, nullptr, 0, 1, 1, 0,
                                                  "indexed_negative", nullptr, 0));
    if (!ufunc) {
        return nullptr;
    }
    PyObject *int32_class = vkl_host::int32_dtype_class(PyArray_API);
    PyObject *dtypes[2] = {int32_class, int32_class};
    LoopSlot slots[] = {
        {VKL_LOOPSLOT_INDEXED, reinterpret_cast<void *>(INT32_negative_indexed)},
        {VKL_LOOPSLOT_STRIDED, reinterpret_cast<void *>(INT32_negative)},
        {VKL_LOOPSLOT_END, nullptr},
    };
    LoopSpec spec = {"negative_indexed_loop", 1, 1, 0, 2, dtypes, slots};
    if (vkl_host::add_spec_loop(PyUFunc_API)(ufunc.get(), &spec) < 0) {
        return nullptr;
    }
    return ufunc.release();
}

// Common failure of the load steps after binding: the first error is
// printed and replaced.
PyObject *fail_loading(Ref &module) {
    module.reset();
    PyErr_Print();
    PyErr_SetString(PyExc_RuntimeError, "cannot load _ufunc_probes module.");
    return nullptr;
}

// Stores a new reference in the dictionary and drops it; false on failure.
bool store_in_dict(PyObject *dict, const char *key, PyObject *value) {
    Ref owned(value);
    return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__ufunc_probes(void) {
    if (vkl_cpu_init() < 0) {
        return nullptr;
    }
    Ref module(PyModule_Create2(&moduledef, PYTHON_API_VERSION));
    if (!module) {
        return nullptr;
    }
    if (import_host_array_table(ufunc_probes_binding) < 0 ||
        import_host_ufunc_table(ufunc_probes_binding) < 0) {
        return nullptr;
    }

    PyObject *dict = PyModule_GetDict(module.get());  // borrowed
    if (!store_in_dict(dict, "__version__", PyUnicode_FromString("0.1"))) {
        return fail_loading(module);
    }

    for (const UfuncRow &row : ufunc_rows) {
        PyObject *ufunc = create_ufunc(row);
        if (ufunc != nullptr && row.hook != nullptr) {
            reinterpret_cast<VklUFuncObject *>(ufunc)->core_dims_hook = row.hook;
        }
        if (!store_in_dict(dict, row.attribute, ufunc)) {
            return fail_loading(module);
        }
    }
    if (!store_in_dict(dict, "indexed_negative", create_indexed_negative())) {
        return fail_loading(module);
    }

    // conv1d_full fails with the core's own error, unprinted.
    Ref conv(vkl_host::ufunc_create_with_signature(PyUFunc_API)(
        conv1d_full_functions, conv1d_full_data, conv1d_full_typecodes, 1, 2, 1, -1, "conv1d_full",
        "convolution of x and y ('full' mode)", 0, "(m),(n)->(p)"));
    if (!conv) {
        return nullptr;
    }
    reinterpret_cast<VklUFuncObject *>(conv.get())->core_dims_hook = conv1d_full_process_core_dims;
    if (PyModule_AddObject(module.get(), "conv1d_full", conv.get()) < 0) {
        return nullptr;
    }
    conv.release();  // the module owns it now
    return module.release();
}
