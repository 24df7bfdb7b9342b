// host/vkl_run_info.h: what a loop may ask the core about the run it is in.
//
// A loop that calls a library with threads of its own (OpenBLAS) must know
// whether the core may divide the run over its threads: then the library
// should run one thread per call, on every thread count alike, so that a
// result never depends on the count.  The core answers from the thread the
// loop runs on; the core's module publishes the table in a capsule named
// VKL_RUN_INFO_CAPSULE as its attribute _RUN_INFO.
#ifndef VKL_RUN_INFO_H
#define VKL_RUN_INFO_H

struct VklRunInfo {
    // Non-zero while the calling thread runs rows of a run that the core
    // divides, or would divide with more threads.
    int (*divisible_run)() noexcept;
};

#define VKL_RUN_INFO_CAPSULE "vorkal.run_info"

#endif  // VKL_RUN_INFO_H
