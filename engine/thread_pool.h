// engine/thread_pool.h: worker threads that run the chunks of one job together
// with the calling thread.
//
// A job is a number of chunks and a function that runs one of them.  The
// caller and up to `helpers` pooled workers claim chunks in increasing order
// from a shared counter, so chunk i has started before chunk i + 1.  The pool
// knows nothing about arrays or loops.
//
// Python errors: a chunk may set one on whichever thread runs it (loops do so
// through the interpreter's thread-state API).  Every worker owns a thread
// state for its whole life, so such an error stays put until the worker takes
// it, after the chunk, into the job.  The first failing chunk stops the job
// from starting later ones; after the run the caller raises the error of the
// lowest failing chunk and drops the others.
#ifndef VKL_ENGINE_THREAD_POOL_H
#define VKL_ENGINE_THREAD_POOL_H

#include "vkl_host.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace vkl_engine {
namespace threads {

// Runs chunk `chunk` of a job; a non-zero result marks it failed.
using ChunkFn = int (*)(void *context, std::size_t chunk) noexcept;

// One chunk's failure: a loop status and/or the Python error it left.
struct ChunkFailure {
    std::size_t chunk;
    int status;
    PyObject *error;  // owned; released with the interpreter lock held
};

class Job {
public:
    // Reserves room for every failure up front (may throw bad_alloc), so that
    // no error is ever dropped for want of memory during the run.
    Job(ChunkFn fn, void *context, std::size_t nchunks, int helpers);
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job();  // drops failures not taken (needs the interpreter lock if any)

    // Claims and runs chunks until none is left.  `ts` is the running
    // thread's own thread state, not attached (the lock is not held).
    void work(PyThreadState *ts) noexcept;
    // With the lock held, after the run: the status of the lowest failing
    // chunk (0: none) with its error, if any, set as the current exception.
    int finish();

private:
    friend class Pool;
    bool open() const noexcept {
        return next_.load(std::memory_order_relaxed) < limit_.load(std::memory_order_relaxed);
    }
    void fail(std::size_t chunk, int status, PyObject *error) noexcept;

    ChunkFn fn_;
    void *context_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> limit_;  // chunks from here on are not started
    int helpers_;                     // workers wanted (the pool's mutex guards
    int joined_ = 0;                  //   these three)
    int active_ = 0;
    std::mutex failures_mutex_;
    std::vector<ChunkFailure> failures_;
};

class Pool {
public:
    // With the lock held: `interp` is where the workers' thread states live.
    explicit Pool(PyInterpreterState *interp) : interp_(interp), pid_(getpid()) {}
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    ~Pool();  // only after stop() (or in a forked child, never: see threads.cpp)

    // Without the lock: runs the job on the calling thread (whose own,
    // detached, thread state is `ts`) and on up to job.helpers workers;
    // returns when every chunk that was started has finished.  After stop()
    // the caller runs every chunk itself.
    void run(Job &job, PyThreadState *ts) noexcept;
    // Without the lock: lets the workers finish their chunks, then joins them.
    void stop() noexcept;
    pid_t pid() const noexcept { return pid_; }

private:
    void grow(int workers) noexcept;  // mutex_ held
    Job *open_job() noexcept;         // mutex_ held
    void worker_main() noexcept;

    PyInterpreterState *interp_;
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable wake_;  // workers: a job opened, or stop
    std::condition_variable idle_;  // callers: a helper left a job
    std::vector<std::thread> workers_;
    std::vector<Job *> jobs_;  // jobs open to helpers, oldest first
    bool stopping_ = false;
};

}  // namespace threads
}  // namespace vkl_engine

#endif  // VKL_ENGINE_THREAD_POOL_H
