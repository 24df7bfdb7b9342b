// host/vkl_loop_set.h: which build of a module's loops runs in this process.
//
// Modules whose loops are compiled for the x86-64-v2 baseline, for
// x86-64-v3 and for x86-64-v4 (elementwise, fft) choose once, before any
// ufunc exists, so every loop of the process comes from one set.
#ifndef VKL_LOOP_SET_H
#define VKL_LOOP_SET_H

#include "vkl_cpu_features.h"

namespace vkl_host {

enum LoopSet { baseline_set = 0, x86_v3_set = 1, x86_v4_set = 2, loop_set_count = 3 };
inline const char *const loop_set_names[loop_set_count] = {"baseline", "X86_V3", "X86_V4"};

// The widest set up to `widest` that the processor runs and the environment
// does not turn off, else the baseline (always safe).  A module passes the
// widest set that measured faster for it.  The feature table is
// the module's own copy.  When the detection refuses the environment's
// setting, `module` loads the baseline and says why in a RuntimeWarning
// (the error is not dropped; the probe module raises it).  0, or -1 with an
// error set when the warning is raised as an error.
inline int choose_loop_set(const char *module, LoopSet widest, LoopSet *set) {
    *set = baseline_set;
    if (vkl_cpu_init_quiet() == 0) {
        if (widest >= x86_v4_set && vkl_cpu_x86_v4_allowed()) {
            *set = x86_v4_set;
        } else if (widest >= x86_v3_set && vkl_cpu_x86_v3_allowed()) {
            *set = x86_v3_set;
        }
        return 0;
    }
    PyObject *cause = PyErr_GetRaisedException();
    const int warned = PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                        "%s runs its baseline loops: the CPU feature "
                                        "settings were refused: %S",
                                        module, cause);
    Py_XDECREF(cause);
    return warned;
}

}  // namespace vkl_host

#endif  // VKL_LOOP_SET_H
