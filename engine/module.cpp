// engine/module.cpp: the array core module vorkal._core._engine and the two
// capsule tables through which every other module reaches it.
#include "core.h"
#include "memory.h"
#include "reduce.h"
#include "threads.h"
#include "ufunc_impl.h"
#include "vkl_run_info.h"

namespace vkl_engine {
namespace {

// The tables handed out in the capsules; slots the core does not fill stay null.
void *engine_array_api[VKL_ARRAY_API_SIZE];
void *engine_ufunc_api[VKL_UFUNC_API_SIZE];

unsigned int engine_abi_version() { return VKL_ABI_VERSION; }
int engine_endianness() { return VKL_ENDIAN_LITTLE; }
int engine_feature_version() { return VKL_FEATURE_VERSION; }

// Array table slot DescrFromSpec, behind the boundary like every entry.
int engine_descr_from_spec(PyObject *obj, VklDescrObject **out) {
    return python_boundary<int>([&] { return descr_converter(obj, out); });
}

// Erases the function's type so that it fits a void pointer slot. Nothing checks the signature
// afterwards: a caller has to cast the slot back to exactly the type stored here.
template <class Fn>
void *entry(Fn fn) {
    return reinterpret_cast<void *>(fn);
}

// The slot indices are the layout shared with the modules that read the tables, so an entry must
// stay under its own index.
void engine_fill_tables() {
    engine_array_api[ArrayApi_AbiVersion] = entry(engine_abi_version);
    engine_array_api[ArrayApi_ArrayType] = &ArrayType;
    engine_array_api[ArrayApi_DescrFromSpec] = entry(engine_descr_from_spec);
    engine_array_api[ArrayApi_Endianness] = entry(engine_endianness);
    engine_array_api[ArrayApi_FeatureVersion] = entry(engine_feature_version);
    // Copies the pointer held at this moment, where ArrayType above gives its own address; the
    // fill therefore comes after the init calls in engine_exec.
    engine_array_api[ArrayApi_Int32DTypeClass] = Int32DTypeClass;

    engine_ufunc_api[UfuncApi_UfuncType] = &UFuncType;
    engine_ufunc_api[UfuncApi_Create] = entry(ufunc_create);
    engine_ufunc_api[UfuncApi_ReplaceLoop] = entry(ufunc_replace_loop);
    engine_ufunc_api[UfuncApi_CreateWithSignature] = entry(ufunc_create_with_signature);
    engine_ufunc_api[UfuncApi_RegisterRecordLoop] = entry(ufunc_register_record_loop);
    engine_ufunc_api[UfuncApi_AddSpecLoop] = entry(ufunc_add_spec_loop);
    engine_ufunc_api[UfuncApi_SetIndexedLoop] = entry(ufunc_set_indexed_loop);
}

const VklRunInfo engine_run_info = {uf::divisible_run, uf::stream_results};

// The capsule itself is unnamed, so PyCapsule_GetPointer must be given a null name; `name` is only
// the module attribute. It has no destructor, as the table is static. PyModule_Add takes over the
// reference even when it fails, so nothing is released here.
int engine_add_capsule(PyObject *module, const char *name, void **table) {
    PyObject *capsule = PyCapsule_New(static_cast<void *>(table), nullptr, nullptr);
    if (capsule == nullptr) return -1;
    return PyModule_Add(module, name, capsule);
}

// Runs once the module object exists. Any step that returns -1 ends the import, and the capsules
// are added only after the tables are filled.
int engine_exec(PyObject *module) {
    if (dtype_module_init(module) < 0) return -1;
    if (array_module_init(module) < 0) return -1;
    if (memory_module_init(module) < 0) return -1;
    if (ufunc_module_init(module) < 0) return -1;
    if (threads::threads_module_init(module) < 0) return -1;
    if (reduce_module_init(module) < 0) return -1;
    engine_fill_tables();
    if (engine_add_capsule(module, "_ARRAY_API", engine_array_api) < 0) return -1;
    if (engine_add_capsule(module, "_UFUNC_API", engine_ufunc_api) < 0) return -1;
    // The capsule's API takes a non-const pointer; the table is never written.
    PyObject *run_info =
        PyCapsule_New(const_cast<VklRunInfo *>(&engine_run_info), VKL_RUN_INFO_CAPSULE, nullptr);
    // This capsule, unlike the two tables, carries a name that readers must pass to get the
    // pointer.
    if (run_info == nullptr || PyModule_Add(module, "_RUN_INFO", run_info) < 0) return -1;
    return 0;
}

// The tables and AxisError are process-wide globals, which subinterpreters would share.
PyModuleDef_Slot engine_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(engine_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

// The size of 0 means no per-module state; the functions are added by the init calls, not listed
// here.
PyModuleDef engine_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_engine",
    "The array core: dtypes, arrays and ufuncs; modules plug their loops into\n"
    "it through the capsule tables _ARRAY_API and _UFUNC_API.",
    0,
    nullptr,
    engine_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vkl_engine

// Only hands back the definition: the import system then creates the module and runs engine_exec.
PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&vkl_engine::engine_moduledef); }
