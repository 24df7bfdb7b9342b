// engine/thread_pool.cpp: the worker pool, the jobs it runs, and the exit gate.
#include "thread_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vkl_engine {
namespace threads {

namespace {

// How often a caller checks for signals: far below the 100 ms a user feels,
// far above the microseconds the check costs.
constexpr std::chrono::milliseconds POLL_INTERVAL{15};
// The most it backs off to when the lock is slow to come (other Python threads
// hold it): the wait then stays a small share of the run.
constexpr std::chrono::milliseconds POLL_MAX_INTERVAL{60};
// How long a worker that finished a job, and a caller whose helpers are
// still in its job, poll before they sleep.  Waking a sleeping thread is a
// system call and a trip through the scheduler, which on a busy virtual
// machine can take as long as a whole split 2 MiB elementwise call (~40 us
// a thread), and a line of array code posts its calls microseconds apart:
// polling keeps the helpers at hand from one call to the next (a 512 x 512
// heat step on two threads: 0.77-0.92 ms sleeping, 0.63-0.70 ms polling).
constexpr std::chrono::microseconds SPIN_TIME{200};

void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `done` until it holds or SPIN_TIME has passed; whether it held.
template <class Done>
bool spin_until(Done &&done) noexcept {
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            spin_pause();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

bool ExitGate::enter() noexcept {
    inside_.fetch_add(1);
    if (!closed_.load()) return true;
    inside_.fetch_sub(1);
    return false;
}

void ExitGate::close() noexcept {
    closer_.store(PyThread_get_thread_ident());
    closed_.store(true);
    // A read in progress is a few instructions long.
    while (inside_.load() != 0) std::this_thread::yield();
}

bool ExitGate::shut_out() const noexcept {
    return closed_.load() && closer_.load() != PyThread_get_thread_ident();
}

void reattach(PyThreadState *ts, const ExitGate &gate) noexcept {
    if (Py_IsFinalizing() && gate.shut_out()) {
        for (;;) pause();
    }
    // Exit may begin between the check and taking the lock; the interpreter
    // then ends this thread from inside the call by a forced unwind, the only
    // exception the call can raise.  Leaving the handler would abort, so the
    // thread stays in it until the process ends.  The handler binds nothing:
    // a forced unwind carries no object, and binding one is undefined.
    try {
        PyEval_RestoreThread(ts);
    } catch (...) {
        for (;;) pause();
    }
}

Job::Job(ChunkFn fn, void *context, std::size_t nchunks, int helpers, bool poll_signals)
    : fn_(fn),
      context_(context),
      limit_(nchunks),
      helpers_(helpers),
      poll_signals_(poll_signals),
      next_poll_(std::chrono::steady_clock::now() + POLL_INTERVAL) {
    // A thread that fails a chunk has lowered the limit past its next claim,
    // so each join of the job fails at most one chunk (the caller's may fail
    // once more by a signal) and finish() may add one.
    failures_.reserve(std::min(nchunks, std::size_t(std::max(helpers, 0)) + 1) + 2);
    nranges_ = std::size_t(std::max(helpers, 0)) + 1;
    ranges_.reset(new Range[nranges_]);
    for (std::size_t r = 0; r < nranges_; ++r) {
        // nchunks * r / nranges_ without overflow.
        const std::size_t begin = nchunks / nranges_ * r + nchunks % nranges_ * r / nranges_;
        ranges_[r].next.store(begin, std::memory_order_relaxed);
        if (r > 0) ranges_[r - 1].end = begin;
    }
    ranges_[nranges_ - 1].end = nchunks;
}

bool Job::open() const noexcept {
    const std::size_t limit = limit_.load(std::memory_order_relaxed);
    for (std::size_t r = 0; r < nranges_; ++r)
        if (ranges_[r].next.load(std::memory_order_relaxed) < std::min(ranges_[r].end, limit))
            return true;
    return false;
}

Job::~Job() {
    for (ChunkFailure &f : failures_) Py_XDECREF(f.error);
}

void Job::work(PyThreadState *ts, ExitGate &gate, bool caller, int range) noexcept {
    // A thread runs its own range first, in increasing order, then the
    // others'.  A failure lowers the limit to its chunk and stops the thread
    // that ran it; every chunk below the lowest failure is still run (by its
    // range's owner at the latest; ranges no thread owns come last), so the
    // lowest failure is known once the job is done.
    for (std::size_t k = 0; k < nranges_; ++k) {
        Range &own = ranges_[(std::size_t(std::max(range, 0)) + k) % nranges_];
        for (;;) {
            const std::size_t c = own.next.fetch_add(1, std::memory_order_relaxed);
            if (c >= own.end || c >= limit_.load(std::memory_order_acquire)) break;
            if (!run_one(ts, gate, caller, c)) return;
        }
    }
}

bool Job::run_one(PyThreadState *ts, ExitGate &gate, bool caller, std::size_t c) noexcept {
    const int status = fn_(context_, c);
    // Only the thread that owns a state attaches it, so reading it
    // detached does not race; it spares a lock round trip after every
    // chunk that succeeded.  A caller's state is freed at exit: read it
    // only while the gate is open.
    bool error_set = false;
    if (!caller) {
        error_set = ts->current_exception != nullptr;
    } else if (gate.enter()) {
        error_set = ts->current_exception != nullptr;
        gate.leave();
    } else if (unchecked_ == SIZE_MAX) {
        unchecked_ = c;
    }
    PyObject *error = nullptr;
    if (error_set) {
        reattach(ts, gate);
        error = PyErr_GetRaisedException();
        PyEval_SaveThread();
    }
    const bool failed = status != 0 || error != nullptr;
    if (failed) fail(c, status, error);
    if (caller && poll_signals_) poll(ts, gate, c);
    return !failed;
}

void Job::poll(PyThreadState *ts, ExitGate &gate, std::size_t c) noexcept {
    using clock = std::chrono::steady_clock;
    const clock::time_point now = clock::now();
    if (now < next_poll_ || gate.closed()) return;
    reattach(ts, gate);
    PyObject *error = PyErr_CheckSignals() < 0 ? PyErr_GetRaisedException() : nullptr;
    PyEval_SaveThread();
    const clock::time_point after = clock::now();
    next_poll_ =
        after + std::clamp<clock::duration>(4 * (after - now), POLL_INTERVAL, POLL_MAX_INTERVAL);
    if (error != nullptr) fail(c, 0, error);
}

void Job::fail(std::size_t chunk, int status, PyObject *error) noexcept {
    std::size_t limit = limit_.load(std::memory_order_relaxed);
    while (chunk + 1 < limit &&
           !limit_.compare_exchange_weak(limit, chunk + 1, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
    std::lock_guard<std::mutex> lock(failures_mutex_);
    failures_.push_back({chunk, status, error});  // within the reserved capacity
}

int Job::finish() {
    // Errors the caller's chunks left after the gate closed: the lowest of
    // them counts as a failure of the first such chunk.
    if (unchecked_ != SIZE_MAX && PyErr_Occurred() != nullptr)
        failures_.push_back({unchecked_, 0, PyErr_GetRaisedException()});
    auto first = std::min_element(
        failures_.begin(), failures_.end(),
        [](const ChunkFailure &a, const ChunkFailure &b) { return a.chunk < b.chunk; });
    int status = 0;
    if (first != failures_.end()) {
        status = first->status;
        if (first->error != nullptr) PyErr_SetRaisedException(std::exchange(first->error, nullptr));
    }
    for (ChunkFailure &f : failures_) Py_XDECREF(f.error);
    failures_.clear();
    return status;
}

Pool::~Pool() { stop(); }

void Pool::grow(int workers) noexcept {
    while (workers_.size() < std::size_t(workers)) {
        try {
            workers_.emplace_back([this] { worker_main(); });
        } catch (const std::exception &) {
            return;  // no more threads: the job runs on fewer
        }
    }
}

Job *Pool::open_job() noexcept {
    for (Job *job : jobs_)
        if (job->joined_ < job->helpers_ && job->open()) return job;
    return nullptr;
}

void Pool::run(Job &job, PyThreadState *ts) noexcept {
    bool shared = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_ && job.helpers_ > 0) {
            try {
                jobs_.push_back(&job);
                grow(job.helpers_);
                shared = true;
                posted_.fetch_add(1, std::memory_order_release);
            } catch (const std::bad_alloc &) {
            }
        }
    }
    if (shared) {
        if (job.helpers_ == 1)
            wake_.notify_one();
        else
            wake_.notify_all();
    }
    job.work(ts, gate_, true);
    if (!shared) return;
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    if (job.active_.load() != 0) {
        lock.unlock();
        spin_until([&] { return job.active_.load(std::memory_order_acquire) == 0; });
        lock.lock();
    }
    idle_.wait(lock, [&] { return job.active_ == 0; });
}

void Pool::worker_main() noexcept {
    // This thread's state for its whole life: the interpreter's thread-state
    // API finds it, so an error a loop sets here waits for work() to take it.
    // Making it needs no interpreter lock.  Without one (out of memory) the
    // worker never joins a job.
    PyThreadState *ts = PyThreadState_New(interp_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Job *job = nullptr;
        if (!stopping_ && ts != nullptr && (job = open_job()) == nullptr) {
            // Between jobs: poll for the next before sleeping.
            const std::uint64_t seen = posted_.load(std::memory_order_acquire);
            lock.unlock();
            spin_until([&] {
                return posted_.load(std::memory_order_acquire) != seen || stop_seen_.load();
            });
            lock.lock();
        }
        wake_.wait(lock,
                   [&] { return stopping_ || (ts != nullptr && (job = open_job()) != nullptr); });
        if (stopping_) break;
        const int range = ++job->joined_;
        ++job->active_;
        lock.unlock();
        job->work(ts, gate_, false, range);
        lock.lock();
        if (--job->active_ == 0) idle_.notify_all();
    }
    lock.unlock();
    // Every stop() runs before finalization begins (the exit hook waits for
    // a stop in progress on another thread), so the lock can still be taken
    // to release the state.
    if (ts != nullptr && !Py_IsFinalizing()) {
        reattach(ts, gate_);
        PyThreadState_Clear(ts);
        PyThreadState_DeleteCurrent();
    }
}

void Pool::stop() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    stop_seen_.store(true);
    if (joining_) {
        // Another thread is joining: return when it is done, so that no
        // caller of stop() (the exit hook above all) returns early.
        stopped_.wait(lock, [&] { return joined_; });
        return;
    }
    joining_ = true;
    lock.unlock();
    wake_.notify_all();
    // No thread is added once stopping_ is set, and only this thread touches
    // the list from here on.
    for (std::thread &t : workers_) {
        if (t.joinable()) t.join();
    }
    lock.lock();
    workers_.clear();
    joined_ = true;
    lock.unlock();
    stopped_.notify_all();
}

}  // namespace threads
}  // namespace vkl_engine
