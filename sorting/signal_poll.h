// sorting/signal_poll.h: a run without the interpreter lock that Ctrl-C can
// stop.  Sorting code reports the elements it has handled; after every
// CHECK_EVERY of them the main thread (the only one that runs signal
// handlers) takes the lock back for a moment to run pending handlers, at most
// every POLL_INTERVAL: far below the 100 ms a user feels, and backing off
// when the lock is slow to come (other Python threads hold it), so that the
// wait stays a small share of the run.  Once a handler raised, stop() stays
// true and the error stays set for the caller, whose output is then
// unspecified (still a permutation of the input, sorted or not).
#ifndef VKL_SORTING_SIGNAL_POLL_H
#define VKL_SORTING_SIGNAL_POLL_H

#include "vkl_host.h"

#include <algorithm>
#include <chrono>

namespace vkl_sorting {

class SignalPoll {
public:
    // About a millisecond of sorting.
    static constexpr vkl_intp CHECK_EVERY = vkl_intp(1) << 20;

    // Releases the interpreter lock (held on entry) until destruction.
    SignalPoll() noexcept : ts_(PyEval_SaveThread()), next_(clock::now() + POLL_INTERVAL) {}
    SignalPoll(const SignalPoll &) = delete;
    SignalPoll &operator=(const SignalPoll &) = delete;
    ~SignalPoll() { PyEval_RestoreThread(ts_); }

    // After `work` more elements: whether to stop.
    bool stop(vkl_intp work) noexcept {
        if (stopped_) return true;
        budget_ -= work;
        if (budget_ > 0) return false;
        budget_ = CHECK_EVERY;
        const clock::time_point now = clock::now();
        if (never_ || now < next_) return false;
        PyEval_RestoreThread(ts_);
        if (!main_known_) {
            never_ = !on_main_thread();
            main_known_ = true;
        }
        stopped_ = !never_ && PyErr_CheckSignals() != 0;
        ts_ = PyEval_SaveThread();
        const clock::time_point after = clock::now();
        next_ = after +
                std::clamp<clock::duration>(4 * (after - now), POLL_INTERVAL, POLL_MAX_INTERVAL);
        return stopped_;
    }
    bool stopped() const noexcept { return stopped_; }

private:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds POLL_INTERVAL{15};
    static constexpr std::chrono::milliseconds POLL_MAX_INTERVAL{60};

    // With the lock held.  Asked only once a run is long; when Python cannot
    // say, every thread checks.
    static bool on_main_thread() noexcept {
        PyObject *module = PyImport_ImportModule("_thread");
        PyObject *ident =
            module ? PyObject_CallMethod(module, "_get_main_thread_ident", nullptr) : nullptr;
        const unsigned long main = ident ? PyLong_AsUnsignedLong(ident) : 0;
        Py_XDECREF(ident);
        Py_XDECREF(module);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return true;
        }
        return main == PyThread_get_thread_ident();
    }

    PyThreadState *ts_;
    clock::time_point next_;
    vkl_intp budget_ = CHECK_EVERY;
    bool stopped_ = false;
    bool main_known_ = false;
    bool never_ = false;
};

// f(begin, end) over [0, n) in blocks with a signal check after each
// (none without a poll); false once stopped.  For linear passes over long
// arrays, whose first touch of fresh memory alone can take a second.
template <class F>
bool each_block(vkl_intp n, SignalPoll *poll, F f) {
    const vkl_intp block = poll == nullptr ? n : SignalPoll::CHECK_EVERY;
    for (vkl_intp at = 0; at < n; at += block) {
        const vkl_intp end = n - at > block ? at + block : n;
        f(at, end);
        if (poll != nullptr && poll->stop(end - at)) return false;
    }
    return true;
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_SIGNAL_POLL_H
