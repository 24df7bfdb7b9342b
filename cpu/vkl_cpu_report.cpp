// cpu/vkl_cpu_report.cpp: the feature name table and the Python-facing reports.
#include "vkl_cpu_features.h"

#include <cstdint>

namespace {

// Rows are walked front to back by vkl_cpu_features_dict, so their order becomes the key order of
// the report, and id goes to vkl_cpu_have unchanged.
struct FeatureName {
    std::int32_t id;
    const char *name;
};

// Report order; 103 is listed under both of its names.
const FeatureName features[] = {
    {VKL_CPU_MMX, "MMX"},
    {VKL_CPU_SSE, "SSE"},
    {VKL_CPU_SSE2, "SSE2"},
    {VKL_CPU_SSE3, "SSE3"},
    {VKL_CPU_SSSE3, "SSSE3"},
    {VKL_CPU_SSE41, "SSE41"},
    {VKL_CPU_POPCNT, "POPCNT"},
    {VKL_CPU_SSE42, "SSE42"},
    {VKL_CPU_X86_V2, "X86_V2"},
    {VKL_CPU_AVX, "AVX"},
    {VKL_CPU_F16C, "F16C"},
    {VKL_CPU_XOP, "XOP"},
    {VKL_CPU_FMA4, "FMA4"},
    {VKL_CPU_FMA3, "FMA3"},
    {VKL_CPU_AVX2, "AVX2"},
    {VKL_CPU_LAHF, "LAHF"},
    {VKL_CPU_CX16, "CX16"},
    {VKL_CPU_MOVBE, "MOVBE"},
    {VKL_CPU_BMI, "BMI"},
    {VKL_CPU_BMI2, "BMI2"},
    {VKL_CPU_LZCNT, "LZCNT"},
    {VKL_CPU_GFNI, "GFNI"},
    {VKL_CPU_VPCLMULQDQ, "VPCLMULQDQ"},
    {VKL_CPU_VAES, "VAES"},
    {VKL_CPU_X86_V3, "X86_V3"},
    {VKL_CPU_AVX512F, "AVX512F"},
    {VKL_CPU_AVX512CD, "AVX512CD"},
    {VKL_CPU_AVX512ER, "AVX512ER"},
    {VKL_CPU_AVX512PF, "AVX512PF"},
    {VKL_CPU_AVX5124FMAPS, "AVX5124FMAPS"},
    {VKL_CPU_AVX5124VNNIW, "AVX5124VNNIW"},
    {VKL_CPU_AVX512VPOPCNTDQ, "AVX512VPOPCNTDQ"},
    {VKL_CPU_AVX512VL, "AVX512VL"},
    {VKL_CPU_AVX512BW, "AVX512BW"},
    {VKL_CPU_AVX512DQ, "AVX512DQ"},
    {VKL_CPU_AVX512VNNI, "AVX512VNNI"},
    {VKL_CPU_AVX512IFMA, "AVX512IFMA"},
    {VKL_CPU_AVX512VBMI, "AVX512VBMI"},
    {VKL_CPU_AVX512VBMI2, "AVX512VBMI2"},
    {VKL_CPU_AVX512BITALG, "AVX512BITALG"},
    {VKL_CPU_AVX512FP16, "AVX512FP16"},
    {VKL_CPU_AVX512BF16, "AVX512BF16"},
    {VKL_CPU_AVX512_KNL, "AVX512_KNL"},
    {VKL_CPU_AVX512_KNM, "AVX512_KNM"},
    {VKL_CPU_AVX512_SKX, "AVX512_SKX"},
    {VKL_CPU_X86_V4, "X86_V4"},
    {VKL_CPU_AVX512_CLX, "AVX512_CLX"},
    {VKL_CPU_AVX512_CNL, "AVX512_CNL"},
    {VKL_CPU_AVX512_ICL, "AVX512_ICL"},
    {VKL_CPU_AVX512_SPR, "AVX512_SPR"},
    {VKL_CPU_VSX, "VSX"},
    {VKL_CPU_VSX2, "VSX2"},
    {VKL_CPU_VSX3, "VSX3"},
    {VKL_CPU_VSX4, "VSX4"},
    {VKL_CPU_VX, "VX"},
    {VKL_CPU_VXE, "VXE"},
    {VKL_CPU_VXE2, "VXE2"},
    {VKL_CPU_NEON, "NEON"},
    {VKL_CPU_NEON_FP16, "NEON_FP16"},
    {VKL_CPU_NEON_VFPV4, "NEON_VFPV4"},
    {VKL_CPU_ASIMD, "ASIMD"},
    {VKL_CPU_FPHP, "FPHP"},
    {VKL_CPU_ASIMDHP, "ASIMDHP"},
    {VKL_CPU_ASIMDDP, "ASIMDDP"},
    {VKL_CPU_ASIMDFHM, "ASIMDFHM"},
    {VKL_CPU_SVE, "SVE"},
    {VKL_CPU_RVV, "RVV"},
    {VKL_CPU_LSX, "LSX"},
};
// Adding or removing a row means changing this number too. The check covers only the count: a row
// whose id and name disagree still compiles.
static_assert(sizeof features / sizeof features[0] == 68, "one row per feature name");

// Builds a new list from the first count entries of names, which the caller must size correctly
// because nothing here checks the bound.
PyObject *string_list(const char *const *names, Py_ssize_t count) {
    PyObject *list = PyList_New(count);
    if (list == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *s = PyUnicode_FromString(names[i]);
        if (s == nullptr) {
            // Slots not yet filled are still null, which list deallocation accepts, so a partly
            // built list can be dropped at any index.
            Py_DECREF(list);
            return nullptr;
        }
        // Takes over the reference to s, so s needs no Py_DECREF. The macro skips the release of
        // an old item, which is right only for a fresh list like this one.
        PyList_SET_ITEM(list, i, s);
    }
    return list;
}

}  // namespace

// Takes a snapshot of the table, so it belongs after one of the init calls. AVX512_SKX and X86_V4
// read the same byte and therefore show the same value under two keys.
PyObject *vkl_cpu_features_dict(void) {
    PyObject *dict = PyDict_New();
    if (dict == nullptr) {
        return nullptr;
    }
    for (const FeatureName &f : features) {
        PyObject *value = vkl_cpu_have(f.id) ? Py_True : Py_False;
        // The dict takes its own reference to the value and to the key it makes, so the borrowed
        // Py_True or Py_False needs no counting here.
        if (PyDict_SetItemString(dict, f.name, value) < 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

// A constant list: it names what the init checks for, and does not look at the table.
PyObject *vkl_cpu_baseline_list(void) {
    static const char *const names[] = {"X86_V2"};
    return string_list(names, 1);
}

// Also constant: a target appears here whether or not the processor has it or the environment left
// it on. The count passed below must match the number of names.
PyObject *vkl_cpu_dispatch_list(void) {
    static const char *const names[] = {"X86_V3", "X86_V4", "AVX512_ICL", "AVX512_SPR"};
    return string_list(names, 4);
}

namespace {

// The interpreter-state dict entry that holds {module: build}.
constexpr const char *builds_key = "vorkal.cpu.builds";

// The records of this interpreter, created on demand (borrowed), or null with
// an exception set.
PyObject *builds_record(void) {
    // The call returns a borrowed dict, or null without raising, which is why the error is set by
    // hand below.
    PyObject *state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "no interpreter state dict for the CPU build records");
        return nullptr;
    }
    PyObject *record = nullptr;
    // A missing key is no error: the call returns 0 and leaves record null. When the key is found,
    // record is a strong reference, so both paths reach the Py_DECREF below owning exactly one.
    if (PyDict_GetItemStringRef(state, builds_key, &record) < 0) {
        return nullptr;
    }
    if (record == nullptr) {
        record = PyDict_New();
        if (record == nullptr || PyDict_SetItemString(state, builds_key, record) < 0) {
            // Needs the null-tolerant form, since this branch is also taken when PyDict_New itself
            // failed.
            Py_XDECREF(record);
            return nullptr;
        }
    }
    // The state dict keeps it alive for the interpreter's lifetime.
    Py_DECREF(record);
    // Other extension code in the interpreter can write to the state dict as well, so the type of
    // a found entry is checked before the callers use it as a dict.
    if (!PyDict_Check(record)) {
        PyErr_SetString(PyExc_RuntimeError, "the CPU build records are not a dict");
        return nullptr;
    }
    return record;
}

}  // namespace

// A second call for the same module replaces its earlier build. Modules that link their own copy
// of this code still meet in one dict, because it is found by key in the interpreter state.
int vkl_cpu_record_build(const char *module, const char *build) {
    PyObject *record = builds_record();
    if (record == nullptr) {
        return -1;
    }
    PyObject *value = PyUnicode_FromString(build);
    if (value == nullptr) {
        return -1;
    }
    const int rc = PyDict_SetItemString(record, module, value);
    // The dict holds its own reference after a successful store, so ours is released whatever rc
    // says.
    Py_DECREF(value);
    return rc;
}

// Returns a copy so that a caller can change the result without altering the records. Before
// anything is recorded it returns an empty dict, and builds_record stores the empty original as a
// side effect.
PyObject *vkl_cpu_recorded_builds(void) {
    PyObject *record = builds_record();
    return record == nullptr ? nullptr : PyDict_Copy(record);
}
