// sorting/vector_sort.cpp: which build of vqsort runs (vector_sort.h), and the
// one run-time function of Highway's library that its headers call.
#include "vector_sort.h"

#include "vkl_cpu_features.h"
#include "vkl_loop_set.h"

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
    vkl_host::LoopSet set = vkl_host::baseline_set;
    if (vkl_host::choose_loop_set(module, vkl_host::x86_v4_set, &set) < 0) return -1;
    static const VectorSorts *const builds[vkl_host::loop_set_count] = {
        &baseline::sorts, &x86_v3::sorts, &x86_v4::sorts};
    chosen.store(builds[set], std::memory_order_release);
    return vkl_cpu_record_build(module, vkl_host::loop_set_names[set]);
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
