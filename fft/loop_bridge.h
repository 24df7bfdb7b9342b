// fft/loop_bridge.h: the one boundary between C++ exceptions and Python errors.
//
// The host calls loops as plain functions, possibly without the interpreter
// lock, and reads failures only from the error indicator.  The bridge stops
// every exception of the wrapped loop and reports it under a briefly held
// interpreter state; a loop that succeeds never touches the interpreter.
#ifndef VKL_LOOP_BRIDGE_H
#define VKL_LOOP_BRIDGE_H

#include "vkl_host.h"

#include <exception>
#include <new>

namespace {

template <HostLoopFn loop>
void wrap_legacy_cpp_ufunc(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                           void *data) noexcept {
    try {
        loop(args, dimensions, steps, data);
    } catch (const std::bad_alloc &) {
        const PyGILState_STATE state = PyGILState_Ensure();
        PyErr_NoMemory();
        PyGILState_Release(state);
    } catch (const std::exception &e) {
        const PyGILState_STATE state = PyGILState_Ensure();
        PyErr_SetString(PyExc_RuntimeError, e.what());
        PyGILState_Release(state);
    }
}

}  // namespace

#endif  // VKL_LOOP_BRIDGE_H
