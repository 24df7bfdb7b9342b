// probes/_flag_probes.cpp: probe module for per-operand ufunc flags.
//
// Publishes `inplace_add`, a ufunc with two inputs and no output whose loop adds
// the second operand into the first.  The first operand is marked read-write
// and the ufunc allows that operand to be broadcast, so the loop accumulates.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include <cstdint>
#include <cstring>

namespace {

// Both tables are fetched and verified on every initialisation.
constexpr VklBinding flag_probes_binding{0x16, "2.5", false};

using vkl_host::Ref;

// Signed wrap-around is done in unsigned arithmetic; memcpy because operands
// may be views that are not 8-byte aligned.
void inplace_add(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void * /*data*/) {
    const vkl_intp n = dimensions[0];
    const vkl_intp s0 = steps[0], s1 = steps[1];
    char *acc = args[0];
    const char *add = args[1];
    for (vkl_intp i = 0; i < n; ++i, acc += s0, add += s1) {
        // Stored before the next read: with a stride of 0 for the first
        // operand every element of the second accumulates into it.
        std::uint64_t a, b;
        std::memcpy(&a, acc, sizeof a);
        std::memcpy(&b, add, sizeof b);
        const std::uint64_t sum = a + b;
        std::memcpy(acc, &sum, sizeof sum);
    }
}

HostLoopFn funcs[] = {inplace_add};
void *const data[] = {nullptr};
const char types[] = {VKL_INTP, VKL_INTP};

PyMethodDef TestMethods[] = {
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_flag_probes",
    nullptr,
    -1,
    TestMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__flag_probes(void) {
    if (import_host_array_table(flag_probes_binding) < 0 ||
        import_host_ufunc_table(flag_probes_binding) < 0) {
        return nullptr;
    }
    Ref module(PyModule_Create2(&moduledef, PYTHON_API_VERSION));
    if (!module) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_RuntimeError, "cannot load _flag_probes module.");
        }
        return nullptr;
    }
    Ref ufunc(vkl_host::ufunc_create(PyUFunc_API)(funcs, data, types, 1, 2, 0, -1, "inplace_add",
                                                  "inplace_add_docstring", 0));
    if (!ufunc) {
        return nullptr;
    }
    auto *uf = reinterpret_cast<VklUFuncObject *>(ufunc.get());
    uf->operand_flags[0] = VKL_OP_READWRITE;
    uf->ufunc_flag_word = VKL_UFUNC_RW_BROADCAST;
    // The module is returned whatever the store reports; on failure the error
    // stays pending and the interpreter fails the import.
    if (PyModule_AddObject(module.get(), "inplace_add", ufunc.get()) == 0) {
        ufunc.release();  // the module holds it now
    }
    return module.release();
}
