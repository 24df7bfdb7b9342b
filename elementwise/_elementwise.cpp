// elementwise/_elementwise.cpp: the module vorkal._core._elementwise, one
// ufunc per elementwise function of the array API standard.
//
// Binds to the array core once per process, chooses the baseline, the
// x86-64-v3 or the x86-64-v4 build of the loops, then creates every
// ufunc of the chosen build's tables (tables.h).
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include "stream_store.h"
#include "tables.h"
#include "vkl_loop_set.h"

#include <deque>
#include <new>
#include <string>
#include <utility>

namespace {

using vkl_host::Ref;
namespace ew = vkl_elementwise;

constexpr VklBinding elementwise_binding = {0x11, "1.25", true};

// The core tables and the ufuncs' static loop tables serve one module per
// process.
vkl_host::OncePerProcess module_guard;

using vkl_host::loop_set_count;
using vkl_host::LoopSet;

using GroupFn = ew::UfuncGroup (*)();
const GroupFn groups[loop_set_count][4] = {
    {ew::baseline::arithmetic_group, ew::baseline::logical_group, ew::baseline::rounding_group,
     ew::baseline::transcendental_group},
    {ew::x86_v3::arithmetic_group, ew::x86_v3::logical_group, ew::x86_v3::rounding_group,
     ew::x86_v3::transcendental_group},
    // AVX-512 pays only for the vector maths: of the x86-64-v4 build only the
    // transcendental table is used.  Measured on an AVX-512 processor (AMD
    // EPYC, a shared 15-core virtual machine; three interleaved runs, v4 / v3
    // time, 16384 and 1M elements): transcendental float64 and float32 0.31-0.58
    // in cache, 0.52-0.89 at 1M (E2, exp of 1M float64: 0.62 ms against 1.21);
    // arithmetic 0.96-1.05 for most rows, int64 maximum, minimum and abs
    // 0.77-0.88, float32 hypot 1.11, int64 clip 1.09; logical and rounding
    // 0.97-1.01.
    {ew::x86_v3::arithmetic_group, ew::x86_v3::logical_group, ew::x86_v3::rounding_group,
     ew::x86_v4::transcendental_group},
};
constexpr LoopSet widest_set = vkl_host::x86_v4_set;

// A ufunc's docstring: its own text, then what every call takes.  The core
// keeps the pointer, so the texts live as long as the process (one module
// per process).
const char *docstring(const ew::UfuncDef &d) {
    static std::deque<std::string> texts;
    std::string text = d.doc;
    text +=
        "\n\nA ufunc: the inputs broadcast together; out= is an array to write the result "
        "into, threads= how many threads a large call may split over (None: the "
        "configured count; the result does not depend on it), and ";
    text += d.name;
    text += d.nin == 1 ? ".at(a, indices)" : ".at(a, indices, b)";
    text +=
        " applies it in place at a[indices], unbuffered: a repeated index applies once per "
        "occurrence.";
    return texts.emplace_back(std::move(text)).c_str();
}

int add_ufunc(PyObject *dict, const ew::UfuncDef &d) {
    const auto create = vkl_host::ufunc_create(PyUFunc_API);
    const char *doc = nullptr;
    try {
        doc = docstring(d);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    // The core copies the function pointers; the types and data stay ours.
    Ref ufunc(create(const_cast<HostLoopFn *>(d.funcs), nullptr, d.types, d.ntypes, d.nin, 1,
                     d.identity, d.name, doc, 0));
    if (!ufunc) return -1;
    if (d.indexed != nullptr) {
        const auto set_indexed = vkl_host::set_indexed_loop(PyUFunc_API);
        for (int r = 0; r < d.ntypes; ++r) {
            if (d.indexed[r] == nullptr) continue;
            int row[4];
            for (int k = 0; k <= d.nin; ++k) row[k] = d.types[r * (d.nin + 1) + k];
            if (set_indexed(ufunc.get(), row, d.indexed[r]) < 0) return -1;
        }
    }
    return PyDict_SetItemString(dict, d.name, ufunc.get());
}

// Fetches the core's run information table; 0, or -1 with an error set.
int import_run_info() {
    Ref host = Ref::steal(PyImport_ImportModule("vorkal._core._engine"));
    if (!host) return -1;
    Ref capsule = Ref::steal(PyObject_GetAttrString(host.get(), "_RUN_INFO"));
    if (!capsule) return -1;
    ew::run_info =
        static_cast<const VklRunInfo *>(PyCapsule_GetPointer(capsule.get(), VKL_RUN_INFO_CAPSULE));
    return ew::run_info != nullptr ? 0 : -1;
}

int _elementwise_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(elementwise_binding) < 0 ||
        import_host_ufunc_table(elementwise_binding) < 0 || import_run_info() < 0) {
        return -1;
    }
    LoopSet set;
    if (vkl_host::choose_loop_set("vorkal._core._elementwise", widest_set, &set) < 0) return -1;
    if (vkl_cpu_record_build("vorkal._core._elementwise", vkl_host::loop_set_names[set]) < 0)
        return -1;

    PyObject *dict = PyModule_GetDict(module);  // borrowed
    for (GroupFn group : groups[set]) {
        const ew::UfuncGroup g = group();
        for (int i = 0; i < g.count; ++i) {
            if (add_ufunc(dict, g.defs[i]) < 0) return -1;
        }
    }
    return 0;
}

PyModuleDef_Slot _elementwise_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&_elementwise_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_elementwise",      // m_name
    nullptr,             // m_doc
    0,                   // m_size
    nullptr,             // m_methods
    _elementwise_slots,  // m_slots
    nullptr,             // m_traverse
    nullptr,             // m_clear
    nullptr,             // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__elementwise(void) { return PyModuleDef_Init(&moduledef); }
