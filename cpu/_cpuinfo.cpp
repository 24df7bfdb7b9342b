// cpu/_cpuinfo.cpp: vorkal._core._cpuinfo, the CPU features and builds in use, for reports.
//
// vorkal.show_config reads the processor here rather than from the probe
// module, which `import vorkal` and the reports must not load.  The module
// keeps its own feature table, filled once at load without the environment's
// ImportWarning, and reads the builds that dispatching modules recorded.
#include "vkl_cpu_features.h"
#include "vkl_ref.h"

namespace {

using vkl_host::Ref;

// The text of an environment setting that the table could not take, else
// None; kept in the module dictionary by the execution.
constexpr const char *error_attribute = "_environment_error";

// Stores a new reference under `key`; false with an exception set.
bool put(PyObject *dict, const char *key, PyObject *value) {
    Ref owned(value);
    return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject *cpuinfo_report(PyObject *module, PyObject *) {
    Ref error(PyObject_GetAttrString(module, error_attribute));
    if (!error) {
        return nullptr;
    }
    Ref found(PyList_New(0));
    Ref not_found(PyList_New(0));
    Ref targets(vkl_cpu_dispatch_list());
    Ref features(vkl_cpu_features_dict());
    Ref report(PyDict_New());
    if (!found || !not_found || !targets || !features || !report) {
        return nullptr;
    }
    // A target is found when the table has it on, environment applied.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(targets.get()); ++i) {
        PyObject *name = PyList_GET_ITEM(targets.get(), i);            // borrowed
        PyObject *on = PyDict_GetItemWithError(features.get(), name);  // borrowed
        if (on == nullptr && PyErr_Occurred()) {
            return nullptr;
        }
        if (PyList_Append(on == Py_True ? found.get() : not_found.get(), name) < 0) {
            return nullptr;
        }
    }
    PyObject *dict = report.get();
    if (!put(dict, "baseline", vkl_cpu_baseline_list()) || !put(dict, "found", found.release()) ||
        !put(dict, "not_found", not_found.release()) ||
        !put(dict, "features", features.release()) ||
        !put(dict, "builds", vkl_cpu_recorded_builds()) ||
        !put(dict, "environment_error", error.release())) {
        return nullptr;
    }
    return report.release();
}

PyMethodDef cpuinfo_methods[] = {
    {"report", cpuinfo_report, METH_NOARGS,
     "report()\n--\n\n"
     "The processor as the package sees it: a dict with 'baseline' (the\n"
     "compiled baseline), 'found' and 'not_found' (the dispatch targets this\n"
     "process may and may not use, the environment applied), 'features'\n"
     "({name: bool}), 'builds' ({module: build in use} for the loaded modules\n"
     "that dispatch) and 'environment_error' (None, or why the\n"
     "VKL_ENABLE/DISABLE_CPU_FEATURES setting was refused).\n"},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

int cpuinfo_exec(PyObject *module) {
    PyObject *error = Py_None;
    Ref message;
    if (vkl_cpu_init_quiet() < 0) {
        PyObject *exc = PyErr_GetRaisedException();
        message.reset(PyObject_Str(exc));
        Py_DECREF(exc);
        if (!message) {
            return -1;
        }
        error = message.get();
    }
    return PyModule_AddObjectRef(module, error_attribute, error);
}

PyModuleDef_Slot cpuinfo_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&cpuinfo_exec)},
    // The feature table is one per process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    // report() only reads the table, which nothing writes after the execution.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_cpuinfo",
    "The CPU features and dispatch builds in use, for vorkal.show_config.",
    0,
    cpuinfo_methods,
    cpuinfo_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__cpuinfo(void) { return PyModuleDef_Init(&moduledef); }
