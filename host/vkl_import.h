// host/vkl_import.h: binding a module to the array core's capsule tables.
//
// Include in exactly one translation unit per module.  The table pointers
// have internal linkage, so every module keeps its own pair.  At rest a
// pointer is null or a table that passed its checks: a failed fetch puts back
// what was there before, so a module that skips fetched tables never uses an
// unchecked table, and a module loaded earlier keeps the table it checked.
#ifndef VKL_IMPORT_H
#define VKL_IMPORT_H

#include "vkl_host.h"

// What a module requires of the running core.
struct VklBinding {
    int required_feature_version;  // lowest core feature version accepted
    const char *release_label;     // release named in the mismatch message
    bool skip_fetched;             // a table that passed once is not fetched again
};

static void **PyArray_API = nullptr;
static void **PyUFunc_API = nullptr;

namespace vkl_import_detail {

constexpr unsigned int abi_limit = VKL_ABI_VERSION;

// The core under its name, or under the old name when the first is missing.
// New reference, or nullptr with the import error pending.
inline PyObject *fetch_host_module() {
    PyObject *host = PyImport_ImportModule("vorkal._core._engine");
    if (host == nullptr && PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
        PyErr_Clear();
        host = PyImport_ImportModule("vorkal.core._engine");
    }
    return host;
}

// Look the capsule attribute up, releasing the host module either way.
inline PyObject *take_attribute(PyObject *host, const char *name) {
    PyObject *attr = PyObject_GetAttrString(host, name);
    Py_DECREF(host);
    return attr;
}

// The table inside an exact capsule (subclasses refused).  On failure sets
// RuntimeError and returns false; `table` holds whatever was read.
inline bool read_table(PyObject *attr, const char *name, void **&table) {
    if (Py_TYPE(attr) != &PyCapsule_Type) {
        PyErr_Format(PyExc_RuntimeError, "%s is not PyCapsule object", name);
        Py_DECREF(attr);
        return false;
    }
    table = static_cast<void **>(PyCapsule_GetPointer(attr, nullptr));
    Py_DECREF(attr);
    if (table == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "%s is NULL pointer", name);
        return false;
    }
    return true;
}

// The compatibility checks of the array table; false with RuntimeError set.
inline bool check_array_table(void *const *table, const VklBinding &binding) {
    if (vkl_host::abi_version(table)() > abi_limit) {
        PyErr_Format(PyExc_RuntimeError,
                     "module compiled against ABI version 0x%x but this "
                     "version of vorkal is 0x%x",
                     abi_limit, vkl_host::abi_version(table)());
        return false;
    }
    const int feature = vkl_host::feature_version(table)();
    if (feature < binding.required_feature_version) {
        PyErr_Format(PyExc_RuntimeError,
                     "module was compiled against Vorkal C-API version 0x%x "
                     "(Vorkal %s) but the running Vorkal has C-API version "
                     "0x%x. Check the section C-API incompatibility at the "
                     "Troubleshooting ImportError section at "
                     "https://vorkal.org/devdocs/user/"
                     "troubleshooting-importerror.html#c-api-incompatibility"
                     " for indications on how to solve this problem.",
                     binding.required_feature_version, binding.release_label, feature);
        return false;
    }
    const int endian = vkl_host::endianness(table)();
    if (endian == VKL_ENDIAN_LITTLE) {
        return true;
    }
    PyErr_SetString(PyExc_RuntimeError, endian == 0
                                            ? "FATAL: module compiled as unknown endian"
                                            : "FATAL: module compiled as little endian, but "
                                              "detected different endianness at runtime");
    return false;
}

// Print the cause, then replace it by the module-level ImportError.
inline int fail_binding(void **&table, void **previous, const char *message) {
    table = previous;
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, message);
    return -1;
}

}  // namespace vkl_import_detail

// Fetch and check the core's array table into PyArray_API.  0, or -1 with
// ImportError set after the cause has been printed to stderr.
[[maybe_unused]] static int import_host_array_table(const VklBinding &binding) {
    namespace d = vkl_import_detail;
    constexpr const char *failure = "vorkal._core.gridmod failed to import";
    if (binding.skip_fetched && PyArray_API != nullptr) {
        return 0;
    }
    void **const previous = PyArray_API;
    PyObject *host = d::fetch_host_module();
    if (host == nullptr) {
        return d::fail_binding(PyArray_API, previous, failure);
    }
    PyObject *attr = d::take_attribute(host, "_ARRAY_API");
    if (attr == nullptr || !d::read_table(attr, "_ARRAY_API", PyArray_API) ||
        !d::check_array_table(PyArray_API, binding)) {
        return d::fail_binding(PyArray_API, previous, failure);
    }
    return 0;
}

// Fetch the core's ufunc table into PyUFunc_API (no version checks of its
// own: the array table carries them).  0, or -1 with ImportError set.
[[maybe_unused]] static int import_host_ufunc_table(const VklBinding &binding) {
    namespace d = vkl_import_detail;
    constexpr const char *failure = "vorkal._core.opmod failed to import";
    if (binding.skip_fetched && PyUFunc_API != nullptr) {
        return 0;
    }
    void **const previous = PyUFunc_API;
    PyObject *host = d::fetch_host_module();
    if (host == nullptr) {
        PyErr_SetString(PyExc_ImportError, "_engine failed to import");
        return d::fail_binding(PyUFunc_API, previous, failure);
    }
    PyObject *attr = d::take_attribute(host, "_UFUNC_API");
    if (attr == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "_UFUNC_API not found");
        return d::fail_binding(PyUFunc_API, previous, failure);
    }
    if (!d::read_table(attr, "_UFUNC_API", PyUFunc_API)) {
        return d::fail_binding(PyUFunc_API, previous, failure);
    }
    return 0;
}

#endif  // VKL_IMPORT_H
