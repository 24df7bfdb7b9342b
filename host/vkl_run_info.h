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
    // Non-zero while the calling thread runs rows of a run that writes at
    // least VKL_STREAM_MIN_BYTES of results in all (more than a last-level
    // cache holds): a memory-bound loop may then store a contiguous result
    // past the cache, which no later read of this run would find there
    // anyway, and saves reading each output line before writing it.  A loop
    // that does so fences its stores before it returns.
    int (*stream_results)() noexcept;
};

// 32 MiB: the last-level cache of the machine this was measured on; a
// result that fits stays cached for the operation that reads it next.
#define VKL_STREAM_MIN_BYTES (32LL << 20)

#define VKL_RUN_INFO_CAPSULE "vorkal.run_info"

#endif  // VKL_RUN_INFO_H
