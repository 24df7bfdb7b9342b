// probes/_ufunc_probes.dispatch.cpp: the dispatchable unit, built once per CPU target.
//
// The baseline build defines the plain names; a build with
// -DVKL_DISPATCH_SUFFIX=_X86_V3 (and -march=x86-64-v3) appends the suffix to
// every symbol and to the texts they report.
#include "_ufunc_probes.dispatch.h"

#define VKL_DISPATCH_CAT_(a, b) a##b
#define VKL_DISPATCH_CAT(a, b) VKL_DISPATCH_CAT_(a, b)
#define VKL_DISPATCH_STR_(x) #x
#define VKL_DISPATCH_STR(x) VKL_DISPATCH_STR_(x)

#ifdef VKL_DISPATCH_SUFFIX
#define VKL_DISPATCH_NAME(name) VKL_DISPATCH_CAT(name, VKL_DISPATCH_SUFFIX)
#define VKL_DISPATCH_TEXT(text) text VKL_DISPATCH_STR(VKL_DISPATCH_SUFFIX)
#else
#define VKL_DISPATCH_NAME(name) name
#define VKL_DISPATCH_TEXT(text) text
#endif

extern "C" {

const char *VKL_DISPATCH_NAME(_ufunc_probes_dispatch_func)(void) {
    return VKL_DISPATCH_TEXT("func");
}

const char *const VKL_DISPATCH_NAME(_ufunc_probes_dispatch_var) = VKL_DISPATCH_TEXT("var");

void VKL_DISPATCH_NAME(_ufunc_probes_dispatch_attach)(PyObject *list) {
    PyObject *item = PyUnicode_FromString(VKL_DISPATCH_TEXT("func"));
    if (item == nullptr) {
        return;
    }
    PyList_Append(list, item);  // a failure stays pending for the caller
    Py_DECREF(item);
}

}  // extern "C"

#undef VKL_DISPATCH_TEXT
#undef VKL_DISPATCH_NAME
#undef VKL_DISPATCH_STR
#undef VKL_DISPATCH_STR_
#undef VKL_DISPATCH_CAT
#undef VKL_DISPATCH_CAT_
