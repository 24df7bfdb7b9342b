// linalg/python_xerbla.cpp: turns a LAPACK argument-error report into ValueError.
#include "python_xerbla.h"

#include <Python.h>

namespace {

constexpr char xerbla_format[] = "On entry to %.*s parameter number %d had an illegal value";

// LAPACK routine names have at most six significant characters.
constexpr int xerbla_name_max = 6;

// The format text (terminator included), the name and four more bytes for
// the number: the longest message (an 11-character number) is cut by one.
constexpr int xerbla_buffer_size = sizeof(xerbla_format) + xerbla_name_max + 4;

}  // namespace

extern "C" int xerbla_(const char *name, const int *position) {
    int length = 0;
    while (length < xerbla_name_max && name[length] != '\0') {
        ++length;
    }
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }

    // The caller may have released the lock (the module's `xerbla` does).
    const PyGILState_STATE gil = PyGILState_Ensure();
    char message[xerbla_buffer_size];
    PyOS_snprintf(message, sizeof(message), xerbla_format, length, name, *position);
    PyErr_SetString(PyExc_ValueError, message);
    PyGILState_Release(gil);
    return 0;
}
