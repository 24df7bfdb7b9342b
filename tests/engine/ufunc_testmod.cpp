// tests/engine/ufunc_testmod.cpp: a test-only module that registers ufuncs
// through the core's capsule tables, the way every module does, and logs how
// its loops are called (dimensions, steps, whether the lock was held).
#include "vkl_host.h"
#include "vkl_ref.h"

#include <complex>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vkl_host::Ref;

// Importing the module runs testmod_exec, which first fills the two table pointers below, then
// builds ufuncs from the static loop arrays and attaches them to the module. Nothing that creates
// or alters a ufunc may run before those pointers are set, because each such step calls through
// them. When the ufuncs are called, the loops compute on raw strided memory, and many of them
// first append the call's shape to a mutex-guarded log that Python drains with take_log. Other
// module functions swap loops in existing ufuncs or pass deliberately bad registrations to the
// core, so that a test can observe the status or error.
void **array_api = nullptr;
void **ufunc_api = nullptr;

// ---- call log -------------------------------------------------------------------

struct LogEntry {
    // Only the pointer is stored, so the name must have static lifetime; callers pass string
    // literals or Name<T>::add.
    const char *loop;
    std::vector<vkl_intp> dims;
    std::vector<vkl_intp> steps;
    bool had_gil;
};

// Guards call_log. The interpreter lock cannot do this job, since loops may be running without it.
std::mutex log_mutex;
std::vector<LogEntry> call_log;

// Copies ndims extents and nsteps strides out of the caller's arrays, which need not outlive the
// loop call. The counts are the loop's own knowledge of its layout and must not exceed what the
// core passed in.
void log_call(const char *loop, const vkl_intp *dims, int ndims, const vkl_intp *steps,
              int nsteps) {
    const bool had_gil = PyGILState_Check() != 0;
    // Nothing below asks for the interpreter lock while holding this mutex. take_log takes them in
    // the order interpreter lock, then mutex, so the reverse order here could deadlock.
    std::lock_guard<std::mutex> lock(log_mutex);
    call_log.push_back({loop, std::vector<vkl_intp>(dims, dims + ndims),
                        std::vector<vkl_intp>(steps, steps + nsteps), had_gil});
}

// Offsets are in bytes. The address must hold a T and be aligned for it; loops that have to accept
// unaligned elements use memcpy instead.
template <class T>
T &at(char *base, vkl_intp offset) {
    return *reinterpret_cast<T *>(base + offset);
}

// ---- elementwise add -------------------------------------------------------------

template <class T>
struct Name;
// The primary template is only declared, so instantiating add_loop for a type without a
// specialisation here fails to compile instead of logging a wrong name.
template <>
struct Name<std::int64_t> {
    static constexpr const char *add = "add_int64";
};
template <>
struct Name<float> {
    static constexpr const char *add = "add_float32";
};
template <>
struct Name<double> {
    static constexpr const char *add = "add_float64";
};
template <>
struct Name<std::complex<float>> {
    static constexpr const char *add = "add_complex64";
};
template <>
struct Name<std::complex<double>> {
    static constexpr const char *add = "add_complex128";
};

// Elements go through memcpy, so operands need no alignment. Both inputs are reloaded on each pass
// before the store, which lets the loop also fold: with args[0] == args[2] and steps {0, 8, 0}, an
// accumulator of 0 and inputs 1, 2, 3 ends at 6.
template <class T>
void add_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    log_call(Name<T>::add, dims, 1, steps, 3);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        T x, y;
        std::memcpy(&x, args[0] + i * steps[0], sizeof x);
        std::memcpy(&y, args[1] + i * steps[1], sizeof y);
        T z = x + y;
        std::memcpy(args[2] + i * steps[2], &z, sizeof z);
    }
}

// Wrapping integer add without signed overflow.
template <>
void add_loop<std::int64_t>(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    log_call(Name<std::int64_t>::add, dims, 1, steps, 3);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        // The signed bit patterns are loaded as unsigned, where overflow is defined to wrap: the
        // largest int64 plus 1 stores the pattern of the smallest int64.
        std::uint64_t x, y;
        std::memcpy(&x, args[0] + i * steps[0], 8);
        std::memcpy(&y, args[1] + i * steps[1], 8);
        std::uint64_t z = x + y;
        std::memcpy(args[2] + i * steps[2], &z, 8);
    }
}

// Entry i belongs to the three type codes at add_types[3 * i] onwards, so the arrays must be
// reordered together: entry 1 is the double loop and codes 3 to 5 are VKL_DOUBLE. They have static
// storage because the rows must outlive the ufunc.
HostLoopFn add_functions[] = {add_loop<std::int64_t>, add_loop<double>, add_loop<float>,
                              add_loop<std::complex<double>>, add_loop<std::complex<float>>};
void *const add_data[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const char add_types[] = {VKL_INTP,    VKL_INTP,    VKL_INTP,   VKL_DOUBLE, VKL_DOUBLE,
                          VKL_DOUBLE,  VKL_FLOAT,   VKL_FLOAT,  VKL_FLOAT,  VKL_CDOUBLE,
                          VKL_CDOUBLE, VKL_CDOUBLE, VKL_CFLOAT, VKL_CFLOAT, VKL_CFLOAT};

// first(x, y) -> x, with a bool row and a small-integer row ahead of the
// wider ones, for loop selection with Python bool and int operands.
template <class T>
void first_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // args[1] is never read, so the result depends on y only through the row that was selected. No
    // log entry is made.
    for (vkl_intp i = 0; i < dims[0]; ++i)
        std::memcpy(args[2] + i * steps[2], args[0] + i * steps[0], sizeof(T));
}
// The bool and int8 loops copy one byte in the same way; what separates these rows is their type
// codes in first_types, which must stay in this order.
HostLoopFn first_functions[] = {first_loop<std::uint8_t>, first_loop<std::int8_t>,
                                first_loop<double>};
void *const first_data[] = {nullptr, nullptr, nullptr};
const char first_types[] = {VKL_BOOL, VKL_BOOL,   VKL_BOOL,   VKL_INT8,  VKL_INT8,
                            VKL_INT8, VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};

// Ignores both inputs, so a 42 in the output shows that this loop really replaced the float64 add.
// It writes no log entry.
void constant42_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    for (vkl_intp i = 0; i < dims[0]; ++i) at<double>(args[2], i * steps[2]) = 42.0;
}

// ---- gufuncs -----------------------------------------------------------------------

// (i),(i)->(): advances args itself, as many module loops do.
template <class T>
void inner1d_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // dims is the outer count and n; steps holds three outer steps, then one core step for each
    // input. The scalar output has no core step, hence five.
    log_call("inner1d", dims, 2, steps, 5);
    for (vkl_intp o = 0; o < dims[0]; ++o) {
        // Starting from zero makes an empty core dimension (n == 0) yield 0 rather than leave the
        // output unwritten.
        T sum = 0;
        for (vkl_intp i = 0; i < dims[1]; ++i)
            sum += at<T>(args[0], i * steps[3]) * at<T>(args[1], i * steps[4]);
        at<T>(args[2], 0) = sum;
        // This changes the caller's pointer array: after 4 outer items with a step of 24, that
        // pointer stands 96 bytes further on. A caller must not expect args to be unchanged after
        // the loop.
        for (int k = 0; k < 3; ++k) args[k] += steps[k];
    }
}

HostLoopFn inner1d_functions[] = {inner1d_loop<std::int64_t>, inner1d_loop<double>};
void *const inner1d_data[] = {nullptr, nullptr};
const char inner1d_types[] = {VKL_INTP, VKL_INTP, VKL_INTP, VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};

// (3),(3)->(3): reads everything before writing, so out may alias an input.
void cross3_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // Logs only the outer count, as the core extent 3 is fixed in the code below. The six steps
    // are three outer ones, then one core step per operand.
    log_call("cross3", dims, 1, steps, 6);
    for (vkl_intp o = 0; o < dims[0]; ++o) {
        char *a = args[0] + o * steps[0], *b = args[1] + o * steps[1], *c = args[2] + o * steps[2];
        double a0 = at<double>(a, 0), a1 = at<double>(a, steps[3]),
               a2 = at<double>(a, 2 * steps[3]);
        double b0 = at<double>(b, 0), b1 = at<double>(b, steps[4]),
               b2 = at<double>(b, 2 * steps[4]);
        // For a = (1, 0, 0) and b = (0, 1, 0) the three stores give (0, 0, 1).
        at<double>(c, 0) = a1 * b2 - a2 * b1;
        at<double>(c, steps[5]) = a2 * b0 - a0 * b2;
        at<double>(c, 2 * steps[5]) = a0 * b1 - a1 * b0;
    }
}

HostLoopFn cross3_functions[] = {cross3_loop};
// Data array for the ufuncs with a single type row; their loops ignore the data argument.
void *const one_null[] = {nullptr};
// Shared by several single-row ufuncs. The split between inputs and outputs comes from nin and
// nout at creation, so the same three codes serve cross3 (two in, one out) and copy2 (one in, two
// out).
const char double3_types[] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
const char double2_types[] = {VKL_DOUBLE, VKL_DOUBLE};

// (m?,n),(n,p?)->(m?,p?)
void matmul_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // dims is the outer count, m, n, p. The nine steps are three outer ones, then a row and a
    // column step for each of A, B and C.
    log_call("matmul", dims, 4, steps, 9);
    const vkl_intp m = dims[1], n = dims[2], p = dims[3];
    for (vkl_intp o = 0; o < dims[0]; ++o) {
        char *A = args[0] + o * steps[0], *B = args[1] + o * steps[1], *C = args[2] + o * steps[2];
        // C is stored while A and B are still being read, so unlike cross3 the output must not
        // overlap an input. With n == 0 the inner sum is empty and C is filled with zeros.
        for (vkl_intp r = 0; r < m; ++r)
            for (vkl_intp c = 0; c < p; ++c) {
                double sum = 0;
                for (vkl_intp k = 0; k < n; ++k)
                    sum += at<double>(A, r * steps[3] + k * steps[4]) *
                           at<double>(B, k * steps[5] + c * steps[6]);
                at<double>(C, r * steps[7] + c * steps[8]) = sum;
            }
    }
}

HostLoopFn matmul_functions[] = {matmul_loop};

// (m),(n)->(p) with p = m + n - 1 from the hook.
void conv_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // dims is the outer count, m, n, p; the six steps are three outer ones, then one core step
    // each for x, y and z.
    log_call("conv", dims, 4, steps, 6);
    const vkl_intp m = dims[1], n = dims[2], p = dims[3];
    for (vkl_intp o = 0; o < dims[0]; ++o) {
        char *x = args[0] + o * steps[0], *y = args[1] + o * steps[1], *z = args[2] + o * steps[2];
        for (vkl_intp k = 0; k < p; ++k) {
            double sum = 0;
            // Skips the terms whose partner index falls outside y. With m = 3, n = 2 and p = 4,
            // output k = 3 keeps only i = 2, so z[3] = x[2] * y[1].
            for (vkl_intp i = 0; i < m; ++i)
                if (k - i >= 0 && k - i < n)
                    sum += at<double>(x, i * steps[3]) * at<double>(y, (k - i) * steps[4]);
            at<double>(z, k * steps[5]) = sum;
        }
    }
}

// sizes follows the signature's order m, n, p, with p at -1 while no operand has fixed it. The
// hook either fills p in or checks it, and returns 0, or returns -1 with a Python error set.
int conv_hook(VklUFuncObject *, vkl_intp *sizes) {
    // Tested first because the later branches set Python errors directly, which needs the lock.
    if (!PyGILState_Check()) {
        // Reaching here without the lock would be the core's fault; say so loudly.
        PyGILState_STATE s = PyGILState_Ensure();
        PyErr_SetString(PyExc_AssertionError, "hook called without the interpreter lock");
        PyGILState_Release(s);
        return -1;
    }
    // With both sizes zero the formula below would give -1, the very value that marks p as unset.
    // One empty input passes: m = 0 and n = 4 give p = 3, and conv_loop then writes three zeros.
    if (sizes[0] == 0 && sizes[1] == 0) {
        PyErr_SetString(PyExc_ValueError, "conv: both inputs are empty");
        return -1;
    }
    const vkl_intp q = sizes[0] + sizes[1] - 1;
    // No output fixed p, so the hook supplies it: m = 3 and n = 2 give 4.
    if (sizes[2] == -1) {
        sizes[2] = q;
        return 0;
    }
    // A p taken from a given output has to match exactly; a larger or smaller output is refused,
    // not padded or cut.
    if (sizes[2] != q) {
        PyErr_Format(PyExc_ValueError, "conv: out has p=%zd, expected %zd", sizes[2], q);
        return -1;
    }
    return 0;
}

HostLoopFn conv_functions[] = {conv_loop};

// (n)->(p): copies the head of the row, zero-pads; p only from out=.
void head_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // dims is the outer count, n, p. The steps are the outer steps of input and output, then their
    // core steps.
    log_call("head", dims, 3, steps, 4);
    // p drives the inner loop and n only decides where zeros begin: a row (5, 6) with p = 4
    // becomes (5, 6, 0, 0), and with p = 1 just (5). The input is not read at or beyond n.
    for (vkl_intp o = 0; o < dims[0]; ++o)
        for (vkl_intp j = 0; j < dims[2]; ++j)
            at<double>(args[1], o * steps[1] + j * steps[3]) =
                j < dims[1] ? at<double>(args[0], o * steps[0] + j * steps[2]) : 0.0;
}

HostLoopFn head_functions[] = {head_loop};

// (n)->(n) whose hook tries to grow n past the operands.
int grow_hook(VklUFuncObject *, vkl_intp *sizes) {
    // Reports success and sets no error, so noticing the change is left to the caller of the hook.
    // If copy_loop ran with the enlarged size, a row of 3 would be read and written at a fourth
    // element.
    sizes[0] += 1;
    return 0;
}
// dims is the outer count and n, so this fits an (n)->(n) layout. It also supplies the default
// rows of testmod_create, and it does not log.
void copy_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    for (vkl_intp o = 0; o < dims[0]; ++o)
        for (vkl_intp j = 0; j < dims[1]; ++j)
            at<double>(args[1], o * steps[1] + j * steps[3]) =
                at<double>(args[0], o * steps[0] + j * steps[2]);
}
HostLoopFn grow_functions[] = {copy_loop};

// An element-wise copy of 8-byte elements, for rows of int64 (create's
// "copy_int64" loop).
void copy_int64_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // Copies along dims[0] only, with no core dimension, and moves the bytes without interpreting
    // them.
    for (vkl_intp i = 0; i < dims[0]; ++i)
        std::memcpy(args[1] + i * steps[1], args[0] + i * steps[0], 8);
}

// ---- a loop that fails from a thread without the lock ----------------------------

void always_error_loop(char **, const vkl_intp *dims, const vkl_intp *steps, void *) {
    log_call("always_error", dims, 1, steps, 3);
    // A void loop has no status to return, so the pending error is its only sign of failure.
    // Ensure works whether or not the lock is held, but the error outlasts Release only on a
    // thread that already had a thread state; one created by Ensure is destroyed again by Release.
    PyGILState_STATE s = PyGILState_Ensure();
    PyErr_SetString(PyExc_RuntimeError, "loop failed on purpose");
    PyGILState_Release(s);
}

HostLoopFn always_error_functions[] = {always_error_loop};

// x -> x, stopping at the first negative element with an error that names it,
// so that which of several failing calls reported can be told apart.
void fail_negative_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    log_call("fail_negative", dims, 1, steps, 2);
    // Elements before the failing one are already stored: (1, -2, 3) writes 1, then raises
    // "negative input -2" and leaves the rest untouched. NaN and -0.0 are not below zero and are
    // copied.
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        const double x = at<double>(args[0], i * steps[0]);
        if (x < 0) {
            PyGILState_STATE s = PyGILState_Ensure();
            // The cast truncates towards zero, so inputs need distinct whole parts for the message
            // to identify them.
            PyErr_Format(PyExc_ValueError, "negative input %d", int(x));
            PyGILState_Release(s);
            return;
        }
        at<double>(args[1], i * steps[1]) = x;
    }
}

HostLoopFn fail_negative_functions[] = {fail_negative_loop};

// x -> (x, x): two outputs, to see how calls with overlapping outputs run.
void copy2_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    log_call("copy2", dims, 1, steps, 3);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        // x is read once before either store, so an output may share the input's element. Where
        // both outputs share an element, the same value is stored twice.
        const double x = at<double>(args[0], i * steps[0]);
        at<double>(args[1], i * steps[1]) = x;
        at<double>(args[2], i * steps[2]) = x;
    }
}

HostLoopFn copy2_functions[] = {copy2_loop};

// ---- record loop ------------------------------------------------------------------

void add_triplet_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // Relies on the three fields lying back to back at byte offsets 0, 8 and 16 of each record.
    // The sums are unsigned and wrap.
    log_call("add_triplet", dims, 1, steps, 3);
    for (vkl_intp i = 0; i < dims[0]; ++i)
        for (int f = 0; f < 3; ++f)
            at<std::uint64_t>(args[2], i * steps[2] + 8 * f) =
                at<std::uint64_t>(args[0], i * steps[0] + 8 * f) +
                at<std::uint64_t>(args[1], i * steps[1] + 8 * f);
}

// New reference to the record dtype of three uint64 fields.
VklDescrObject *triplet_dtype() {
    // Builds a list of three (name, format) pairs. The list is needed only for the conversion and
    // is dropped on return; a null result tells the caller that either step failed.
    Ref spec(Py_BuildValue("[(s, s), (s, s), (s, s)]", "f0", "u8", "f1", "u8", "f2", "u8"));
    if (!spec) return nullptr;
    VklDescrObject *d = nullptr;
    int r = vkl_host::descr_from_spec(array_api)(spec.get(), &d);
    return r < 0 ? nullptr : d;
}

// The same descriptor serves as the key and as the type of the three operands. The reference d is
// not released here, so the caller keeps and later drops its own; descrs lives only for the
// duration of the call.
int register_triplet(PyObject *ufunc, VklDescrObject *d) {
    VklDescrObject *descrs[3] = {d, d, d};
    return vkl_host::register_record_loop(ufunc_api)(ufunc, d, add_triplet_loop, descrs, nullptr);
}

// ---- loop specification with an indexed loop ----------------------------------------

int int32_negate(void *, char *const *args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // Loops registered through a specification return a status, 0 for success, and cannot move the
    // pointers in args because these are const.
    log_call("negate", dims, 1, steps, 2);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        std::uint32_t v;
        std::memcpy(&v, args[0] + i * steps[0], 4);
        // Unsigned negation avoids signed overflow; the smallest int32 comes out as itself.
        v = 0u - v;
        std::memcpy(args[1] + i * steps[1], &v, 4);
    }
    return 0;
}

// Works in place on args[0], with args[1] holding dims[0] int64 indices. steps[0] is the byte
// stride of the indexed axis, while steps[3] is its length and not a stride. An index listed twice
// negates its element twice and so restores it.
int int32_negate_indexed(void *, char *const *args, const vkl_intp *dims, const vkl_intp *steps,
                         void *) {
    log_call("negate_indexed", dims, 1, steps, 4);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        std::int64_t idx = at<std::int64_t>(args[1], i * steps[1]);
        // Wraps a negative index once: -1 on an axis of 5 becomes 4. Indices must already lie
        // between -steps[3] and steps[3] - 1, as nothing else is checked here.
        if (idx < 0) idx += steps[3];
        std::uint32_t v;
        std::memcpy(&v, args[0] + idx * steps[0], 4);
        v = 0u - v;
        std::memcpy(args[0] + idx * steps[0], &v, 4);
    }
    return 0;
}

// ---- a type row's indexed loop (ufunc table slot 44) ---------------------------------

int float64_add_indexed(void *, char *const *args, const vkl_intp *dims, const vkl_intp *steps,
                        void *) {
    // The layout matches int32_negate_indexed, with the addends in args[2] at stride steps[2].
    log_call("add_float64_indexed", dims, 1, steps, 4);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        std::int64_t idx = at<std::int64_t>(args[1], i * steps[1]);
        // Wrapping comes before the range test, so on an axis of 5 an index of -2 reaches element
        // 3, while -7 becomes -2 and is skipped without an error.
        if (idx < 0) idx += steps[3];
        if (idx < 0 || idx >= steps[3]) continue;  // the slot's contract: indices may change
        // Adds straight to memory on each pass, so repeated indices accumulate: index 2 listed
        // with 1.0 and 3.0 raises that element by 4.0.
        at<double>(args[0], idx * steps[0]) += at<double>(args[2], i * steps[2]);
    }
    return 0;
}

// A new add ufunc (the module's rows) whose float64 row has the indexed
// loop above; with a fault, the registration that must fail instead.
PyObject *testmod_add_with_indexed(PyObject *, PyObject *args) {
    // The default, like any name not tested below, leaves the arguments valid and registers the
    // loop normally.
    const char *fault = "none";
    if (!PyArg_ParseTuple(args, "|s", &fault)) return nullptr;
    Ref u(vkl_host::ufunc_create(ufunc_api)(add_functions, add_data, add_types, 5, 2, 1, 0, "add",
                                            nullptr, 0));
    if (!u) return nullptr;
    // These codes must name an existing row of add_types. The "missing" fault uses a triple that
    // is not there, and "mixed" uses double, double, float, whose codes exist but never in one
    // row.
    int types[3] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
    HostMethodLoopFn fn = float64_add_indexed;
    PyObject *target = u.get();
    const std::string f = fault;
    if (f == "missing")
        types[0] = types[1] = types[2] = VKL_INT;
    else if (f == "mixed")
        types[2] = VKL_FLOAT;
    else if (f == "null")
        fn = nullptr;
    else if (f == "not a ufunc")
        target = Py_None;
    // On failure the Ref drops the new ufunc and the error goes to Python; on success release()
    // hands the reference to the caller.
    if (vkl_host::set_indexed_loop(ufunc_api)(target, types, fn) < 0) return nullptr;
    return u.release();
}

// ---- in-place operand (flag 0x10000) -------------------------------------------------

void inplace_add_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *) {
    // Operand 0 is both input and output, so there are only two steps. It is reloaded on each
    // pass, so a step of 0 for it accumulates all of operand 1 into one element.
    log_call("inplace_add", dims, 1, steps, 2);
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        std::uint64_t x, y;
        std::memcpy(&x, args[0] + i * steps[0], 8);
        std::memcpy(&y, args[1] + i * steps[1], 8);
        x += y;
        std::memcpy(args[0] + i * steps[0], &x, 8);
    }
}

HostLoopFn inplace_functions[] = {inplace_add_loop};
const char int64_2_types[] = {VKL_INTP, VKL_INTP};

// ---- module functions ------------------------------------------------------------------

PyObject *testmod_take_log(PyObject *, PyObject *) {
    std::vector<LogEntry> entries;
    {
        // Only the swap happens under the mutex; Python objects are built afterwards, so a loop
        // that wants to log never waits for them. The log is emptied even if building the list
        // fails later.
        std::lock_guard<std::mutex> lock(log_mutex);
        entries.swap(call_log);
    }
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    // Returns an empty Ref on failure. PyTuple_SET_ITEM takes over the reference to v, and a
    // half-filled tuple can be released because its remaining slots are null.
    auto tuple_of = [](const std::vector<vkl_intp> &values) {
        Ref t(PyTuple_New(Py_ssize_t(values.size())));
        for (std::size_t i = 0; t && i < values.size(); ++i) {
            PyObject *v = PyLong_FromSsize_t(values[i]);
            if (v == nullptr) return Ref();
            PyTuple_SET_ITEM(t.get(), Py_ssize_t(i), v);
        }
        return t;
    };
    for (const LogEntry &e : entries) {
        Ref dims = tuple_of(e.dims), steps = tuple_of(e.steps);
        if (!dims || !steps) return nullptr;
        // The O format and PyList_Append both add their own references, so the Refs made in this
        // pass can expire with it.
        Ref item(Py_BuildValue("(sOOO)", e.loop, dims.get(), steps.get(),
                               e.had_gil ? Py_True : Py_False));
        if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
    }
    return list.release();
}

PyObject *testmod_test_signature(PyObject *, PyObject *args) {
    int nin, nout;
    const char *sig;
    if (!PyArg_ParseTuple(args, "iiz", &nin, &nout, &sig)) return nullptr;
    // Creates a ufunc with no loops at all, since only the parsed signature is wanted. The z
    // format lets Python pass None as a null signature.
    Ref u(vkl_host::ufunc_create_with_signature(ufunc_api)(nullptr, nullptr, nullptr, 0, nin, nout,
                                                           -1, "no name", "doc:none", 1, sig));
    if (!u) return nullptr;
    auto *h = u.as<VklUFuncObject>();
    // Generic over the element type, since the fields need not share one. A null array becomes
    // None, which keeps it distinct from an empty tuple.
    auto tuple_of = [](auto *values, Py_ssize_t n) -> PyObject * {
        if (values == nullptr) Py_RETURN_NONE;
        PyObject *t = PyTuple_New(n);
        for (Py_ssize_t i = 0; t != nullptr && i < n; ++i) {
            PyObject *v = PyLong_FromLongLong(static_cast<long long>(values[i]));
            if (v == nullptr) {
                Py_CLEAR(t);
                break;
            }
            PyTuple_SET_ITEM(t, i, v);
        }
        return t;
    };
    // operand_core_names is one flat array over the operands, so its length is the sum of the
    // counts: "(m?,n),(n,p?)->(m?,p?)" has counts 2, 2, 2 and thus six entries, although only
    // three names are distinct.
    Py_ssize_t total = 0;
    if (h->operand_core_counts != nullptr)
        for (int k = 0; k < h->nargs; ++k) total += h->operand_core_counts[k];
    // The N format takes over each new tuple. A null from tuple_of makes the whole call fail with
    // the error already set.
    return Py_BuildValue("iNNNN", h->core_signature_flag,
                         tuple_of(h->operand_core_counts, h->operand_core_counts ? h->nargs : 0),
                         tuple_of(h->operand_core_names, total),
                         tuple_of(h->core_name_flags, h->core_name_count),
                         tuple_of(h->core_name_sizes, h->core_name_count));
}

PyObject *testmod_replace_add_float64(PyObject *, PyObject *args) {
    PyObject *ufunc;
    if (!PyArg_ParseTuple(args, "O", &ufunc)) return nullptr;
    const int types[3] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
    HostLoopFn old = nullptr;
    // A negative status can come without a Python error, and returning null with none set would
    // itself be an error, so one is supplied here.
    if (vkl_host::replace_loop(ufunc_api)(ufunc, constant42_loop, types, &old) < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "no float64 loop");
        return nullptr;
    }
    // The capsule carries the old function pointer back to Python for testmod_restore_add_float64.
    // It owns nothing, hence no destructor, and its name must stay valid as long as the capsule,
    // which a literal does.
    return PyCapsule_New(reinterpret_cast<void *>(old), "oldfunc", nullptr);
}

PyObject *testmod_restore_add_float64(PyObject *, PyObject *args) {
    PyObject *ufunc, *capsule;
    if (!PyArg_ParseTuple(args, "OO", &ufunc, &capsule)) return nullptr;
    // The name must equal the one given when the capsule was made; any other capsule raises here
    // and the ufunc stays as it was.
    void *old = PyCapsule_GetPointer(capsule, "oldfunc");
    if (old == nullptr) return nullptr;
    const int types[3] = {VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE};
    if (vkl_host::replace_loop(ufunc_api)(ufunc, reinterpret_cast<HostLoopFn>(old), types,
                                          nullptr) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

// Replacing a row that does not exist: (status, whether an error was set).
PyObject *testmod_replace_missing(PyObject *, PyObject *args) {
    PyObject *ufunc;
    if (!PyArg_ParseTuple(args, "O", &ufunc)) return nullptr;
    const int types[3] = {VKL_INT, VKL_INT, VKL_INT};
    int status = vkl_host::replace_loop(ufunc_api)(ufunc, constant42_loop, types, nullptr);
    // Recorded before the clear, which is needed because a function must not return a value while
    // an exception is pending.
    bool error = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    return Py_BuildValue("(iO)", status, error ? Py_True : Py_False);
}

// Registers the triplet loop twice on a fresh ufunc; the second must fail.
PyObject *testmod_register_triplet_twice(PyObject *, PyObject *) {
    Ref u(vkl_host::ufunc_create(ufunc_api)(nullptr, nullptr, nullptr, 0, 2, 1, -1, "add_triplet",
                                            nullptr, 0));
    if (!u) return nullptr;
    Ref d(triplet_dtype());
    // A failed dtype or first registration skips the second, and -1 stands in for the skipped step
    // so that one test covers each case. None is returned only if both registrations were
    // accepted.
    int first = d ? register_triplet(u.get(), d.descr()) : -1;
    int second = first == 0 ? register_triplet(u.get(), d.descr()) : -1;
    if (first < 0 || second < 0) return nullptr;
    Py_RETURN_NONE;
}

// Creation through the table with bad arguments; returns the ufunc or raises.
PyObject *testmod_create(PyObject *, PyObject *args) {
    int nin, nout, ntypes, identity;
    const char *types;
    Py_ssize_t ntypes_len;
    const char *name, *sig, *loop = "copy";
    if (!PyArg_ParseTuple(args, "iiiy#zz|s", &nin, &nout, &identity, &types, &ntypes_len, &name,
                          &sig, &loop))
        return nullptr;
    const int nargs = nin + nout;
    // The row count follows from the length of the type string: 4 codes with one input and one
    // output make 2 rows, and a remainder is dropped. Zero or negative operand counts give 0 rows
    // and avoid the division.
    ntypes = nargs > 0 ? int(ntypes_len / nargs) : 0;
    // The rows must outlive the ufunc; tests only use the newest one.
    static HostLoopFn copies[4] = {copy_loop, copy_loop, copy_loop, copy_loop};
    static HostLoopFn int64_copies[4] = {copy_int64_loop, copy_int64_loop, copy_int64_loop,
                                         copy_int64_loop};
    HostLoopFn *funcs = std::strcmp(loop, "copy_int64") == 0 ? int64_copies : copies;
    // types points into the caller's bytes object, which may vanish after this call, so the codes
    // are copied to static storage.
    static char packed[256];
    // Must precede the copy. Four is the length of the function arrays above; the size test still
    // matters when ntypes is 0, since the bytes are copied even then.
    if (ntypes > 4 || std::size_t(ntypes_len) > sizeof packed) {
        PyErr_SetString(PyExc_ValueError, "too many type rows for the test");
        return nullptr;
    }
    std::memcpy(packed, types, std::size_t(ntypes_len));
    return vkl_host::ufunc_create_with_signature(ufunc_api)(ntypes ? funcs : nullptr, nullptr,
                                                            ntypes ? packed : nullptr, ntypes, nin,
                                                            nout, identity, name, nullptr, 0, sig);
}

// Adds a loop specification whose shape is wrong in the given way.
PyObject *testmod_bad_spec(PyObject *, PyObject *args) {
    PyObject *ufunc;
    const char *fault;
    if (!PyArg_ParseTuple(args, "Os", &ufunc, &fault)) return nullptr;
    PyObject *cls = vkl_host::int32_dtype_class(array_api);
    PyObject *classes[2] = {cls, cls};
    LoopSlot slots[] = {{VKL_LOOPSLOT_STRIDED, reinterpret_cast<void *>(int32_negate)},
                        {VKL_LOOPSLOT_END, nullptr}};
    // Starts out valid and holds pointers to the two local arrays, so the edits below to classes
    // and slots take effect through it.
    LoopSpec spec = {"bad", 1, 1, 0, 2, classes, slots};
    std::string f = fault;
    // Each fault breaks one thing: an operand count that disagrees with the two classes, a Python
    // type that is no dtype class, a foreign slot id, or a list whose only loop is the indexed
    // one.
    if (f == "nin")
        spec.nin = 2;
    else if (f == "class")
        classes[1] = reinterpret_cast<PyObject *>(&PyLong_Type);
    else if (f == "slot")
        slots[0].slot = 77;
    else if (f == "nostrided")
        slots[0].slot = VKL_LOOPSLOT_INDEXED;
    if (vkl_host::add_spec_loop(ufunc_api)(ufunc, &spec) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef testmod_methods[] = {
    {"take_log", testmod_take_log, METH_NOARGS, "Return and clear the loop call log."},
    {"test_signature", testmod_test_signature, METH_VARARGS, "Parsed core signature fields."},
    {"replace_add_float64", testmod_replace_add_float64, METH_VARARGS, nullptr},
    {"restore_add_float64", testmod_restore_add_float64, METH_VARARGS, nullptr},
    {"replace_missing", testmod_replace_missing, METH_VARARGS, nullptr},
    {"register_triplet_twice", testmod_register_triplet_twice, METH_NOARGS, nullptr},
    {"create", testmod_create, METH_VARARGS, nullptr},
    {"bad_spec", testmod_bad_spec, METH_VARARGS, nullptr},
    {"add_with_indexed", testmod_add_with_indexed, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

int fetch_table(PyObject *core, const char *name, void **&table) {
    Ref capsule(PyObject_GetAttrString(core, name));
    if (!capsule) return -1;
    // The null name matches only a capsule created without one. The table stays in use after this
    // local reference is dropped, so the core has to keep it alive.
    table = static_cast<void **>(PyCapsule_GetPointer(capsule.get(), nullptr));
    return table == nullptr ? -1 : 0;
}

// Accepts null so that a creation call can be nested directly as the argument, its error passing
// through. PyModule_Add consumes the reference even when it fails, so callers must not release the
// ufunc afterwards.
int add_ufunc(PyObject *module, const char *attr, PyObject *ufunc) {
    if (ufunc == nullptr) return -1;
    return PyModule_Add(module, attr, ufunc);
}

// Fixes the identity argument at -1 and gives no docstring. A null sig is passed for the ufuncs
// that work element by element.
PyObject *create(HostLoopFn *funcs, void *const *data, const char *types, int ntypes, int nin,
                 int nout, const char *name, const char *sig) {
    return vkl_host::ufunc_create_with_signature(ufunc_api)(funcs, data, types, ntypes, nin, nout,
                                                            -1, name, nullptr, 0, sig);
}

int testmod_exec(PyObject *module) {
    Ref core(PyImport_ImportModule("vorkal._core._engine"));
    if (!core) return -1;
    // The statuses are 0 or -1, and -1 | 0 is -1, so the result is negative exactly when at least
    // one fetch failed.
    if ((fetch_table(core.get(), "_ARRAY_API", array_api) |
         fetch_table(core.get(), "_UFUNC_API", ufunc_api)) < 0)
        return -1;

    if (add_ufunc(module, "add",
                  vkl_host::ufunc_create(ufunc_api)(add_functions, add_data, add_types, 5, 2, 1, 0,
                                                    "add", "add(x, y): x + y", 0)) < 0)
        return -1;
    if (add_ufunc(module, "first",
                  vkl_host::ufunc_create(ufunc_api)(first_functions, first_data, first_types, 3, 2,
                                                    1, -1, "first", "first(x, y): x", 0)) < 0)
        return -1;
    // The chain stops at the first failure and leaves its error pending; ufuncs already added
    // belong to the module by then.
    if (add_ufunc(module, "inner1d",
                  create(inner1d_functions, inner1d_data, inner1d_types, 2, 2, 1, "inner1d",
                         "(i),(i)->()")) < 0 ||
        add_ufunc(module, "cross3",
                  create(cross3_functions, one_null, double3_types, 1, 2, 1, "cross3",
                         "(3),(3)->(3)")) < 0 ||
        add_ufunc(module, "matmul",
                  create(matmul_functions, one_null, double3_types, 1, 2, 1, "matmul",
                         "(m?,n),(n,p?)->(m?,p?)")) < 0 ||
        add_ufunc(module, "head",
                  create(head_functions, one_null, double2_types, 1, 1, 1, "head", "(n)->(p)")) <
            0 ||
        add_ufunc(module, "always_error",
                  create(always_error_functions, one_null, double3_types, 1, 2, 1, "always_error",
                         nullptr)) < 0)
        return -1;

    if (add_ufunc(module, "fail_negative",
                  create(fail_negative_functions, one_null, double2_types, 1, 1, 1, "fail_negative",
                         nullptr)) < 0 ||
        add_ufunc(module, "copy2",
                  create(copy2_functions, one_null, double3_types, 1, 1, 2, "copy2", nullptr)) < 0)
        return -1;

    PyObject *conv =
        create(conv_functions, one_null, double3_types, 1, 2, 1, "conv", "(m),(n)->(p)");
    if (conv == nullptr) return -1;
    // The hook is stored in the object, since creation has no parameter for it, and before
    // add_ufunc gives the reference away. conv needs it because p appears in no input.
    reinterpret_cast<VklUFuncObject *>(conv)->core_dims_hook = conv_hook;
    if (add_ufunc(module, "conv", conv) < 0) return -1;

    PyObject *grow = create(grow_functions, one_null, double2_types, 1, 1, 1, "grow", "(n)->(n)");
    if (grow == nullptr) return -1;
    reinterpret_cast<VklUFuncObject *>(grow)->core_dims_hook = grow_hook;
    if (add_ufunc(module, "grow", grow) < 0) return -1;

    // Created without type rows, because its only loop is chosen by the record dtype and
    // registered separately. The Ref frees the ufunc if that fails, and release() passes it on
    // once it is ready.
    Ref triplet(vkl_host::ufunc_create(ufunc_api)(nullptr, nullptr, nullptr, 0, 2, 1, -1,
                                                  "add_triplet", nullptr, 0));
    if (!triplet) return -1;
    Ref d(triplet_dtype());
    if (!d || register_triplet(triplet.get(), d.descr()) < 0) return -1;
    if (add_ufunc(module, "add_triplet", triplet.release()) < 0) return -1;

    Ref negate(vkl_host::ufunc_create(ufunc_api)(nullptr, nullptr, nullptr, 0, 1, 1, 0, "negate",
                                                 nullptr, 0));
    if (!negate) return -1;
    PyObject *cls = vkl_host::int32_dtype_class(array_api);
    PyObject *classes[2] = {cls, cls};
    // The END entry terminates the list, so it must stay last. Both loops serve the same int32
    // signature, one for plain calls and one for indexed updates.
    LoopSlot slots[] = {{VKL_LOOPSLOT_INDEXED, reinterpret_cast<void *>(int32_negate_indexed)},
                        {VKL_LOOPSLOT_STRIDED, reinterpret_cast<void *>(int32_negate)},
                        {VKL_LOOPSLOT_END, nullptr}};
    LoopSpec spec = {"negate_loop", 1, 1, 0, 2, classes, slots};
    if (vkl_host::add_spec_loop(ufunc_api)(negate.get(), &spec) < 0) return -1;
    if (add_ufunc(module, "negate", negate.release()) < 0) return -1;

    // Registers the same loop twice, with two inputs and no output, so the result can only land in
    // operand 0, which is marked read-write. The two differ only in the VKL_UFUNC_RW_BROADCAST
    // flag, which the strict one lacks.
    for (int strict = 0; strict < 2; ++strict) {
        PyObject *u = vkl_host::ufunc_create(ufunc_api)(
            inplace_functions, one_null, int64_2_types, 1, 2, 0, -1,
            strict ? "inplace_add_strict" : "inplace_add", nullptr, 0);
        if (u == nullptr) return -1;
        auto *h = reinterpret_cast<VklUFuncObject *>(u);
        h->operand_flags[0] = VKL_OP_READWRITE;
        if (!strict) h->ufunc_flag_word = VKL_UFUNC_RW_BROADCAST;
        if (add_ufunc(module, strict ? "inplace_add_strict" : "inplace_add", u) < 0) return -1;
    }
    return 0;
}

// Support for several interpreters is declined, in keeping with the table pointers and the call
// log being process-wide globals.
PyModuleDef_Slot testmod_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(testmod_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

PyModuleDef testmod_moduledef = {
    PyModuleDef_HEAD_INIT, "_ufunc_testmod", nullptr, 0,      testmod_methods,
    testmod_slots,         nullptr,          nullptr, nullptr};

}  // namespace

// Returns the definition instead of a finished module; the import machinery then creates the
// module and runs testmod_exec through its slot.
PyMODINIT_FUNC PyInit__ufunc_testmod(void) { return PyModuleDef_Init(&testmod_moduledef); }
