// sorting/_sorting.cpp: the module vorkal._core._sorting: sort and argsort
// along an axis, the runs of unique, searchsorted and isin.
#include "functions.h"
#include "sort_lane.h"
#include "vector_sort.h"
#include "vkl_import.h"
#include "vkl_module_args.h"
#include "vkl_ref.h"

namespace vkl_sorting {

// One pointer for the whole process, not per module object. It stays null until sorting_exec fills
// it, so nothing here may check an array before the module has executed.
PyTypeObject *array_type = nullptr;

// Supplies the stored array type to the shared checker, so callers name only the argument and
// whether they write to it. A nullptr result means the caller must return at once, as
// order_statistics does; that function also never releases the pointer it gets.
VklArrayObject *array_arg(PyObject *o, const char *what, bool writeable) {
    return vkl_host::array_arg(array_type, o, what, writeable);
}

}  // namespace vkl_sorting

namespace {

constexpr VklBinding sorting_binding = {0x11, "1.25", true};

using vkl_host::guarded;

// Each entry goes through guarded and takes positional arguments only, as one tuple. In each
// docstring the text before the "--" line is the signature CPython exposes as __text_signature__,
// so keep that layout and match the order in which the function parses its arguments.
PyMethodDef sorting_methods[] = {
    {"sort", guarded<vkl_sorting::sort>, METH_VARARGS,
     PyDoc_STR("sort(x, axis, descending, stable)\n--\n\nSorts x in place along axis.")},
    {"argsort", guarded<vkl_sorting::argsort>, METH_VARARGS,
     PyDoc_STR("argsort(x, out, axis, descending, stable)\n--\n\nThe positions that sort x "
               "along axis, into the int64 array out.")},
    {"unique_sort", guarded<vkl_sorting::unique_sort>, METH_VARARGS,
     PyDoc_STR("unique_sort(flat, perm)\n--\n\nSorts the 1-d array flat in place (stably through "
               "perm unless None); returns the number of runs of equal values.")},
    {"unique_fill", guarded<vkl_sorting::unique_fill>, METH_VARARGS,
     PyDoc_STR("unique_fill(sorted, perm, values, indices, inverse, counts)\n--\n\nFills the "
               "arrays of unique from the runs of sorted.")},
    {"searchsorted", guarded<vkl_sorting::searchsorted>, METH_VARARGS,
     PyDoc_STR("searchsorted(x1, x2, out, right, sorter)\n--\n\nInsertion points of x2's "
               "elements into the sorted 1-d x1, into out.")},
    {"isin", guarded<vkl_sorting::isin>, METH_VARARGS,
     PyDoc_STR("isin(x1, sorted, out, invert)\n--\n\nWhether each element of x1 is in the "
               "ascending 1-d array sorted, into the bool array out.")},
    {"partition", guarded<vkl_sorting::partition>, METH_VARARGS,
     PyDoc_STR("partition(x, kth, axis)\n--\n\nPuts x in order at the ascending int64 "
               "positions kth along axis, in place.")},
    {"argpartition", guarded<vkl_sorting::argpartition>, METH_VARARGS,
     PyDoc_STR("argpartition(x, out, kth, axis)\n--\n\nThe positions that partition x at kth "
               "along axis, into the int64 array out.")},
    {"order_statistics", guarded<vkl_sorting::order_statistics>, METH_VARARGS,
     PyDoc_STR("order_statistics(x, kth, out, nans)\n--\n\nThe values a sort of each row of "
               "the 2-d x would put at the ascending positions kth, into out (rows, len(kth)); "
               "each row's NaN count into nans unless None.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// Runs once the module object exists; a negative return makes the import fail. The order matters:
// the import fills PyArray_API, which the next line reads for the array type.
int sorting_exec(PyObject *module) {
    if (import_host_array_table(sorting_binding) < 0) return -1;
    vkl_sorting::array_type = vkl_host::array_type(PyArray_API);
    // Must come before sort_backend() is read below, since the string stored as "backend" reports
    // the choice made here.
    if (vkl_sorting::choose_vector_sorts("vorkal._core._sorting") < 0) return -1;
    return PyModule_AddStringConstant(module, "backend", vkl_sorting::sort_backend());
}

// Subinterpreters are refused, in keeping with the process-wide array_type. There is no Py_mod_gil
// slot, so a free-threaded interpreter turns the GIL back on when it imports this module.
PyModuleDef_Slot sorting_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(sorting_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

// The 0 is the per-module state size: nothing is kept in the module object, and multi-phase
// initialization needs a non-negative value.
PyModuleDef sorting_moduledef = {
    PyModuleDef_HEAD_INIT,
    "_sorting",
    "Sorting, unique runs and binary searches on arrays vorkal's Python layer makes.",
    0,
    sorting_methods,
    sorting_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Only hands back the definition; the import machinery then creates the module and calls
// sorting_exec through its slot.
PyMODINIT_FUNC PyInit__sorting(void) { return PyModuleDef_Init(&sorting_moduledef); }
