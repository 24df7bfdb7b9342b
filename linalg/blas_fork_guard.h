// linalg/blas_fork_guard.h: no fork while this module is inside OpenBLAS.
//
// OpenBLAS's own fork handler joins its worker threads before fork; with a
// call in flight on another thread that join never returns, or the child
// inherits a server mid-call and spins on its first call.  Every call into
// OpenBLAS holds the shared side of a lock, and a prepare handler registered
// after OpenBLAS's own (so run before it) takes the exclusive side: fork
// waits for the calls in flight, and none starts until it is done.  os.fork
// runs the handler holding the interpreter lock, so code holding a BlasCall
// must never wait for that lock (the loop bridge reports errors only after
// the loop, and its BlasCall, has returned).
#ifndef VKL_BLAS_FORK_GUARD_H
#define VKL_BLAS_FORK_GUARD_H

namespace vkl_linalg {

// Held around each call (or loop of calls) into OpenBLAS.
class BlasCall {
public:
    BlasCall() noexcept;
    ~BlasCall();
    BlasCall(const BlasCall &) = delete;
    BlasCall &operator=(const BlasCall &) = delete;
};

// f() under a BlasCall.
template <typename F>
auto blas_call(F &&f) {
    BlasCall hold;
    return f();
}

// Registers the fork handlers, once per module, after OpenBLAS has loaded
// and registered its own: from the exec slot of a module linked with it (0,
// or -1 with a Python error), or right after loading it (false on failure;
// no interpreter lock needed).
int install_blas_fork_guard();
bool register_blas_fork_guard() noexcept;

}  // namespace vkl_linalg

#endif  // VKL_BLAS_FORK_GUARD_H
