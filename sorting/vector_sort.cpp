// sorting/vector_sort.cpp: which build of vqsort runs (vector_sort.h), and the
// one run-time function of Highway's library that its headers call.
#include "vector_sort.h"

#include "vkl_cpu_features.h"

#include <Python.h>
#include <hwy/base.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vkl_sorting {
namespace {

// Set once, at the module's exec; read by every sort.
std::atomic<const VectorSorts *> chosen{&baseline::sorts};

}  // namespace

int choose_vector_sorts(const char *module) {
    const VectorSorts *set = &baseline::sorts;
    if (vkl_cpu_init_quiet() == 0) {
        if (vkl_cpu_x86_v3_allowed()) set = &x86_v3::sorts;
        // Highway's AVX-512 target needs F, CD, VL, DQ and BW: the X86_V4 group.
        if (vkl_cpu_x86_v3_allowed() && vkl_cpu_have(VKL_CPU_X86_V4)) set = &x86_v4::sorts;
    } else {
        PyObject *cause = PyErr_GetRaisedException();
        const int warned = PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                            "%s runs its baseline sort: the CPU feature "
                                            "settings were refused: %S",
                                            module, cause);
        Py_XDECREF(cause);
        if (warned < 0) return -1;
    }
    chosen.store(set, std::memory_order_release);
    return vkl_cpu_record_build(module, set->name);
}

const VectorSorts &vector_sorts() noexcept { return *chosen.load(std::memory_order_acquire); }

}  // namespace vkl_sorting

// Highway's headers report a failed internal check through this; the sorts
// reach it only on a fault in Highway itself.
namespace hwy {
void Abort(const char *file, int line, const char *format, ...) {
    std::fprintf(stderr, "vorkal: vector sort check failed at %s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}
}  // namespace hwy
