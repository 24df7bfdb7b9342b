// host/vkl_loop_set.h: which build of a module's loops runs in this process.
//
// Modules whose loops are compiled for the x86-64-v2 baseline and for
// x86-64-v3 (elementwise, fft) choose once, before any ufunc exists, so
// every loop of the process comes from one set.
#ifndef VKL_LOOP_SET_H
#define VKL_LOOP_SET_H

#include "vkl_cpu_features.h"

namespace vkl_host {

enum LoopSet { baseline_set = 0, x86_v3_set = 1, loop_set_count = 2 };
inline const char *const loop_set_names[loop_set_count] = {"baseline", "X86_V3"};

// The x86-64-v3 loops when the processor runs them and the environment does
// not turn them off, else the baseline (always safe).  The feature table is
// the module's own copy; a faulty environment setting is the probe module's
// to report.
inline LoopSet choose_loop_set() {
    if (vkl_cpu_init_quiet() < 0) {
        PyErr_Clear();
        return baseline_set;
    }
    return vkl_cpu_x86_v3_allowed() ? x86_v3_set : baseline_set;
}

}  // namespace vkl_host

#endif  // VKL_LOOP_SET_H
