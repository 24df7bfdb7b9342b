// engine/thread_pool.h: worker threads that run the chunks of one job together
// with the calling thread.
//
// A job is a number of chunks and a function that runs one of them.  The
// chunks are dealt out in contiguous ranges, one per thread (the caller's
// first, then each helper's in the order they join), so that consecutive jobs
// over the same rows run them on the same threads and find their data in that
// core's cache; a thread that has run through its range claims the rest of
// the others' ranges.  Within each range chunks are claimed in increasing
// order.  The pool knows nothing about arrays or loops.
//
// Python errors: a chunk may set one on whichever thread runs it (loops do so
// through the interpreter's thread-state API).  Every worker owns a thread
// state for its whole life, so such an error stays put until the worker takes
// it, after the chunk, into the job.  The first failing chunk stops the job
// from starting later ones; after the run the caller raises the error of the
// lowest failing chunk and drops the others.
//
// Signals: a job made with `poll_signals` (run_chunks does so on the main
// thread) lets Ctrl-C stop it.  Python's signal flag can be read only with the
// interpreter lock, so the caller, between its chunks, takes the lock every
// POLL_INTERVAL or so to run PyErr_CheckSignals(); a raised error (a handler's
// KeyboardInterrupt) fails the chunk it just ran, which keeps later chunks
// from starting.  Workers finish the chunk they are in, so the stop comes
// within one chunk's time; what the job wrote is then unspecified.
//
// Interpreter exit: finalization frees the thread states of daemon threads,
// which may still be running chunks then.  The exit hook closes the exit gate
// before finalization begins; a calling thread reads its own state only inside
// the gate.  Workers take the interpreter lock only to move a failed chunk's
// error and to release their state when they end, and never outlive the exit
// hook: stopping a pool returns when its workers are joined, whichever thread
// stopped it first.
#ifndef VKL_ENGINE_THREAD_POOL_H
#define VKL_ENGINE_THREAD_POOL_H

#include "vkl_host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// Shuts calling threads out of their own thread states once exit begins.
// enter()/leave() bracket a read of the caller's detached state; close()
// returns when no such read is in progress and none can start.  Lock-free:
// each side publishes first and looks second (sequentially consistent), so at
// least one of them sees the other.
class ExitGate {
public:
    bool enter() noexcept;  // false: closed, do not read
    void leave() noexcept { inside_.fetch_sub(1); }
    // Once, from the exit hook; the closing thread's own state stays valid.
    void close() noexcept;
    bool closed() const noexcept { return closed_.load(); }
    // Whether the gate is closed and the calling thread is not the closer.
    bool shut_out() const noexcept;

private:
    std::atomic<int> inside_{0};
    std::atomic<bool> closed_{false};
    std::atomic<unsigned long> closer_{0};
};

// Takes the interpreter lock back for `ts` after a run without it.  A thread
// shut out by the gate while the interpreter finalizes (a daemon thread whose
// call outlived the program) would be ended by the interpreter with a forced
// unwind, which noexcept C++ frames do not survive; it sleeps instead until
// the process ends, also when exit begins while it waits for the lock.
void reattach(PyThreadState *ts, const ExitGate &gate) noexcept;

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
    Job(ChunkFn fn, void *context, std::size_t nchunks, int helpers, bool poll_signals = false);
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job();  // drops failures not taken (needs the interpreter lock if any)

    // Claims and runs chunks until none is left.  `ts` is the running
    // thread's own thread state, not attached (the lock is not held).  The
    // calling Python thread passes `caller`: once the gate is closed its
    // errors stay where its chunks set them, for finish().
    // `range`: the thread's own range (0 for the caller, 1.. for helpers).
    void work(PyThreadState *ts, ExitGate &gate, bool caller, int range = 0) noexcept;
    // With the lock held, after the run, on the calling thread: the status of
    // the lowest failing chunk (0: none) with its error, if any, set as the
    // current exception.
    int finish();

private:
    friend class Pool;
    bool open() const noexcept;
    // One thread's range of chunks: the next to claim and the end.
    struct alignas(64) Range {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };
    // Runs chunk c; false when it failed.
    bool run_one(PyThreadState *ts, ExitGate &gate, bool caller, std::size_t c) noexcept;
    void fail(std::size_t chunk, int status, PyObject *error) noexcept;
    // The caller's signal check after chunk `c` (see above).
    void poll(PyThreadState *ts, ExitGate &gate, std::size_t c) noexcept;

    ChunkFn fn_;
    void *context_;
    std::unique_ptr<Range[]> ranges_;
    std::size_t nranges_;
    std::atomic<std::size_t> limit_;  // chunks from here on are not started
    int helpers_;                     // workers wanted (the pool's mutex guards
    int joined_ = 0;                  //   these three; active_ is also
    std::atomic<int> active_{0};      //   read without it, by a spinning caller)
    std::mutex failures_mutex_;
    std::vector<ChunkFailure> failures_;
    // The first chunk the caller ran with the gate closed, whose errors were
    // left on its thread; SIZE_MAX: none.  Only the caller touches it.
    std::size_t unchecked_ = SIZE_MAX;
    // When the caller next checks for signals; only the caller touches it.
    bool poll_signals_;
    std::chrono::steady_clock::time_point next_poll_;
};

class Pool {
public:
    // With the lock held: `interp` is where the workers' thread states live.
    Pool(PyInterpreterState *interp, ExitGate &gate)
        : interp_(interp), gate_(gate), pid_(getpid()) {}
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    ~Pool();  // only after stop() (or in a forked child, never: see threads.cpp)

    // Without the lock: runs the job on the calling thread (whose own,
    // detached, thread state is `ts`) and on up to job.helpers workers;
    // returns when every chunk that was started has finished.  After stop()
    // the caller runs every chunk itself.
    void run(Job &job, PyThreadState *ts) noexcept;
    // Without the lock: lets the workers finish their chunks, then joins
    // them.  Any number of threads may call it at once: each returns once
    // every worker has been joined.
    void stop() noexcept;
    pid_t pid() const noexcept { return pid_; }

private:
    void grow(int workers) noexcept;  // mutex_ held
    Job *open_job() noexcept;         // mutex_ held
    void worker_main() noexcept;

    PyInterpreterState *interp_;
    ExitGate &gate_;
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable wake_;     // workers: a job opened, or stop
    std::condition_variable idle_;     // callers: a helper left a job
    std::condition_variable stopped_;  // stop(): the workers are joined
    std::vector<std::thread> workers_;
    std::vector<Job *> jobs_;  // jobs open to helpers, oldest first
    // Jobs posted so far, and stopping_, for workers that spin between jobs
    // (read without the mutex).
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<bool> stop_seen_{false};
    bool stopping_ = false;
    bool joining_ = false;
    bool joined_ = false;
};

}  // namespace threads
}  // namespace vkl_engine

#endif  // VKL_ENGINE_THREAD_POOL_H
