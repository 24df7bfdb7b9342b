// special/_ufuncs.cpp: the module vorkal.special._ufuncs, one ufunc per
// special function (erf, gamma, digamma, i0, expit, ndtr, ...).
//
// Binds to the array core once per process, chooses the baseline or the
// x86-64-v3 build of the loops as vorkal._core._elementwise does, and
// creates the chosen build's ufuncs (table_special.cpp).
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include "tables.h"
#include "vkl_loop_set.h"

namespace {

using vkl_host::Ref;
namespace sp = vkl_special;

constexpr VklBinding special_binding = {0x11, "1.25", true};

// The core tables and the ufuncs' static loop tables serve one module per
// process.
vkl_host::OncePerProcess module_guard;

using vkl_host::LoopSet;
using GroupFn = sp::UfuncGroup (*)();
// Built for the baseline and x86-64-v3 only: the widest set it may choose.
constexpr LoopSet widest_set = vkl_host::x86_v3_set;
const GroupFn groups[widest_set + 1] = {sp::baseline::special_group, sp::x86_v3::special_group};

int add_ufunc(PyObject *dict, const vkl_elementwise::UfuncDef &d) {
    const auto create = vkl_host::ufunc_create(PyUFunc_API);
    // The core copies the function pointers; the types and data stay ours.
    Ref ufunc(create(const_cast<HostLoopFn *>(d.funcs), nullptr, d.types, d.ntypes, d.nin, 1,
                     d.identity, d.name, d.doc, 0));
    if (!ufunc) return -1;
    return PyDict_SetItemString(dict, d.name, ufunc.get());
}

int _ufuncs_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(special_binding) < 0 ||
        import_host_ufunc_table(special_binding) < 0) {
        return -1;
    }
    LoopSet set;
    if (vkl_host::choose_loop_set("vorkal.special._ufuncs", widest_set, &set) < 0) return -1;
    if (vkl_cpu_record_build("vorkal.special._ufuncs", vkl_host::loop_set_names[set]) < 0)
        return -1;
    PyObject *dict = PyModule_GetDict(module);  // borrowed
    const sp::UfuncGroup g = groups[set]();
    for (int i = 0; i < g.count; ++i) {
        if (add_ufunc(dict, g.defs[i]) < 0) return -1;
    }
    return PyModule_AddStringConstant(module, "loop_set", vkl_host::loop_set_names[set]);
}

PyModuleDef_Slot _ufuncs_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&_ufuncs_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_ufuncs",      // m_name
    nullptr,        // m_doc
    0,              // m_size
    nullptr,        // m_methods
    _ufuncs_slots,  // m_slots
    nullptr,        // m_traverse
    nullptr,        // m_clear
    nullptr,        // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__ufuncs(void) { return PyModuleDef_Init(&moduledef); }
