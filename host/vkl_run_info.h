// host/vkl_run_info.h: what a loop may ask the core about the run it is in.
//
// A loop that calls a library with threads of its own (OpenBLAS) must know
// whether the run has rows enough for the core to divide it over its
// threads: then the library should run one thread per call, whether or not
// this call divides it, so that a result never depends on the thread count
// (and many short library calls do not pay for waking the library's
// threads).  The core answers from the thread the loop runs on; the core's
// module publishes the table in a capsule named VKL_RUN_INFO_CAPSULE as its
// attribute _RUN_INFO.
#ifndef VKL_RUN_INFO_H
#define VKL_RUN_INFO_H

struct VklRunInfo {
    // Non-zero while the calling thread runs rows of a run with rows enough
    // to be divided (whatever its size and the thread count).
    int (*divisible_run)() noexcept;
};

#define VKL_RUN_INFO_CAPSULE "vorkal.run_info"

#endif  // VKL_RUN_INFO_H
