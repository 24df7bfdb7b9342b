// signal/_direct.cpp: the module vorkal.signal._direct, the generalized ufunc
// correlate_blocks "(p,w),(p,m)->(b)" behind vorkal.signal's direct
// convolution and correlation.  The core runs its rows without the
// interpreter lock and splits big calls over its threads; the Python layer
// lays the operands out as window views so that one row is one block of
// outputs.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include <complex>

#include "correlate_blocks.h"
#include "loop_bridge.h"

namespace {

constexpr VklBinding direct_binding = {0x11, "1.25", true};

vkl_host::OncePerProcess module_guard;

// The tables the core keeps pointers to, for the life of the process.
HostLoopFn correlate_funcs[] = {
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<float>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<double>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<std::complex<float>>>,
    wrap_legacy_cpp_ufunc<vkl_signal::correlate_blocks<std::complex<double>>>,
};
void *correlate_data[] = {nullptr, nullptr, nullptr, nullptr};
const char correlate_types[] = {
    VKL_FLOAT,  VKL_FLOAT,  VKL_FLOAT,  VKL_DOUBLE,  VKL_DOUBLE,  VKL_DOUBLE,
    VKL_CFLOAT, VKL_CFLOAT, VKL_CFLOAT, VKL_CDOUBLE, VKL_CDOUBLE, VKL_CDOUBLE,
};

int direct_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(direct_binding) < 0 || import_host_ufunc_table(direct_binding) < 0)
        return -1;
    const auto ufunc = vkl_host::Ref::steal(vkl_host::ufunc_create_with_signature(PyUFunc_API)(
        correlate_funcs, correlate_data, correlate_types, 4, 2, 1, -1, "correlate_blocks",
        "correlate_blocks(a, v) -> out[k] = sum_r sum_j a[r, k + j] * v[r, j]", 0,
        "(p,w),(p,m)->(b)"));
    if (!ufunc) return -1;
    return PyModule_AddObjectRef(module, "correlate_blocks", ufunc.get());
}

PyModuleDef_Slot direct_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&direct_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef direct_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_direct",
    PyDoc_STR("The direct correlation kernel of vorkal.signal."),
    0,
    nullptr,
    direct_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__direct(void) { return PyModuleDef_Init(&direct_moduledef); }
