// reductions/_reductions.cpp: the module vorkal._core._reductions.
//
// Each reduction of the standard is an attribute holding a capsule of its
// kernel table, which vorkal's Python functions hand to the core's _reduce;
// the lane functions (scans, differences, non-zero positions) work on arrays
// vorkal's Python layer allocates.
#include "array_args.h"
#include "counting.h"
#include "kernel_support.h"
#include "scans.h"
#include "vkl_import.h"
#include "vkl_module_args.h"
#include "vkl_ref.h"

namespace vkl_reductions {

// Builds the Python extension module that publishes reduction kernel tables and lane functions.
// Importing it returns a module definition, from which the interpreter creates the module and runs
// reductions_exec; that step imports the host's array table, sets array_type and adds one capsule
// per kernel table. The pointer is null until then and is shared by the whole process. The ufunc
// table is imported separately, when make_where is called.
PyTypeObject *array_type = nullptr;

}  // namespace vkl_reductions

namespace {

constexpr VklBinding reductions_binding = {0x11, "1.25", true};

// The order here does not affect lookup, since each table carries its own attribute name. Names
// must differ across both lists, or a later capsule would replace an earlier one.
const vkl_reductions::Table *const tables[] = {
    &vkl_reductions::sum_table,    &vkl_reductions::prod_table,
    &vkl_reductions::mean_table,   &vkl_reductions::max_table,
    &vkl_reductions::min_table,    &vkl_reductions::argmax_table,
    &vkl_reductions::argmin_table, &vkl_reductions::all_table,
    &vkl_reductions::any_table,    &vkl_reductions::count_nonzero_table,
    &vkl_reductions::var_table,    &vkl_reductions::std_table,
};

// The NaN-skipping reductions (nan_kernels.cpp).
const vkl_reductions::Table *const nan_tables[] = {
    &vkl_reductions::nansum_table,    &vkl_reductions::nanprod_table,
    &vkl_reductions::nanmean_table,   &vkl_reductions::nanvar_table,
    &vkl_reductions::nanstd_table,    &vkl_reductions::nanmax_table,
    &vkl_reductions::nanmin_table,    &vkl_reductions::nanargmax_table,
    &vkl_reductions::nanargmin_table,
};

using vkl_host::guarded;

PyObject *make_where_entry(PyObject *, PyObject *) {
    // This must come before PyUFunc_API is read below; loading the module imports only the array
    // table.
    if (import_host_ufunc_table(reductions_binding) < 0) return nullptr;
    return vkl_reductions::make_where(PyUFunc_API);
}

// Each docstring opens with a signature and a "--" line, which CPython splits off as
// __text_signature__ for inspect and help.
PyMethodDef reductions_methods[] = {
    {"cumulative", guarded<vkl_reductions::cumulative>, METH_VARARGS,
     PyDoc_STR("cumulative(x, out, axis, prod, include_initial)\n--\n\n"
               "Running sums (prod false) or products of x along axis into out.")},
    {"diff", guarded<vkl_reductions::diff>, METH_VARARGS,
     PyDoc_STR("diff(x, out, axis)\n--\n\nout = x[1:] - x[:-1] along axis.")},
    {"nonzero_fill", guarded<vkl_reductions::nonzero_fill>, METH_VARARGS,
     PyDoc_STR("nonzero_fill(x, out)\n--\n\nThe indices of x's non-zero elements into the "
               "int64 array out of shape (x.ndim, count); returns how many it wrote (fewer "
               "when another thread changed x since the count).")},
    {"bincount", guarded<vkl_reductions::bincount>, METH_VARARGS,
     PyDoc_STR("bincount(x, weights, minlength)\n--\n\nA bytearray of the int64 counts (or "
               "float64 summed weights) of each value of the 1-d integer x.")},
    {"histogram", guarded<vkl_reductions::histogram>, METH_VARARGS,
     PyDoc_STR("histogram(x, weights, edges, uniform, out)\n--\n\nCounts (or sums the "
               "float64 weights of) x between the ascending float64 edges into out.")},
    {"make_where", make_where_entry, METH_NOARGS,
     PyDoc_STR("make_where()\n--\n\nA new ufunc where(condition, x1, x2).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

int reductions_exec(PyObject *module) {
    if (import_host_array_table(reductions_binding) < 0) return -1;
    // Reads PyArray_API, so it has to follow the import above.
    vkl_reductions::array_type = vkl_host::array_type(PyArray_API);
    for (const vkl_reductions::Table *t : tables) {
        // The capsule holds the table's address, not a copy, and has no destructor because the
        // table has static storage. The const_cast is there only because PyCapsule_New takes a
        // plain void pointer.
        PyObject *capsule =
            PyCapsule_New(const_cast<VklReduceTable *>(&t->table), VKL_REDUCE_CAPSULE, nullptr);
        // PyModule_Add takes over the capsule's reference even when it fails, so no release is
        // needed on either path. Returning -1 makes the import fail.
        if (capsule == nullptr || PyModule_Add(module, t->attribute, capsule) < 0) return -1;
    }
    for (const vkl_reductions::Table *t : nan_tables) {
        PyObject *capsule =
            PyCapsule_New(const_cast<VklReduceTable *>(&t->table), VKL_REDUCE_CAPSULE, nullptr);
        if (capsule == nullptr || PyModule_Add(module, t->attribute, capsule) < 0) return -1;
    }
    return 0;
}

PyModuleDef_Slot reductions_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(reductions_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

// The size of 0 means no per-module state; multi-phase initialisation requires a size that is not
// negative.
PyModuleDef reductions_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_reductions",
    "Reduction kernels (one capsule per function, read by the core's _reduce) and\n"
    "lane functions: scans, differences, non-zero positions.",
    0,
    reductions_methods,
    reductions_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns the definition and not a finished module, so the slots run afterwards.
PyMODINIT_FUNC PyInit__reductions(void) { return PyModuleDef_Init(&reductions_moduledef); }
