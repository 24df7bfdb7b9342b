// linalg/blas_load.cpp: loading OpenBLAS on first use (blas_load.h says why).
#include "lapack_api.h"

#include "blas_fork_guard.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#ifndef VKL_OPENBLAS_LIBRARY
#error "build with -DVKL_OPENBLAS_LIBRARY=<the OpenBLAS the module was built against>"
#endif

namespace vkl_linalg {
namespace {

// What OpenBLAS reads for its thread count: one the user set stands.
constexpr const char *thread_variables[] = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS",
                                            "OMP_NUM_THREADS"};

BlasLibrary load() noexcept {
    BlasLibrary lib;
    bool hold = true;
    for (const char *v : thread_variables) hold = hold && std::getenv(v) == nullptr;
    if (hold) setenv("OPENBLAS_NUM_THREADS", "1", 1);
    // Never closed: the library stays for the process, as extension modules do.
    void *handle = dlopen(VKL_OPENBLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
    if (hold) unsetenv("OPENBLAS_NUM_THREADS");
    if (handle == nullptr) {
        std::snprintf(lib.error, sizeof lib.error, "%s", dlerror());
        return lib;
    }
#define VKL_BLAS_FIND(f)                                             \
    lib.f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f));     \
    if (lib.f == nullptr) {                                          \
        std::snprintf(lib.error, sizeof lib.error, "it has no " #f); \
        return lib;                                                  \
    }
    VKL_BLAS_ROUTINES(VKL_BLAS_FIND)
#undef VKL_BLAS_FIND
    // After OpenBLAS's own fork handler, so that ours runs before it.
    if (!register_blas_fork_guard()) {
        std::snprintf(lib.error, sizeof lib.error, "cannot register its fork handler");
        return lib;
    }
    // One thread is what the held load leaves; another count was chosen
    // before (OpenBLAS already loaded by another module) and stands.
    if (hold && lib.openblas_get_num_threads() == 1) {
        const int procs = lib.openblas_get_num_procs();
        if (procs > 1) lib.held_threads = procs;
    }
    lib.loaded = true;
    return lib;
}

}  // namespace

const BlasLibrary &blas_library() noexcept {
    static const BlasLibrary lib = load();
    return lib;
}

const BlasLibrary &blas() noexcept {
    const BlasLibrary &lib = blas_library();
    if (!lib.loaded) {
        // Unreachable: the hooks raise ImportError before any loop runs.
        std::fprintf(stderr, "vorkal.linalg: OpenBLAS did not load: %s\n", lib.error);
        std::abort();
    }
    return lib;
}

}  // namespace vkl_linalg
