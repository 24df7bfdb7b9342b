// sorting/signal_poll.h: a run without the interpreter lock that Ctrl-C can
// stop.  Sorting code reports the elements it has handled; every
// CHECK_EVERY of them the lock is taken back for a moment to run pending
// signal handlers, far below the 100 ms a user feels (a vector sort of a
// million keys takes a few milliseconds).  Once a handler raised, stop()
// stays true and the error stays set for the caller, whose output is then
// unspecified (still a permutation of the input, sorted or not).
#ifndef VKL_SORTING_SIGNAL_POLL_H
#define VKL_SORTING_SIGNAL_POLL_H

#include "vkl_host.h"

namespace vkl_sorting {

class SignalPoll {
public:
    static constexpr vkl_intp CHECK_EVERY = vkl_intp(1) << 20;

    // Releases the interpreter lock (held on entry) until destruction.
    SignalPoll() noexcept : ts_(PyEval_SaveThread()) {}
    SignalPoll(const SignalPoll &) = delete;
    SignalPoll &operator=(const SignalPoll &) = delete;
    ~SignalPoll() { PyEval_RestoreThread(ts_); }

    // After `work` more elements: whether to stop.
    bool stop(vkl_intp work) noexcept {
        if (stopped_) return true;
        budget_ -= work;
        if (budget_ > 0) return false;
        budget_ = CHECK_EVERY;
        PyEval_RestoreThread(ts_);
        stopped_ = PyErr_CheckSignals() != 0;
        ts_ = PyEval_SaveThread();
        return stopped_;
    }
    bool stopped() const noexcept { return stopped_; }

private:
    PyThreadState *ts_;
    vkl_intp budget_ = CHECK_EVERY;
    bool stopped_ = false;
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
