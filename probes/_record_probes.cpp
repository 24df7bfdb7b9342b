// probes/_record_probes.cpp: probe module for ufunc loops registered on a record dtype.
//
// Publishes `add_triplet`, a loop-less ufunc that receives one loop for a record
// of three uint64 fields, and `register_fail`, which repeats that set-up on a
// private ufunc and reports the core's verdict on registering the loop twice.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include <cstdint>
#include <cstring>

namespace {

// Both tables are fetched and verified on every initialisation.
constexpr VklBinding record_probes_binding{0x16, "2.5", false};

using vkl_host::Ref;

// Element layout the loop relies on: f0, f1, f2 as consecutive uint64 values.
constexpr vkl_intp record_field_offset[3] = {0, 8, 16};

// The record data need not be 8-byte aligned (views of byte buffers), so the
// fields are moved with memcpy rather than dereferenced.
void add_uint64_triplet(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                        void * /*data*/) {
    const vkl_intp n = dimensions[0];
    const vkl_intp s0 = steps[0], s1 = steps[1], s2 = steps[2];
    char *x = args[0], *y = args[1], *z = args[2];
    for (vkl_intp i = 0; i < n; ++i, x += s0, y += s1, z += s2) {
        // Field by field, so an output that coincides with an input still
        // sees each input field before it is overwritten.
        for (vkl_intp off : record_field_offset) {
            std::uint64_t a, b;
            std::memcpy(&a, x + off, sizeof a);
            std::memcpy(&b, y + off, sizeof b);
            const std::uint64_t sum = a + b;  // wraps modulo 2^64
            std::memcpy(z + off, &sum, sizeof sum);
        }
    }
}

// A ufunc with no loops; the record loop is registered afterwards.
Ref create_triplet_ufunc(const char *doc) {
    return Ref(vkl_host::ufunc_create(PyUFunc_API)(nullptr, nullptr, nullptr, 0, 2, 1, -1,
                                                   "add_triplet", doc, 0));
}

// The record dtype [("f0", "u8"), ("f1", "u8"), ("f2", "u8")], or null with
// the error set.
Ref create_triplet_descr() {
    Ref spec(Py_BuildValue("[(s, s), (s, s), (s, s)]", "f0", "u8", "f1", "u8", "f2", "u8"));
    if (!spec) {
        return Ref();
    }
    VklDescrObject *descr = nullptr;
    const int rc = vkl_host::descr_from_spec(PyArray_API)(spec.get(), &descr);
    Ref owned(descr);
    if (rc < 0 || !owned) {
        return Ref();
    }
    return owned;
}

int register_triplet_loop(PyObject *ufunc, VklDescrObject *descr) {
    VklDescrObject *operand_descrs[3] = {descr, descr, descr};
    return vkl_host::register_record_loop(PyUFunc_API)(ufunc, descr, add_uint64_triplet,
                                                       operand_descrs, nullptr);
}

PyObject *register_fail(PyObject * /*module*/, PyObject * /*unused*/) {
    Ref ufunc = create_triplet_ufunc("add_triplet_docstring");
    if (!ufunc) {
        return nullptr;
    }
    Ref descr = create_triplet_descr();
    if (!descr) {
        return nullptr;
    }
    if (register_triplet_loop(ufunc.get(), descr.descr()) < 0) {
        return nullptr;
    }
    // The core is expected to refuse this one: the record dtype already has a loop.
    if (register_triplet_loop(ufunc.get(), descr.descr()) < 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef record_probes_methods[] = {
    {"register_fail", register_fail, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_record_probes",
    nullptr,
    -1,
    record_probes_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__record_probes(void) {
    if (import_host_array_table(record_probes_binding) < 0 ||
        import_host_ufunc_table(record_probes_binding) < 0) {
        return nullptr;
    }
    Ref module(PyModule_Create2(&moduledef, PYTHON_API_VERSION));
    if (!module) {
        return nullptr;
    }
    Ref ufunc = create_triplet_ufunc(nullptr);
    if (!ufunc) {
        return nullptr;
    }
    Ref descr = create_triplet_descr();
    if (!descr) {
        return nullptr;
    }
    // Neither status below is examined: a failure leaves its error pending,
    // and the interpreter then fails the import.
    register_triplet_loop(ufunc.get(), descr.descr());
    descr.reset();
    PyDict_SetItemString(PyModule_GetDict(module.get()), "add_triplet", ufunc.get());
    return module.release();
}
