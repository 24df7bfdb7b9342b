// engine/threads.h: how many threads a loop run may use, and running a job's
// chunks on them (the pool of thread_pool.h, started on first use).
//
// Settings: vorkal.set_num_threads / get_num_threads, the environment variable
// VORKAL_NUM_THREADS read when the core is loaded, and the threads= keyword of
// one ufunc call.  The default is the number of CPUs this process may use: its
// affinity mask or its cgroup's CPU quota, whichever is smaller.
#ifndef VKL_ENGINE_THREADS_H
#define VKL_ENGINE_THREADS_H

#include "thread_pool.h"

namespace vkl_engine {
namespace threads {

// Largest thread count accepted anywhere: far beyond the cores of one machine
// a larger pool only adds idle threads.
constexpr int MAX_THREADS = 256;

// Threads a loop run may use when its call asks for no count (>= 1): the
// process's setting.  With the interpreter lock held.
int configured_threads() noexcept;

// A thread count from Python: an int in 1 .. MAX_THREADS; with `from_cpus`, a
// negative one counts back from the usable CPUs (-1: all of them, -2: all but
// one).  -1 with an error naming `what` set otherwise.
int parse_count(PyObject *arg, const char *what, bool from_cpus);

// Runs chunks [0, nchunks) of `fn` on up to `width` threads, the calling one
// included.  With the lock held; releases it for the run.  Returns the status
// of the lowest failing chunk (0: none), with that chunk's Python error, if
// any, set; the errors of other chunks are dropped.  May throw bad_alloc
// before anything runs.
int run_chunks(ChunkFn fn, void *context, std::size_t nchunks, int width);

// Takes the interpreter lock back for `ts` after a run without it, safely
// at exit (see threads::reattach in thread_pool.h).
void reattach(PyThreadState *ts) noexcept;

// Adds set_num_threads, get_num_threads and the private hooks to the module,
// reads VORKAL_NUM_THREADS, and arranges for the pool to stop before a fork
// and at exit.  0 / -1.
int threads_module_init(PyObject *module);

}  // namespace threads
}  // namespace vkl_engine

#endif  // VKL_ENGINE_THREADS_H
