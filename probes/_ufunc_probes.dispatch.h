// probes/_ufunc_probes.dispatch.h: symbols of the dispatch unit, in its baseline and X86_V3 builds.
//
// Both builds are linked into _ufunc_probes; their symbols are exported so
// the dispatch choice can be seen from outside the module.
#ifndef VKL_UFUNC_PROBES_DISPATCH_H
#define VKL_UFUNC_PROBES_DISPATCH_H

#include <Python.h>

#define VKL_DISPATCH_EXPORT __attribute__((visibility("default")))

extern "C" {

VKL_DISPATCH_EXPORT const char *_ufunc_probes_dispatch_func(void);
VKL_DISPATCH_EXPORT extern const char *const _ufunc_probes_dispatch_var;
VKL_DISPATCH_EXPORT void _ufunc_probes_dispatch_attach(PyObject *list);

VKL_DISPATCH_EXPORT const char *_ufunc_probes_dispatch_func_X86_V3(void);
VKL_DISPATCH_EXPORT extern const char *const _ufunc_probes_dispatch_var_X86_V3;
VKL_DISPATCH_EXPORT void _ufunc_probes_dispatch_attach_X86_V3(PyObject *list);

}  // extern "C"

#undef VKL_DISPATCH_EXPORT

#endif  // VKL_UFUNC_PROBES_DISPATCH_H
