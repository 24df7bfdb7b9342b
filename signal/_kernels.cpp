// signal/_kernels.cpp: the module vorkal.signal._kernels, the generalized
// ufuncs behind vorkal.signal: correlate_blocks "(p,w),(p,m)->(b)" for the
// direct convolution and correlation (the Python layer lays the operands out
// as window views so that one row is one block of outputs), and
// windowed_rfft_even / _odd "(n),(n)->(m)" for the short-time transforms.
// The core runs their rows without the interpreter lock and splits big calls
// over its threads.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_loop_bridge.h"
#include "vkl_ref.h"
#include "vkl_types.h"

#include <complex>

#include "correlate_blocks.h"
#include "windowed_rfft.h"

namespace {

using vkl_types::cdouble;
using vkl_types::cfloat;
using vkl_types::type_num;

constexpr VklBinding kernels_binding = {0x11, "1.25", true};

vkl_host::OncePerProcess module_guard;

// The tables the core keeps pointers to, for the life of the process.
HostLoopFn correlate_funcs[] = {
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<float>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<double>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<cfloat>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<cdouble>>,
};
void *correlate_data[] = {nullptr, nullptr, nullptr, nullptr};
const char correlate_types[] = {
    type_num<float>,  type_num<float>,   type_num<float>,   type_num<double>,
    type_num<double>, type_num<double>,  type_num<cfloat>,  type_num<cfloat>,
    type_num<cfloat>, type_num<cdouble>, type_num<cdouble>, type_num<cdouble>,
};

HostLoopFn rfft_even_funcs[] = {
    wrap_legacy_cpp_ufunc<vkl_signal::windowed_rfft<float, false>>,
    wrap_legacy_cpp_ufunc<vkl_signal::windowed_rfft<double, false>>,
};
HostLoopFn rfft_odd_funcs[] = {
    wrap_legacy_cpp_ufunc<vkl_signal::windowed_rfft<float, true>>,
    wrap_legacy_cpp_ufunc<vkl_signal::windowed_rfft<double, true>>,
};
void *rfft_data[] = {nullptr, nullptr};
const char rfft_types[] = {type_num<float>,  type_num<float>,  type_num<cfloat>,
                           type_num<double>, type_num<double>, type_num<cdouble>};

// Core-dimension hooks: the output length follows from the inputs unless
// out= gives it, so the core allocates the result (from its block cache,
// without a zero fill).
// correlate_blocks (p,w),(p,m)->(b): b = w - m + 1.
int blocks_hook(VklUFuncObject *, vkl_intp *sizes) {
    const vkl_intp want = sizes[1] - sizes[2] + 1;
    if (sizes[3] == -1) sizes[3] = want;
    if (want < 1 || sizes[3] != want) {
        PyErr_Format(PyExc_ValueError,
                     "correlate_blocks: rows of %zd and %zd values give %zd outputs, not %zd",
                     sizes[1], sizes[2], want, sizes[3]);
        return -1;
    }
    return 0;
}

// windowed_rfft_* (n),(n)->(m): m = n / 2 + 1 (a transform at n points)
// unless out= asks for a longer one.
int rfft_hook(VklUFuncObject *, vkl_intp *sizes) {
    if (sizes[1] == -1) sizes[1] = sizes[0] / 2 + 1;
    return 0;
}

int add_ufunc(PyObject *module, HostLoopFn *funcs, void **data, const char *types, int ntypes,
              const char *name, const char *doc, const char *signature, CoreDimsHookFn hook) {
    const auto ufunc = vkl_host::Ref::steal(vkl_host::ufunc_create_with_signature(PyUFunc_API)(
        funcs, data, types, ntypes, 2, 1, -1, name, doc, 0, signature));
    if (!ufunc) return -1;
    reinterpret_cast<VklUFuncObject *>(ufunc.get())->core_dims_hook = hook;
    return PyModule_AddObjectRef(module, name, ufunc.get());
}

int kernels_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(kernels_binding) < 0 ||
        import_host_ufunc_table(kernels_binding) < 0)
        return -1;
    if (add_ufunc(module, correlate_funcs, correlate_data, correlate_types, 4, "correlate_blocks",
                  "correlate_blocks(a, v) -> out[k] = sum_r sum_j a[r, k + j] * v[r, j]",
                  "(p,w),(p,m)->(b)", blocks_hook) < 0)
        return -1;
    if (add_ufunc(module, rfft_even_funcs, rfft_data, rfft_types, 2, "windowed_rfft_even",
                  "windowed_rfft_even(x, w) -> rfft(x * w) at 2m - 2 points", "(n),(n)->(m)",
                  rfft_hook) < 0)
        return -1;
    return add_ufunc(module, rfft_odd_funcs, rfft_data, rfft_types, 2, "windowed_rfft_odd",
                     "windowed_rfft_odd(x, w) -> rfft(x * w) at 2m - 1 points", "(n),(n)->(m)",
                     rfft_hook);
}

PyModuleDef_Slot kernels_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&kernels_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef kernels_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_kernels",
    PyDoc_STR("The direct correlation and windowed FFT kernels of vorkal.signal."),
    0,
    nullptr,
    kernels_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__kernels(void) { return PyModuleDef_Init(&kernels_moduledef); }
