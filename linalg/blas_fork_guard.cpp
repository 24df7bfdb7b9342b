// linalg/blas_fork_guard.cpp: the lock that keeps fork out of OpenBLAS calls
// (blas_fork_guard.h says why).  Each module that calls OpenBLAS compiles its
// own copy: its handler waits for its own calls.
#include "blas_fork_guard.h"

#include <Python.h>
#include <pthread.h>

#include <cstring>
#include <mutex>

namespace vkl_linalg {
namespace {

// Writer-preferring: once fork waits, new calls wait behind it instead of
// keeping the lock shared for ever.  Calls never nest, so the non-recursive
// kind is enough.
pthread_rwlock_t blas_lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
std::once_flag registered;
int register_error = 0;

void before_fork() noexcept { pthread_rwlock_wrlock(&blas_lock); }
void after_fork_parent() noexcept { pthread_rwlock_unlock(&blas_lock); }
// The lock still counts the parent's waiting threads, which the child lacks:
// it starts afresh (the child has one thread, so nothing else touches it).
void after_fork_child() noexcept {
    const pthread_rwlock_t fresh = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
    std::memcpy(static_cast<void *>(&blas_lock), &fresh, sizeof fresh);
}

}  // namespace

BlasCall::BlasCall() noexcept { pthread_rwlock_rdlock(&blas_lock); }
BlasCall::~BlasCall() { pthread_rwlock_unlock(&blas_lock); }

bool register_blas_fork_guard() noexcept {
    std::call_once(registered, [] {
        register_error = pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    });
    return register_error == 0;
}

int install_blas_fork_guard() {
    if (register_blas_fork_guard()) return 0;
    PyErr_Format(PyExc_OSError, "cannot register the OpenBLAS fork handler: %s",
                 std::strerror(register_error));
    return -1;
}

}  // namespace vkl_linalg
