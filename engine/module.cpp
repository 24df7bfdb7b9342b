// engine/module.cpp: placeholder for the array core module.
#include "vkl_host.h"

static PyModuleDef_Slot engine_slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr} /* sentinel */
};

static PyModuleDef engine_moduledef = {
    PyModuleDef_HEAD_INIT, "_engine", nullptr, 0, nullptr, engine_slots,
    nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&engine_moduledef); }
